// Operation constructors: each records its node (operation, parameters, operands) and computes nothing.

#include "ggml-impl.h"

#include <algorithm>

namespace
{
/** Fills op, sources and, when wanted, the gradient tensor of a freshly created result. */
ggml_tensor* makeNode (ggml_context* ctx, ggml_tensor* tensor, ggml_op op, bool is_node,
                       std::initializer_list<ggml_tensor*> sources)
{
    // A full scratch area leaves no result; say so rather than write through nothing.
    GGML_ASSERT (tensor != NULL);
    ggml_tensor* result = tensor;
    result->op = op;
    // The gradient tensor copies the result's type and shape as they stand now, so a constructor
    // that changes ne must do so before calling makeNode. A gradient on the result also makes
    // hasGrad true for nodes built on it, which is how the need for gradients spreads through the
    // graph.
    result->grad = is_node ? ggml_dup_tensor (ctx, result) : nullptr;
    // The position in the list is the src index the kernel reads. A null source still takes up its
    // place, so optional operands do not shift those after them.
    int i = 0;
    for (ggml_tensor* source : sources)
        result->src[i++] = source;
    return result;
}

// Accepts null so that optional operands, such as the convolution's bias, can be asked without a
// test of their own.
bool hasGrad (const ggml_tensor* t)
{
    return t != nullptr && t->grad != nullptr;
}

// Values go to slots by position from 0, and the kernels read them by the same index, so a new
// value belongs at the end of a list. Slots beyond the list are left alone.
void setParams (ggml_tensor* tensor, std::initializer_list<int32_t> params)
{
    // Constructors call this before makeNode, so its check of the result would come too late.
    GGML_ASSERT (tensor != NULL);
    int i = 0;
    for (int32_t value : params)
        tensor->op_params[i++] = value;
}

// op_params holds integers, so a float is stored by its bits and read back with
// ggml_get_op_params_f32. 1.0f becomes 0x3F800000; a plain cast would turn 0.9f into 0.
int32_t floatBits (float value)
{
    int32_t bits;
    std::memcpy (&bits, &value, sizeof (bits));
    return bits;
}

// The result takes type and shape from a alone, so whether b fits is for the caller to check
// first. A gradient on either operand is enough to give the result one.
ggml_tensor* binaryLike (ggml_context* ctx, ggml_op op, ggml_tensor* a, ggml_tensor* b)
{
    return makeNode (ctx, ggml_dup_tensor (ctx, a), op, hasGrad (a) || hasGrad (b), { a, b });
}
} // namespace

ggml_tensor* ggml_add (ggml_context* ctx, ggml_tensor* a, ggml_tensor* b)
{
    // b may be smaller than a if it tiles it: {4, 3} fits {4, 6}, {4, 5} does not.
    GGML_ASSERT (ggml_can_repeat (b, a));
    // A gradient shaped like a would not fit a smaller b, so repeating is refused once gradients
    // are involved.
    if (hasGrad (a) || hasGrad (b))
        GGML_ASSERT (ggml_are_same_shape (a, b));
    return binaryLike (ctx, GGML_OP_ADD, a, b);
}

ggml_tensor* ggml_add1 (ggml_context* ctx, ggml_tensor* a, ggml_tensor* b)
{
    GGML_ASSERT (ggml_is_scalar (b));
    GGML_ASSERT (ggml_is_padded_1d (a));
    return binaryLike (ctx, GGML_OP_ADD1, a, b);
}

ggml_tensor* ggml_sub (ggml_context* ctx, ggml_tensor* a, ggml_tensor* b)
{
    GGML_ASSERT (ggml_are_same_shape (a, b));
    return binaryLike (ctx, GGML_OP_SUB, a, b);
}

ggml_tensor* ggml_mul (ggml_context* ctx, ggml_tensor* a, ggml_tensor* b)
{
    // Stricter than ggml_add: only whole rows may repeat, so the row lengths must be equal. A b of
    // {4, 1} fits an a of {4, 6}, but {1, 6} does not.
    GGML_ASSERT (ggml_can_repeat_rows (b, a));
    if (hasGrad (a) || hasGrad (b))
        GGML_ASSERT (ggml_are_same_shape (a, b));
    return binaryLike (ctx, GGML_OP_MUL, a, b);
}

