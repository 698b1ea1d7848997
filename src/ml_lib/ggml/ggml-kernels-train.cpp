// CPU kernels of the training's fused tanh and Adam step, the unary and user-function operations and the
// cross-entropy loss, with the half-precision product and the diagonal mask other kernels share.

#include "ggml-impl.h"

#include "accelerate/Accelerate.h"

#include <cmath>

namespace
{
// r counts rows straight through dimensions 1 to 3, so the result is right only when planes follow
// one another without gaps. With ne = {8, 3, 2, 1}, r = 4 means row 1 of plane 1, and 4 * nb[1]
// reaches it only if nb[2] is 3 * nb[1]. Kernels here check the layout where it matters to them.
float* row (const ggml_tensor* t, int64_t r)
{
    return ggml_f32_at (t, static_cast<size_t> (r) * t->nb[1]);
}

// The flat index range that goes with row(): {8, 3, 2, 1} gives 6 rows. The product is narrowed to
// int, so a tensor must have fewer than 2^31 rows.
int rowCount (const ggml_tensor* t)
{
    return static_cast<int> (t->ne[1] * t->ne[2] * t->ne[3]);
}
} // namespace

// Writes tanh (src0 + src1) with the destination row as the only buffer: the sum goes there first
// and the tanh then runs in place. A task touches just the rows of its own range, so tasks need no
// lock.
void ggml_compute_forward_add_and_tanh (const ggml_compute_params* params, const ggml_tensor* src0,
                                        const ggml_tensor* src1, ggml_tensor* dst)
{
    if (params->type != GGML_TASK_COMPUTE)
        return;

    const auto n = static_cast<int> (src0->ne[0]);
    const ggml_task_range rows = ggml_split_range (rowCount (src0), params->ith, params->nth);
    for (int r = rows.begin; r < rows.end; ++r)
    {
        float* out = row (dst, r);
        vDSP_vadd (row (src0, r), 1, row (src1, r), 1, out, 1, static_cast<vDSP_Length> (n));
        // vForce takes the element count by pointer, and allows input and output to be the same
        // array.
        vvtanhf (out, out, &n);
    }
}

// Here src0 is the output y of the forward tanh, not its input, because the derivative of tanh can
// be had from the result alone as 1 - y². For y = 0.5 and an incoming gradient of 2 the result is
// 0.75 * 2 = 1.5.
void ggml_compute_forward_add_and_tanh_back (const ggml_compute_params* params, const ggml_tensor* src0,
                                             const ggml_tensor* src1, ggml_tensor* dst)
{
    if (params->type != GGML_TASK_COMPUTE)
        return;

    const int64_t n = src0->ne[0];
    const int nr = rowCount (src0);
    // Rows are drawn one at a time from the item iterator rather than from a fixed range; an index
    // of nr or more ends the loop.
    ggml_task_items rows (params, nr);
    for (int r = rows.first(); r < nr; r = rows.next (r))
    {
        const float* y = row (src0, r);
        const float* g = row (src1, r);
        float* out = row (dst, r);
        for (int64_t i = 0; i < n; ++i)
            out[i] = (1.0f - y[i] * y[i]) * g[i];
    }
}

