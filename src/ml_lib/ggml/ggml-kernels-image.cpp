// Forward kernels on images and grids: pooling, upscaling, windows and relative positions. Every element is reached
// through the tensors' own strides; the sizes come from the tensors, and each is checked against its source before
// anything is read or written.

#include "ggml/ggml-impl.h"

#include <algorithm>
#include <cstring>

namespace
{
template <typename T>
T* element (const ggml_tensor* t, int64_t i0, int64_t i1 = 0, int64_t i2 = 0, int64_t i3 = 0)
{
    return reinterpret_cast<T*> (static_cast<char*> (t->data) + i0 * static_cast<int64_t> (t->nb[0])
                                 + i1 * static_cast<int64_t> (t->nb[1]) + i2 * static_cast<int64_t> (t->nb[2])
                                 + i3 * static_cast<int64_t> (t->nb[3]));
}

constexpr float mostNegativeFloat = -3.4028235e38f;

float poolWindow (int32_t kind, const float* values, int64_t count, int64_t step)
{
    if (kind == GGML_OP_POOL_MAX)
    {
        float m = mostNegativeFloat;
        for (int64_t k = 0; k < count; ++k)
            if (values[k * step] > m)
                m = values[k * step];
        return m;
    }
    if (kind == GGML_OP_POOL_AVG)
    {
        float sum = 0.0f;
        for (int64_t k = 0; k < count; ++k)
            sum += values[k * step];
        return sum / static_cast<float> (count);
    }
    GGML_ASSERT (false);
    return 0.0f;
}
} // namespace

void ggml_compute_forward_pool_1d (const ggml_compute_params* params, const ggml_tensor* src0, ggml_tensor* dst)
{
    const int32_t kind = dst->op_params[0];
    const int32_t k0 = dst->op_params[1];
    const int32_t s0 = dst->op_params[2];
    const int32_t p0 = dst->op_params[3];
    GGML_ASSERT (p0 == 0);
    GGML_ASSERT (k0 == s0);
    if (params->type != GGML_TASK_COMPUTE || params->ith != 0)
        return;
    GGML_ASSERT (src0->type == GGML_TYPE_F32 && dst->type == GGML_TYPE_F32);
    GGML_ASSERT (k0 > 0 && dst->ne[0] * k0 <= src0->ne[0]);
    GGML_ASSERT (dst->ne[1] == src0->ne[1] && dst->ne[2] == src0->ne[2] && dst->ne[3] == src0->ne[3]);
    GGML_ASSERT (src0->nb[0] == sizeof (float));

    for (int64_t i3 = 0; i3 < src0->ne[3]; ++i3)
        for (int64_t i2 = 0; i2 < src0->ne[2]; ++i2)
            for (int64_t i1 = 0; i1 < src0->ne[1]; ++i1)
                for (int64_t i = 0; i < dst->ne[0]; ++i)
                    *element<float> (dst, i, i1, i2, i3) =
                        poolWindow (kind, element<const float> (src0, i * k0, i1, i2, i3), k0, 1);
}

void ggml_compute_forward_pool_2d (const ggml_compute_params* params, const ggml_tensor* src0, ggml_tensor* dst)
{
    const int32_t kind = dst->op_params[0];
    const int32_t k0 = dst->op_params[1];
    const int32_t k1 = dst->op_params[2];
    const int32_t s0 = dst->op_params[3];
    const int32_t s1 = dst->op_params[4];
    const int32_t p0 = dst->op_params[5];
    const int32_t p1 = dst->op_params[6];
    GGML_ASSERT (p0 == 0);
    GGML_ASSERT (p1 == 0);
    GGML_ASSERT (k0 == s0);
    GGML_ASSERT (k1 == s1);
    if (params->type != GGML_TASK_COMPUTE || params->ith != 0)
        return;
    GGML_ASSERT (src0->type == GGML_TYPE_F32 && dst->type == GGML_TYPE_F32);
    GGML_ASSERT (k0 > 0 && k1 > 0 && dst->ne[0] * k0 <= src0->ne[0] && dst->ne[1] * k1 <= src0->ne[1]);
    GGML_ASSERT (dst->ne[2] == src0->ne[2] && dst->ne[3] == src0->ne[3]);

    for (int64_t i3 = 0; i3 < src0->ne[3]; ++i3)
        for (int64_t i2 = 0; i2 < src0->ne[2]; ++i2)
            for (int64_t oy = 0; oy < dst->ne[1]; ++oy)
                for (int64_t ox = 0; ox < dst->ne[0]; ++ox)
                {
                    float m = mostNegativeFloat;
                    float sum = 0.0f;
                    for (int64_t ky = 0; ky < k1; ++ky)
                        for (int64_t kx = 0; kx < k0; ++kx)
                        {
                            const float v = *element<const float> (src0, ox * k0 + kx, oy * k1 + ky, i2, i3);
                            if (v > m)
                                m = v;
                            sum += v;
                        }
                    float result = 0.0f;
                    if (kind == GGML_OP_POOL_MAX)
                        result = m;
                    else if (kind == GGML_OP_POOL_AVG)
                        result = sum / static_cast<float> (k0 * k1);
                    else
                        GGML_ASSERT (false);
                    *element<float> (dst, ox, oy, i2, i3) = result;
                }
}

