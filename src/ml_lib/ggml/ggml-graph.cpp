// Computation graphs: the forward walk over the operand links and the derived backward graph.

#include "ggml-impl.h"

#include <algorithm>

#include <cstdlib>
#include <memory>

// Pointer sets -----------------------------------------------------------------------------------------------------

size_t ggml_hash_find (ggml_tensor* const* hash_table, const ggml_tensor* p)
{
    // The address modulo the table size picks the home slot. From there the search goes slot by
    // slot, so a pointer whose home slot 5 is taken by another ends up in 6 or the next free one.
    // Every table passed in must have exactly GGML_GRAPH_HASHTABLE_SIZE slots, with null marking
    // the free ones.
    const size_t h = static_cast<size_t> (reinterpret_cast<uintptr_t> (p) % GGML_GRAPH_HASHTABLE_SIZE);

    size_t i = h;
    // A null slot ends the search as surely as a match does. Clearing a single slot would
    // therefore hide the pointers that were stored past it.
    while (hash_table[i] != nullptr && hash_table[i] != p)
    {
        // Past the last slot the probe goes on at 0. Back at the home slot, every slot has been
        // seen and holds some other pointer, so the loop must end here or it would run forever.
        i = (i + 1) % GGML_GRAPH_HASHTABLE_SIZE;
        if (i == h)
            return GGML_GRAPH_HASHTABLE_FULL;
    }
    // The result is either the slot of p or the free slot where p belongs. The callers compare the
    // slot's content with p to tell which.
    return i;
}

// Returns true if p was in the table already and false if this call added it, so one call both
// tests and marks.
bool ggml_hash_insert (ggml_tensor** hash_table, ggml_tensor* p)
{
    const size_t i = ggml_hash_find (hash_table, p);
    // A full table stops the process here, before the result could be used as an index.
    GGML_ASSERT (i < GGML_GRAPH_HASHTABLE_SIZE);

    if (hash_table[i] == p)
        return true;

    GGML_ASSERT (hash_table[i] == NULL);
    hash_table[i] = p;
    return false;
}

// The range test comes first because a full table yields a result that is no slot. A null p
// matches the first free slot, so callers test a gradient for null before they ask about it.
bool ggml_hash_contains (ggml_tensor* const* hash_table, const ggml_tensor* p)
{
    const size_t i = ggml_hash_find (hash_table, p);
    return i < GGML_GRAPH_HASHTABLE_SIZE && hash_table[i] == p;
}

// Forward ----------------------------------------------------------------------------------------------------------

void ggml_visit_parents (ggml_cgraph* cgraph, ggml_tensor* node)
{
    // The node is marked before its operands are walked. An operand shared by several nodes is
    // thus listed once, at its first visit, and its own operands are not walked again.
    if (ggml_hash_insert (cgraph->hash_table, node))
        return;

    for (int i = 0; i < GGML_MAX_SRC; ++i)
    {
        // The order decides which operand's subgraph is listed first: left to right takes slots 0,
        // 1, 2 and so on, otherwise the last slot comes first. Empty slots are skipped rather than
        // ending the loop, as a used slot may follow one (a convolution without bias but with an
        // injected signal).
        const int k = cgraph->order == GGML_CGRAPH_EVAL_ORDER_LEFT_TO_RIGHT ? i : GGML_MAX_SRC - 1 - i;
        if (node->src[k] != nullptr)
            ggml_visit_parents (cgraph, node->src[k]);
    }

    // Reached only after all operands are listed, which keeps the lists in an order that can be
    // computed front to back. A parameter has no operation but does have a gradient, so it goes to
    // the nodes; the backward build looks for parameters there.
    if (node->op == GGML_OP_NONE && node->grad == nullptr)
    {
        GGML_ASSERT (cgraph->n_leafs < GGML_MAX_NODES);
        // Only an unnamed tensor gets a name, from its index in this graph: the first leaf becomes
        // leaf_0. A name given earlier stays.
        if (node->name[0] == '\0')
            ggml_format_name (node, "leaf_%d", cgraph->n_leafs);
        cgraph->leafs[cgraph->n_leafs++] = node;
    }
    else
    {
        GGML_ASSERT (cgraph->n_nodes < GGML_MAX_NODES);
        if (node->name[0] == '\0')
            ggml_format_name (node, "node_%d", cgraph->n_nodes);
        cgraph->nodes[cgraph->n_nodes] = node;
        // Keeps grads[i] matched to nodes[i]. It stores the gradient pointer as it is at this
        // moment; the backward build later replaces node->grad but leaves this entry, and takes
        // its set of unwritten gradients from here.
        cgraph->grads[cgraph->n_nodes] = node->grad;
        cgraph->n_nodes++;
    }
}