// Updates the running averages m (src2) and v (src3) in place and writes the moved parameter to
// dst. The loops ignore ith and nth, so this must run as a single task: a second one would decay m
// and v twice in the same step.
void ggml_compute_forward_special_adam_step (const ggml_compute_params* params, const ggml_tensor* src0,
                                             const ggml_tensor* src1, const ggml_tensor* src2, const ggml_tensor* src3,
                                             ggml_tensor* dst)
{
    if (params->type != GGML_TASK_COMPUTE)
        return;
    // The inner loop indexes plain float arrays, so elements must lie next to each other; a
    // half-precision parameter stops here.
    GGML_ASSERT (src0->nb[0] == sizeof (float));

    // The slot order is a contract with addAdamStepNodes, which stores these six values as float
    // bits in the same positions. They are read again on each run, so changing op_params between
    // runs changes the next step.
    const float beta1 = ggml_get_op_params_f32 (dst, 0);
    const float beta2 = ggml_get_op_params_f32 (dst, 1);
    const float beta1h = ggml_get_op_params_f32 (dst, 2);
    const float beta2h = ggml_get_op_params_f32 (dst, 3);
    const float eps = ggml_get_op_params_f32 (dst, 4);
    const float gradient_scale = ggml_get_op_params_f32 (dst, 5);

    for (int64_t i3 = 0; i3 < src0->ne[3]; ++i3)
        for (int64_t i2 = 0; i2 < src0->ne[2]; ++i2)
            for (int64_t i1 = 0; i1 < src0->ne[1]; ++i1)
            {
                // All five tensors share the parameter's layout.
                const size_t offset = static_cast<size_t> (i1) * src0->nb[1] + static_cast<size_t> (i2) * src0->nb[2]
                                      + static_cast<size_t> (i3) * src0->nb[3];
                const float* x = ggml_f32_at (src0, offset);
                const float* grad = ggml_f32_at (src1, offset);
                float* m = ggml_f32_at (src2, offset);
                float* v = ggml_f32_at (src3, offset);
                float* out = ggml_f32_at (dst, offset);
                for (int64_t i0 = 0; i0 < src0->ne[0]; ++i0)
                {
                    const float g = grad[i0] * gradient_scale;
                    m[i0] = m[i0] * beta1 + (1.0f - beta1) * g;
                    v[i0] = v[i0] * beta2 + (1.0f - beta2) * g * g;
                    // eps stands outside the root and keeps the division finite while v is still
                    // 0. With the constructor's values, m = v = 0 and g = 2: m becomes 0.2, v
                    // becomes 0.004, and the step is 0.2 * 0.04 / sqrt (0.004 * 1000) = 0.008 / 2
                    // = 0.004.
                    out[i0] = x[i0] - (m[i0] * beta1h) / (std::sqrt (v[i0] * beta2h) + eps);
                }
            }
}

// Unary ------------------------------------------------------------------------------------------------------------

namespace
{
// Applies fn to the whole tensor and takes no task parameters, so operations built on it belong in
// a single task; more tasks would repeat the same writes.
template <typename Fn>
void unaryOneTask (const ggml_tensor* src0, ggml_tensor* dst, Fn fn)
{
    const int64_t n = src0->ne[0];
    const int rows = rowCount (src0);
    for (int r = 0; r < rows; ++r)
    {
        const float* x = row (src0, r);
        float* y = row (dst, r);
        for (int64_t i = 0; i < n; ++i)
            y[i] = fn (x[i]);
    }
}

// Looks the function up instead of computing it: the bits of the half-precision input are the
// table index. The input 1.0 has the bits 0x3C00, so it reads entry 15360. The table therefore
// needs 65536 entries, and both argument and result are rounded to half precision.
void unaryFromTable (const ggml_compute_params* params, const ggml_tensor* src0, ggml_tensor* dst,
                     const ggml_fp16_t* table)
{
    // Gaps between rows are allowed, gaps between planes are not, which is just what the flat row
    // index of row() needs.
    GGML_ASSERT (ggml_is_contiguous_except_dim_1 (src0));
    GGML_ASSERT (ggml_is_contiguous_except_dim_1 (dst));
    GGML_ASSERT (ggml_are_same_shape (src0, dst));

    const int64_t n = src0->ne[0];
    const ggml_task_range rows = ggml_split_range (rowCount (src0), params->ith, params->nth);
    for (int r = rows.begin; r < rows.end; ++r)
    {
        const float* x = row (src0, r);
        float* y = row (dst, r);
        for (int64_t i = 0; i < n; ++i)
            y[i] = ggml_fp16_to_fp32 (table[ggml_fp32_to_fp16 (x[i])]);
    }
}
} // namespace

