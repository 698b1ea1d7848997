// CPU kernels of rotary position embedding and its gradient, and of the plain 1-D convolutions: unfolded (one
// kernel or two stages) and transposed.

#include "ggml-impl.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
// Returns bytes rather than a typed pointer, because the element type differs between callers.
// Offsets come from the byte strides, so rows need not be adjacent, and the indices must already
// be in range.
char* rowBytes (const ggml_tensor* t, int64_t i1, int64_t i2, int64_t i3)
{
    return static_cast<char*> (t->data) + i1 * static_cast<int64_t> (t->nb[1]) + i2 * static_cast<int64_t> (t->nb[2])
           + i3 * static_cast<int64_t> (t->nb[3]);
}

/** Reads and writes one row's elements as floats, whatever the element type (f32 or f16). */
struct RowAccess
{
    // The type decides how data is read, so the two must come from the same tensor. The elements
    // of the row must be packed, since the index steps by element size.
    ggml_type type;
    char* data;

    float get (int64_t i) const
    {
        return type == GGML_TYPE_F32 ? reinterpret_cast<const float*> (data)[i]
                                     : ggml_fp16_to_fp32 (reinterpret_cast<const ggml_fp16_t*> (data)[i]);
    }

    // For f16 the value is rounded to half precision on every store. The method is const because
    // it changes the row pointed at, not the accessor.
    void set (int64_t i, float v) const
    {
        if (type == GGML_TYPE_F32)
            reinterpret_cast<float*> (data)[i] = v;
        else
            reinterpret_cast<ggml_fp16_t*> (data)[i] = ggml_fp32_to_fp16 (v);
    }
};

/** (u, v) turned by the angle whose cosine and sine are given; backwards turns the other way. */
void rotatePair (const RowAccess& x, const RowAccess& y, int64_t i, int64_t j, float cosTheta, float sinTheta,
                 float zeta, bool backwards)
{
    // Both inputs are read before either output is stored, so x and y may be the same row.
    const float u = x.get (i);
    const float v = x.get (j);
    // Negating the sine gives the transposed rotation, which is what the gradient needs. With a
    // quarter turn, (1, 0) goes to (0, 1) forwards and to (0, -1) backwards. zeta multiplies in
    // both directions, because transposing does not invert a scale.
    const float s = backwards ? -sinTheta : sinTheta;
    y.set (i, (u * cosTheta - v * s) * zeta);
    y.set (j, (u * s + v * cosTheta) * zeta);
}

// The rotation settings, decoded once from the destination node's parameter slots so that the row
// loop works on plain typed values.
struct RopeParams
{
    int n_dims;
    int mode;
    int n_ctx;
    float freq_base;
    float freq_scale;
    float xpos_base;
    bool xpos_down;
};

// Slots 1 to 3 are read as integers, while 4 to 6 hold float bits and go through the float getter.
RopeParams ropeParams (const ggml_tensor* dst)
{
    RopeParams p {};
    p.n_dims = dst->op_params[1];
    p.mode = dst->op_params[2];
    p.n_ctx = dst->op_params[3];
    p.freq_base = ggml_get_op_params_f32 (dst, 4);
    p.freq_scale = ggml_get_op_params_f32 (dst, 5);
    p.xpos_base = ggml_get_op_params_f32 (dst, 6);
    // The flag was stored as a bool's raw bytes, so just those bytes are copied back instead of
    // converting the whole integer slot.
    std::memcpy (&p.xpos_down, &dst->op_params[7], sizeof (bool));
    return p;
}

