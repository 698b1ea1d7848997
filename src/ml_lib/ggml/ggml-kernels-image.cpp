// Forward kernels on images and grids: pooling, upscaling, windows and relative positions. Every element is reached
// through the tensors' own strides; the sizes come from the tensors, and each is checked against its source before
// anything is read or written.

#include "ggml/ggml-impl.h"

#include <algorithm>
#include <cstring>

namespace
{
// The address is the data pointer plus index times byte stride in all four dimensions, so views
// and padded rows work without a copy. Indices left out count as 0. Nothing is range-checked here:
// the asserts at the top of a kernel have to cover the indices its loops pass in.
template <typename T>
T* element (const ggml_tensor* t, int64_t i0, int64_t i1 = 0, int64_t i2 = 0, int64_t i3 = 0)
{
    return reinterpret_cast<T*> (static_cast<char*> (t->data) + i0 * static_cast<int64_t> (t->nb[0])
                                 + i1 * static_cast<int64_t> (t->nb[1]) + i2 * static_cast<int64_t> (t->nb[2])
                                 + i3 * static_cast<int64_t> (t->nb[3]));
}

// Start value of a running maximum: no finite float lies below it, so a finite input can always
// replace or equal it.
constexpr float mostNegativeFloat = -3.4028235e38f;

// Reduces count floats, lying step floats apart, to their maximum or their mean. count must be
// above 0 because the mean divides by it; the 1D kernel asserts k0 > 0 before calling. A kind
// other than the two handled ends in the failing assert.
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
    // With no padding and a stride equal to the window length, the windows tile the row without
    // overlap, which is why window i can start at i * k0. With k0 = 2, a row of 7 values has room
    // for 3 windows and the seventh value is not read.
    GGML_ASSERT (p0 == 0);
    GGML_ASSERT (k0 == s0);
    // Thread 0 does all the work, in the compute phase; every other thread or phase returns here.
    if (params->type != GGML_TASK_COMPUTE || params->ith != 0)
        return;
    GGML_ASSERT (src0->type == GGML_TYPE_F32 && dst->type == GGML_TYPE_F32);
    // The last value read has index dst->ne[0] * k0 - 1. For 4 outputs and k0 = 3 that is 11, so
    // the source row needs at least 12 values.
    GGML_ASSERT (k0 > 0 && dst->ne[0] * k0 <= src0->ne[0]);
    GGML_ASSERT (dst->ne[1] == src0->ne[1] && dst->ne[2] == src0->ne[2] && dst->ne[3] == src0->ne[3]);
    // poolWindow walks a plain float pointer with step 1, so neighbouring source values must be
    // exactly one float apart.
    GGML_ASSERT (src0->nb[0] == sizeof (float));

    for (int64_t i3 = 0; i3 < src0->ne[3]; ++i3)
        for (int64_t i2 = 0; i2 < src0->ne[2]; ++i2)
            for (int64_t i1 = 0; i1 < src0->ne[1]; ++i1)
                for (int64_t i = 0; i < dst->ne[0]; ++i)
                    *element<float> (dst, i, i1, i2, i3) =
                        poolWindow (kind, element<const float> (src0, i * k0, i1, i2, i3), k0, 1);
}