void ggml_compute_forward_unary (const ggml_compute_params* params, const ggml_tensor* src0, ggml_tensor* dst)
{
    const ggml_tensor* tensor = dst;
    GGML_ASSERT (tensor->op == GGML_OP_UNARY);
    // ggml_unary stores the kind in slot 0.
    const int32_t kind = dst->op_params[0];

    if (src0->type != GGML_TYPE_F32)
        GGML_ASSERT (false);
    if (params->type != GGML_TASK_COMPUTE)
        return;

    // Rows run at each tensor's own row stride: the destination must have as many rows of as many elements. The
    // table kinds make the same checks themselves, with their own texts.
    const bool fromTable = kind == GGML_UNARY_OP_GELU || kind == GGML_UNARY_OP_GELU_QUICK || kind == GGML_UNARY_OP_SILU;
    if (! fromTable)
        GGML_ASSERT (ggml_are_same_shape (src0, dst) && ggml_is_padded_1d (src0) && ggml_is_padded_1d (dst));

    // The tanh and table kinds split the rows among tasks, while the kinds passed to unaryOneTask
    // do the whole tensor in one call. The number of tasks planned for a kind has to agree with
    // that.
    switch (kind)
    {
        case GGML_UNARY_OP_ABS:
            unaryOneTask (src0, dst, [] (float x) { return std::fabs (x); });
            break;
        case GGML_UNARY_OP_SGN:
            // A NaN fails both comparisons and comes out as 0.
            unaryOneTask (src0, dst, [] (float x) { return x > 0.0f ? 1.0f : (x < 0.0f ? -1.0f : 0.0f); });
            break;
        case GGML_UNARY_OP_NEG:
            unaryOneTask (src0, dst, [] (float x) { return -x; });
            break;
        case GGML_UNARY_OP_STEP:
            unaryOneTask (src0, dst, [] (float x) { return x > 0.0f ? 1.0f : 0.0f; });
            break;
        case GGML_UNARY_OP_TANH:
        {
            const auto n = static_cast<int> (src0->ne[0]);
            const ggml_task_range rows = ggml_split_range (rowCount (src0), params->ith, params->nth);
            for (int r = rows.begin; r < rows.end; ++r)
                vvtanhf (row (dst, r), row (src0, r), &n);
            break;
        }
        case GGML_UNARY_OP_ELU:
            // For negative input the curve levels off towards -1: x = -1 gives about -0.632.
            unaryOneTask (src0, dst, [] (float x) { return x > 0.0f ? x : std::exp (x) - 1.0f; });
            break;
        case GGML_UNARY_OP_RELU:
            // A NaN fails the comparison and becomes 0, so it does not pass on to later nodes.
            unaryOneTask (src0, dst, [] (float x) { return x > 0.0f ? x : 0.0f; });
            break;
        case GGML_UNARY_OP_GELU:
            unaryFromTable (params, src0, dst, ggml_table_gelu_f16);
            break;
        case GGML_UNARY_OP_GELU_QUICK:
            unaryFromTable (params, src0, dst, ggml_table_gelu_quick_f16);
            break;
        case GGML_UNARY_OP_SILU:
            unaryFromTable (params, src0, dst, ggml_table_silu_f16);
            break;
        default:
            GGML_ASSERT (false);
    }
}

// User functions ---------------------------------------------------------------------------------------------------

void ggml_compute_forward_map_unary (const ggml_compute_params* params, const ggml_tensor* src0, ggml_tensor* dst,
                                     ggml_unary_op_f32_t fun)
{
    if (src0->type != GGML_TYPE_F32)
        GGML_ASSERT (false);
    GGML_ASSERT (ggml_are_same_shape (src0, dst));
    if (params->type != GGML_TASK_COMPUTE)
        return;

    const auto n = static_cast<int> (src0->ne[0]);
    const int rows = rowCount (src0);
    // The function is called once per row with the destination first, and sees n elements at a
    // time, never the whole tensor. The loop covers all rows whatever ith is, so it too is meant
    // for one task.
    for (int r = 0; r < rows; ++r)
        fun (n, row (dst, r), row (src0, r));
}

void ggml_compute_forward_map_binary (const ggml_compute_params* params, const ggml_tensor* src0,
                                      const ggml_tensor* src1, ggml_tensor* dst, ggml_binary_op_f32_t fun)
{
    if (src0->type != GGML_TYPE_F32)
        GGML_ASSERT (false);
    if (params->type != GGML_TASK_COMPUTE)
        return;
    // The user function reads n elements of each row: all three need them.
    GGML_ASSERT (ggml_are_same_shape (src0, src1) && ggml_are_same_shape (src0, dst));

    const auto n = static_cast<int> (src0->ne[0]);
    const int rows = rowCount (src0);
    // Same calling order as the unary form, with the second operand last; all three rows advance
    // by their own stride.
    for (int r = 0; r < rows; ++r)
        fun (n, row (dst, r), row (src0, r), row (src1, r));
}

// Cross-entropy loss -----------------------------------------------------------------------------------------------

namespace
{
/** st = softmax (s0) · 0.999999999 + 1e-9 by the steps both loss kernels share; returns nothing but st. */
void softmaxWithFloor (const float* s0, float* st, int nc)
{
    // The largest score is subtracted before the exponential, so the greatest exponent is 0 and
    // nothing overflows. Scores 1000 and 999 become 1 and 0.368, where exp (1000) would be
    // infinite in float.
    float max = -INFINITY;
    vDSP_maxv (s0, 1, &max, static_cast<vDSP_Length> (nc));

    double sum = 0.0;
    for (int i = 0; i < nc; ++i)
    {
        // A score of minus infinity marks an excluded class and gets exactly 0 without going
        // through the subtraction.
        st[i] = s0[i] == -INFINITY ? 0.0f : std::exp (s0[i] - max);
        sum += static_cast<double> (st[i]);
    }

    // Division by the sum and the factor just below 1 are folded into one multiplication. The 1e-9
    // is not added here: both callers add it to st themselves.
    const auto scale = static_cast<float> (0.999999999 / sum);
    vDSP_vsmul (st, 1, &scale, st, 1, static_cast<vDSP_Length> (nc));
}
} // namespace