void ggml_build_forward_expand (ggml_cgraph* cgraph, ggml_tensor* tensor)
{
    // The graph may hold nodes already: only what tensor needs and the graph lacks is appended, so
    // repeated calls can share work.
    const int n0 = cgraph->n_nodes;
    ggml_visit_parents (cgraph, tensor);
    // Operands are listed before the tensor that reads them, so if anything was added, tensor is
    // last. Nothing is added where it was in the graph already or is a leaf.
    if (cgraph->n_nodes - n0 > 0)
        GGML_ASSERT (cgraph->nodes[cgraph->n_nodes - 1] == tensor);
}

// Backward ---------------------------------------------------------------------------------------------------------

namespace
{
/** Gradients the backward build has not yet written: the first contribution replaces them. */
struct ZeroSet
{
    // The trailing parentheses set all slots to null, which the probing needs to find a free slot.
    std::unique_ptr<ggml_tensor* []> table { new ggml_tensor*[GGML_GRAPH_HASHTABLE_SIZE]() };

    bool fresh (const ggml_tensor* grad) const
    {
        // The test is on the pointer, not on values. Once a contribution has put a new tensor into
        // x->grad, that tensor is normally not in the set, and later contributions are summed.
        return ggml_hash_contains (table.get(), grad);
    }
};

struct GradientBuilder
{
    // These methods compute no numbers: they create tensors in ctx and let x->grad point to the
    // newest sum. Each expects x->grad to be non-null, which the gradient functions below check
    // before calling.
    ggml_context* ctx;
    const ZeroSet& zero;

    void add (ggml_tensor* x, ggml_tensor* e) const
    {
        // The contribution itself becomes the gradient, without a copy or an addition to zeros.
        // Several tensors can therefore share one gradient tensor, as both operands of an addition
        // do, so an operation must not overwrite a gradient in place.
        if (zero.fresh (x->grad))
        {
            x->grad = e;
            return;
        }

        // A gradient that so far is one contribution placed into zeros needs neither its zeros nor a further
        // addition: the contribution is placed onto the new one instead, in one pass. The sums are the same, as
        // the additions are the same pairs. Nothing else reads the earlier node: a tensor's gradient is read only
        // once every contribution is in.
        ggml_tensor* placed = x->grad;
        // Parameters 0 to 3 of the earlier node are the byte strides and the offset. They fit e
        // only if it has the same type, shape and strides. With 3 placed at index 1 of [0, 0] and
        // e = [1, 2], placing onto e gives [1, 5], the same as adding [0, 3].
        if (placed->op == GGML_OP_ACC && placed->op_params[5] != 0 && e->type == placed->type
            && ggml_are_same_shape (e, placed) && std::equal (e->nb, e->nb + GGML_MAX_DIMS, placed->nb))
        {
            // The convolution gets the first try, as it saves a further pass; null means it cannot
            // take the contribution, and the general placement follows.
            if (ggml_tensor* fused = inputGradientOnto (e, placed->src[1], static_cast<size_t> (placed->op_params[0]),
                                                        static_cast<size_t> (placed->op_params[1]),
                                                        static_cast<size_t> (placed->op_params[2]),
                                                        static_cast<size_t> (placed->op_params[3])))
            {
                x->grad = fused;
                return;
            }
            // The last argument is false because e carries values that count, unlike the zeros of
            // a fresh gradient.
            x->grad = ggml_acc (ctx, e, placed->src[1], static_cast<size_t> (placed->op_params[0]),
                                static_cast<size_t> (placed->op_params[1]), static_cast<size_t> (placed->op_params[2]),
                                static_cast<size_t> (placed->op_params[3]), false);
            return;
        }
        x->grad = ggml_add (ctx, x->grad, e);
    }

    void subtract (ggml_tensor* x, ggml_tensor* e) const
    {
        // From zeros, 0 - e is just the negation of e, so the unwritten gradient is not read.
        x->grad = zero.fresh (x->grad) ? ggml_unary (ctx, e, GGML_UNARY_OP_NEG) : ggml_sub (ctx, x->grad, e);
    }