// Pools k0 × k1 windows of each (i2, i3) plane on thread 0. A window spans several rows, so the
// values are fetched one at a time through element instead of poolWindow, and the source's first
// stride needs no assert of its own.
void ggml_compute_forward_pool_2d (const ggml_compute_params* params, const ggml_tensor* src0, ggml_tensor* dst)
{
    const int32_t kind = dst->op_params[0];
    const int32_t k0 = dst->op_params[1];
    const int32_t k1 = dst->op_params[2];
    const int32_t s0 = dst->op_params[3];
    const int32_t s1 = dst->op_params[4];
    const int32_t p0 = dst->op_params[5];
    const int32_t p1 = dst->op_params[6];
    // As in the 1D kernel, no padding and stride equal to window size let the loops place a window
    // at (ox * k0, oy * k1).
    GGML_ASSERT (p0 == 0);
    GGML_ASSERT (p1 == 0);
    GGML_ASSERT (k0 == s0);
    GGML_ASSERT (k1 == s1);
    if (params->type != GGML_TASK_COMPUTE || params->ith != 0)
        return;
    GGML_ASSERT (src0->type == GGML_TYPE_F32 && dst->type == GGML_TYPE_F32);
    // Both directions are bounded by their last window, and positive window sizes keep the divisor
    // k0 * k1 of the mean from being zero.
    GGML_ASSERT (k0 > 0 && k1 > 0 && dst->ne[0] * k0 <= src0->ne[0] && dst->ne[1] * k1 <= src0->ne[1]);
    GGML_ASSERT (dst->ne[2] == src0->ne[2] && dst->ne[3] == src0->ne[3]);

    for (int64_t i3 = 0; i3 < src0->ne[3]; ++i3)
        for (int64_t i2 = 0; i2 < src0->ne[2]; ++i2)
            for (int64_t oy = 0; oy < dst->ne[1]; ++oy)
                for (int64_t ox = 0; ox < dst->ne[0]; ++ox)
                {
                    // Maximum and sum are gathered in the same pass; kind is looked at once the
                    // window is complete.
                    float m = mostNegativeFloat;
                    float sum = 0.0f;
                    for (int64_t ky = 0; ky < k1; ++ky)
                        for (int64_t kx = 0; kx < k0; ++kx)
                        {
                            // With k0 = k1 = 2, output (3, 1) reads columns 6 and 7 of rows 2 and
                            // 3.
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

// Enlarges the first two dimensions by the whole factor sf, repeating each source value; no
// interpolation takes place. All threads take part in the compute phase, with the planes along i2
// divided among them.
void ggml_compute_forward_upscale (const ggml_compute_params* params, const ggml_tensor* src0, ggml_tensor* dst)
{
    if (src0->type != GGML_TYPE_F32)
        GGML_ASSERT (false);
    if (params->type != GGML_TASK_COMPUTE)
        return;
    GGML_ASSERT (src0->nb[0] == sizeof (float));
    const int32_t sf = dst->op_params[0];
    GGML_ASSERT (sf > 0 && dst->type == GGML_TYPE_F32);
    // The highest source index is (size - 1) / sf. With sf = 2 and 8 output columns that is 7 / 2
    // = 3, so 4 source columns are enough.
    GGML_ASSERT ((dst->ne[0] - 1) / sf < src0->ne[0] && (dst->ne[1] - 1) / sf < src0->ne[1]);
    // The two outer loops run over the source's sizes, so the destination must have at least as
    // many planes.
    GGML_ASSERT (dst->ne[2] >= src0->ne[2] && dst->ne[3] >= src0->ne[3]);

    // Thread ith takes planes ith, ith + nth, ith + 2 * nth and so on, so no two threads write the
    // same plane. The integer division i0 / sf picks the source column: for sf = 2, outputs 0, 1,
    // 2, 3 read 0, 0, 1, 1.
    for (int64_t i3 = 0; i3 < src0->ne[3]; ++i3)
        for (int64_t i2 = params->ith; i2 < src0->ne[2]; i2 += params->nth)
            for (int64_t i1 = 0; i1 < dst->ne[1]; ++i1)
                for (int64_t i0 = 0; i0 < dst->ne[0]; ++i0)
                    *element<float> (dst, i0, i1, i2, i3) = *element<const float> (src0, i0 / sf, i1 / sf, i2, i3);
}

// Cuts the (ne[1], ne[2]) plane of the source into nep0 × nep1 windows of side w and stores each
// as its own i3 slice of the destination. Windows that reach past the source's edge are filled up
// with zeros. The source is read at i3 = 0, and ggml_compute_forward_win_unpart undoes the layout.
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
    // Window numbers run up to nep0 * nep1 - 1 and must fit in ne[3]; the cast makes the product
    // 64 bit, so it cannot overflow an int32_t. A destination side above w would make a window
    // read into its neighbour.
    GGML_ASSERT (static_cast<int64_t> (nep0) * nep1 <= dst->ne[3] && dst->ne[1] <= w && dst->ne[2] <= w);

    for (int64_t py = 0; py < nep1; ++py)
        for (int64_t px = 0; px < nep0; ++px)
        {
            // Windows are numbered row by row: with nep0 = 3, the window at py = 1, px = 2 is
            // number 5.
            const int64_t i3 = py * nep0 + px;
            for (int64_t i2 = 0; i2 < dst->ne[2]; ++i2)
                for (int64_t i1 = 0; i1 < dst->ne[1]; ++i1)
                {
                    // Decides whether a position lies past the source and must become padding.
                    // With 64 source columns and w = 14, window px = 4 starts at 56, so i1 = 0 to
                    // 7 hold data and i1 = 8 onwards is zero. Without this test the read would run
                    // off the source.
                    const bool outside = py * w + i2 >= src0->ne[2] || px * w + i1 >= src0->ne[1];
                    for (int64_t i0 = 0; i0 < dst->ne[0]; ++i0)
                        *element<float> (dst, i0, i1, i2, i3) =
                            outside ? 0.0f : *element<const float> (src0, i0, px * w + i1, py * w + i2, 0);
                }
        }
}

// Joins windows of side w back into one plane, the reverse of ggml_compute_forward_win_part. The
// loops cover the destination's size, so the zero padding in the border windows is simply not
// visited.
void ggml_compute_forward_win_unpart (const ggml_compute_params* params, const ggml_tensor* src0, ggml_tensor* dst)
{
    if (src0->type != GGML_TYPE_F32)
        GGML_ASSERT (false);
    if (params->type != GGML_TASK_COMPUTE || params->ith != 0)
        return;
    const int64_t w = dst->op_params[0];
    GGML_ASSERT (w > 0 && dst->type == GGML_TYPE_F32 && dst->ne[0] <= src0->ne[0]);
    // The index inside a window is i1 % w, which stays below both w and the destination's size, so
    // the smaller of the two is all the source must provide.
    GGML_ASSERT (src0->ne[1] >= std::min<int64_t> (w, dst->ne[1]) && src0->ne[2] >= std::min<int64_t> (w, dst->ne[2]));
    // Padding that rounds the width up to a multiple of w. For width 64 and w = 14, 64 % 14 = 8
    // gives pad = 6 and npx = 70 / 14 = 5 windows per row. The outer % w turns a pad of w into 0
    // when the width already divides evenly.
    const int64_t pad = (w - dst->ne[1] % w) % w;
    const int64_t npx = (pad + dst->ne[1]) / w;
    // Checks the number of the window holding the last element. For a 64 × 64 plane with w = 14 it
    // is 4 * 5 + 4 = 24, so 25 windows are needed. With ne[2] == 0 nothing is read and the check
    // is skipped.
    GGML_ASSERT (dst->ne[2] == 0 || ((dst->ne[2] - 1) / w) * npx + (dst->ne[1] - 1) / w < src0->ne[3]);

    // With w = 14 and npx = 5, element i1 = 60, i2 = 15 comes from position (4, 1) of window 1 * 5
    // + 4 = 9.
    for (int64_t i2 = 0; i2 < dst->ne[2]; ++i2)
        for (int64_t i1 = 0; i1 < dst->ne[1]; ++i1)
            for (int64_t i0 = 0; i0 < dst->ne[0]; ++i0)
                *element<float> (dst, i0, i1, i2, 0) =
                    *element<const float> (src0, i0, i1 % w, i2 % w, (i2 / w) * npx + i1 / w);
}

// Expands a table of rows indexed by relative offset into one row per (i1, i2) pair. The row
// number is i2 - i1 shifted by w - 1 so that it starts at 0: for w = 3, the pair i1 = 2, i2 = 0
// reads row 0, equal indices read row 2, and i1 = 0, i2 = 2 reads row 4.
void ggml_compute_forward_get_rel_pos (const ggml_compute_params* params, const ggml_tensor* src0, ggml_tensor* dst)
{
    if (src0->type != GGML_TYPE_F16)
        GGML_ASSERT (false);
    if (params->type != GGML_TASK_COMPUTE || params->ith != 0)
        return;
    const int64_t w = dst->ne[1];
    GGML_ASSERT (dst->type == GGML_TYPE_F16 && dst->ne[0] <= src0->ne[0]);
    // The largest row number is (w - 1) + (ne[2] - 1), reached at i1 = 0 and the last i2. An empty
    // destination reads nothing and is exempt.
    GGML_ASSERT (w == 0 || dst->ne[2] == 0 || w - 1 + dst->ne[2] - 1 < src0->ne[1]);

    // Source and destination are both half precision, so the values are copied without conversion.
    for (int64_t i2 = 0; i2 < dst->ne[2]; ++i2)
        for (int64_t i1 = 0; i1 < w; ++i1)
            for (int64_t i0 = 0; i0 < dst->ne[0]; ++i0)
                *element<ggml_fp16_t> (dst, i0, i1, i2) = *element<const ggml_fp16_t> (src0, i0, (w - i1 - 1) + i2);
}

// Adds two sets of offsets to the W × W blocks of dst: a value of src2 goes to a whole block row,
// a value of src1 to a whole block column. The init phase has to put src0 into dst first, as the
// compute phase adds to what is there.
void ggml_compute_forward_add_rel_pos (const ggml_compute_params* params, const ggml_tensor* src0,
                                       const ggml_tensor* src1, const ggml_tensor* src2, ggml_tensor* dst)
{
    if (src0->type != GGML_TYPE_F32)
        GGML_ASSERT (false);
    // When this is set the init phase copies nothing, and the sums go onto whatever dst already
    // holds.
    const bool inplace = dst->op_params[0] != 0;
    // The copy below takes dst's byte count from src0, so both must span the same number of bytes.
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
    // src1 and src2 are read with the same indices, and the loop bounds come from src1 alone.
    GGML_ASSERT (src2->ne[0] == src1->ne[0] && src2->ne[1] == src1->ne[1] && src2->ne[2] == src1->ne[2]
                 && src2->ne[3] == src1->ne[3]);
    const int64_t W = src1->ne[0];
    const int64_t ne11 = src1->ne[1], ne12 = src1->ne[2], ne13 = src1->ne[3];
    // The W×W blocks of every (i11, i12, i13) must lie inside the destination. They are numbered in the
    // destination's logical element order; rows may be padded, so each number is turned into its position.
    GGML_ASSERT (ne11 * ne12 * ne13 * W * W <= ggml_nelements (dst));
    // Splits an element number into four indices, first dimension fastest, and applies dst's
    // strides. In a 5 × 4 plane, number 13 becomes i0 = 3, i1 = 2. The last index is a plain
    // quotient; the assert above keeps it in range.
    const auto at = [dst] (int64_t index)
    {
        const int64_t i0 = index % dst->ne[0];
        index /= dst->ne[0];
        const int64_t i1 = index % dst->ne[1];
        index /= dst->ne[1];
        return element<float> (dst, i0, i1, index % dst->ne[2], index / dst->ne[2]);
    };

    // Slices along i13 are shared out in equal runs, rounded up: 10 slices on 4 threads give 3, 3,
    // 3 and 1. A thread whose first lies beyond ne13 gets an empty loop. Blocks of different i13
    // do not overlap, so the threads need no locking.
    const int64_t per = (ne13 + params->nth - 1) / params->nth;
    const int64_t first = per * params->ith;
    const int64_t last = std::min (first + per, ne13);
    for (int64_t i13 = first; i13 < last; ++i13)
        for (int64_t i12 = 0; i12 < ne12; ++i12)
            for (int64_t i11 = 0; i11 < ne11; ++i11)
            {
                // First element number of this block. With W = 2, ne12 = 1 and ne11 = 3, the block
                // i13 = 1, i12 = 0, i11 = 2 is block 5 and starts at 20.
                const int64_t b = ((i13 * ne12 + i12) * ne11 + i11) * W * W;
                for (int64_t i10 = 0; i10 < W; ++i10)
                {
                    const float h = *element<const float> (src2, i10, i11, i12, i13);
                    const float v = *element<const float> (src1, i10, i11, i12, i13);
                    // For W = 3 and i10 = 1, h is added at b + 3, 4, 5 and v at b + 1, 4, 7, so b
                    // + 4 receives both.
                    for (int64_t j = 0; j < W; ++j)
                    {
                        *at (b + i10 * W + j) += h;
                        *at (b + j * W + i10) += v;
                    }
                }
            }
}

namespace
{
// Sizes and step parameters shared by ggml_compute_forward_conv_2d and its stage 0. The output
// size is passed in because the two keep it in different dimensions of dst: ne[0] and ne[1] in the
// former, ne[1] and ne[2] in the latter. The strides, paddings and dilations are read from dst's
// op_params.
struct Conv2dGeometry
{
    int64_t KW, KH, IC, IW, IH, N, OW, OH, OC;
    int32_t s0, s1, p0, p1, d0, d1;

    Conv2dGeometry (const ggml_tensor* kernel, const ggml_tensor* image, const ggml_tensor* dst, int64_t OW_,
                    int64_t OH_)
        : KW (kernel->ne[0])
        , KH (kernel->ne[1])
        , IC (image->ne[2])
        , IW (image->ne[0])
        , IH (image->ne[1])
        , N (image->ne[3])
        , OW (OW_)
        , OH (OH_)
        , OC (kernel->ne[3])
        , s0 (dst->op_params[0])
        , s1 (dst->op_params[1])
        , p0 (dst->op_params[2])
        , p1 (dst->op_params[3])
        , d0 (dst->op_params[4])
        , d1 (dst->op_params[5])
    {
    }

    // Length of one flattened patch, the number of image values behind one output position: 3
    // channels under a 3 × 3 kernel give 27.
    int64_t columns() const
    {
        return IC * KH * KW;
    }

    /** The image value that column (ic, kh, kw) of output position (ow, oh) sees, or 0 in the padding. */
    float sample (const ggml_tensor* image, int64_t n, int64_t ic, int64_t oh, int64_t ow, int64_t kh, int64_t kw) const
    {
        // With s0 = 2, d0 = 1 and p0 = 1, ow = 0 and kw = 0 give -1, which is padding, while ow =
        // 3 and kw = 2 give 6 + 2 - 1 = 7.
        const int64_t ix = ow * s0 + kw * d0 - p0;
        const int64_t iy = oh * s1 + kh * d1 - p1;
        if (ix < 0 || ix >= IW || iy < 0 || iy >= IH)
            return 0.0f;
        return *element<const float> (image, ix, iy, ic, n);
    }
};

float halfAt (const ggml_tensor* t, int64_t i0, int64_t i1, int64_t i2, int64_t i3)
{
    return ggml_fp16_to_fp32 (*element<const ggml_fp16_t> (t, i0, i1, i2, i3));
}

/** dst(ow, oh, oc, n) = Σ_k kernel(oc, k)·patch(n, oh, ow, k), outputs split over the threads by (n, oc, oh) rows. */
template <typename Patch>
void convolvePatches (const ggml_compute_params* params, const ggml_tensor* kernel, ggml_tensor* dst, int64_t N,
                      int64_t OC, int64_t OH, int64_t OW, Patch patch)
{
    // The patch length comes from the kernel's own sizes, so the callers must have matched them
    // against the patches.
    const int64_t KW = kernel->ne[0], KH = kernel->ne[1], IC = kernel->ne[2];
    // A thread owns whole output rows and writes each element once, so nothing has to be cleared
    // or locked. The row count is narrowed to int and must fit in it.
    const ggml_task_range rows = ggml_split_range (static_cast<int> (N * OC * OH), params->ith, params->nth);
    for (int r = rows.begin; r < rows.end; ++r)
    {
        // oh runs fastest, then oc, then n. With OH = 4 and OC = 3, row 17 is oh = 1, oc = 1, n =
        // 1.
        const int64_t oh = r % OH, oc = (r / OH) % OC, n = r / (OH * OC);
        for (int64_t ow = 0; ow < OW; ++ow)
        {
            float sum = 0.0f;
            // k counts in the order ic, kh, kw. That is the column order (ic * KH + kh) * KW + kw
            // used when the patches are written, so these loops and that formula must change
            // together.
            int64_t k = 0;
            for (int64_t ic = 0; ic < IC; ++ic)
                for (int64_t kh = 0; kh < KH; ++kh)
                    for (int64_t kw = 0; kw < KW; ++kw, ++k)
                        sum += halfAt (kernel, kw, kh, ic, oc) * patch (n, oh, ow, k);
            *element<float> (dst, ow, oh, oc, n) = sum;
        }
    }
}
} // namespace

// Convolution in two phases: thread 0 unrolls the image into patches in the work buffer during
// init, then all threads multiply them with the kernel during compute. Skipping init would leave
// the compute phase reading stale work memory.
void ggml_compute_forward_conv_2d (const ggml_compute_params* params, const ggml_tensor* src0, const ggml_tensor* src1,
                                   ggml_tensor* dst)
{
    if (src0->type != GGML_TYPE_F16)
        GGML_ASSERT (false);
    GGML_ASSERT (src1->type == GGML_TYPE_F32);
    GGML_ASSERT (dst->type == GGML_TYPE_F32);
    GGML_ASSERT (src0->nb[0] == sizeof (ggml_fp16_t));
    GGML_ASSERT (src1->nb[0] == sizeof (float));

    const Conv2dGeometry g (src0, src1, dst, dst->ne[0], dst->ne[1]);
    GGML_ASSERT (src0->ne[2] == g.IC && dst->ne[2] == g.OC && dst->ne[3] == g.N);
    const auto K = static_cast<size_t> (g.columns());
    const size_t rows = static_cast<size_t> (g.N * g.OH * g.OW);
    // The work buffer holds one patch of K half floats for each output position of each image.
    GGML_ASSERT (params->wsize >= rows * K * sizeof (ggml_fp16_t));
    auto* patches = static_cast<ggml_fp16_t*> (params->wdata);

    if (params->type == GGML_TASK_INIT)
    {
        if (params->ith != 0)
            return;
        std::memset (params->wdata, 0, params->wsize);
        for (int64_t n = 0; n < g.N; ++n)
            for (int64_t ic = 0; ic < g.IC; ++ic)
                for (int64_t oh = 0; oh < g.OH; ++oh)
                    for (int64_t ow = 0; ow < g.OW; ++ow)
                        for (int64_t kh = 0; kh < g.KH; ++kh)
                            for (int64_t kw = 0; kw < g.KW; ++kw)
                            {
                                // Patch number, ow fastest: with OH = 4 and OW = 5, n = 1, oh = 2,
                                // ow = 3 is row 33. The lambda in the compute phase repeats this
                                // formula and must stay equal to it.
                                const size_t row = static_cast<size_t> ((n * g.OH + oh) * g.OW + ow);
                                const size_t column = static_cast<size_t> ((ic * g.KH + kh) * g.KW + kw);
                                patches[row * K + column] = ggml_fp32_to_fp16 (g.sample (src1, n, ic, oh, ow, kh, kw));
                            }
        return;
    }
    if (params->type != GGML_TASK_COMPUTE)
        return;

    convolvePatches (params, src0, dst, g.N, g.OC, g.OH, g.OW,
                     [&] (int64_t n, int64_t oh, int64_t ow, int64_t k)
                     {
                         return ggml_fp16_to_fp32 (
                             patches[static_cast<size_t> ((n * g.OH + oh) * g.OW + ow) * K + static_cast<size_t> (k)]);
                     });
}

// Writes the patches into dst as half floats, one patch along ne[0], for
// ggml_compute_forward_conv_2d_stage_1 to read as its src1. The kernel supplies sizes here; its
// values are not touched.
void ggml_compute_forward_conv_2d_stage_0 (const ggml_compute_params* params, const ggml_tensor* src0,
                                           const ggml_tensor* src1, ggml_tensor* dst)
{
    if (src0->type != GGML_TYPE_F16)
        GGML_ASSERT (false);
    GGML_ASSERT (src1->type == GGML_TYPE_F32);
    GGML_ASSERT (dst->type == GGML_TYPE_F16);
    GGML_ASSERT (src0->nb[0] == sizeof (ggml_fp16_t));
    GGML_ASSERT (src1->nb[0] == sizeof (float));

    const Conv2dGeometry g (src0, src1, dst, dst->ne[1], dst->ne[2]);
    GGML_ASSERT (dst->ne[0] == g.columns() && dst->ne[3] == g.N);
    if (params->type == GGML_TASK_INIT)
    {
        if (params->ith == 0)
            std::memset (dst->data, 0, ggml_nbytes (dst));
        return;
    }
    if (params->type != GGML_TASK_COMPUTE)
        return;

    // Threads are split by image channel: with 2 threads, thread 1 fills the columns of channels
    // 1, 3, 5 in all patches. The column ranges are disjoint, so the threads can share a patch.
    for (int64_t n = 0; n < g.N; ++n)
        for (int64_t oh = 0; oh < g.OH; ++oh)
            for (int64_t ow = 0; ow < g.OW; ++ow)
                for (int64_t ic = params->ith; ic < g.IC; ic += params->nth)
                    for (int64_t kh = 0; kh < g.KH; ++kh)
                        for (int64_t kw = 0; kw < g.KW; ++kw)
                            *element<ggml_fp16_t> (dst, (ic * g.KH + kh) * g.KW + kw, ow, oh, n) =
                                ggml_fp32_to_fp16 (g.sample (src1, n, ic, oh, ow, kh, kw));
}

// Multiplies the patches from stage 0 with the kernel. It needs no work buffer and no init phase,
// as the patches arrive complete in src1.
void ggml_compute_forward_conv_2d_stage_1 (const ggml_compute_params* params, const ggml_tensor* src0,
                                           const ggml_tensor* src1, ggml_tensor* dst)
{
    if (src0->type != GGML_TYPE_F16)
        GGML_ASSERT (false);
    GGML_ASSERT (src1->type == GGML_TYPE_F16);
    GGML_ASSERT (dst->type == GGML_TYPE_F32);
    if (params->type != GGML_TASK_COMPUTE)
        return;
    GGML_ASSERT (src0->nb[0] == sizeof (ggml_fp16_t));
    GGML_ASSERT (src1->nb[0] == sizeof (ggml_fp16_t));
    GGML_ASSERT (dst->nb[0] == sizeof (float));

    const int64_t OW = src1->ne[1], OH = src1->ne[2], N = src1->ne[3], OC = src0->ne[3];
    // A patch must have exactly as many values as the kernel has per output channel, since k runs
    // over both together.
    GGML_ASSERT (src1->ne[0] == src0->ne[0] * src0->ne[1] * src0->ne[2]);
    GGML_ASSERT (dst->ne[0] == OW && dst->ne[1] == OH && dst->ne[2] == OC && dst->ne[3] == N);
    convolvePatches (params, src0, dst, N, OC, OH, OW,
                     [&] (int64_t n, int64_t oh, int64_t ow, int64_t k) { return halfAt (src1, k, ow, oh, n); });
}

// Spreads each source pixel over a kernel-sized area of dst, with areas stride apart. Init repacks
// kernel and image so that the CI values of one position lie side by side; compute can then get
// each contribution from a single dot product.
void ggml_compute_forward_conv_transpose_2d (const ggml_compute_params* params, const ggml_tensor* src0,
                                             const ggml_tensor* src1, ggml_tensor* dst)
{
    GGML_ASSERT (src0->type == GGML_TYPE_F16);
    GGML_ASSERT (src1->type == GGML_TYPE_F32);
    GGML_ASSERT (dst->type == GGML_TYPE_F32);
    GGML_ASSERT (src0->nb[0] == sizeof (ggml_fp16_t));
    GGML_ASSERT (src1->nb[0] == sizeof (float));

    // The kernel holds output channels in ne[2] and input channels in ne[3], the opposite of the
    // convolutions above.
    const int64_t KW = src0->ne[0], KH = src0->ne[1], CO = src0->ne[2], CI = src0->ne[3];
    const int64_t W = src1->ne[0], H = src1->ne[1];
    const int32_t stride = dst->op_params[0];
    GGML_ASSERT (src1->ne[2] == CI && dst->ne[2] == CO && stride > 0);
    // The last pixel's area must end inside dst: W = 4, stride = 2 and KW = 2 need 3 * 2 + 2 = 8
    // columns.
    GGML_ASSERT (W == 0 || H == 0 || ((W - 1) * stride + KW <= dst->ne[0] && (H - 1) * stride + KH <= dst->ne[1]));
    const auto kernelHalves = static_cast<size_t> (KW * KH * CO * CI);
    // The repacked kernel comes first in the work buffer and the repacked image directly behind it
    // at wi.
    GGML_ASSERT (params->wsize >= (kernelHalves + static_cast<size_t> (W * H * CI)) * sizeof (ggml_fp16_t));
    auto* wk = static_cast<ggml_fp16_t*> (params->wdata);
    ggml_fp16_t* wi = wk + kernelHalves;

    if (params->type == GGML_TASK_INIT)
    {
        if (params->ith != 0)
            return;
        std::memset (params->wdata, 0, params->wsize);
        for (int64_t ci = 0; ci < CI; ++ci)
            for (int64_t co = 0; co < CO; ++co)
                for (int64_t ky = 0; ky < KH; ++ky)
                    for (int64_t kx = 0; kx < KW; ++kx)
                        wk[((co * KH + ky) * KW + kx) * CI + ci] = *element<const ggml_fp16_t> (src0, kx, ky, co, ci);
        for (int64_t ci = 0; ci < CI; ++ci)
            for (int64_t iy = 0; iy < H; ++iy)
                for (int64_t ix = 0; ix < W; ++ix)
                    wi[(iy * W + ix) * CI + ci] = ggml_fp32_to_fp16 (*element<const float> (src1, ix, iy, ci));
        // Every contribution is added into the destination, so it starts from zero.
        std::memset (dst->data, 0, ggml_nbytes (dst));
        return;
    }
    if (params->type != GGML_TASK_COMPUTE)
        return;

    // Both operands were stored as half floats by init, so the half-precision dot product fits
    // them; it returns a float.
    const ggml_vec_dot_t dot = ggml_internal_get_type_traits (GGML_TYPE_F16).vec_dot;
    // Threads own whole output channels. Areas of neighbouring pixels overlap when the kernel is
    // wider than the stride, but the overlap stays within one channel and so within one thread.
    const int64_t per = (CO + params->nth - 1) / params->nth;
    const int64_t first = per * params->ith;
    const int64_t last = std::min (first + per, CO);
    for (int64_t co = first; co < last; ++co)
        for (int64_t iy = 0; iy < H; ++iy)
            for (int64_t ix = 0; ix < W; ++ix)
                for (int64_t ky = 0; ky < KH; ++ky)
                    for (int64_t kx = 0; kx < KW; ++kx)
                    {
                        // With stride = 1, pixel 0 at kx = 1 and pixel 1 at kx = 0 land on the
                        // same output column, which is why v is added and not assigned.
                        float v = 0.0f;
                        dot (static_cast<int> (CI), &v, wi + (iy * W + ix) * CI, wk + ((co * KH + ky) * KW + kx) * CI);
                        *element<float> (dst, ix * stride + kx, iy * stride + ky, co) += v;
                    }
}
