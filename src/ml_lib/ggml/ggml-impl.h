/*
 * Gives the tensor kernels their shared tools and the signatures by which they are called. A
 * kernel receives its compute parameters, its sources and a destination, and can unpack their
 * sizes and strides into fixed local names. The items of a node are divided among threads either
 * through a shared atomic counter or in fixed blocks; in both ways each item is meant to be taken
 * once. Settings travel in the destination's integer parameter slots, where floats are kept as raw
 * bits, so they must be written and read by the matching pair of helpers.
 */
#pragma once

// Shared by the engine's own sources only: operand locals of the kernels, the row split and the kernels' entry
// points that the dispatcher calls.

#include "ggml.h"

#include <cstring>

/** Writes the report to standard error and ends the process through the assertion hook. */
[[noreturn]] void ggml_fatal (const char* report);

// Marks a parameter as deliberately unused. The argument is still evaluated, so it should have no
// side effects.
#define GGML_UNUSED(x) (void) (x)

// The kernels' operand vocabulary: ne00..ne03/nb00..nb03 of src0, ne10..ne13/nb10..nb13 of src1, ne0..ne3/nb0..nb3
// of the destination.
#define GGML_TENSOR_LOCALS_SRC0                                                                                        \
    [[maybe_unused]] const int64_t ne00 = src0->ne[0];                                                                 \
    [[maybe_unused]] const int64_t ne01 = src0->ne[1];                                                                 \
    [[maybe_unused]] const int64_t ne02 = src0->ne[2];                                                                 \
    [[maybe_unused]] const int64_t ne03 = src0->ne[3];                                                                 \
    [[maybe_unused]] const size_t nb00 = src0->nb[0];                                                                  \
    [[maybe_unused]] const size_t nb01 = src0->nb[1];                                                                  \
    [[maybe_unused]] const size_t nb02 = src0->nb[2];                                                                  \
    [[maybe_unused]] const size_t nb03 = src0->nb[3];

// Needs a tensor pointer named src1 in scope. The ne values count elements and the nb values are
// byte steps. They are copies made at this point and do not follow later changes to the tensor; a
// kernel may leave some unused without a warning.
#define GGML_TENSOR_LOCALS_SRC1                                                                                        \
    [[maybe_unused]] const int64_t ne10 = src1->ne[0];                                                                 \
    [[maybe_unused]] const int64_t ne11 = src1->ne[1];                                                                 \
    [[maybe_unused]] const int64_t ne12 = src1->ne[2];                                                                 \
    [[maybe_unused]] const int64_t ne13 = src1->ne[3];                                                                 \
    [[maybe_unused]] const size_t nb10 = src1->nb[0];                                                                  \
    [[maybe_unused]] const size_t nb11 = src1->nb[1];                                                                  \
    [[maybe_unused]] const size_t nb12 = src1->nb[2];                                                                  \
    [[maybe_unused]] const size_t nb13 = src1->nb[3];

// The destination's names have a single digit, so ne1 is its row count while ne10 is the row
// length of src1. The two are easily confused.
#define GGML_TENSOR_LOCALS_DST                                                                                         \
    [[maybe_unused]] const int64_t ne0 = dst->ne[0];                                                                   \
    [[maybe_unused]] const int64_t ne1 = dst->ne[1];                                                                   \
    [[maybe_unused]] const int64_t ne2 = dst->ne[2];                                                                   \
    [[maybe_unused]] const int64_t ne3 = dst->ne[3];                                                                   \
    [[maybe_unused]] const size_t nb0 = dst->nb[0];                                                                    \
    [[maybe_unused]] const size_t nb1 = dst->nb[1];                                                                    \
    [[maybe_unused]] const size_t nb2 = dst->nb[2];                                                                    \
    [[maybe_unused]] const size_t nb3 = dst->nb[3];

// The expansion ends in its own semicolon. It declares locals, so it can stand only once in a
// scope.
#define GGML_TENSOR_UNARY_OP_LOCALS GGML_TENSOR_LOCALS_SRC0 GGML_TENSOR_LOCALS_DST
#define GGML_TENSOR_BINARY_OP_LOCALS GGML_TENSOR_LOCALS_SRC0 GGML_TENSOR_LOCALS_SRC1 GGML_TENSOR_LOCALS_DST

/** Half-open range of n items that task ith of nth takes: blocks of ceil(n / nth). */
struct ggml_task_range
{
    // begin can lie past n, and then past end too. With 10 items and 8 tasks the blocks are 2
    // long, so task 6 gets begin 12 and end 10.
    int begin;
    int end;
    bool empty() const
    {
        // Greater counts as empty as well as equal, because of such tasks past the last item.
        return begin >= end;
    }
};