// Shared by the forward pass and the gradient. Rows are split over the tasks, and each is rotated
// pair by pair in one of three layouts, which differ in which elements form a pair and how the
// angle develops along the row.
void rope (const ggml_compute_params* params, const ggml_tensor* src0, const ggml_tensor* src1, ggml_tensor* dst,
           bool backwards)
{
    if (src0->type != GGML_TYPE_F32 && src0->type != GGML_TYPE_F16)
        GGML_ASSERT (false);
    if (params->type != GGML_TASK_COMPUTE)
        return;

    GGML_TENSOR_UNARY_OP_LOCALS
    const RopeParams rp = ropeParams (dst);
    const int n_dims = rp.n_dims;
    const bool half = src0->type == GGML_TYPE_F16;
    if (! backwards)
    {
        if (half)
            GGML_ASSERT (nb0 == sizeof (ggml_fp16_t));
        else
            GGML_ASSERT (nb00 == sizeof (float));
        GGML_ASSERT (n_dims <= ne0);
        GGML_ASSERT (n_dims % 2 == 0);
    }
    // Every pair of the chosen layout lies inside the row.
    GGML_ASSERT (ggml_are_same_shape (src0, dst) && n_dims > 0 && n_dims <= ne0);

    // Bit 4 is tested first, so a forward node with mode 6 takes the glm layout. With neither bit,
    // neighbours are paired.
    const bool glm = ! backwards && (rp.mode & 4) != 0;
    const bool neox = ! glm && (rp.mode & 2) != 0;
    // The highest index the glm loop touches must stay inside the row. With ne0 = 8 and n_dims = 4
    // it is 1 + 6 = 7, just within range.
    if (glm)
        GGML_ASSERT (ne0 / 4 - 1 + 3 * n_dims / 2 < ne0);

    // The half-precision gradient uses the default base and scale, whatever the node holds.
    const bool defaultFrequencies = backwards && half;
    const float freq_base = defaultFrequencies ? 10000.0f : rp.freq_base;
    const float freq_scale = defaultFrequencies ? 1.0f : rp.freq_scale;
    // The angle shrinks by this factor from one pair to the next. With a base of 10000 and n_dims
    // = 4 it is 0.01, so position p gives the angles p, 0.01p and so on when freq_scale is 1.
    const float theta_scale = std::pow (freq_base, -2.0f / static_cast<float> (n_dims));
    // A zero xpos base means no extra scaling, which also keeps it from being used as a divisor
    // below.
    const bool useZeta = ! half && rp.xpos_base != 0.0f;

    const auto* positions = static_cast<const int32_t*> (src1->data);
    const int rows = static_cast<int> (ne1 * ne2 * ne3);
    const ggml_task_range range = ggml_split_range (rows, params->ith, params->nth);
    for (int r = range.begin; r < range.end; ++r)
    {
        // Splits the flat row number back into indices. With ne1 = 2 and ne2 = 3, row 7 gives i3 =
        // 1, i2 = 0 and i1 = 1.
        const int64_t i3 = r / (ne2 * ne1);
        const int64_t i2 = (r - i3 * ne2 * ne1) / ne1;
        const int64_t i1 = r - i3 * ne2 * ne1 - i2 * ne1;
        // The position depends on i2 alone, so all rows of a plane share it, and src1 must hold at
        // least ne2 integers.
        const int32_t p = positions[i2];
        const RowAccess x { src0->type, rowBytes (src0, i1, i2, i3) };
        const RowAccess y { dst->type, rowBytes (dst, i1, i2, i3) };

        if (glm)
        {
            // Two angles run side by side. Positions up to n_ctx - 2 drive theta with beta at 0;
            // beyond that theta stays at the limit and beta counts on. With n_ctx = 10, position 5
            // gives 5 and 0, position 9 gives 8 and 1. freq_scale is not applied here.
            float theta = static_cast<float> (std::min (p, rp.n_ctx - 2));
            float beta = static_cast<float> (std::max (p - (rp.n_ctx - 2), 0));
            for (int64_t i0 = 0; i0 < ne0 / 4; ++i0)
            {
                // With ne0 = 8 and n_dims = 4, theta turns the pairs (0, 2) and (1, 3), and beta
                // turns (4, 6) and (5, 7).
                rotatePair (x, y, i0, i0 + n_dims / 2, std::cos (theta), std::sin (theta), 1.0f, false);
                rotatePair (x, y, i0 + n_dims, i0 + 3 * n_dims / 2, std::cos (beta), std::sin (beta), 1.0f, false);
                theta *= theta_scale;
                beta *= theta_scale;
            }
        }
        else if (neox)
        {
            float theta = freq_scale * static_cast<float> (p);
            for (int64_t ib = 0; ib < ne0 / n_dims; ++ib)
                for (int64_t ic = 0; ic < n_dims; ic += 2)
                {
                    // The partners lie half a block apart: with n_dims = 4, the first block pairs
                    // 0 with 2 and 1 with 3, the second 4 with 6 and 5 with 7. theta is not reset
                    // between blocks and keeps shrinking along the row.
                    const int64_t i0 = ib * n_dims + ic / 2;
                    rotatePair (x, y, i0, i0 + n_dims / 2, std::cos (theta), std::sin (theta), 1.0f, backwards);
                    theta *= theta_scale;
                }
        }
        else
        {
            // The loop below runs over the full row, so n_dims sets only how fast the angle falls,
            // not how many elements are turned.
            float theta = freq_scale * static_cast<float> (p);
            // An odd last element has no partner and keeps the destination's content.
            for (int64_t i0 = 0; i0 + 1 < ne0; i0 += 2)
            {
                float zeta = 1.0f;
                if (useZeta)
                {
                    // The base of the power grows along the row: with ne0 = 8 it is 3.2 / 11.2,
                    // about 0.29, for the first pair and 9.2 / 11.2, about 0.82, for the last. At
                    // position 0 the exponent is 0 and zeta is 1.
                    zeta = std::pow ((static_cast<float> (i0) + 0.4f * static_cast<float> (ne0))
                                         / (1.4f * static_cast<float> (ne0)),
                                     static_cast<float> (p) / rp.xpos_base);
                    // Inverts the scale, so that at the same position a row scaled down and one
                    // scaled up cancel in a product.
                    if (rp.xpos_down)
                        zeta = 1.0f / zeta;
                }
                rotatePair (x, y, i0, i0 + 1, std::cos (theta), std::sin (theta), zeta, backwards);
                theta *= theta_scale;
            }
        }
    }
}