    void addScalar (ggml_tensor* x, ggml_tensor* e) const
    {
        // Here e is a single value that goes to every element of x. A fresh gradient still needs
        // the full shape of x, so the value is repeated over it rather than stored as it is.
        x->grad = zero.fresh (x->grad) ? ggml_repeat (ctx, e, x->grad) : ggml_add1 (ctx, x->grad, e);
    }

    void place (ggml_tensor* x, ggml_tensor* e, size_t nb1, size_t nb2, size_t nb3, size_t offset) const
    {
        // Unlike in add, a fresh gradient cannot simply be replaced: e covers only part of x, and
        // the rest has to be zero. The flag tells ggml_acc that its base is such a gradient.
        const bool fresh = zero.fresh (x->grad);
        if (! fresh)
            if (ggml_tensor* fused = inputGradientOnto (x->grad, e, nb1, nb2, nb3, offset))
            {
                x->grad = fused;
                return;
            }
        x->grad = ggml_acc (ctx, x->grad, e, nb1, nb2, nb3, offset, fresh);
    }

    /**
        A convolution's input gradient that a contribution placed at its row ends is to be added to: the
        convolution's kernel starts from the contribution instead of from zeros, which saves the addition's whole
        pass over both (the largest single cost of a step's memory traffic on many threads). The sums differ from
        the separate addition's only in rounding. Null where the contribution does not lie at whole row ends or
        at an odd offset, which the GPU's paired kernels cannot read.
    */
    ggml_tensor* inputGradientOnto (ggml_tensor* gradient, ggml_tensor* e, size_t nb1, size_t nb2, size_t nb3,
                                    size_t offset) const
    {
        // A convolution that already starts from a contribution has src[2] set and cannot take a
        // second one. Both tensors must also be of one type and have a single entry in the fourth
        // dimension.
        if (gradient->op != GGML_OP_CONV_1D_SMALL_KERN_BACK_INPUT || gradient->src[2] != nullptr
            || e->type != gradient->type || gradient->ne[3] != 1 || e->ne[3] != 1)
            return nullptr;
        const size_t element = ggml_type_size (gradient->type);
        // The rows of e must be packed, no longer than the gradient's and equal in number, and the
        // strides must be the gradient's own, so that each row of e lies in the matching row.
        if (e->nb[0] != element || e->ne[0] > gradient->ne[0] || e->ne[1] != gradient->ne[1]
            || e->ne[2] != gradient->ne[2] || nb1 != gradient->nb[1] || nb2 != gradient->nb[2]
            || nb3 != gradient->nb[3])
            return nullptr;
        // Elements in front of the contribution in each row; the check above keeps this from going
        // negative. With rows of 100 and 96 floats it is 4, so the offset has to be 16 bytes. With
        // 97 it would be 3, which is odd, and the result is null.
        const auto rowEnds = static_cast<size_t> (gradient->ne[0] - e->ne[0]);
        if (offset != rowEnds * element || rowEnds % 2 != 0)
            return nullptr;
        // A new node is made and the earlier one left as it is. The backward graph is collected
        // from the final gradients, so a node that none of them reads any more never enters it.
        return ggml_conv_1d_small_kern_back_input_onto (ctx, gradient->src[0], gradient->src[1], gradient->op_params[2],
                                                        e);
    }