ggml_tensor* ggml_div (ggml_context* ctx, ggml_tensor* a, ggml_tensor* b)
{
    GGML_ASSERT (ggml_are_same_shape (a, b));
    return binaryLike (ctx, GGML_OP_DIV, a, b);
}

ggml_tensor* ggml_sqr (ggml_context* ctx, ggml_tensor* a)
{
    return makeNode (ctx, ggml_dup_tensor (ctx, a), GGML_OP_SQR, hasGrad (a), { a });
}

ggml_tensor* ggml_sum (ggml_context* ctx, ggml_tensor* a)
{
    return makeNode (ctx, ggml_new_tensor_1d (ctx, a->type, 1), GGML_OP_SUM, hasGrad (a), { a });
}

// Averages along dimension 0 only, so {5, 3} becomes {1, 3}. The result is F32 whatever the type
// of a, and an operand with a gradient stops the program because this node carries none.
ggml_tensor* ggml_mean (ggml_context* ctx, ggml_tensor* a)
{
    if (hasGrad (a))
        GGML_ASSERT (false);
    const int64_t ne[GGML_MAX_DIMS] = { 1, a->ne[1], a->ne[2], a->ne[3] };
    return makeNode (ctx, ggml_new_tensor (ctx, GGML_TYPE_F32, a->n_dims, ne), GGML_OP_MEAN, false, { a });
}

// b lends only its shape: it is not recorded as a source, so its values play no part and no
// gradient reaches it.
ggml_tensor* ggml_repeat (ggml_context* ctx, ggml_tensor* a, ggml_tensor* b)
{
    GGML_ASSERT (ggml_can_repeat (a, b));
    return makeNode (ctx, ggml_new_tensor (ctx, a->type, b->n_dims, b->ne), GGML_OP_REPEAT, hasGrad (a), { a });
}

// The opposite direction of ggml_repeat, from the large a down to the shape of b, which must tile
// a.
ggml_tensor* ggml_repeat_back (ggml_context* ctx, ggml_tensor* a, ggml_tensor* b)
{
    GGML_ASSERT (ggml_can_repeat (b, a));
    // With nothing to reduce and no gradient to carry, a itself is returned, so a caller must not
    // count on getting a new node.
    if (ggml_are_same_shape (a, b) && ! hasGrad (a))
        return a;
    return makeNode (ctx, ggml_new_tensor (ctx, a->type, b->n_dims, b->ne), GGML_OP_REPEAT_BACK, hasGrad (a), { a });
}

// Dimension 1 is the one summed over: a of {3, 5} and b of {4, 5} give {3, 4}. The outer
// dimensions come from b, over which a smaller a is repeated.
ggml_tensor* ggml_out_prod (ggml_context* ctx, ggml_tensor* a, ggml_tensor* b)
{
    GGML_ASSERT (ggml_can_out_prod (a, b));
    GGML_ASSERT (! ggml_is_transposed (a));
    const int64_t ne[GGML_MAX_DIMS] = { a->ne[0], b->ne[0], b->ne[2], b->ne[3] };
    ggml_tensor* result = ggml_new_tensor (ctx, GGML_TYPE_F32, std::max (a->n_dims, b->n_dims), ne);
    return makeNode (ctx, result, GGML_OP_OUT_PROD, hasGrad (a) || hasGrad (b), { a, b });
}

// The outer dimensions of b must be multiples of those of a, as a is the operand that repeats. The
// dimensions of a must not be 0, since they are divisors here.
bool ggml_can_out_prod (const ggml_tensor* a, const ggml_tensor* b)
{
    return a->ne[1] == b->ne[1] && b->ne[2] % a->ne[2] == 0 && b->ne[3] % a->ne[3] == 0;
}

ggml_tensor* ggml_scale_impl (ggml_context* ctx, ggml_tensor* a, ggml_tensor* b, bool inplace)
{
    GGML_ASSERT (ggml_is_scalar (b));
    GGML_ASSERT (ggml_is_padded_1d (a));
    // In place, the result is a view on a's data and the scaled values overwrite a; nodes that
    // still need the old values must run earlier. Otherwise the result gets a tensor of its own.
    ggml_tensor* result = inplace ? ggml_view_tensor (ctx, a) : ggml_dup_tensor (ctx, a);
    return makeNode (ctx, result, GGML_OP_SCALE, hasGrad (a) || hasGrad (b), { a, b });
}