// Reads one element as a float through the strides, whichever of the two types the tensor has. The
// outermost index is fixed at 0.
float elementAsFloat (const ggml_tensor* t, int64_t i0, int64_t i1, int64_t i2)
{
    return RowAccess { t->type, rowBytes (t, i1, i2, 0) }.get (i0);
}

// The kernel may be f32 or f16, but signal and result must be f32. Kernel and signal must also be
// packed along dimension 0, because elements within a row are found by index, not by stride.
void checkConvTypes (const ggml_tensor* src0, const ggml_tensor* src1, const ggml_tensor* dst)
{
    if (src0->type != GGML_TYPE_F32 && src0->type != GGML_TYPE_F16)
        GGML_ASSERT (false);
    GGML_ASSERT (src1->type == GGML_TYPE_F32);
    GGML_ASSERT (dst->type == GGML_TYPE_F32);
    const size_t nb00 = src0->nb[0];
    if (src0->type == GGML_TYPE_F16)
        GGML_ASSERT (nb00 == sizeof (ggml_fp16_t));
    else
        GGML_ASSERT (nb00 == sizeof (float));
    const size_t nb10 = src1->nb[0];
    GGML_ASSERT (nb10 == sizeof (float));
}

/** Packed operands in the work buffer, in the kernel's precision. */
struct Packed
{
    // The kernel's type is used for the signal as well, so with an f16 kernel the f32 signal is
    // rounded to half precision when it is packed.
    ggml_type type;
    void* data;

    void set (int64_t i, float v) const
    {
        if (type == GGML_TYPE_F32)
            static_cast<float*> (data)[i] = v;
        else
            static_cast<ggml_fp16_t*> (data)[i] = ggml_fp32_to_fp16 (v);
    }