inline ggml_task_range ggml_split_range (int n, int ith, int nth)
{
    // Rounding up makes sure that nth blocks cover all items; nth must be at least 1. For 10 items
    // and 4 tasks d is 3, giving 0-3, 3-6, 6-9 and 9-10. For no items d is 0 and every range is
    // empty.
    const int d = (n + nth - 1) / nth;
    const int begin = d * ith;
    // The last block that holds items is cut at n; without this it would run past the end.
    const int end = begin + d < n ? begin + d : n;
    return { begin, end };
}

/**
    The items 0 ... n - 1 of a node that this thread computes. Where the compute shares a counter, each thread
    takes the next free item until none is left, so that a thread the system holds up (a loaded machine) leaves
    its remaining items to the others instead of keeping them all waiting; otherwise the fixed block of
    ggml_split_range. An item is computed the same whichever thread takes it.

        ggml_task_items rows (params, n);
        for (int i = rows.first(); i < n; i = rows.next (i))
*/
class ggml_task_items
{
public:
    // The counter is only picked up here, not reset, so it has to stand at 0 before the first
    // thread begins the node. The fixed block is worked out in either case but used only without a
    // counter.
    ggml_task_items (const ggml_compute_params* params, int n)
        : counter (params->next_item)
        , range (ggml_split_range (n, params->ith, params->nth))
        , count (n)
    {
    }

    // Must be called once per walk: with a counter, each call takes an item, and an item taken but
    // not computed is lost.
    int first()
    {
        // fetch_add returns the value before the addition, so no two threads get the same index.
        // Relaxed order is enough for that, as the counter hands out numbers and publishes no
        // other data.
        if (counter != nullptr)
            return counter->fetch_add (1, std::memory_order_relaxed);
        // An empty block yields the item count, which ends the caller's loop before its first
        // round.
        return range.begin < range.end ? range.begin : count;
    }

    int next (int current)
    {
        // The current index plays no part here, since other threads may have taken the ones after
        // it. Each thread ends on an index of n or more, so with 10 items and 4 threads the
        // counter finishes at 14. A second walk over the same counter finds nothing until it is
        // reset.
        if (counter != nullptr)
            return counter->fetch_add (1, std::memory_order_relaxed);
        // At the end of the block this returns the count, not the block's end, because the caller
        // compares with n. In block 0-3 of 10 items, item 2 is followed by 10; returning 3 would
        // lead into the next thread's block.
        return current + 1 < range.end ? current + 1 : count;
    }

private:
    // Belongs to the compute, not to this object; null selects the fixed blocks.
    std::atomic<int32_t>* counter;
    ggml_task_range range;
    // The number of items, which also serves as the end mark returned by first and next.
    int count;
};

/** INIT and FINALIZE passes: the pass type with bit 1 cleared is 0. */
inline bool ggml_is_init_or_finalize (const ggml_compute_params* params)
{
    // Types 0 and 2 pass and type 1, the compute pass, does not. The test depends on these values,
    // so renumbering the pass types would break it.
    return (params->type & ~2) == 0;
}

inline float ggml_get_op_params_f32 (const ggml_tensor* tensor, int i)
{
    float value;
    // Copies the bits, where an assignment would convert the integer. 1.0f is stored as
    // 1065353216, and converting that number would give about a billion instead of 1. A copy also
    // avoids reading an integer through a float pointer.
    std::memcpy (&value, &tensor->op_params[i], sizeof (float));
    return value;
}

// Fills one integer slot with the bits of value. The same array can hold plain integers in other
// slots, so writer and reader must agree on the kind of each slot, as the rope parameters do.
inline void ggml_set_op_params_f32 (ggml_tensor* tensor, int i, float value)
{
    std::memcpy (&tensor->op_params[i], &value, sizeof (float));
}

inline float* ggml_f32_at (const ggml_tensor* t, size_t offset)
{
    // The offset is in bytes, hence the step through char. With rows of 100 packed floats, element
    // 3 of row 2 is at 2 * 400 + 3 * 4 = 812. The type is not checked, so the tensor must hold
    // 32-bit floats. The result is writable although t is const, as only the tensor's description
    // is const and not its data.
    return reinterpret_cast<float*> (static_cast<char*> (t->data) + offset);
}

/** Exact value of a half pattern, without the table (which it fills). */
float ggml_compute_fp16_to_fp32 (ggml_fp16_t h);

// Kernels, by operation family ---------------------------------------------------------------------------------------