    void placeAtRowEnds (ggml_tensor* x, ggml_tensor* e) const
    {
        // For rows of 100 and 96 floats the offset is 4 * 4 = 16 bytes: the first four elements of
        // x get nothing from e. The rows of e must not be longer than those of x, or the
        // difference would wrap to a huge offset. At offset 0 add is used, which can replace a
        // fresh gradient outright.
        const size_t offset = static_cast<size_t> (x->ne[0] - e->ne[0]) * x->nb[0];
        if (offset != 0)
            place (x, e, x->nb[1], x->nb[2], x->nb[3], offset);
        else
            add (x, e);
    }
};

size_t viewOffset (const ggml_tensor* tensor)
{
    // The byte offset is stored as two 32-bit halves, low half first. Going through uint32_t keeps
    // a low half with its top bit set from spreading ones into the high half. Parameters 16 and 1
    // give 4294967296 + 16 = 4294967312.
    return static_cast<size_t> (static_cast<uint32_t> (tensor->op_params[0]))
           | static_cast<size_t> (static_cast<uint32_t> (tensor->op_params[1])) << 32;
}

void convolutionGradient (ggml_context* ctx, ggml_tensor* tensor, const GradientBuilder& grads)
{
    ggml_tensor* filter = tensor->src[0];
    ggml_tensor* signal = tensor->src[1];
    ggml_tensor* bias = tensor->src[2];
    ggml_tensor* inject_signal = tensor->src[3];
    const int s0 = tensor->op_params[0];
    const int p0 = tensor->op_params[1];
    const int d0 = tensor->op_params[2];

    ggml_tensor* gradient = tensor->grad;
    // With this parameter at 1 the convolution has applied tanh to its output, so the gradient is
    // first taken back through it. The slope follows from the output y as 1 - y * y: for y = 0.5
    // it is 0.75. All four gradients below start from this result.
    if (tensor->op_params[3] == 1)
        gradient = ggml_add_and_tanh_back (ctx, tensor, gradient);

    if (filter->grad != nullptr)
    {
        // Stride and padding are checked only in the branches that need a filter or signal
        // gradient; the backward kernels get the dilation but neither of these two.
        GGML_ASSERT (signal->ne[2] == gradient->ne[2]);
        // clang-format off
        GGML_ASSERT (s0==1);
        GGML_ASSERT (p0==0);
        // clang-format on
        grads.add (filter, ggml_conv_1d_small_kern_back_filter (ctx, signal, gradient, filter->ne[2], d0));
    }
    if (signal->grad != nullptr)
    {
        // The first dimension of the filter counts the output channels, which are the rows of the
        // gradient. If the input gradient is shorter than the signal, it belongs to the row ends
        // and the leading samples get nothing from this node.
        GGML_ASSERT (filter->ne[0] == gradient->ne[1]);
        // clang-format off
        GGML_ASSERT (s0==1);
        GGML_ASSERT (p0==0);
        // clang-format on
        grads.placeAtRowEnds (signal, ggml_conv_1d_small_kern_back_input (ctx, filter, gradient, d0));
    }
    if (bias != nullptr && bias->grad != nullptr)
        grads.add (bias, ggml_conv_1d_small_kern_back_bias (ctx, gradient));
    // The injected signal is added before the tanh, so it takes the gradient from behind it,
    // unchanged apart from its place in the row.
    if (inject_signal != nullptr && inject_signal->grad != nullptr)
        grads.placeAtRowEnds (inject_signal, gradient);
}

void unaryGradient (ggml_context* ctx, ggml_tensor* tensor, const GradientBuilder& grads)
{
    ggml_tensor* src0 = tensor->src[0];
    if (src0->grad == nullptr)
        return;

    ggml_tensor* g = tensor->grad;
    // Where the slope is simple it is built from basic operations, read from the input: for ABS an
    // input of -3 passes on -g, for RELU it passes on 0. TANH reads the output instead.
    switch (tensor->op_params[0])
    {
        case GGML_UNARY_OP_ABS:
            grads.add (src0, ggml_mul (ctx, ggml_unary (ctx, src0, GGML_UNARY_OP_SGN), g));
            break;
        // These are flat on both sides of their jump, so they pass nothing on and the operand's
        // gradient stays as it was.
        case GGML_UNARY_OP_SGN:
        case GGML_UNARY_OP_STEP:
            break;
        case GGML_UNARY_OP_NEG:
            grads.subtract (src0, g);
            break;
        case GGML_UNARY_OP_TANH:
            grads.add (src0, ggml_add_and_tanh_back (ctx, tensor, g));
            break;
        case GGML_UNARY_OP_RELU:
            grads.add (src0, ggml_mul (ctx, ggml_unary (ctx, src0, GGML_UNARY_OP_STEP), g));
            break;
        case GGML_UNARY_OP_SILU:
            grads.add (src0, ggml_silu_back (ctx, src0, g));
            break;
        default:
            // A unary operation without a rule here stops the build, but only if its operand needs
            // a gradient.
            GGML_ASSERT (false);
    }
}

void flashAttentionGradient (ggml_context* ctx, ggml_tensor* tensor, const GradientBuilder& grads)
{
    ggml_tensor* q = tensor->src[0];
    ggml_tensor* k = tensor->src[1];
    ggml_tensor* v = tensor->src[2];
    if (q->grad == nullptr && k->grad == nullptr && v->grad == nullptr)
        return;

    const int32_t t = tensor->op_params[0];
    GGML_ASSERT (t == 0 || t == 1);
    // One node computes the gradients of q, k and v together, and its result is cut into three
    // below.
    ggml_tensor* r = ggml_flash_attn_back (ctx, q, k, v, tensor->grad, t == 1);
    const ggml_type result_type = r->type;
    GGML_ASSERT (ggml_blck_size (result_type) == 1);

    // Size of one part in bytes: four per element, rounded up to a multiple of 16. Five elements
    // are 20 bytes and take 32, four take exactly 16. It must match the layout that the backward
    // kernel writes.
    auto paddedBytes = [] (const ggml_tensor* x)
    { return (static_cast<size_t> (ggml_nelements (x)) * 4 + 15) / 16 * 16; };
    size_t offset = 0;
    for (ggml_tensor* x : { q, k, v })
    {
        if (x->grad != nullptr)
        {
            const int64_t n = ggml_nelements (x);
            // The part is seen as a flat run of n elements first and then given the shape of the
            // gradient it adds to.
            grads.add (x, ggml_reshape (ctx, ggml_view_impl (ctx, r, 1, &n, offset), x->grad));
        }
        // Advances even where x needs no gradient, as its part is in the result all the same.
        // Moving this into the condition would shift the parts behind it.
        offset += paddedBytes (x);
    }
}

void ropeGradient (ggml_context* ctx, ggml_tensor* tensor, const GradientBuilder& grads, bool back)
{
    ggml_tensor* a = tensor->src[0];
    if (a->grad == nullptr)
        return;

    // Parameters 1 to 3 and 7 are integers, while 4 to 6 hold the bits of floats and must be read
    // through the helper.
    const int32_t* p = tensor->op_params;
    const float freq_base = ggml_get_op_params_f32 (tensor, 4);
    const float freq_scale = ggml_get_op_params_f32 (tensor, 5);
    const float xpos_base = ggml_get_op_params_f32 (tensor, 6);
    const bool xpos_down = p[7] != 0;
    // A rotation is undone by the opposite rotation, so each of the two operations is the other's
    // gradient. Both get the same positions and settings as the node itself.
    ggml_tensor* e = back ? ggml_rope (ctx, tensor->grad, tensor->src[1], p[1], p[2], p[3], freq_base, freq_scale,
                                       xpos_base, xpos_down)
                          : ggml_rope_back (ctx, tensor->grad, tensor->src[1], p[1], p[2], p[3], freq_base, freq_scale,
                                            xpos_base, xpos_down);
    grads.add (a, e);
}

void viewGradient (ggml_context* ctx, ggml_tensor* tensor, const GradientBuilder& grads)
{
    GGML_UNUSED (ctx);
    ggml_tensor* src0 = tensor->src[0];
    if (src0->grad == nullptr)
        return;

    size_t offset = viewOffset (tensor);
    size_t nb1 = tensor->nb[1];
    size_t nb2 = tensor->nb[2];
    size_t nb3 = tensor->nb[3];

    if (src0->type != src0->grad->type)
    {
        // The gradient holds another element type: move offset and strides to its element size.
        const size_t ng = ggml_element_size (src0->grad);
        const size_t n0 = ggml_element_size (src0);
        // The strides count bytes of the source type, so they must be whole elements before they
        // are converted. With 2-byte elements and a 4-byte gradient, an offset of 6 is 3 elements
        // and becomes 12, and a row stride of 20 becomes 40.
        GGML_ASSERT (offset % n0 == 0);
        GGML_ASSERT (nb1 % n0 == 0);
        GGML_ASSERT (nb2 % n0 == 0);
        GGML_ASSERT (nb3 % n0 == 0);
        offset = (offset / n0) * ng;
        nb1 = (nb1 / n0) * ng;
        nb2 = (nb2 / n0) * ng;
        nb3 = (nb3 / n0) * ng;
    }

    // Only the part that the view shows gets a gradient, and several views of one tensor add up in
    // it.
    grads.place (src0, tensor->grad, nb1, nb2, nb3, offset);
}

void setGradient (ggml_context* ctx, ggml_tensor* tensor, const GradientBuilder& grads)
{
    ggml_tensor* src0 = tensor->src[0];
    ggml_tensor* src1 = tensor->src[1];
    GGML_ASSERT (src0->type == tensor->type);
    GGML_ASSERT (tensor->grad->type == tensor->type);
    if (src1->grad != nullptr)
        GGML_ASSERT (tensor->grad->type == src1->grad->type);

    const size_t nb1 = static_cast<size_t> (tensor->op_params[0]);
    const size_t nb2 = static_cast<size_t> (tensor->op_params[1]);
    const size_t nb3 = static_cast<size_t> (tensor->op_params[2]);
    const size_t offset = static_cast<size_t> (tensor->op_params[3]);

    // The part of the gradient where src1 was written, seen through the strides and offset of the
    // forward operation.
    ggml_tensor* v = ggml_view_4d (ctx, tensor->grad, src1->grad != nullptr ? src1->grad->ne[0] : src1->ne[0],
                                   src1->ne[1], src1->ne[2], src1->ne[3], nb1, nb2, nb3, offset);
    // The values of src0 in that part were overwritten and have no influence, so adding the
    // negated part clears it there. With g = [1, 2, 3] and src1 at index 1, src0 gets [1, 0, 3]
    // and src1 gets [2].
    if (src0->grad != nullptr)
        grads.add (src0,
                   ggml_acc (ctx, tensor->grad, ggml_unary (ctx, v, GGML_UNARY_OP_NEG), nb1, nb2, nb3, offset, false));
    // The view has the row strides of the whole gradient, so it is copied into contiguous memory
    // before the reshape.
    if (src1->grad != nullptr)
        grads.add (src1, ggml_reshape (ctx, ggml_cont (ctx, v), src1->grad));
}

void accGradient (ggml_context* ctx, ggml_tensor* tensor, const GradientBuilder& grads)
{
    ggml_tensor* src0 = tensor->src[0];
    ggml_tensor* src1 = tensor->src[1];
    // Accumulating adds to src0 instead of overwriting it, so src0 gets the whole gradient with
    // nothing cleared, and src1 gets its part as well.
    if (src0->grad != nullptr)
        grads.add (src0, tensor->grad);
    if (src1->grad != nullptr)
    {
        const size_t nb1 = static_cast<size_t> (tensor->op_params[0]);
        const size_t nb2 = static_cast<size_t> (tensor->op_params[1]);
        const size_t nb3 = static_cast<size_t> (tensor->op_params[2]);
        const size_t offset = static_cast<size_t> (tensor->op_params[3]);
        ggml_tensor* v = ggml_view_4d (ctx, tensor->grad, src1->grad->ne[0], src1->grad->ne[1], src1->grad->ne[2],
                                       src1->grad->ne[3], nb1, nb2, nb3, offset);
        grads.add (src1, ggml_reshape (ctx, ggml_cont (ctx, v), src1->grad));
    }
}

void computeBackward (ggml_context* ctx, ggml_tensor* tensor, const GradientBuilder& grads)
{
    ggml_tensor* src0 = tensor->src[0];
    ggml_tensor* src1 = tensor->src[1];
    // Must be complete by now. The caller walks the nodes backwards, so every node that reads this
    // one has already added its share.
    ggml_tensor* g = tensor->grad;
    const bool grad0 = src0 != nullptr && src0->grad != nullptr;
    const bool grad1 = src1 != nullptr && src1->grad != nullptr;

    switch (tensor->op)
    {
        case GGML_OP_DUP:
        case GGML_OP_CPY:
            if (grad0)
                grads.add (src0, g);
            break;
        case GGML_OP_ADD:
            if (grad0)
                grads.add (src0, g);
            if (grad1)
                grads.add (src1, g);
            break;
        // Trimming drops the front of the longer operand's rows, so the gradient goes to the row
        // ends and the dropped elements get nothing.
        case GGML_OP_ADD_AND_TRIM:
            if (grad0)
                grads.placeAtRowEnds (src0, g);
            if (grad1)
                grads.placeAtRowEnds (src1, g);
            break;
        case GGML_OP_ADD1:
            if (grad0)
                grads.add (src0, g);
            if (grad1)
                grads.add (src1, ggml_mean (ctx, g));
            break;
        case GGML_OP_ACC:
            accGradient (ctx, tensor, grads);
            break;
        case GGML_OP_SUB:
            if (grad0)
                grads.add (src0, g);
            if (grad1)
                grads.subtract (src1, g);
            break;
        case GGML_OP_MUL:
            if (grad0)
                grads.add (src0, ggml_mul (ctx, src1, g));
            if (grad1)
                grads.add (src1, ggml_mul (ctx, src0, g));
            break;
        // For y = a / b the slope by b is -y / b, which lets the node's own output be used: with a
        // = 6 and b = 3, y is 2 and b gets -2/3 of g.
        case GGML_OP_DIV:
            if (grad0)
                grads.add (src0, ggml_div (ctx, g, src1));
            if (grad1)
                grads.subtract (src1, ggml_mul (ctx, g, ggml_div (ctx, tensor, src1)));
            break;
        case GGML_OP_SQR:
            // The product is new and read by nothing else, so it may be scaled in place.
            if (grad0)
                grads.add (src0, ggml_scale_impl (ctx, ggml_mul (ctx, src0, g), ggml_new_f32 (ctx, 2.0f), true));
            break;
        case GGML_OP_SQRT:
            // The slope 0.5 / sqrt (x) is taken from the output: for x = 9 the output is 3 and the
            // slope 1/6.
            if (grad0)
                grads.add (src0, ggml_scale_impl (ctx, ggml_div (ctx, g, tensor), ggml_new_f32 (ctx, 0.5f), false));
            break;
        case GGML_OP_LOG:
            if (grad0)
                grads.add (src0, ggml_div (ctx, g, src0));
            break;
        case GGML_OP_SUM:
            if (grad0)
                grads.addScalar (src0, g);
            break;
        // Each summand goes into its sum with weight 1, so the sum's gradient is repeated over all
        // of them. REPEAT below is the reverse: the gradients of all copies are added up.
        case GGML_OP_SUM_ROWS:
        case GGML_OP_REPEAT_BACK:
            if (grad0)
                grads.add (src0, ggml_repeat (ctx, g, src0->grad));
            break;
        case GGML_OP_REPEAT:
            if (grad0)
                grads.add (src0, ggml_repeat_back (ctx, g, src0->grad));
            break;
        case GGML_OP_RMS_NORM:
            if (grad0)
                grads.add (src0, ggml_rms_norm_back (ctx, src0, g, ggml_get_op_params_f32 (tensor, 0)));
            break;
        case GGML_OP_MUL_MAT:
            if (grad0)
            {
                ggml_tensor* s = ggml_out_prod (ctx, src1, g);
                // If src0 was broadcast over the outer dimensions, the product has more slices
                // than src0. With one slice in src0 and eight in s, the eight are summed into one,
                // as the shape check at the end requires.
                if (src0->ne[2] < s->ne[2] || src0->ne[3] < s->ne[3])
                    s = ggml_repeat_back (ctx, s, src0);
                grads.add (src0, s);
            }
            if (grad1)
                grads.add (src1, ggml_out_prod (ctx, src0, ggml_transpose (ctx, g)));
            break;
        case GGML_OP_SCALE:
            // Not in place, as g may also be the gradient of other tensors.
            if (grad0)
                grads.add (src0, ggml_scale_impl (ctx, g, src1, false));
            if (grad1)
                grads.add (src1, ggml_sum (ctx, ggml_mul (ctx, g, src0)));
            break;
        case GGML_OP_SET:
            setGradient (ctx, tensor, grads);
            break;
        case GGML_OP_CONT:
            if (grad0)
            {
                GGML_ASSERT (ggml_is_contiguous (src0->grad));
                GGML_ASSERT (ggml_is_contiguous (tensor->grad));
                grads.add (src0, g);
            }
            break;
        case GGML_OP_RESHAPE:
            // A gradient can itself be a permuted or strided view, so it is made contiguous before
            // it is reshaped.
            if (grad0)
                grads.add (src0, ggml_reshape (ctx, ggml_is_contiguous (g) ? g : ggml_cont (ctx, g), src0->grad));
            break;
        case GGML_OP_VIEW:
            viewGradient (ctx, tensor, grads);
            break;
        case GGML_OP_PERMUTE:
            if (grad0)
            {
                int inverse[GGML_MAX_DIMS];
                for (int i = 0; i < GGML_MAX_DIMS; ++i)
                    inverse[tensor->op_params[i] % GGML_MAX_DIMS] = i;
                grads.add (src0, ggml_permute (ctx, g, inverse[0], inverse[1], inverse[2], inverse[3]));
            }
            break;
        case GGML_OP_TRANSPOSE:
            if (grad0)
                grads.add (src0, ggml_transpose (ctx, g));
            break;
        case GGML_OP_GET_ROWS:
            if (grad0)
                grads.add (src0, ggml_get_rows_back (ctx, g, src1, src0->grad));
            break;
        // Masked elements are constants whichever value was written there, so both masks clear the
        // gradient at these places.
        case GGML_OP_DIAG_MASK_INF:
        case GGML_OP_DIAG_MASK_ZERO:
            if (grad0)
                grads.add (src0, ggml_diag_mask_zero (ctx, g, tensor->op_params[0]));
            break;
        case GGML_OP_SOFT_MAX:
            if (grad0)
                grads.add (src0, ggml_soft_max_back (ctx, g, tensor));
            break;
        case GGML_OP_ROPE:
            ropeGradient (ctx, tensor, grads, false);
            break;
        case GGML_OP_ROPE_BACK:
            ropeGradient (ctx, tensor, grads, true);
            break;
        case GGML_OP_CONV_1D_SMALL_KERN:
            convolutionGradient (ctx, tensor, grads);
            break;
        case GGML_OP_ADD_AND_TANH:
            if (grad0 || grad1)
            {
                // Both operands enter the same sum and so have the same gradient; one node serves
                // both.
                ggml_tensor* e = ggml_add_and_tanh_back (ctx, tensor, g);
                if (grad0)
                    grads.add (src0, e);
                if (grad1)
                    grads.add (src1, e);
            }
            break;
        case GGML_OP_FLASH_ATTN:
            flashAttentionGradient (ctx, tensor, grads);
            break;
        case GGML_OP_UNARY:
            unaryGradient (ctx, tensor, grads);
            break;
        case GGML_OP_CROSS_ENTROPY_LOSS:
            if (grad0)
                grads.add (src0, ggml_cross_entropy_loss_back (ctx, src0, src1, g));
            break;
        case GGML_OP_WIN_PART:
        case GGML_OP_WIN_UNPART:
            // The condition cannot hold under these labels, so a window operation with a gradient
            // stops the build.
            GGML_ASSERT (tensor->op == GGML_OP_UNARY);
            break;
        case GGML_OP_NONE:
            break;
        default:
            // Operations without a backward rule stop the build instead of silently losing their
            // gradient.
            if (tensor->op >= 1 && tensor->op <= GGML_OP_COUNT)
                GGML_ASSERT (false);
            break;
    }

    // Checked after each node, so a rule that yields a wrong shape is caught at the node that
    // caused it.
    for (int i = 0; i < GGML_MAX_SRC; ++i)
        if (tensor->src[i] != nullptr && tensor->src[i]->grad != nullptr)
            GGML_ASSERT (ggml_are_same_shape (tensor->src[i], tensor->src[i]->grad));
}
} // namespace