// Gives a permuted or transposed tensor a packed copy, which ggml_reshape demands of its operand.
ggml_tensor* ggml_cont (ggml_context* ctx, ggml_tensor* a)
{
    ggml_tensor* result = ggml_dup_tensor (ctx, a);
    ggml_format_name (result, "%s (cont)", a->name);
    return makeNode (ctx, result, GGML_OP_CONT, hasGrad (a), { a });
}

ggml_tensor* ggml_reshape (ggml_context* ctx, ggml_tensor* a, ggml_tensor* b)
{
    // No data moves: the same memory is read under a new shape, which makes sense only if the
    // elements lie in order without gaps. {6, 4} can become {8, 3}, as both hold 24 elements. b
    // serves for its shape alone.
    GGML_ASSERT (ggml_is_contiguous (a));
    GGML_ASSERT (ggml_nelements (a) == ggml_nelements (b));
    ggml_tensor* result = ggml_new_tensor_impl (ctx, a->type, b->n_dims, b->ne, a, 0);
    ggml_format_name (result, "%s (reshaped)", a->name);
    return makeNode (ctx, result, GGML_OP_RESHAPE, hasGrad (a), { a });
}

// Same as ggml_reshape with the shape given as numbers. All four must be given, with 1 for unused
// dimensions, because their product is compared with the element count.
ggml_tensor* ggml_reshape_4d (ggml_context* ctx, ggml_tensor* a, int64_t ne0, int64_t ne1, int64_t ne2, int64_t ne3)
{
    GGML_ASSERT (ggml_is_contiguous (a));
    GGML_ASSERT (ggml_nelements (a) == ne0 * ne1 * ne2 * ne3);
    const int64_t ne[GGML_MAX_DIMS] = { ne0, ne1, ne2, ne3 };
    ggml_tensor* result = ggml_new_tensor_impl (ctx, a->type, 4, ne, a, 0);
    ggml_format_name (result, "%s (reshaped)", a->name);
    return makeNode (ctx, result, GGML_OP_RESHAPE, hasGrad (a), { a });
}

ggml_tensor* ggml_view_impl (ggml_context* ctx, ggml_tensor* a, int n_dims, const int64_t* ne, size_t offset)
{
    ggml_tensor* result = ggml_new_tensor_impl (ctx, a->type, n_dims, ne, a, offset);
    ggml_format_name (result, "%s (view)", a->name);
    // A 64-bit byte offset is split over two 32-bit slots, low half first: 0x100000010 is stored
    // as 16 and 1.
    setParams (result, { static_cast<int32_t> (offset & 0xffffffffu), static_cast<int32_t> (offset >> 32) });
    return makeNode (ctx, result, GGML_OP_VIEW, hasGrad (a), { a });
}

ggml_tensor* ggml_view_4d (ggml_context* ctx, ggml_tensor* a, int64_t ne0, int64_t ne1, int64_t ne2, int64_t ne3,
                           size_t nb1, size_t nb2, size_t nb3, size_t offset)
{
    const int64_t ne[GGML_MAX_DIMS] = { ne0, ne1, ne2, ne3 };
    ggml_tensor* result = ggml_view_impl (ctx, a, 4, ne, offset);
    // Strides are in bytes and are not checked here, so the caller must keep the last element
    // inside a. To cut a block out of an F32 matrix 10 wide, nb1 is 40 whatever ne0 is. They are
    // set after the node is made and so do not reach its gradient tensor, which keeps its own
    // strides.
    result->nb[1] = nb1;
    result->nb[2] = nb2;
    result->nb[3] = nb3;
    return result;
}

