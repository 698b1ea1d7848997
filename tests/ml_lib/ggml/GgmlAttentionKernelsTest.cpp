/*
 * Checks ggml's fused attention, feed-forward and attention-gradient kernels against plain loops
 * in double precision. A test fills seeded random tensors, creates one operation node, computes it
 * and compares the result element by element. The attention() function is the shared reference:
 * the forward test compares with it directly, the gradient test differentiates it numerically.
 * Reference inputs are read back from the tensors the kernel sees, so rounding them to f16 does
 * not count as an error.
 */
#include "GgmlTestSupport.h"

#include <cmath>
#include <vector>

namespace kestrune::test
{
namespace
{
class GgmlAttentionKernelsTest : public GgmlContextTest
{
protected:
    // Sets operation, sources and flag by hand, without checking shapes or types, which lets the
    // tests hand the kernel mixed types or a flag of 2. Sources keep their order.
    ggml_tensor* node (ggml_op op, std::vector<int64_t> ne, std::vector<ggml_tensor*> sources, int32_t masked)
    {
        ggml_tensor* t = ggml_new_tensor (ctx, GGML_TYPE_F32, static_cast<int> (ne.size()), ne.data());
        t->op = op;
        for (size_t i = 0; i < sources.size(); ++i)
            t->src[i] = sources[i];
        t->op_params[0] = masked;
        return t;
    }

