// CPU kernels of the row reductions, the tiling operations, the normalisations and the SiLU gradient. Every sum
// that runs over a whole row or more accumulates in double, so the results do not drift with the row length.

#include "ggml-impl.h"

#include "accelerate/Accelerate.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace
{
// Finds a row's address from the byte strides, not from the extents, so views and tensors with
// gaps between rows or planes work too. The indices are not range-checked: the caller must keep
// them inside the tensor.
char* bytesAt (const ggml_tensor* t, int64_t i1, int64_t i2, int64_t i3)
{
    return static_cast<char*> (t->data) + i1 * static_cast<int64_t> (t->nb[1]) + i2 * static_cast<int64_t> (t->nb[2])
           + i3 * static_cast<int64_t> (t->nb[3]);
}

// Callers index the result with [i], which reaches the right element only when the tensor's
// dimension 0 is packed, that is when nb[0] equals sizeof (float).
float* rowOf (const ggml_tensor* t, int64_t i1, int64_t i2, int64_t i3)
{
    return reinterpret_cast<float*> (bytesAt (t, i1, i2, i3));
}

// Stops the program for any other element type, because the kernels read rows as plain floats.
// They call it before looking at the task phase, so a wrong type fails in whichever phase runs
// first.
void requireF32 (const ggml_tensor* src0)
{
    if (src0->type != GGML_TYPE_F32)
        GGML_ASSERT (false);
}

/** Outside the compute pass nothing; else fn (i01, i02, i03) for this task's rows, dealt round-robin. */
template <typename Fn>
void forEachNormRow (const ggml_compute_params* params, const ggml_tensor* src0, Fn fn)
{
    if (params->type != GGML_TASK_COMPUTE)
        return;
    GGML_ASSERT (src0->nb[0] == sizeof (float));
    // The dealing restarts in each plane: with nth = 4, task 1 takes rows 1, 5, 9 and so on of
    // every plane. No row goes to two tasks, so fn may write the matching destination row without
    // a lock.
    for (int64_t i03 = 0; i03 < src0->ne[3]; ++i03)
        for (int64_t i02 = 0; i02 < src0->ne[2]; ++i02)
            for (int64_t i01 = params->ith; i01 < src0->ne[1]; i01 += params->nth)
                fn (i01, i02, i03);
}

// Works in place: the row is both source and destination, with stride 1, so its elements must be
// packed. vDSP takes the factor by address, hence the &scale.
void scaleRow (float* y, float scale, int64_t n)
{
    vDSP_vsmul (y, 1, &scale, y, 1, static_cast<vDSP_Length> (n));
}
} // namespace

// Reductions -------------------------------------------------------------------------------------------------------

void ggml_compute_forward_sum_rows (const ggml_compute_params* params, const ggml_tensor* src0, ggml_tensor* dst)
{
    requireF32 (src0);
    // The loops below cover all rows without looking at ith or nth, so the operation must run as a
    // single task.
    GGML_ASSERT (params->ith == 0);
    if (params->type != GGML_TASK_COMPUTE)
        return;

    // Declares ne00, nb00 and so on for src0 and ne0, nb0 and so on for dst, which the checks and
    // loops below rely on.
    GGML_TENSOR_UNARY_OP_LOCALS
    GGML_ASSERT (src0->nb[0] == sizeof (float));
    GGML_ASSERT (dst->nb[0] == sizeof (float));
    // Each source row shrinks to one float while the outer extents stay: a 5 x 3 source needs a 1
    // x 3 destination.
    GGML_ASSERT (ne0 == 1);
    GGML_ASSERT (ne1 == ne01);
    GGML_ASSERT (ne2 == ne02);
    GGML_ASSERT (ne3 == ne03);

    // vDSP_sve writes its single result straight to the address it is given, which is the only
    // element of the destination row.
    for (int64_t i3 = 0; i3 < ne03; ++i3)
        for (int64_t i2 = 0; i2 < ne02; ++i2)
            for (int64_t i1 = 0; i1 < ne01; ++i1)
                vDSP_sve (rowOf (src0, i1, i2, i3), 1, rowOf (dst, i1, i2, i3), static_cast<vDSP_Length> (ne00));
}