void ggml_compute_forward_upscale (const ggml_compute_params* params, const ggml_tensor* src0, ggml_tensor* dst)
{
    if (src0->type != GGML_TYPE_F32)
        GGML_ASSERT (false);
    if (params->type != GGML_TASK_COMPUTE)
        return;
    GGML_ASSERT (src0->nb[0] == sizeof (float));
    const int32_t sf = dst->op_params[0];
    GGML_ASSERT (sf > 0 && dst->type == GGML_TYPE_F32);
    GGML_ASSERT ((dst->ne[0] - 1) / sf < src0->ne[0] && (dst->ne[1] - 1) / sf < src0->ne[1]);
    GGML_ASSERT (dst->ne[2] >= src0->ne[2] && dst->ne[3] >= src0->ne[3]);

    for (int64_t i3 = 0; i3 < src0->ne[3]; ++i3)
        for (int64_t i2 = params->ith; i2 < src0->ne[2]; i2 += params->nth)
            for (int64_t i1 = 0; i1 < dst->ne[1]; ++i1)
                for (int64_t i0 = 0; i0 < dst->ne[0]; ++i0)
                    *element<float> (dst, i0, i1, i2, i3) = *element<const float> (src0, i0 / sf, i1 / sf, i2, i3);
}

void ggml_compute_forward_win_part (const ggml_compute_params* params, const ggml_tensor* src0, ggml_tensor* dst)
{
    if (src0->type != GGML_TYPE_F32)
        GGML_ASSERT (false);
    if (params->type != GGML_TASK_COMPUTE || params->ith != 0)
        return;
    const int32_t nep0 = dst->op_params[0];
    const int32_t nep1 = dst->op_params[1];
    const int32_t w = dst->op_params[2];
    GGML_ASSERT (dst->type == GGML_TYPE_F32 && dst->ne[0] <= src0->ne[0]);
    GGML_ASSERT (static_cast<int64_t> (nep0) * nep1 <= dst->ne[3] && dst->ne[1] <= w && dst->ne[2] <= w);

    for (int64_t py = 0; py < nep1; ++py)
        for (int64_t px = 0; px < nep0; ++px)
        {
            const int64_t i3 = py * nep0 + px;
            for (int64_t i2 = 0; i2 < dst->ne[2]; ++i2)
                for (int64_t i1 = 0; i1 < dst->ne[1]; ++i1)
                {
                    const bool outside = py * w + i2 >= src0->ne[2] || px * w + i1 >= src0->ne[1];
                    for (int64_t i0 = 0; i0 < dst->ne[0]; ++i0)
                        *element<float> (dst, i0, i1, i2, i3) =
                            outside ? 0.0f : *element<const float> (src0, i0, px * w + i1, py * w + i2, 0);
                }
        }
}

void ggml_compute_forward_win_unpart (const ggml_compute_params* params, const ggml_tensor* src0, ggml_tensor* dst)
{
    if (src0->type != GGML_TYPE_F32)
        GGML_ASSERT (false);
    if (params->type != GGML_TASK_COMPUTE || params->ith != 0)
        return;
    const int64_t w = dst->op_params[0];
    GGML_ASSERT (w > 0 && dst->type == GGML_TYPE_F32 && dst->ne[0] <= src0->ne[0]);
    GGML_ASSERT (src0->ne[1] >= std::min<int64_t> (w, dst->ne[1]) && src0->ne[2] >= std::min<int64_t> (w, dst->ne[2]));
    const int64_t pad = (w - dst->ne[1] % w) % w;
    const int64_t npx = (pad + dst->ne[1]) / w;
    GGML_ASSERT (dst->ne[2] == 0 || ((dst->ne[2] - 1) / w) * npx + (dst->ne[1] - 1) / w < src0->ne[3]);

    for (int64_t i2 = 0; i2 < dst->ne[2]; ++i2)
        for (int64_t i1 = 0; i1 < dst->ne[1]; ++i1)
            for (int64_t i0 = 0; i0 < dst->ne[0]; ++i0)
                *element<float> (dst, i0, i1, i2, 0) =
                    *element<const float> (src0, i0, i1 % w, i2 % w, (i2 / w) * npx + i1 / w);
}