ggml_tensor* ggml_permute (ggml_context* ctx, ggml_tensor* a, int axis0, int axis1, int axis2, int axis3)
{
    // Four different values from 0 to 3 form a permutation, so the loop below fills each entry of
    // ne and nb exactly once.
    GGML_ASSERT (axis0 >= 0 && axis0 < GGML_MAX_DIMS);
    GGML_ASSERT (axis1 >= 0 && axis1 < GGML_MAX_DIMS);
    GGML_ASSERT (axis2 >= 0 && axis2 < GGML_MAX_DIMS);
    GGML_ASSERT (axis3 >= 0 && axis3 < GGML_MAX_DIMS);
    GGML_ASSERT (axis0 != axis1);
    GGML_ASSERT (axis0 != axis2);
    GGML_ASSERT (axis0 != axis3);
    GGML_ASSERT (axis1 != axis2);
    GGML_ASSERT (axis1 != axis3);
    GGML_ASSERT (axis2 != axis3);

    ggml_tensor* result = ggml_view_tensor (ctx, a);
    ggml_format_name (result, "%s (permuted)", a->name);

    const int axes[GGML_MAX_DIMS] = { axis0, axis1, axis2, axis3 };
    // axes[i] says where dimension i of a goes, not where dimension i of the result comes from.
    // For ne = {8, 4, 2, 1} and axes 2, 0, 1, 3 the result is {4, 2, 8, 1}. Sizes and strides move
    // together, so the data stays where it is.
    for (int i = 0; i < GGML_MAX_DIMS; ++i)
    {
        result->ne[axes[i]] = a->ne[i];
        result->nb[axes[i]] = a->nb[i];
    }
    setParams (result, { axis0, axis1, axis2, axis3 });
    return makeNode (ctx, result, GGML_OP_PERMUTE, hasGrad (a), { a });
}

ggml_tensor* ggml_transpose (ggml_context* ctx, ggml_tensor* a)
{
    ggml_tensor* result = ggml_view_tensor (ctx, a);
    ggml_format_name (result, "%s (transposed)", a->name);
    // Swapping sizes and strides turns the matrix without touching its data. Neighbours in a row
    // are then normally a full stride apart, so kernels that need packed rows want ggml_cont
    // first.
    std::swap (result->ne[0], result->ne[1]);
    std::swap (result->nb[0], result->nb[1]);
    return makeNode (ctx, result, GGML_OP_TRANSPOSE, hasGrad (a), { a });
}

// n_past goes to slot 0, where the diagonal mask kernel reads it; a negative value is rejected
// there, not here.
ggml_tensor* ggml_diag_mask_zero (ggml_context* ctx, ggml_tensor* a, int n_past)
{
    ggml_tensor* result = ggml_dup_tensor (ctx, a);
    setParams (result, { n_past });
    return makeNode (ctx, result, GGML_OP_DIAG_MASK_ZERO, hasGrad (a), { a });
}

ggml_tensor* ggml_unary (ggml_context* ctx, ggml_tensor* a, ggml_unary_op op)
{
    ggml_tensor* result = ggml_dup_tensor (ctx, a);
    // Slot 0 selects the branch in ggml_compute_forward_unary, so one operation code serves all
    // the unary kinds.
    setParams (result, { static_cast<int32_t> (op) });
    return makeNode (ctx, result, GGML_OP_UNARY, hasGrad (a), { a });
}

ggml_tensor* ggml_silu_back (ggml_context* ctx, ggml_tensor* a, ggml_tensor* b)
{
    return binaryLike (ctx, GGML_OP_SILU_BACK, a, b);
}

ggml_tensor* ggml_rms_norm_back (ggml_context* ctx, ggml_tensor* a, ggml_tensor* b, float eps)
{
    ggml_tensor* result = ggml_dup_tensor (ctx, a);
    setParams (result, { floatBits (eps) });
    // Only the gradient of a decides whether the node gets one; a gradient on b alone is not
    // followed.
    return makeNode (ctx, result, GGML_OP_RMS_NORM_BACK, hasGrad (a), { a, b });
}

ggml_tensor* ggml_soft_max_back (ggml_context* ctx, ggml_tensor* a, ggml_tensor* b)
{
    return binaryLike (ctx, GGML_OP_SOFT_MAX_BACK, a, b);
}

// a holds one row for each index in b. c is there for its shape: the result has as many rows as c,
// though c is not recorded as a source.
ggml_tensor* ggml_get_rows_back (ggml_context* ctx, ggml_tensor* a, ggml_tensor* b, ggml_tensor* c)
{
    GGML_ASSERT (ggml_is_matrix (a) && ggml_is_vector (b) && b->type == GGML_TYPE_I32);
    GGML_ASSERT (ggml_is_matrix (c) && (a->ne[0] == c->ne[0]));
    ggml_tensor* result = ggml_new_tensor_2d (ctx, GGML_TYPE_F32, c->ne[0], c->ne[1]);
    return makeNode (ctx, result, GGML_OP_GET_ROWS_BACK, hasGrad (a) || hasGrad (b), { a, b });
}