void ggml_compute_forward_mean (const ggml_compute_params* params, const ggml_tensor* src0, ggml_tensor* dst)
{
    requireF32 (src0);
    if (params->type != GGML_TASK_COMPUTE)
        return;

    GGML_TENSOR_UNARY_OP_LOCALS
    for (int64_t i3 = 0; i3 < ne03; ++i3)
        for (int64_t i2 = 0; i2 < ne02; ++i2)
            for (int64_t i1 = 0; i1 < ne01; ++i1)
            {
                // The destination element first holds the row's sum and is then divided in place,
                // so a row 1, 2, 6 passes through 9 and ends as 3.
                float* y = rowOf (dst, i1, i2, i3);
                vDSP_sve (rowOf (src0, i1, i2, i3), 1, y, static_cast<vDSP_Length> (ne00));
                *y /= static_cast<float> (ne00);
            }
}

void ggml_compute_forward_argmax (const ggml_compute_params* params, const ggml_tensor* src0, ggml_tensor* dst)
{
    requireF32 (src0);
    if (params->type != GGML_TASK_COMPUTE)
        return;

    GGML_TENSOR_UNARY_OP_LOCALS
    for (int64_t i1 = 0; i1 < ne01; ++i1)
    {
        // Only the first plane is read: i2 and i3 stay 0, and the result is one index per row of
        // that plane.
        const float* x = rowOf (src0, i1, 0, 0);
        // Starting below every finite value lets the first element take over whatever its sign. An
        // empty row keeps index 0.
        float m = -std::numeric_limits<float>::infinity();
        int32_t index = 0;
        // Ties go to the last position.
        for (int64_t i = 0; i < ne00; ++i)
        {
            // The maximum is updated before the comparison, so an equal value also matches. For 1,
            // 3, 3, 2 the index goes 0, 1, 2 and stays 2, since the last element leaves m at 3.
            m = m > x[i] ? m : x[i];
            if (m == x[i])
                index = static_cast<int32_t> (i);
        }
        // The results are int32 indices, not floats, placed nb0 bytes apart along dimension 0 of
        // dst. memcpy stores the bits without going through a float pointer.
        std::memcpy (static_cast<char*> (dst->data) + i1 * static_cast<int64_t> (nb0), &index, sizeof (index));
    }
}

// Tiling -----------------------------------------------------------------------------------------------------------

void ggml_compute_forward_repeat_back (const ggml_compute_params* params, const ggml_tensor* src0, ggml_tensor* dst)
{
    requireF32 (src0);
    // Different tiles add into the same destination elements, so splitting the tiles over tasks
    // would make the additions collide. One task does all of them.
    GGML_ASSERT (params->ith == 0);
    // The gradient runs against the repeat: dst is the small tensor and src0 the tiled one, so dst
    // must be the one that can be repeated to the shape of src0. The divisions below are then
    // exact.
    GGML_ASSERT (ggml_can_repeat (dst, src0));
    if (params->type != GGML_TASK_COMPUTE)
        return;

    GGML_TENSOR_UNARY_OP_LOCALS
    GGML_ASSERT (nb0 == sizeof (float));
    GGML_ASSERT (nb00 == sizeof (float));
    // Tile counts per dimension. With ne00 = 6 and ne0 = 2 there are three tiles, and element 0 of
    // the result becomes x[0] + x[2] + x[4].
    const int nr0 = static_cast<int> (ne00 / ne0);
    const int nr1 = static_cast<int> (ne01 / ne1);
    const int nr2 = static_cast<int> (ne02 / ne2);
    const int nr3 = static_cast<int> (ne03 / ne3);

    // The loops below only add, so dst must start at zero. One block clear is enough when the rows
    // follow each other without gaps; otherwise it would hit the gaps and miss the last rows, so
    // the rows are cleared one by one.
    if (ggml_is_contiguous (dst) && ne0 % 4 == 0)
        std::memset (dst->data, 0, static_cast<size_t> (ne0 * ne1 * ne2 * ne3) * sizeof (float));
    else
        for (int64_t k3 = 0; k3 < ne3; ++k3)
            for (int64_t k2 = 0; k2 < ne2; ++k2)
                for (int64_t k1 = 0; k1 < ne1; ++k1)
                    std::memset (rowOf (dst, k1, k2, k3), 0, static_cast<size_t> (ne0) * sizeof (float));

    for (int i3 = 0; i3 < nr3; ++i3)
        for (int64_t k3 = 0; k3 < ne3; ++k3)
            for (int i2 = 0; i2 < nr2; ++i2)
                for (int64_t k2 = 0; k2 < ne2; ++k2)
                    for (int i1 = 0; i1 < nr1; ++i1)
                        for (int64_t k1 = 0; k1 < ne1; ++k1)
                            for (int i0 = 0; i0 < nr0; ++i0)
                            {
                                float* y = rowOf (dst, k1, k2, k3);
                                // The tile number times the tile's extent plus the position inside
                                // the tile gives the source index. With ne1 = 2, i1 = 1 and k1 =
                                // 1, source row 3 is added to destination row 1. The i0 step
                                // counts floats, not bytes.
                                const float* x = rowOf (src0, i1 * ne1 + k1, i2 * ne2 + k2, i3 * ne3 + k3) + i0 * ne0;
                                for (int64_t i = 0; i < ne0; ++i)
                                    y[i] += x[i];
                            }
}