    float get (int64_t i) const
    {
        return type == GGML_TYPE_F32 ? static_cast<const float*> (data)[i]
                                     : ggml_fp16_to_fp32 (static_cast<const ggml_fp16_t*> (data)[i]);
    }
};
} // namespace

void ggml_compute_forward_rope (const ggml_compute_params* params, const ggml_tensor* src0, const ggml_tensor* src1,
                                ggml_tensor* dst)
{
    // Positions come from src1; the settings come from the parameters of dst.
    rope (params, src0, src1, dst, false);
}

void ggml_compute_forward_rope_back (const ggml_compute_params* params, const ggml_tensor* src0,
                                     const ggml_tensor* src1, ggml_tensor* dst)
{
    // Here src0 is the incoming gradient, turned back by the same angles to give the gradient of
    // the forward input.
    rope (params, src0, src1, dst, true);
}

// 1-D convolutions -------------------------------------------------------------------------------------------------

void ggml_compute_forward_conv_1d (const ggml_compute_params* params, const ggml_tensor* src0, const ggml_tensor* src1,
                                   ggml_tensor* dst)
{
    checkConvTypes (src0, src1, dst);
    const int32_t s0 = dst->op_params[0];
    const int32_t p0 = dst->op_params[1];
    const int32_t d0 = dst->op_params[2];
    const int64_t nk = src0->ne[0];
    const int64_t C = src0->ne[1];
    // One output position needs nk samples from each of C channels. The work buffer holds these
    // blocks of ew values one after another, channel by channel.
    const int64_t ew = nk * C;
    const int64_t ne0 = dst->ne[0];
    const int64_t ne10 = src1->ne[0];
    const Packed unfolded { src0->type, params->wdata };
    // The unfolded signal fits the work buffer and the channels agree.
    GGML_ASSERT (src1->ne[1] == C && dst->ne[1] == src0->ne[2]);
    GGML_ASSERT (static_cast<size_t> (ne0 * ew) * ggml_type_size (src0->type) <= params->wsize);

    if (params->type == GGML_TASK_INIT)
    {
        // Kernel taps outside the signal are skipped below, so this clear supplies the zero
        // padding. All-zero bytes mean 0.0 in both f32 and f16.
        std::memset (params->wdata, 0, params->wsize);
        for (int64_t i11 = 0; i11 < C; ++i11)
            for (int64_t i0 = 0; i0 < ne0; ++i0)
                for (int64_t ik = 0; ik < nk; ++ik)
                {
                    // The signal sample under kernel tap ik at output position i0. With stride 2,
                    // dilation 1 and padding 1, position 0 tap 0 gives -1, which is padding, and
                    // position 1 tap 2 gives 3.
                    const int64_t idx = i0 * s0 + ik * d0 - p0;
                    if (idx >= 0 && idx < ne10)
                        unfolded.set (i0 * ew + i11 * nk + ik, elementAsFloat (src1, idx, i11, 0));
                }
        return;
    }
    if (params->type == GGML_TASK_FINALIZE)
        return;

    // Tasks divide the output channels. The unfolded signal is only read from here on, so they can
    // share it.
    const ggml_task_range range = ggml_split_range (static_cast<int> (dst->ne[1]), params->ith, params->nth);
    for (int i1 = range.begin; i1 < range.end; ++i1)
        for (int64_t i0 = 0; i0 < ne0; ++i0)
        {
            float sum = 0.0f;
            // The loop order matches the packed layout, so the sum is a dot product of one whole
            // kernel with one block of ew values.
            for (int64_t i11 = 0; i11 < C; ++i11)
                for (int64_t ik = 0; ik < nk; ++ik)
                    sum += elementAsFloat (src0, ik, i11, i1) * unfolded.get (i0 * ew + i11 * nk + ik);
            reinterpret_cast<float*> (rowBytes (dst, i1, 0, 0))[i0] = sum;
        }
}