namespace
{
// Builds both directions of the rotation from one parameter layout. b holds one integer position
// for each step along dimension 2 of a, so an a of {64, 8, 10} needs 10 positions.
ggml_tensor* ropeImpl (ggml_context* ctx, ggml_tensor* a, ggml_tensor* b, int n_dims, int mode, int n_ctx,
                       float freq_base, float freq_scale, float xpos_base, bool xpos_down, bool back)
{
    GGML_ASSERT (ggml_is_vector (b));
    GGML_ASSERT (b->type == GGML_TYPE_I32);
    GGML_ASSERT (a->ne[2] == b->ne[0]);
    // Mode bit 4 has no backward form, so it is refused while the graph is being built.
    if (back)
        GGML_ASSERT ((mode & 4) == 0 && "ggml_rope_back() for ChatGLM not implemented yet");

    ggml_tensor* result = ggml_dup_tensor (ctx, a);
    // Eight slots, with slot 0 fixed at 0; forward and backward nodes can thus be read with the
    // same indices.
    setParams (result, { 0, n_dims, mode, n_ctx, floatBits (freq_base), floatBits (freq_scale), floatBits (xpos_base),
                         xpos_down ? 1 : 0 });
    // The backward node never gets a gradient, so differentiating twice through it is not
    // supported.
    return makeNode (ctx, result, back ? GGML_OP_ROPE_BACK : GGML_OP_ROPE, ! back && hasGrad (a), { a, b });
}
} // namespace

ggml_tensor* ggml_rope (ggml_context* ctx, ggml_tensor* a, ggml_tensor* b, int n_dims, int mode, int n_ctx,
                        float freq_base, float freq_scale, float xpos_base, bool xpos_down)
{
    return ropeImpl (ctx, a, b, n_dims, mode, n_ctx, freq_base, freq_scale, xpos_base, xpos_down, false);
}

ggml_tensor* ggml_rope_back (ggml_context* ctx, ggml_tensor* a, ggml_tensor* b, int n_dims, int mode, int n_ctx,
                             float freq_base, float freq_scale, float xpos_base, bool xpos_down)
{
    return ropeImpl (ctx, a, b, n_dims, mode, n_ctx, freq_base, freq_scale, xpos_base, xpos_down, true);
}

ggml_tensor* ggml_flash_attn_back (ggml_context* ctx, ggml_tensor* q, ggml_tensor* k, ggml_tensor* v, ggml_tensor* d,
                                   bool masked)
{
    GGML_ASSERT (ggml_can_mul_mat (k, q));

    const int64_t D = q->ne[0];
    const int64_t N = q->ne[1];
    const int64_t M = k->ne[1];
    const int64_t ne2 = q->ne[2];
    const int64_t ne3 = q->ne[3];
    const int64_t kvne2 = k->ne[2];

    // Along the first two dimensions q and d are {D, N} and k is {D, M}, but v is turned the other
    // way, {M, D}. Swapping k and v is therefore caught unless M equals D.
    GGML_ASSERT (v->ne[0] == M);
    GGML_ASSERT (v->ne[1] == D);
    GGML_ASSERT (d->ne[0] == D);
    GGML_ASSERT (d->ne[1] == N);
    GGML_ASSERT (k->ne[3] == ne3);
    GGML_ASSERT (v->ne[2] == kvne2);
    GGML_ASSERT (v->ne[3] == ne3);
    GGML_ASSERT (d->ne[2] == ne2);
    GGML_ASSERT (d->ne[3] == ne3);

    // The three gradients one after another, each part starting on a 16-byte boundary.
    auto paddedFloats = [] (const ggml_tensor* t) { return (ggml_nelements (t) * 4 + 15) / 16 * 4; };
    // Counts are in floats, rounded up to blocks of 4: 5 elements give (20 + 15) / 16 * 4 = 8.
    // Whoever reads the result must round in the same way, as the part for k starts at
    // paddedFloats (q) and that for v after both.
    const int64_t total = paddedFloats (q) + paddedFloats (k) + paddedFloats (v);
    ggml_tensor* result = ggml_new_tensor_1d (ctx, GGML_TYPE_F32, total);
    setParams (result, { masked ? 1 : 0 });
    return makeNode (ctx, result, GGML_OP_FLASH_ATTN_BACK, false, { q, k, v, d });
}