void ggml_compute_forward_concat (const ggml_compute_params* params, const ggml_tensor* src0, const ggml_tensor* src1,
                                  ggml_tensor* dst)
{
    requireF32 (src0);
    if (params->type != GGML_TASK_COMPUTE)
        return;

    GGML_TENSOR_BINARY_OP_LOCALS
    GGML_ASSERT (src0->nb[0] == sizeof (float));
    // Only the type of src0 is checked, so these strides establish that the other two tensors also
    // hold packed four-byte elements, which the memcpy below needs.
    GGML_ASSERT (nb0 == sizeof (float));
    GGML_ASSERT (nb10 == sizeof (float));
    // Same rows and outer count, planes adding up: every row read lies inside its source.
    GGML_ASSERT (ne0 == ne00 && ne0 == ne10 && ne1 == ne01 && ne1 == ne11 && ne3 == ne03 && ne3 == ne13);
    GGML_ASSERT (ne2 == ne02 + ne12);

    // Tasks share out the planes of the result, numbered across both sources, so each destination
    // plane has one writer.
    for (int64_t i3 = 0; i3 < ne3; ++i3)
        for (int64_t i2 = params->ith; i2 < ne2; i2 += params->nth)
            for (int64_t i1 = 0; i1 < ne1; ++i1)
            {
                // With ne02 = 3 and ne12 = 2, planes 0 to 2 come from src0, and planes 3 and 4 are
                // planes 0 and 1 of src1.
                const float* x = i2 < ne02 ? rowOf (src0, i1, i2, i3) : rowOf (src1, i1, i2 - ne02, i3);
                std::memcpy (rowOf (dst, i1, i2, i3), x, static_cast<size_t> (ne0) * sizeof (float));
            }
}

// Normalisations and the SiLU gradient -----------------------------------------------------------------------------

void ggml_compute_forward_norm (const ggml_compute_params* params, const ggml_tensor* src0, ggml_tensor* dst)
{
    requireF32 (src0);
    GGML_ASSERT (ggml_are_same_shape (src0, dst));
    // The epsilon is stored as float bits in the first parameter slot of the destination node.
    const float eps = ggml_get_op_params_f32 (dst, 0);
    const int64_t ne00 = src0->ne[0];
    forEachNormRow (params, src0,
                    [&] (int64_t i01, int64_t i02, int64_t i03)
                    {
                        const float* x = rowOf (src0, i01, i02, i03);
                        float* y = rowOf (dst, i01, i02, i03);
                        // The mean must be complete before the first y[i] is written, which is why
                        // the row is read twice. The second pass stores the centred values and
                        // sums their squares at the same time.
                        double sum = 0.0;
                        for (int64_t i = 0; i < ne00; ++i)
                            sum += static_cast<double> (x[i]);
                        const auto mean = static_cast<float> (sum / static_cast<double> (ne00));
                        double sum2 = 0.0;
                        for (int64_t i = 0; i < ne00; ++i)
                        {
                            const float v = x[i] - mean;
                            y[i] = v;
                            sum2 += static_cast<double> (v * v);
                        }
                        const auto variance = static_cast<float> (sum2 / static_cast<double> (ne00));
                        // Epsilon sits under the root and, when positive, keeps the factor finite
                        // for a constant row, whose variance is 0 and whose result is then all
                        // zeros. A row 1, 3 has mean 2 and variance 1 and becomes about -1, 1.
                        scaleRow (y, 1.0f / std::sqrt (variance + eps), ne00);
                    });
}