// Gives the mean over rows of -sum (s1 * log (softmax (s0))) in three phases that must run in
// order: INIT clears the work buffer, COMPUTE adds row sums into one slot per task, FINALIZE joins
// the slots. One row with scores {0, 0} and target {1, 0} gives -log (0.5) = 0.693.
void ggml_compute_forward_cross_entropy_loss (const ggml_compute_params* params, const ggml_tensor* src0,
                                              const ggml_tensor* src1, ggml_tensor* dst)
{
    if (src0->type != GGML_TYPE_F32)
        GGML_ASSERT (false);
    GGML_ASSERT (ggml_is_contiguous (src0));
    GGML_ASSERT (ggml_is_contiguous (src1));
    GGML_ASSERT (ggml_is_scalar (dst));
    GGML_ASSERT (ggml_are_same_shape (src0, src1));

    const int ith = params->ith;
    const int nth = params->nth;
    const auto nc = static_cast<int> (src0->ne[0]);
    const int nr = rowCount (src0);
    // The work buffer holds nth partial sums followed by one scratch row of nc floats per task.
    // With nth = 4 and nc = 10 that is 44 floats, and the scratch of task 2 starts at float 4 + 2
    // * 10 = 24.
    GGML_ASSERT (params->wsize >= sizeof (float) * (nth + nth * nc));

    float* sums = static_cast<float*> (params->wdata);

    if (params->type == GGML_TASK_INIT)
    {
        // The sums are added to during COMPUTE, so they must start from 0; one task clears them
        // for all.
        if (ith == 0)
            std::memset (sums, 0, sizeof (float) * static_cast<size_t> (nth) * static_cast<size_t> (nc + 1));
        return;
    }

    if (params->type == GGML_TASK_FINALIZE)
    {
        if (ith == 0)
        {
            float* out = static_cast<float*> (dst->data);
            float total = 0.0f;
            // Only the first nth floats are sums; the scratch rows behind them must stay out of
            // the total.
            vDSP_sve (sums, 1, &total, static_cast<vDSP_Length> (nth));
            *out = total * (-1.0f / static_cast<float> (nr));
        }
        return;
    }

    float* st = sums + nth + ith * nc;
    const ggml_task_range rows = ggml_split_range (nr, ith, nth);
    for (int r = rows.begin; r < rows.end; ++r)
    {
        const float* s1 = row (src1, r);
        softmaxWithFloor (row (src0, r), st, nc);
        for (int i = 0; i < nc; ++i)
        {
            // The floor keeps the logarithm finite for a class of probability 0: log (1e-9) is
            // about -20.7 instead of minus infinity.
            st[i] += 1e-9f;
            st[i] = std::log (st[i]) * s1[i];
        }
        float rowSum = 0.0f;
        vDSP_sve (st, 1, &rowSum, static_cast<vDSP_Length> (nc));
        // Each task adds to its own slot, so no lock is needed until FINALIZE reads them.
        sums[ith] += rowSum;
    }
}

// Gradient of the loss with respect to the scores: (softmax - target) times the incoming gradient,
// divided by the row count. Scores {0, 0} with target {1, 0}, one row and opt0 = 1 give {-0.5,
// 0.5}.
void ggml_compute_forward_cross_entropy_loss_back (const ggml_compute_params* params, const ggml_tensor* src0,
                                                   const ggml_tensor* src1, const ggml_tensor* opt0, ggml_tensor* dst)
{
    if (src0->type != GGML_TYPE_F32)
        GGML_ASSERT (false);
    GGML_ASSERT (ggml_is_contiguous (dst));
    GGML_ASSERT (ggml_is_contiguous (src0));
    GGML_ASSERT (ggml_is_contiguous (src1));
    GGML_ASSERT (ggml_is_contiguous (opt0));
    GGML_ASSERT (ggml_are_same_shape (src0, src1) && ggml_are_same_shape (src0, dst));
    if (params->type != GGML_TASK_COMPUTE)
        return;

    const auto nc = static_cast<int> (src0->ne[0]);
    const int nr = rowCount (src0);
    // The division by nr matches the mean taken by the forward kernel.
    const float factor = *static_cast<const float*> (opt0->data) / static_cast<float> (nr);

    const ggml_task_range rows = ggml_split_range (nr, params->ith, params->nth);
    for (int r = rows.begin; r < rows.end; ++r)
    {
        float* ds = row (dst, r);
        const float* s1 = row (src1, r);
        // The destination row doubles as the softmax buffer, so no work memory is needed. It is
        // overwritten before s1 is read, so dst must not share memory with src1.
        softmaxWithFloor (row (src0, r), ds, nc);
        for (int i = 0; i < nc; ++i)
            ds[i] = ((ds[i] + 1e-9f) - s1[i]) * factor;
    }
}