// Dimension 0 is the shared inner length, and a may repeat over the outer dimensions of b. With a
// of {D, M} and b of {D, N} only D has to match.
bool ggml_can_mul_mat (const ggml_tensor* a, const ggml_tensor* b)
{
    return a->ne[0] == b->ne[0] && b->ne[2] % a->ne[2] == 0 && b->ne[3] % a->ne[3] == 0;
}

// Sources are scores, targets and the scalar incoming gradient, in the order the kernel takes them
// as src0, src1 and opt0.
ggml_tensor* ggml_cross_entropy_loss_back (ggml_context* ctx, ggml_tensor* a, ggml_tensor* b, ggml_tensor* c)
{
    GGML_ASSERT (ggml_are_same_shape (a, b));
    GGML_ASSERT (ggml_is_scalar (c));
    return makeNode (ctx, ggml_dup_tensor (ctx, a), GGML_OP_CROSS_ENTROPY_LOSS_BACK, false, { a, b, c });
}

// The training's own operations ------------------------------------------------------------------------------------

ggml_tensor* ggml_add_and_trim (ggml_context* ctx, ggml_tensor* a, ggml_tensor* b, int output_len)
{
    // The operands may differ in length along dimension 0 only, and the result can be no longer
    // than the shorter one: lengths 100 and 90 allow an output_len of up to 90.
    GGML_ASSERT (a->ne[1] == b->ne[1]);
    GGML_ASSERT (a->ne[2] == b->ne[2]);
    GGML_ASSERT (a->ne[3] == b->ne[3]);
    GGML_ASSERT (output_len <= a->ne[0]);
    GGML_ASSERT (output_len <= b->ne[0]);
    // A negative length would give a result whose rows nothing can address.
    GGML_ASSERT (output_len >= 0);

    const int64_t ne[GGML_MAX_DIMS] = { output_len, a->ne[1], a->ne[2], a->ne[3] };
    ggml_tensor* result = ggml_new_tensor (ctx, a->type, a->n_dims, ne);
    return makeNode (ctx, result, GGML_OP_ADD_AND_TRIM, hasGrad (a) || hasGrad (b), { a, b });
}

ggml_tensor* ggml_acc (ggml_context* ctx, ggml_tensor* a, ggml_tensor* b, size_t nb1, size_t nb2, size_t nb3,
                       size_t offset, bool zero_out_accumulator)
{
    GGML_ASSERT (ggml_nelements (b) <= ggml_nelements (a));
    GGML_ASSERT (ggml_is_contiguous (a));
    GGML_ASSERT (a->type == GGML_TYPE_F32 || a->type == GGML_TYPE_F16);
    GGML_ASSERT (b->type == a->type);
    // The strides are arguments but must equal a's own. As dimensions 1 to 3 must match too, b can
    // differ from a only by shorter rows, placed at the byte offset.
    GGML_ASSERT (nb1 == a->nb[1]);
    GGML_ASSERT (nb2 == a->nb[2]);
    GGML_ASSERT (nb3 == a->nb[3]);
    GGML_ASSERT (a->ne[1] == b->ne[1]);
    GGML_ASSERT (a->ne[2] == b->ne[2]);
    GGML_ASSERT (a->ne[3] == b->ne[3]);

    ggml_tensor* result = ggml_dup_tensor (ctx, a);
    // The zero_out_accumulator flag is in slot 5, after a constant 0 in slot 4.
    setParams (result, { static_cast<int32_t> (nb1), static_cast<int32_t> (nb2), static_cast<int32_t> (nb3),
                         static_cast<int32_t> (offset), 0, zero_out_accumulator ? 1 : 0 });
    return makeNode (ctx, result, GGML_OP_ACC, hasGrad (a) || hasGrad (b), { a, b });
}