void ggml_compute_forward_rms_norm (const ggml_compute_params* params, const ggml_tensor* src0, ggml_tensor* dst)
{
    requireF32 (src0);
    GGML_ASSERT (ggml_are_same_shape (src0, dst));
    const float eps = ggml_get_op_params_f32 (dst, 0);
    const int64_t ne00 = src0->ne[0];
    forEachNormRow (params, src0,
                    [&] (int64_t i01, int64_t i02, int64_t i03)
                    {
                        const float* x = rowOf (src0, i01, i02, i03);
                        float* y = rowOf (dst, i01, i02, i03);
                        // Unlike the plain norm, nothing is subtracted: the row is only divided by
                        // the root of its mean square.
                        double sum = 0.0;
                        for (int64_t i = 0; i < ne00; ++i)
                            sum += static_cast<double> (x[i] * x[i]);
                        const auto mean = static_cast<float> (sum / static_cast<double> (ne00));
                        std::memcpy (y, x, static_cast<size_t> (ne00) * sizeof (float));
                        // For a row 3, 4 the mean square is 12.5, so with a tiny epsilon the
                        // factor is about 0.283 and the result about 0.85, 1.13.
                        scaleRow (y, 1.0f / std::sqrt (mean + eps), ne00);
                    });
}

void ggml_compute_forward_rms_norm_back (const ggml_compute_params* params, const ggml_tensor* src0,
                                         const ggml_tensor* src1, ggml_tensor* dst)
{
    requireF32 (src0);
    GGML_ASSERT (ggml_are_same_shape (src0, dst) && ggml_are_same_shape (src0, src1));
    const float eps = ggml_get_op_params_f32 (dst, 0);
    const int64_t ne00 = src0->ne[0];
    forEachNormRow (params, src0,
                    [&] (int64_t i01, int64_t i02, int64_t i03)
                    {
                        const float* x = rowOf (src0, i01, i02, i03);
                        const float* dz = rowOf (src1, i01, i02, i03);
                        float* dx = rowOf (dst, i01, i02, i03);
                        // Two sums are enough for the whole gradient: x·x gives the scale the
                        // forward pass used, and x·dz tells how much of the incoming gradient acts
                        // through that scale.
                        double sum_xx = 0.0;
                        double sum_xdz = 0.0;
                        for (int64_t i = 0; i < ne00; ++i)
                        {
                            sum_xx += static_cast<double> (x[i] * x[i]);
                            sum_xdz += static_cast<double> (x[i] * dz[i]);
                        }
                        const float mean_eps = static_cast<float> (sum_xx) / static_cast<float> (ne00) + eps;
                        // This is ne00 times mean_eps. Differentiating x * rrms gives rrms * (dz -
                        // x * sum_xdz / sum_eps), which the steps below build in place from the
                        // inside out.
                        const float sum_eps = static_cast<float> (sum_xx) + eps * static_cast<float> (ne00);
                        const float rrms = 1.0f / std::sqrt (mean_eps);
                        // With x = 3, 4, dz = 1, 0 and a tiny epsilon, the factor is -3/25, giving
                        // -0.36, -0.48. Adding dz makes it 0.64, -0.48, and rrms of about 0.283
                        // leaves 0.18, -0.14. The order matters, as rrms must also scale dz.
                        std::memcpy (dx, x, static_cast<size_t> (ne00) * sizeof (float));
                        scaleRow (dx, -static_cast<float> (sum_xdz) / sum_eps, ne00);
                        for (int64_t i = 0; i < ne00; ++i)
                            dx[i] += dz[i];
                        scaleRow (dx, rrms, ne00);
                    });
}