void ggml_compute_forward_dup (const ggml_compute_params* params, const ggml_tensor* src0, ggml_tensor* dst);
// Kernels take the sources as const and write their result to dst, the last tensor argument. Each
// thread calls with its own params, which hold its number, the thread count and the pass.
void ggml_compute_forward_add (const ggml_compute_params* params, const ggml_tensor* src0, const ggml_tensor* src1,
                               ggml_tensor* dst);
// Which end of the longer rows is dropped has to agree with placeAtRowEnds in the backward build,
// which sends the gradient to the row ends.
void ggml_compute_forward_add_and_trim (const ggml_compute_params* params, const ggml_tensor* src0,
                                        const ggml_tensor* src1, ggml_tensor* dst);
void ggml_compute_forward_add1 (const ggml_compute_params* params, const ggml_tensor* src0, const ggml_tensor* src1,
                                ggml_tensor* dst);
// Reads strides and offset from parameters 0 to 3 of dst. A nonzero parameter 5 marks src0 as
// zeros that only serve as the base for src1.
void ggml_compute_forward_acc (const ggml_compute_params* params, const ggml_tensor* src0, const ggml_tensor* src1,
                               ggml_tensor* dst);
void ggml_compute_forward_sub (const ggml_compute_params* params, const ggml_tensor* src0, const ggml_tensor* src1,
                               ggml_tensor* dst);
void ggml_compute_forward_mul (const ggml_compute_params* params, const ggml_tensor* src0, const ggml_tensor* src1,
                               ggml_tensor* dst);
// The backward rule for the divisor reads this result again, so dst has to keep its values until
// that gradient is computed. The same holds for the square root.
void ggml_compute_forward_div (const ggml_compute_params* params, const ggml_tensor* src0, const ggml_tensor* src1,
                               ggml_tensor* dst);
void ggml_compute_forward_sqr (const ggml_compute_params* params, const ggml_tensor* src0, ggml_tensor* dst);
void ggml_compute_forward_sqrt (const ggml_compute_params* params, const ggml_tensor* src0, ggml_tensor* dst);
void ggml_compute_forward_log (const ggml_compute_params* params, const ggml_tensor* src0, ggml_tensor* dst);

void ggml_compute_forward_sum (const ggml_compute_params* params, const ggml_tensor* src0, ggml_tensor* dst);
void ggml_compute_forward_repeat (const ggml_compute_params* params, const ggml_tensor* src0, ggml_tensor* dst);
void ggml_compute_forward_sum_rows (const ggml_compute_params* params, const ggml_tensor* src0, ggml_tensor* dst);
void ggml_compute_forward_mean (const ggml_compute_params* params, const ggml_tensor* src0, ggml_tensor* dst);
void ggml_compute_forward_argmax (const ggml_compute_params* params, const ggml_tensor* src0, ggml_tensor* dst);
// Reverse of repeat: where repeat copies 2 elements three times into 6, this adds the three values
// of each back into 2.
void ggml_compute_forward_repeat_back (const ggml_compute_params* params, const ggml_tensor* src0, ggml_tensor* dst);
void ggml_compute_forward_concat (const ggml_compute_params* params, const ggml_tensor* src0, const ggml_tensor* src1,
                                  ggml_tensor* dst);
// Takes the forward input, not its output, as the slope of SiLU is worked out from x; at x = 0 it
// is 0.5.
void ggml_compute_forward_silu_back (const ggml_compute_params* params, const ggml_tensor* src0,
                                     const ggml_tensor* grad, ggml_tensor* dst);
void ggml_compute_forward_norm (const ggml_compute_params* params, const ggml_tensor* src0, ggml_tensor* dst);
void ggml_compute_forward_rms_norm (const ggml_compute_params* params, const ggml_tensor* src0, ggml_tensor* dst);
// src1 is the incoming gradient. The epsilon must be the one used forward, so the backward build
// hands it on from parameter 0.
void ggml_compute_forward_rms_norm_back (const ggml_compute_params* params, const ggml_tensor* src0,
                                         const ggml_tensor* src1, ggml_tensor* dst);
void ggml_compute_forward_group_norm (const ggml_compute_params* params, const ggml_tensor* src0, ggml_tensor* dst);
void ggml_compute_forward_mul_mat (const ggml_compute_params* params, const ggml_tensor* src0, const ggml_tensor* src1,
                                   ggml_tensor* dst);
// Supplies both gradients of a matrix product, so a change to its layout affects every backward
// pass through mul_mat.
void ggml_compute_forward_out_prod (const ggml_compute_params* params, const ggml_tensor* src0, const ggml_tensor* src1,
                                    ggml_tensor* dst);