// Layouts are filter {output channels, input channels, kernel length} and signal {length, input
// channels, batch}. Adding the bias, the injected signal and the tanh can all be part of this one
// node.
ggml_tensor* ggml_conv_1d_small_kern (ggml_context* ctx, ggml_tensor* filter, ggml_tensor* signal, ggml_tensor* bias,
                                      ggml_tensor* inject_signal, bool apply_tanh, int d0, int output_len)
{
    GGML_ASSERT (filter->ne[1] == signal->ne[1]);
    if (bias != nullptr)
    {
        // One value per output channel, shared by all time steps and batch entries.
        GGML_ASSERT (bias->ne[0] == 1);
        GGML_ASSERT (bias->ne[2] == 1);
        GGML_ASSERT (bias->ne[3] == 1);
        GGML_ASSERT (bias->ne[1] == filter->ne[0]);
    }

    // Length without padding: a kernel of n taps spans d0 * (n - 1) samples beyond the first. A
    // signal of 100 with 3 taps and d0 = 4 leaves 100 - 8 = 92.
    const int64_t OL = signal->ne[0] - d0 * (filter->ne[2] - 1);
    GGML_ASSERT (output_len <= OL);
    // An output_len of 0 or less asks for the full length.
    const int64_t realOL = output_len > 0 ? output_len : OL;
    // A dilation or kernel longer than the signal leaves nothing to compute and would read before its start.
    GGML_ASSERT (realOL > 0 && d0 > 0);

    if (inject_signal != nullptr)
    {
        GGML_ASSERT (inject_signal->ne[1] == filter->ne[0]);
        GGML_ASSERT (inject_signal->ne[2] == signal->ne[2]);
        GGML_ASSERT (inject_signal->ne[3] == 1);
        GGML_ASSERT (inject_signal->type == signal->type);
        // The injected signal may be longer than the output, but never shorter.
        GGML_ASSERT (inject_signal->ne[0] >= realOL);
    }

    const int64_t ne[GGML_MAX_DIMS] = { realOL, filter->ne[0], signal->ne[2], 1 };
    ggml_tensor* result = ggml_new_tensor (ctx, signal->type, 3, ne);
    // The last two flags tell the kernel whether src[2] and src[3] are there, and must agree with
    // the sources given below.
    setParams (result, { 1, 0, d0, apply_tanh ? 1 : 0, bias != nullptr ? 1 : 0, inject_signal != nullptr ? 1 : 0 });

    const bool is_node = hasGrad (filter) || hasGrad (signal) || hasGrad (bias) || hasGrad (inject_signal);
    return makeNode (ctx, result, GGML_OP_CONV_1D_SMALL_KERN, is_node, { filter, signal, bias, inject_signal });
}

ggml_tensor* ggml_conv_1d_small_kern_back_input (ggml_context* ctx, ggml_tensor* filter, ggml_tensor* gradient, int d0)
{
    // Undoes the length formula of the forward pass: a gradient of 92 with 3 taps and d0 = 4 gives
    // 8 + 92 = 100. If the forward output was trimmed, this is only the stretch of input that it
    // used, not the full signal.
    const int64_t ne[GGML_MAX_DIMS] = { d0 * (filter->ne[2] - 1) + gradient->ne[0], filter->ne[1], gradient->ne[2], 1 };
    ggml_tensor* result = ggml_new_tensor (ctx, gradient->type, 3, ne);
    // Slot 3 is 0 for a result without a preset, matching the null third source.
    setParams (result, { 1, 0, d0, 0 });
    return makeNode (ctx, result, GGML_OP_CONV_1D_SMALL_KERN_BACK_INPUT, false, { filter, gradient, nullptr });
}

ggml_tensor* ggml_conv_1d_small_kern_back_input_onto (ggml_context* ctx, ggml_tensor* filter, ggml_tensor* gradient,
                                                      int d0, ggml_tensor* preset)
{
    ggml_tensor* result = ggml_conv_1d_small_kern_back_input (ctx, filter, gradient, d0);
    GGML_ASSERT (preset->type == result->type);
    GGML_ASSERT (preset->nb[0] == ggml_type_size (preset->type));
    // The preset may be shorter than the result along dimension 0, while channels and batch must
    // agree.
    GGML_ASSERT (preset->ne[0] <= result->ne[0]);
    GGML_ASSERT (preset->ne[1] == result->ne[1]);
    GGML_ASSERT (preset->ne[2] == result->ne[2]);
    GGML_ASSERT (preset->ne[3] == 1);
    // The flag and the third source belong together; setting one without the other would give the
    // kernel a contradictory node.
    result->op_params[3] = 1;
    result->src[2] = preset;
    return result;
}