void ggml_compute_forward_group_norm (const ggml_compute_params* params, const ggml_tensor* src0, ggml_tensor* dst)
{
    requireF32 (src0);
    GGML_ASSERT (ggml_are_same_shape (src0, dst));
    if (params->type != GGML_TASK_COMPUTE)
        return;
    GGML_ASSERT (src0->nb[0] == sizeof (float));

    GGML_TENSOR_UNARY_OP_LOCALS
    const int n_groups = dst->op_params[0];
    // Rounded up so that no channel is left over: 10 channels in 4 groups give 3 per group, and
    // the last group gets only channel 9.
    const int64_t channelsPerGroup = (ne02 + n_groups - 1) / n_groups;
    const float eps = 1e-6f;
    // Tasks are dealt whole groups, since the mean and variance need all channels of a group. No
    // two groups share a channel, so the writes do not overlap.
    for (int g = params->ith; g < n_groups; g += params->nth)
    {
        const int64_t start = g * channelsPerGroup;
        const int64_t end = std::min (start + channelsPerGroup, ne02);
        // Rounding up can use up the channels early. With 4 channels in 3 groups each takes 2, so
        // the third group starts at 4 and has nothing to do.
        if (start >= end)
            continue;
        const auto count = static_cast<double> (ne00 * ne01 * (end - start));
        // Statistics are kept apart for each index of the outermost dimension; count covers one
        // group at one such index.
        for (int64_t i03 = 0; i03 < ne03; ++i03)
        {
            double sum = 0.0;
            for (int64_t i02 = start; i02 < end; ++i02)
                for (int64_t i01 = 0; i01 < ne01; ++i01)
                {
                    const float* x = rowOf (src0, i01, i02, i03);
                    for (int64_t i = 0; i < ne00; ++i)
                        sum += static_cast<double> (x[i]);
                }
            const auto mean = static_cast<float> (sum / count);

            double sum2 = 0.0;
            for (int64_t i02 = start; i02 < end; ++i02)
                for (int64_t i01 = 0; i01 < ne01; ++i01)
                {
                    const float* x = rowOf (src0, i01, i02, i03);
                    float* y = rowOf (dst, i01, i02, i03);
                    for (int64_t i = 0; i < ne00; ++i)
                    {
                        const float v = x[i] - mean;
                        y[i] = v;
                        sum2 += static_cast<double> (v * v);
                    }
                }
            const auto variance = static_cast<float> (sum2 / count);
            const float scale = 1.0f / std::sqrt (variance + eps);
            // A third pass is needed because the scale is known only once every channel of the
            // group has been centred and summed.
            for (int64_t i02 = start; i02 < end; ++i02)
                for (int64_t i01 = 0; i01 < ne01; ++i01)
                    scaleRow (rowOf (dst, i01, i02, i03), scale, ne00);
        }
    }
}

void ggml_compute_forward_silu_back (const ggml_compute_params* params, const ggml_tensor* src0,
                                     const ggml_tensor* grad, ggml_tensor* dst)
{
    requireF32 (src0);
    // All rows are addressed below as r * nb[1], with no use of nb[2] or nb[3]. That holds only if
    // the planes follow each other without extra gaps, while padding between rows is allowed.
    GGML_ASSERT (ggml_is_contiguous_except_dim_1 (grad));
    GGML_ASSERT (ggml_is_contiguous_except_dim_1 (src0));
    GGML_ASSERT (ggml_is_contiguous_except_dim_1 (dst));
    GGML_ASSERT (ggml_are_same_shape (src0, dst));
    GGML_ASSERT (ggml_are_same_shape (src0, grad));
    if (params->type != GGML_TASK_COMPUTE)
        return;

    const int64_t n = src0->ne[0];
    const int rows = static_cast<int> (src0->ne[1] * src0->ne[2] * src0->ne[3]);
    // The outer dimensions are flattened into one row number, so the split also works when a
    // single dimension is smaller than the task count.
    const ggml_task_range range = ggml_split_range (rows, params->ith, params->nth);
    for (int r = range.begin; r < range.end; ++r)
    {
        const auto* x = reinterpret_cast<const float*> (static_cast<const char*> (src0->data) + r * src0->nb[1]);
        const auto* dy = reinterpret_cast<const float*> (static_cast<const char*> (grad->data) + r * grad->nb[1]);
        auto* dx = reinterpret_cast<float*> (static_cast<char*> (dst->data) + r * dst->nb[1]);
        for (int64_t i = 0; i < n; ++i)
        {
            // Evaluated at the half-precision value of x, as the forward SiLU's table is.
            const float xh = ggml_fp16_to_fp32 (ggml_fp32_to_fp16 (x[i]));
            // With s the sigmoid of x, the derivative of x * s is s * (1 + x * (1 - s)), and the
            // next line multiplies it by the incoming gradient. At x = 0, s is 0.5 and dx is half
            // of dy.
            const float s = 1.0f / (1.0f + std::exp (-xh));
            dx[i] = ((1.0f - s) * xh + 1.0f) * (dy[i] * s);
        }
    }
}