void ggml_compute_forward_get_rel_pos (const ggml_compute_params* params, const ggml_tensor* src0, ggml_tensor* dst)
{
    if (src0->type != GGML_TYPE_F16)
        GGML_ASSERT (false);
    if (params->type != GGML_TASK_COMPUTE || params->ith != 0)
        return;
    const int64_t w = dst->ne[1];
    GGML_ASSERT (dst->type == GGML_TYPE_F16 && dst->ne[0] <= src0->ne[0]);
    GGML_ASSERT (w == 0 || dst->ne[2] == 0 || w - 1 + dst->ne[2] - 1 < src0->ne[1]);

    for (int64_t i2 = 0; i2 < dst->ne[2]; ++i2)
        for (int64_t i1 = 0; i1 < w; ++i1)
            for (int64_t i0 = 0; i0 < dst->ne[0]; ++i0)
                *element<ggml_fp16_t> (dst, i0, i1, i2) = *element<const ggml_fp16_t> (src0, i0, (w - i1 - 1) + i2);
}

void ggml_compute_forward_add_rel_pos (const ggml_compute_params* params, const ggml_tensor* src0,
                                       const ggml_tensor* src1, const ggml_tensor* src2, ggml_tensor* dst)
{
    if (src0->type != GGML_TYPE_F32)
        GGML_ASSERT (false);
    const bool inplace = dst->op_params[0] != 0;
    GGML_ASSERT (dst->type == GGML_TYPE_F32 && ggml_nbytes (dst) == ggml_nbytes (src0));
    if (params->type == GGML_TASK_INIT)
    {
        if (! inplace && params->ith == 0)
            std::memcpy (dst->data, src0->data, ggml_nbytes (dst));
        return;
    }
    if (params->type != GGML_TASK_COMPUTE)
        return;

    GGML_ASSERT (src1->type == GGML_TYPE_F32 && src2->type == GGML_TYPE_F32);
    GGML_ASSERT (src2->ne[0] == src1->ne[0] && src2->ne[1] == src1->ne[1] && src2->ne[2] == src1->ne[2]
                 && src2->ne[3] == src1->ne[3]);
    const int64_t W = src1->ne[0];
    const int64_t ne11 = src1->ne[1], ne12 = src1->ne[2], ne13 = src1->ne[3];
    // The W×W blocks of every (i11, i12, i13) must lie inside the destination. They are numbered in the
    // destination's logical element order; rows may be padded, so each number is turned into its position.
    GGML_ASSERT (ne11 * ne12 * ne13 * W * W <= ggml_nelements (dst));
    const auto at = [dst] (int64_t index)
    {
        const int64_t i0 = index % dst->ne[0];
        index /= dst->ne[0];
        const int64_t i1 = index % dst->ne[1];
        index /= dst->ne[1];
        return element<float> (dst, i0, i1, index % dst->ne[2], index / dst->ne[2]);
    };

    const int64_t per = (ne13 + params->nth - 1) / params->nth;
    const int64_t first = per * params->ith;
    const int64_t last = std::min (first + per, ne13);
    for (int64_t i13 = first; i13 < last; ++i13)
        for (int64_t i12 = 0; i12 < ne12; ++i12)
            for (int64_t i11 = 0; i11 < ne11; ++i11)
            {
                const int64_t b = ((i13 * ne12 + i12) * ne11 + i11) * W * W;
                for (int64_t i10 = 0; i10 < W; ++i10)
                {
                    const float h = *element<const float> (src2, i10, i11, i12, i13);
                    const float v = *element<const float> (src1, i10, i11, i12, i13);
                    for (int64_t j = 0; j < W; ++j)
                    {
                        *at (b + i10 * W + j) += h;
                        *at (b + j * W + i10) += v;
                    }
                }
            }
}