// The result has the filter's own layout. nk must be passed in because a trimmed output makes the
// kernel length impossible to work out from the lengths of signal and gradient.
ggml_tensor* ggml_conv_1d_small_kern_back_filter (ggml_context* ctx, ggml_tensor* signal, ggml_tensor* gradient,
                                                  int64_t nk, int d0)
{
    const int64_t ne[GGML_MAX_DIMS] = { gradient->ne[1], signal->ne[1], nk, 1 };
    ggml_tensor* result = ggml_new_tensor (ctx, gradient->type, 3, ne);
    setParams (result, { 1, 0, d0 });
    return makeNode (ctx, result, GGML_OP_CONV_1D_SMALL_KERN_BACK_FILTER, false, { signal, gradient });
}

ggml_tensor* ggml_conv_1d_small_kern_back_bias (ggml_context* ctx, ggml_tensor* gradient)
{
    // Time and batch collapse to 1, leaving one value per output channel, the shape the forward
    // constructor demands of a bias.
    const int64_t ne[GGML_MAX_DIMS] = { 1, gradient->ne[1], 1, 1 };
    ggml_tensor* result = ggml_new_tensor (ctx, gradient->type, 3, ne);
    return makeNode (ctx, result, GGML_OP_CONV_1D_SMALL_KERN_BACK_BIAS, false, { gradient });
}

// y must be the result of the forward tanh, since the kernel computes the slope as 1 - y².
ggml_tensor* ggml_add_and_tanh_back (ggml_context* ctx, ggml_tensor* y, ggml_tensor* g)
{
    return makeNode (ctx, ggml_dup_tensor (ctx, y), GGML_OP_ADD_AND_TANH_BACK, false, { y, g });
}

// Appends one update node per parameter to the end of the graph, behind the nodes already there.
// The backward nodes must therefore be in the graph by now, and the nodes array needs a free slot
// for each parameter, as no limit is checked here.
void addAdamStepNodes (ggml_context* ctx, ggml_cgraph* graph)
{
    // The count is taken before the loop because the loop appends nodes; the new ones must not be
    // visited.
    const int n_nodes = graph->n_nodes;
    for (int i = 0; i < n_nodes; ++i)
    {
        ggml_tensor* parameter = graph->nodes[i];
        if (! parameter->is_param)
            continue;

        // As a view, the result shares the parameter's memory, so the kernel's output is the
        // updated parameter itself.
        ggml_tensor* result = ggml_view_tensor (ctx, parameter);
        // m and v are F32 whatever the parameter's type. Nothing here sets their contents, so they
        // must be zeroed before the first step and kept between steps.
        ggml_tensor* m = ggml_new_tensor (ctx, GGML_TYPE_F32, parameter->n_dims, parameter->ne);
        ggml_tensor* v = ggml_new_tensor (ctx, GGML_TYPE_F32, parameter->n_dims, parameter->ne);
        // A parameter of another type also gets an F32 tensor of the same shape as fifth source;
        // it is not filled here. For an F32 parameter that source is null.
        ggml_tensor* master = parameter->type != GGML_TYPE_F32
                                  ? ggml_new_tensor (ctx, GGML_TYPE_F32, parameter->n_dims, parameter->ne)
                                  : nullptr;

        const float beta1 = 0.9f;
        const float beta2 = 0.999f;
        // The learning rate 0.004 and the bias corrections for the first step are folded in:
        // beta1h = 0.004 / 0.1 = 0.04 and beta2h = 1 / 0.001 = 1000. Later steps would need 1 -
        // beta^t in place of 1 - beta.
        const float beta1h = 0.004f / (1.0f - beta1);
        const float beta2h = 1.0f / (1.0f - beta2);
        setParams (result, { floatBits (beta1), floatBits (beta2), floatBits (beta1h), floatBits (beta2h),
                             floatBits (1e-8f), floatBits (1.0f) });

        makeNode (ctx, result, GGML_OP_SPECIAL_ADAM_STEP, false, { parameter, parameter->grad, m, v, master });
        graph->nodes[graph->n_nodes++] = result;
    }
}