    // Values are drawn in f32 and converted one element at a time, so a seed gives the same
    // numbers in f16 up to rounding. Dimensions left out of ne have length 1, so the four loops
    // also serve lower ranks.
    ggml_tensor* tensor (ggml_type type, std::vector<int64_t> ne, uint32_t seed)
    {
        ggml_tensor* f32 = ggml_new_tensor (ctx, GGML_TYPE_F32, static_cast<int> (ne.size()), ne.data());
        fillRandom (f32, seed);
        if (type == GGML_TYPE_F32)
            return f32;
        ggml_tensor* t = ggml_new_tensor (ctx, type, static_cast<int> (ne.size()), ne.data());
        for (int64_t i3 = 0; i3 < t->ne[3]; ++i3)
            for (int64_t i2 = 0; i2 < t->ne[2]; ++i2)
                for (int64_t i1 = 0; i1 < t->ne[1]; ++i1)
                    for (int64_t i0 = 0; i0 < t->ne[0]; ++i0)
                        ggml_set_f32_nd (t, int (i0), int (i1), int (i2), int (i3), float (at (f32, i0, i1, i2, i3)));
        return t;
    }
};

using Values = std::vector<double>;

/** Attention of one head in double: q [D, N], k [D, M], v [M, D] (transposed values), result [D, N]. */
Values attention (const Values& q, const Values& k, const Values& v, int D, int N, int M, bool masked)
{
    Values out (static_cast<size_t> (D * N));
    for (int i = 0; i < N; ++i)
    {
        // Masked, query i sees the M - N past keys and those up to its own position: with M 5 and
        // N 3, row 0 sees 3 keys and row 2 sees all 5.
        const int end = masked ? M - N + i + 1 : M;
        std::vector<double> s (static_cast<size_t> (end));
        double max = -1e300, sum = 0.0;
        for (int j = 0; j < end; ++j)
        {
            double dot = 0.0;
            for (int c = 0; c < D; ++c)
                dot += k[size_t (j * D + c)] * q[size_t (i * D + c)];
            s[size_t (j)] = dot / std::sqrt (double (D));
            max = std::max (max, s[size_t (j)]);
        }
        // Subtracting the largest score keeps the exponentials at or below 1, so they cannot
        // overflow; the common factor cancels in the division by sum.
        for (double& x : s)
            sum += (x = std::exp (x - max));
        for (int c = 0; c < D; ++c)
        {
            // v is transposed: the M values of one channel lie together, hence the index c * M +
            // j.
            double o = 0.0;
            for (int j = 0; j < end; ++j)
                o += v[size_t (c * M + j)] * s[size_t (j)] / sum;
            out[size_t (i * D + c)] = o;
        }
    }
    return out;
}

// Copies one matrix with i0 running fastest, so element (i0, i1) lands at i1 * ne[0] + i0, the
// layout attention() indexes.
Values valuesOf (const ggml_tensor* t, int64_t i2, int64_t i3)
{
    Values v;
    for (int64_t i1 = 0; i1 < t->ne[1]; ++i1)
        for (int64_t i0 = 0; i0 < t->ne[0]; ++i0)
            v.push_back (at (t, i0, i1, i2, i3));
    return v;
}

TEST_F (GgmlAttentionKernelsTest, FusedAttentionIsTheSoftmaxOfScaledScoresOverTheVisibleKeys)
{
    // Two query heads share one key head; M 5 keys for N 3 queries: P = 2 past keys.
    const int D = 4, N = 3, M = 5;
    for (const ggml_type type : { GGML_TYPE_F32, GGML_TYPE_F16 })
        for (const int masked : { 0, 1 })
        {
            SCOPED_TRACE (std::string (type == GGML_TYPE_F32 ? "f32" : "f16") + (masked ? " masked" : ""));
            ggml_tensor* q = tensor (type, { D, N, 2, 2 }, 1);
            ggml_tensor* k = tensor (type, { D, M, 1, 2 }, 2);
            ggml_tensor* v = tensor (type, { M, D, 1, 2 }, 3);
            ggml_tensor* out = node (GGML_OP_FLASH_ATTN, { D, N, 2, 2 }, { q, k, v }, masked);
            computeTensor (out, 3);
            // The reference already uses the rounded f16 inputs; the wider bound leaves room for
            // half-precision rounding in the kernel.
            const double tolerance = type == GGML_TYPE_F32 ? 1e-5 : 1e-2;
            for (int b = 0; b < 2; ++b)
                for (int h = 0; h < 2; ++h)
                {
                    // Both query heads use head 0 of k and v, while b selects the batch in all
                    // three.
                    const Values want =
                        attention (valuesOf (q, h, b), valuesOf (k, 0, b), valuesOf (v, 0, b), D, N, M, masked);
                    const Values got = valuesOf (out, h, b);
                    for (size_t i = 0; i < want.size(); ++i)
                        EXPECT_NEAR (got[i], want[i], tolerance) << b << "," << h << "," << i;
                }
        }

    // P = 0, masked: query row 0 sees key 0 only and returns value column 0.
    ggml_tensor* q = tensor (GGML_TYPE_F32, { D, 2 }, 4);
    ggml_tensor* k = tensor (GGML_TYPE_F32, { D, 2 }, 5);
    ggml_tensor* v = tensor (GGML_TYPE_F32, { 2, D }, 6);
    ggml_tensor* out = node (GGML_OP_FLASH_ATTN, { D, 2 }, { q, k, v }, 1);
    computeTensor (out, 1);
    for (int c = 0; c < D; ++c)
        EXPECT_FLOAT_EQ (float (at (out, c, 0)), float (at (v, 0, c)));

    // Identical keys: every weight is 1/M and the result is the mean of the value columns.
    ggml_tensor* qh = tensor (GGML_TYPE_F16, { D, 1 }, 7);
    // The three keys are all (0, 0.25, 0.5, 0.75), so their scores are equal for whatever query is
    // drawn.
    ggml_tensor* kh = ggml_new_tensor_2d (ctx, GGML_TYPE_F16, D, 3);
    for (int j = 0; j < 3; ++j)
        for (int c = 0; c < D; ++c)
            ggml_set_f32_nd (kh, c, j, 0, 0, 0.25f * float (c));
    ggml_tensor* vh = tensor (GGML_TYPE_F16, { 3, D }, 8);
    ggml_tensor* mean = node (GGML_OP_FLASH_ATTN, { D, 1 }, { qh, kh, vh }, 0);
    computeTensor (mean, 1);
    for (int c = 0; c < D; ++c)
        EXPECT_NEAR (at (mean, c, 0), (at (vh, 0, c) + at (vh, 1, c) + at (vh, 2, c)) / 3.0, 2e-3);

    // The f32 query meets an f16 key, whose element stride is 2 bytes where 4 are required.
    ggml_tensor* mixed = node (GGML_OP_FLASH_ATTN, { D, 2 }, { q, tensor (GGML_TYPE_F16, { D, 2 }, 9), v }, 0);
    EXPECT_DEATH (computeTensor (mixed, 1), assertReport ("nbk0 == sizeof(float)"));
    ggml_tensor* badFlag = node (GGML_OP_FLASH_ATTN, { D, 2 }, { q, k, v }, 2);
    EXPECT_DEATH (computeTensor (badFlag, 1), assertReport ("t == 0 || t == 1"));
}

TEST_F (GgmlAttentionKernelsTest, FusedFeedForwardAppliesGeluBetweenTheTwoLayers)
{
    const int D = 4, M = 6;
    ggml_tensor* a = tensor (GGML_TYPE_F16, { D, 3 }, 1);
    for (int c = 0; c < D; ++c)
        ggml_set_f32_nd (a, c, 1, 0, 0, 0.0f); // row 1 is zero
    ggml_tensor* b0 = tensor (GGML_TYPE_F16, { D, M }, 2);
    ggml_tensor* c0 = tensor (GGML_TYPE_F16, { M, D }, 3);
    // With zero biases, the zero row gives h = 0, a GELU of 0 and an output of exactly 0. The
    // second pass keeps the random biases, so b1 has to enter before the GELU and c1 after the
    // second layer.
    for (const bool zeroBiases : { true, false })
    {
        ggml_tensor* b1 = tensor (GGML_TYPE_F32, { M }, 4);
        ggml_tensor* c1 = tensor (GGML_TYPE_F32, { D }, 5);
        if (zeroBiases)
        {
            for (int j = 0; j < M; ++j)
                ggml_set_f32_nd (b1, j, 0, 0, 0, 0.0f);
            for (int c = 0; c < D; ++c)
                ggml_set_f32_nd (c1, c, 0, 0, 0, 0.0f);
        }
        ggml_tensor* out = node (GGML_OP_FLASH_FF, { D, 3 }, { a, b0, b1, c0, c1 }, 0);
        computeTensor (out, 2);
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < D; ++c)
            {
                double want = at (c1, c);
                for (int j = 0; j < M; ++j)
                {
                    // Hidden unit j is its bias plus the product of row j of b0 with input row r;
                    // c0 then maps the M units back to D outputs.
                    double h = at (b1, j);
                    for (int i = 0; i < D; ++i)
                        h += at (b0, i, j) * at (a, i, r);
                    const double gelu = 0.5 * h * (1.0 + std::tanh (0.7978845608 * (h + 0.044715 * h * h * h)));
                    want += at (c0, j, c) * gelu;
                }
                EXPECT_NEAR (at (out, c, r), want, 1e-2) << r << "," << c;
                if (zeroBiases && r == 1)
                    EXPECT_EQ (at (out, c, r), 0.0);
            }
    }
}

TEST_F (GgmlAttentionKernelsTest, AttentionGradientMatchesFiniteDifferences)
{
    {
        SCOPED_TRACE ("one query, one key: the softmax has no gradient, and grad v is d");
        ggml_tensor* q = tensor (GGML_TYPE_F32, { 3, 1 }, 1);
        ggml_tensor* k = tensor (GGML_TYPE_F32, { 3, 1 }, 2);
        ggml_tensor* v = tensor (GGML_TYPE_F32, { 1, 3 }, 3);
        ggml_tensor* d = tensor (GGML_TYPE_F32, { 3, 1 }, 4);
        // The result is one flat tensor with the gradients of q, k and v in turn, each part padded
        // to 16 bytes: three floats take 12 bytes, so k begins at element 4 and v at 8.
        ggml_tensor* grads = ggml_flash_attn_back (ctx, q, k, v, d, true);
        computeTensor (grads, 2);
        for (int c = 0; c < 3; ++c)
        {
            EXPECT_EQ (at (grads, c), 0.0);
            EXPECT_EQ (at (grads, 4 + c), 0.0);
            EXPECT_FLOAT_EQ (float (at (grads, 8 + c)), float (at (d, c)));
        }
    }

    const int D = 4, N = 3, M = 5;
    for (const bool masked : { false, true })
    {
        SCOPED_TRACE (masked ? "masked" : "unmasked");
        ggml_tensor* q = tensor (GGML_TYPE_F32, { D, N, 2 }, 11);
        // One key head serves both query heads, so the gradients of k and v are sums over the two.
        ggml_tensor* k = tensor (GGML_TYPE_F32, { D, M, 1 }, 12);
        ggml_tensor* v = tensor (GGML_TYPE_F32, { M, D, 1 }, 13);
        ggml_tensor* d = tensor (GGML_TYPE_F32, { D, N, 2 }, 14);
        ggml_tensor* grads = ggml_flash_attn_back (ctx, q, k, v, d, masked);
        computeTensor (grads, 3);

        Values qv[2] = { valuesOf (q, 0, 0), valuesOf (q, 1, 0) }, kv = valuesOf (k, 0, 0), vv = valuesOf (v, 0, 0);
        const Values dv[2] = { valuesOf (d, 0, 0), valuesOf (d, 1, 0) };
        // A scalar whose gradient with respect to the output is d, the tensor also given to the
        // backward node. It captures the double copies by reference, so a changed entry shows in
        // the next call.
        auto loss = [&]
        {
            double l = 0.0;
            for (int h = 0; h < 2; ++h)
            {
                const Values o = attention (qv[h], kv, vv, D, N, M, masked);
                for (size_t i = 0; i < o.size(); ++i)
                    l += o[i] * dv[h][i];
            }
            return l;
        };
        // Central difference, whose error shrinks with the square of the step. x must refer to an
        // entry of qv, kv or vv, and it is restored before returning, or later entries would be
        // measured at a shifted point.
        auto numeric = [&] (double& x)
        {
            const double h = 1e-6, keep = x;
            x = keep + h;
            const double up = loss();
            x = keep - h;
            const double down = loss();
            x = keep;
            return (up - down) / (2 * h);
        };
        // Offsets in floats, with byte sizes rounded up to 16: q takes 96 bytes, so k starts at
        // 24; k takes 80 bytes, so v starts at 24 + 20 = 44.
        const int64_t offsK = (D * N * 2 * 4 + 15) / 16 * 4, offsV = offsK + (D * M * 4 + 15) / 16 * 4;
        for (int h = 0; h < 2; ++h)
            for (size_t i = 0; i < qv[h].size(); ++i)
                EXPECT_NEAR (at (grads, int64_t (h) * D * N + int64_t (i)), numeric (qv[h][i]), 1e-4)
                    << "q " << h << "," << i;
        for (size_t i = 0; i < kv.size(); ++i)
            EXPECT_NEAR (at (grads, offsK + int64_t (i)), numeric (kv[i]), 1e-4) << "k " << i;
        for (size_t i = 0; i < vv.size(); ++i)
            EXPECT_NEAR (at (grads, offsV + int64_t (i)), numeric (vv[i]), 1e-4) << "v " << i;
    }
}
} // namespace
} // namespace kestrune::test