void ggml_compute_forward_set (const ggml_compute_params* params, const ggml_tensor* src0, const ggml_tensor* src1,
                               ggml_tensor* dst);
void ggml_compute_forward_get_rows (const ggml_compute_params* params, const ggml_tensor* src0, const ggml_tensor* src1,
                                    ggml_tensor* dst);
void ggml_compute_forward_get_rows_back (const ggml_compute_params* params, const ggml_tensor* src0,
                                         const ggml_tensor* src1, ggml_tensor* dst);
void ggml_compute_forward_diag (const ggml_compute_params* params, const ggml_tensor* src0, ggml_tensor* dst);
void ggml_compute_forward_soft_max (const ggml_compute_params* params, const ggml_tensor* src0, ggml_tensor* dst);
// src1 is the softmax output y, from which the slope follows: each element is y * (g - sum (y *
// g)). For y = (0.5, 0.5) and g = (1, 0) the sum is 0.5 and the result (0.25, -0.25).
void ggml_compute_forward_soft_max_back (const ggml_compute_params* params, const ggml_tensor* src0,
                                         const ggml_tensor* src1, ggml_tensor* dst);
void ggml_compute_forward_clamp (const ggml_compute_params* params, const ggml_tensor* src0, ggml_tensor* dst);
void ggml_compute_forward_alibi (const ggml_compute_params* params, const ggml_tensor* src0, ggml_tensor* dst);
void ggml_compute_forward_rope (const ggml_compute_params* params, const ggml_tensor* src0, const ggml_tensor* src1,
                                ggml_tensor* dst);
// Turns the opposite way to rope with the same parameters. Each is the other's gradient, so both
// must read the parameter slots alike.
void ggml_compute_forward_rope_back (const ggml_compute_params* params, const ggml_tensor* src0,
                                     const ggml_tensor* src1, ggml_tensor* dst);
void ggml_compute_forward_conv_1d (const ggml_compute_params* params, const ggml_tensor* src0, const ggml_tensor* src1,
                                   ggml_tensor* dst);
void ggml_compute_forward_conv_1d_stage_0 (const ggml_compute_params* params, const ggml_tensor* src0,
                                           const ggml_tensor* src1, ggml_tensor* dst);
void ggml_compute_forward_conv_1d_stage_1 (const ggml_compute_params* params, const ggml_tensor* src0,
                                           const ggml_tensor* src1, ggml_tensor* dst);
void ggml_compute_forward_conv_transpose_1d (const ggml_compute_params* params, const ggml_tensor* src0,
                                             const ggml_tensor* src1, ggml_tensor* dst);
void ggml_compute_forward_conv_2d (const ggml_compute_params* params, const ggml_tensor* src0, const ggml_tensor* src1,
                                   ggml_tensor* dst);
void ggml_compute_forward_conv_2d_stage_0 (const ggml_compute_params* params, const ggml_tensor* src0,
                                           const ggml_tensor* src1, ggml_tensor* dst);
void ggml_compute_forward_conv_2d_stage_1 (const ggml_compute_params* params, const ggml_tensor* src0,
                                           const ggml_tensor* src1, ggml_tensor* dst);
void ggml_compute_forward_conv_transpose_2d (const ggml_compute_params* params, const ggml_tensor* src0,
                                             const ggml_tensor* src1, ggml_tensor* dst);
void ggml_compute_forward_flash_attn (const ggml_compute_params* params, const ggml_tensor* q, const ggml_tensor* k,
                                      const ggml_tensor* v, bool masked, ggml_tensor* dst);
void ggml_compute_forward_flash_ff (const ggml_compute_params* params, const ggml_tensor* a, const ggml_tensor* b0,
                                    const ggml_tensor* b1, const ggml_tensor* c0, const ggml_tensor* c1,
                                    ggml_tensor* dst);
// d is the gradient of the attention result. dst holds the gradients of q, k and v one after
// another, each padded to 16 bytes; flashAttentionGradient cuts it up by the same rule, so the two
// must change together.
void ggml_compute_forward_flash_attn_back (const ggml_compute_params* params, const ggml_tensor* q,
                                           const ggml_tensor* k, const ggml_tensor* v, const ggml_tensor* d,
                                           bool masked, ggml_tensor* dst);