void ggml_build_backward_expand (ggml_context* ctx, ggml_cgraph* gf, ggml_cgraph* gb)
{
    GGML_ASSERT (gf->n_nodes > 0);

    ZeroSet zero;
    // Has to be filled before the first backward step, while the recorded gradients are still the
    // unwritten ones.
    for (int i = 0; i < gf->n_nodes; ++i)
        if (gf->grads[i] != nullptr)
            ggml_hash_insert (zero.table.get(), gf->grads[i]);

    const GradientBuilder grads { ctx, zero };
    // Readers are listed after their operands, so going from the end completes each gradient
    // before it is passed on.
    for (int i = gf->n_nodes - 1; i >= 0; --i)
    {
        ggml_tensor* node = gf->nodes[i];
        if (node->grad != nullptr)
            computeBackward (ctx, node, grads);
    }

    // The parameters' gradients are added last parameter first: each one brings in only the part of the backward
    // pass it needs that is not in yet, so a layer's filter and bias gradients follow the gradient they read while
    // it is still in the cache, rather than all coming after the whole backward pass has run.
    for (int i = gf->n_nodes - 1; i >= 0; --i)
    {
        ggml_tensor* node = gf->nodes[i];
        // Only what a parameter's gradient depends on enters gb; gradients built for other nodes
        // alone stay out of it.
        if (node->is_param)
            ggml_build_forward_expand (gb, node->grad);
    }
}