void ggml_compute_forward_conv_1d_stage_0 (const ggml_compute_params* params, const ggml_tensor* src0,
                                           const ggml_tensor* src1, ggml_tensor* dst)
{
    if (src0->type != GGML_TYPE_F16)
        GGML_ASSERT (false);
    GGML_ASSERT (src1->type == GGML_TYPE_F32);
    GGML_ASSERT (dst->type == GGML_TYPE_F16);
    const size_t nb00 = src0->nb[0];
    GGML_ASSERT (nb00 == sizeof (ggml_fp16_t));
    const size_t nb10 = src1->nb[0];
    GGML_ASSERT (nb10 == sizeof (float));

    if (params->type == GGML_TASK_INIT)
    {
        // Clearing the destination before the compute phase provides the padding zeros: the loop
        // there writes only samples that lie inside the signal.
        std::memset (dst->data, 0, ggml_nbytes (dst));
        return;
    }
    if (params->type == GGML_TASK_FINALIZE)
        return;

    const int32_t s0 = dst->op_params[0];
    const int32_t p0 = dst->op_params[1];
    const int32_t d0 = dst->op_params[2];
    const int64_t K = src0->ne[0];
    const int64_t IL = src1->ne[0];
    const int64_t IC = src1->ne[1];
    const int64_t OL = dst->ne[1];
    const int64_t N = dst->ne[2];
    // The packed unfolded signal must fit the destination's bytes.
    GGML_ASSERT (static_cast<size_t> (N * OL * IC * K) * sizeof (ggml_fp16_t) <= ggml_nbytes (dst));
    GGML_ASSERT (src1->ne[2] >= N);

    auto* U = static_cast<ggml_fp16_t*> (dst->data);
    for (int64_t n = 0; n < N; ++n)
        for (int64_t ol = 0; ol < OL; ++ol)
            for (int64_t ic = params->ith; ic < IC; ic += params->nth)
                for (int64_t ik = 0; ik < K; ++ik)
                {
                    const int64_t iil = ol * s0 + ik * d0 - p0;
                    // Written as a packed array, without the strides of dst. With IC = 2 and K = 3
                    // a block has 6 values, so n = 0, ol = 1, ic = 1, ik = 2 lands at 6 + 3 + 2 =
                    // 11.
                    if (iil >= 0 && iil < IL)
                        U[(n * OL + ol) * (IC * K) + ic * K + ik] =
                            ggml_fp32_to_fp16 (elementAsFloat (src1, iil, ic, n));
                }
}

void ggml_compute_forward_conv_1d_stage_1 (const ggml_compute_params* params, const ggml_tensor* src0,
                                           const ggml_tensor* src1, ggml_tensor* dst)
{
    if (src0->type != GGML_TYPE_F16)
        GGML_ASSERT (false);
    GGML_ASSERT (src1->type == GGML_TYPE_F16);
    GGML_ASSERT (dst->type == GGML_TYPE_F32);
    if (params->type != GGML_TASK_COMPUTE)
        return;

    GGML_TENSOR_BINARY_OP_LOCALS
    GGML_ASSERT (nb00 == sizeof (ggml_fp16_t));
    GGML_ASSERT (nb10 == sizeof (ggml_fp16_t));
    GGML_ASSERT (nb0 == sizeof (float));

    const int64_t K = ne00;
    const int64_t IC = ne01;
    const int64_t OC = ne02;
    const int64_t OL = ne0;
    const int64_t N = ne2;
    const int64_t k = IC * K;
    // The loops take the channel count from the kernel and write that many rows, so the
    // destination must have exactly as many.
    GGML_ASSERT (ne1 == OC);
    GGML_ASSERT (static_cast<size_t> (N * OL * k) * sizeof (ggml_fp16_t) <= ggml_nbytes (src1));
    const auto* U = static_cast<const ggml_fp16_t*> (src1->data);

    // The larger side of the product is split over the threads; the kernel and destination are read through their
    // strides, the unfolded signal as the packed array stage 0 wrote.
    const bool splitChannels = OC >= OL;
    const ggml_task_range range =
        ggml_split_range (static_cast<int> (splitChannels ? OC : OL), params->ith, params->nth);
    // Whichever side is split, the other runs over its full extent, so each output element is
    // computed by exactly one task. With 64 channels and 10 positions, the channels are shared
    // out.
    for (int64_t n = 0; n < N; ++n)
        for (int64_t oc = splitChannels ? range.begin : 0; oc < (splitChannels ? range.end : OC); ++oc)
            for (int64_t ol = splitChannels ? 0 : range.begin; ol < (splitChannels ? OL : range.end); ++ol)
            {
                // Start of the block for batch n and position ol, using the same index formula as
                // stage 0. It does not depend on the output channel.
                const ggml_fp16_t* b = U + (n * OL + ol) * k;
                float sum = 0.0f;
                for (int64_t ic = 0; ic < IC; ++ic)
                    for (int64_t ik = 0; ik < K; ++ik)
                        sum += elementAsFloat (src0, ik, ic, oc) * ggml_fp16_to_fp32 (b[ic * K + ik]);
                reinterpret_cast<float*> (rowBytes (dst, oc, n, 0))[ol] = sum;
            }
}