void ggml_compute_forward_pool_1d (const ggml_compute_params* params, const ggml_tensor* src0, ggml_tensor* dst);
void ggml_compute_forward_pool_2d (const ggml_compute_params* params, const ggml_tensor* src0, ggml_tensor* dst);
void ggml_compute_forward_upscale (const ggml_compute_params* params, const ggml_tensor* src0, ggml_tensor* dst);
void ggml_compute_forward_win_part (const ggml_compute_params* params, const ggml_tensor* src0, ggml_tensor* dst);
void ggml_compute_forward_win_unpart (const ggml_compute_params* params, const ggml_tensor* src0, ggml_tensor* dst);
void ggml_compute_forward_get_rel_pos (const ggml_compute_params* params, const ggml_tensor* src0, ggml_tensor* dst);
void ggml_compute_forward_add_rel_pos (const ggml_compute_params* params, const ggml_tensor* src0,
                                       const ggml_tensor* src1, const ggml_tensor* src2, ggml_tensor* dst);
void ggml_compute_forward_scale (const ggml_compute_params* params, const ggml_tensor* src0, const ggml_tensor* src1,
                                 ggml_tensor* dst);

// The sources are filter, signal, bias and injected signal; the last two can be null. With
// parameter 3 at 1, tanh is applied after both have been added.
void ggml_compute_forward_conv_1d_small_kern (const ggml_compute_params* params, const ggml_tensor* src0,
                                              const ggml_tensor* src1, const ggml_tensor* src2, const ggml_tensor* src3,
                                              ggml_tensor* dst);
// src0 is the filter and src1 the gradient. src2 can be null; otherwise it is a contribution at
// the row ends from which the sums start instead of from zeros, an even number of elements into
// each row.
void ggml_compute_forward_conv_1d_small_kern_back_input (const ggml_compute_params* params, const ggml_tensor* src0,
                                                         const ggml_tensor* src1, const ggml_tensor* src2,
                                                         ggml_tensor* dst);
// Here src0 is the signal and src1 the gradient, unlike the input version, which has the filter
// first.
void ggml_compute_forward_conv_1d_small_kern_back_filter (const ggml_compute_params* params, const ggml_tensor* src0,
                                                          const ggml_tensor* src1, ggml_tensor* dst);
// Needs the gradient alone: the bias is only added, so its slope is 1 whatever the signal was.
void ggml_compute_forward_conv_1d_small_kern_back_bias (const ggml_compute_params* params, const ggml_tensor* src0,
                                                        ggml_tensor* dst);

void ggml_compute_forward_add_and_tanh (const ggml_compute_params* params, const ggml_tensor* src0,
                                        const ggml_tensor* src1, ggml_tensor* dst);
// src0 is the output of the tanh, not its input. That is why the same kernel can serve a plain
// tanh, add_and_tanh and the convolution with built-in tanh.
void ggml_compute_forward_add_and_tanh_back (const ggml_compute_params* params, const ggml_tensor* src0,
                                             const ggml_tensor* src1, ggml_tensor* dst);
void ggml_compute_forward_special_adam_step (const ggml_compute_params* params, const ggml_tensor* src0,
                                             const ggml_tensor* src1, const ggml_tensor* src2, const ggml_tensor* src3,
                                             ggml_tensor* dst);
// Which function is applied is chosen by parameter 0 of the node, which unaryGradient reads too.
void ggml_compute_forward_unary (const ggml_compute_params* params, const ggml_tensor* src0, ggml_tensor* dst);
void ggml_compute_forward_map_unary (const ggml_compute_params* params, const ggml_tensor* src0, ggml_tensor* dst,
                                     ggml_unary_op_f32_t fun);
void ggml_compute_forward_map_binary (const ggml_compute_params* params, const ggml_tensor* src0,
                                      const ggml_tensor* src1, ggml_tensor* dst, ggml_binary_op_f32_t fun);
void ggml_compute_forward_cross_entropy_loss (const ggml_compute_params* params, const ggml_tensor* src0,
                                              const ggml_tensor* src1, ggml_tensor* dst);
// opt0 is the gradient of the loss itself, which scales the result. Only src0 gets a gradient;
// src1 is just read.
void ggml_compute_forward_cross_entropy_loss_back (const ggml_compute_params* params, const ggml_tensor* src0,
                                                   const ggml_tensor* src1, const ggml_tensor* opt0, ggml_tensor* dst);
// Thread number and count come as plain values instead of in params, so the shared item counter
// cannot be reached through these arguments.
void gemm_f16_out_f32 (int m, int n, int k, const ggml_fp16_t* A, const ggml_fp16_t* B, float* C, int ith, int nth);
// value is what the masked elements are set to, so the infinite and the zero mask can share one
// kernel.
void ggml_compute_forward_diag_mask_f32 (const ggml_compute_params* params, const ggml_tensor* src0, ggml_tensor* dst,
                                         float value);