// Shared routines --------------------------------------------------------------------------------------------------

void gemm_f16_out_f32 (int m, int n, int k, const ggml_fp16_t* A, const ggml_fp16_t* B, float* C, int ith, int nth)
{
    // C[i * n + j] is the dot product of row i of A and row j of B, both k long. B is thus stored
    // with its columns laid out as rows, and A, B and C must be packed.
    const ggml_vec_dot_t dot = ggml_internal_get_type_traits (GGML_TYPE_F16).vec_dot;

    int m0 = 0, m1 = m, n0 = 0, n1 = n;
    // Only the longer side is divided, which gives tasks the finer shares: m = 8 and n = 3 splits
    // the rows. Equal sides split the columns. The shares do not overlap, so tasks write different
    // elements of C.
    if (n < m)
    {
        const ggml_task_range rows = ggml_split_range (m, ith, nth);
        m0 = rows.begin;
        m1 = rows.end;
    }
    else
    {
        const ggml_task_range columns = ggml_split_range (n, ith, nth);
        n0 = columns.begin;
        n1 = columns.end;
    }
    if (m0 >= m1 || n0 >= n1)
        return;

    // Working in 16 by 16 blocks reuses the same few rows of A and B while they are likely still
    // in cache. The std::min bounds cut the last block short: 20 rows run as 16 and 4.
    constexpr int tile = 16;
    for (int jj = n0; jj < n1; jj += tile)
        for (int ii = m0; ii < m1; ii += tile)
            for (int i = ii; i < std::min (ii + tile, m1); ++i)
                for (int j = jj; j < std::min (jj + tile, n1); ++j)
                    dot (k, C + static_cast<size_t> (i) * static_cast<size_t> (n) + j,
                         A + static_cast<size_t> (i) * static_cast<size_t> (k),
                         B + static_cast<size_t> (j) * static_cast<size_t> (k));
}

// Sets the elements right of the shifted diagonal to value and keeps the rest. With n_past = 1,
// row 0 is overwritten from column 2 on and row 2 from column 4 on. INIT must finish first, since
// its copy would wipe out masked elements.
void ggml_compute_forward_diag_mask_f32 (const ggml_compute_params* params, const ggml_tensor* src0, ggml_tensor* dst,
                                         float value)
{
    const int n_past = dst->op_params[0];
    GGML_ASSERT (n_past >= 0);

    if (params->type == GGML_TASK_INIT)
    {
        // When both tensors share their data the values are already in place, and the copy is
        // skipped.
        if (src0->data != dst->data)
        {
            GGML_ASSERT (ggml_nelements (dst) == ggml_nelements (src0));
            // The copy moves one block of bytes, so neither side may have gaps.
            GGML_ASSERT (ggml_is_contiguous (dst) && ggml_is_contiguous (src0));
            std::memcpy (dst->data, src0->data, ggml_nbytes (dst));
        }
        return;
    }
    if (params->type != GGML_TASK_COMPUTE)
        return;

    GGML_ASSERT (dst->nb[0] == sizeof (float));
    GGML_ASSERT (src0->nb[0] == sizeof (float));

    const auto nc = static_cast<int> (src0->ne[0]);
    const auto nr = static_cast<int> (src0->ne[1]);
    // The row count is divided back by nr to get the number of planes; the test avoids dividing by
    // 0 for a tensor without rows.
    const int nz = nr > 0 ? rowCount (src0) / nr : 0;
    // Tasks take every nth row instead of a block, because early rows have more elements to mask
    // than late ones; this evens out the work.
    for (int k = 0; k < nz; ++k)
        for (int j = params->ith; j < nr; j += params->nth)
            for (int i = n_past; i < nc; ++i)
                if (i > n_past + j)
                    *ggml_f32_at (dst, static_cast<size_t> (k) * dst->nb[2] + static_cast<size_t> (j) * dst->nb[1]
                                           + static_cast<size_t> (i) * sizeof (float)) = value;
}