void ggml_compute_forward_conv_transpose_1d (const ggml_compute_params* params, const ggml_tensor* src0,
                                             const ggml_tensor* src1, ggml_tensor* dst)
{
    checkConvTypes (src0, src1, dst);
    const int64_t K = src0->ne[0];
    const int64_t O = src0->ne[1];
    const int64_t C = src0->ne[2];
    const int64_t L = src1->ne[0];
    const int32_t s0 = dst->op_params[0];
    const int64_t nk = K * O * C;
    const Packed packed { src0->type, params->wdata };
    // Every output position written lies inside the destination's rows.
    GGML_ASSERT (src1->ne[1] == C && dst->ne[1] == O && (L == 0 || (L - 1) * s0 + K <= dst->ne[0]));
    GGML_ASSERT (static_cast<size_t> (nk + L * C) * ggml_type_size (src0->type) <= params->wsize);

    if (params->type == GGML_TASK_INIT)
    {
        // The buffer and the destination are shared, so one task prepares them for all.
        if (params->ith != 0)
            return;
        std::memset (params->wdata, 0, params->wsize);
        for (int64_t i02 = 0; i02 < C; ++i02)
            for (int64_t i01 = 0; i01 < O; ++i01)
                for (int64_t i00 = 0; i00 < K; ++i00)
                    packed.set (i01 * (K * C) + i00 * C + i02, elementAsFloat (src0, i00, i01, i02));
        for (int64_t i11 = 0; i11 < C; ++i11)
            for (int64_t i10 = 0; i10 < L; ++i10)
                packed.set (nk + i10 * C + i11, elementAsFloat (src1, i10, i11, 0));
        // The compute phase adds into the destination: it starts from zero, never from old content.
        for (int64_t i1 = 0; i1 < O; ++i1)
            std::memset (rowBytes (dst, i1, 0, 0), 0, static_cast<size_t> (dst->ne[0]) * sizeof (float));
        return;
    }
    if (params->type == GGML_TASK_FINALIZE)
        return;

    // Each task owns whole output channels, so the additions into y need no lock.
    const ggml_task_range range = ggml_split_range (static_cast<int> (O), params->ith, params->nth);
    for (int i1 = range.begin; i1 < range.end; ++i1)
    {
        auto* y = reinterpret_cast<float*> (rowBytes (dst, i1, 0, 0));
        for (int64_t i10 = 0; i10 < L; ++i10)
            for (int64_t i00 = 0; i00 < K; ++i00)
            {
                float sum = 0.0f;
                for (int64_t c = 0; c < C; ++c)
                    sum += packed.get (nk + i10 * C + c) * packed.get (i1 * (K * C) + i00 * C + c);
                // Neighbouring samples overlap when the kernel is longer than the stride, hence
                // the addition. With s0 = 2 and K = 4, position 2 receives tap 2 of sample 0 and
                // tap 0 of sample 1.
                y[i10 * s0 + i00] += sum;
            }
    }
}
