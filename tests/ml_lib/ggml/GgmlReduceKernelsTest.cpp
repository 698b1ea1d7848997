/*
 * Runs ggml kernels for reduction, tiling, joining and normalisation, and compares the results
 * with hand-worked numbers or with the same formula evaluated in double. Most nodes are put
 * together by hand: a destination is allocated, its operation, sources and parameters are filled
 * in, and computeTensor runs it with a chosen number of tasks. Sources must hold their values
 * before that call, and the test itself must pick the right destination shape, since no operation
 * constructor checks it. The task counts vary so that splitting the work is tested along with the
 * arithmetic.
 */
#include "GgmlTestSupport.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace kestrune::test
{
namespace
{
class GgmlReduceKernelsTest : public GgmlContextTest
{
protected:
    /** A node of the given operation over its sources, as an operation constructor would record it. */
    ggml_tensor* node (ggml_op op, ggml_type type, std::initializer_list<int64_t> shape, ggml_tensor* a,
                       ggml_tensor* b = nullptr)
    {
        const std::vector<int64_t> ne (shape);
        ggml_tensor* t = ggml_new_tensor (ctx, type, static_cast<int> (ne.size()), ne.data());
        // Setting the operation directly skips the checks of the ggml constructors, which is what
        // lets a test build a node of the wrong shape and see the kernel itself refuse it.
        t->op = op;
        t->src[0] = a;
        t->src[1] = b;
        return t;
    }

    // Values are listed row by row, with ne0 the fastest index: for ne0 = 4, value number 5 lands
    // at (1, 1). They are written by index because rows may be padded, so a flat copy would
    // misplace later rows. A list shorter than ne0 * ne1 leaves the remaining elements unset.
    ggml_tensor* matrix (int64_t ne0, int64_t ne1, std::initializer_list<float> values)
    {
        ggml_tensor* t = ggml_new_tensor_2d (ctx, GGML_TYPE_F32, ne0, ne1);
        int i = 0;
        for (float v : values)
        {
            ggml_set_f32_nd (t, static_cast<int> (i % ne0), static_cast<int> (i / ne0), 0, 0, v);
            ++i;
        }
        return t;
    }

    static void setEps (ggml_tensor* t, float eps)
    {
        // The parameter slots are integers, so the bytes of the float are copied in. A plain
        // assignment would convert 1e-5 to 0.
        std::memcpy (&t->op_params[0], &eps, sizeof (eps));
    }
};

TEST_F (GgmlReduceKernelsTest, ReductionsWorkedValues)
{
    ggml_tensor* x = matrix (4, 3, { 1, 3, 3, 2, 5, -1, 0, 0.5f, -2, -2, -7, -2 });
    ggml_tensor* rowSums = node (GGML_OP_SUM_ROWS, GGML_TYPE_F32, { 1, 3 }, x);
    ggml_tensor* means = node (GGML_OP_MEAN, GGML_TYPE_F32, { 1, 3 }, x);
    ggml_tensor* argmax = node (GGML_OP_ARGMAX, GGML_TYPE_I32, { 3 }, x);
    for (ggml_tensor* t : { rowSums, means, argmax })
        computeTensor (t, 3);

    // The second row is 5 - 1 + 0 + 0.5 = 4.5, with mean 1.125. These sums and quarters are exact
    // in binary, which is why the comparisons can be exact too.
    const double sums[] = { 9, 4.5, -13 };
    const int32_t positions[] = { 2, 0, 3 }; // ties go to the last position
    for (int r = 0; r < 3; ++r)
    {
        EXPECT_EQ (at (rowSums, 0, r), sums[r]);
        EXPECT_EQ (at (means, 0, r), sums[r] / 4);
        EXPECT_EQ (static_cast<const int32_t*> (argmax->data)[r], positions[r]);
    }

    // A search that starts from minus infinity and moves only on a strictly greater value would
    // never pick a position here. The rule that ties go to the last position must still give 3.
    const float inf = std::numeric_limits<float>::infinity();
    ggml_tensor* lows = matrix (4, 1, { -inf, -inf, -inf, -inf });
    ggml_tensor* lowArgmax = node (GGML_OP_ARGMAX, GGML_TYPE_I32, { 1 }, lows);
    computeTensor (lowArgmax, 1);
    EXPECT_EQ (*static_cast<const int32_t*> (lowArgmax->data), 3);

    // A row sum needs a destination one element wide. The death test runs the statement in a child
    // process, so the assertion does not end the test run.
    ggml_tensor* wrong = node (GGML_OP_SUM_ROWS, GGML_TYPE_F32, { 2, 3 }, x);
    EXPECT_DEATH (computeTensor (wrong, 1), assertReport ("ne0 == 1"));
}

TEST_F (GgmlReduceKernelsTest, RepeatAndItsGradient)
{
    ggml_tensor* x = matrix (3, 2, { 1, -2, 3, 0.5f, 5, -6 });
    // Only the shape of this tensor matters: 6 by 6 holds two copies of x across and three down.
    // The gradient adds up those six copies, hence the factor 6 below.
    ggml_tensor* tiled = ggml_new_tensor_2d (ctx, GGML_TYPE_F32, 6, 6);
    ggml_tensor* repeated = ggml_repeat (ctx, x, tiled);
    ggml_tensor* back = node (GGML_OP_REPEAT_BACK, GGML_TYPE_F32, { 3, 2 }, repeated);
    // Garbage in the destination must not survive the clear.
    for (int i = 0; i < 6; ++i)
        ggml_set_f32_nd (back, i % 3, i / 3, 0, 0, 1e9f);
    // Only the gradient node is computed here, yet the repeated tensor is checked as well, because
    // it is a source and has to be evaluated first.
    computeTensor (back, 2);
    for (int i1 = 0; i1 < 2; ++i1)
        for (int i0 = 0; i0 < 3; ++i0)
        {
            // The offset (3, 4) selects the second copy across and the third down, so both
            // directions of tiling are covered.
            EXPECT_EQ (at (repeated, i0 + 3, i1 + 4), at (x, i0, i1));
            EXPECT_EQ (at (back, i0, i1), 6 * at (x, i0, i1));
        }
}

TEST_F (GgmlReduceKernelsTest, ConcatWritesEveryPlaneOnceWithMoreTasksThanPlanes)
{
    ggml_tensor* a = ggml_new_tensor_3d (ctx, GGML_TYPE_F32, 5, 2, 1);
    ggml_tensor* b = ggml_new_tensor_3d (ctx, GGML_TYPE_F32, 5, 2, 1);
    fillRandom (a, 1);
    fillRandom (b, 2);
    // The inputs are joined along dimension 2, one plane from each. With four tasks for two
    // planes, some tasks get nothing to do and must not write outside their share.
    ggml_tensor* joined = node (GGML_OP_CONCAT, GGML_TYPE_F32, { 5, 2, 2 }, a, b);
    computeTensor (joined, 4);
    for (int i1 = 0; i1 < 2; ++i1)
        for (int i0 = 0; i0 < 5; ++i0)
        {
            EXPECT_EQ (at (joined, i0, i1, 0), at (a, i0, i1));
            EXPECT_EQ (at (joined, i0, i1, 1), at (b, i0, i1));
        }
}

TEST_F (GgmlReduceKernelsTest, GroupNormNormalisesEachChannelGroup)
{
    struct Case
    {
        int channels;
        int groups;
        std::vector<int> sizes;
    };
    // The group size is the channel count divided by the group count, rounded up. Ten channels in
    // four groups give 3, 3, 3 and a last group of 1; four channels in three groups give 2 and 2,
    // leaving the third group empty.
    const Case cases[] = { { 10, 4, { 3, 3, 3, 1 } }, { 4, 3, { 2, 2 } } };
    for (const Case& c : cases)
    {
        ggml_tensor* x = ggml_new_tensor_3d (ctx, GGML_TYPE_F32, 6, 2, c.channels);
        fillRandom (x, 5);
        ggml_tensor* y = node (GGML_OP_GROUP_NORM, GGML_TYPE_F32, { 6, 2, c.channels }, x);
        y->op_params[0] = c.groups;
        computeTensor (y, 3);

        int first = 0;
        for (int size : c.sizes)
        {
            double sum = 0, sum2 = 0, xsum = 0;
            for (int ch = first; ch < first + size; ++ch)
                for (int i1 = 0; i1 < 2; ++i1)
                    for (int i0 = 0; i0 < 6; ++i0)
                    {
                        sum += at (y, i0, i1, ch);
                        sum2 += at (y, i0, i1, ch) * at (y, i0, i1, ch);
                        xsum += at (x, i0, i1, ch);
                    }
            // Each channel has 6 * 2 = 12 elements, and the statistics run over the whole group
            // rather than over single channels.
            const double n = 12.0 * size;
            EXPECT_NEAR (sum / n, 0.0, 1e-6) << c.channels << " channels, group from " << first;
            EXPECT_NEAR (sum2 / n, 1.0, 1e-4) << c.channels << " channels, group from " << first;
            // The output is x minus the group's own mean, scaled: check one element against that.
            const double mean = xsum / n;
            // The scale is taken from the group's first element and then used to predict its last
            // one, so a kernel that scaled the channels of a group separately would be caught.
            const double ratio = at (y, 0, 0, first) / (at (x, 0, 0, first) - mean);
            EXPECT_NEAR (at (y, 5, 1, first + size - 1), (at (x, 5, 1, first + size - 1) - mean) * ratio, 1e-5);
            first += size;
        }
        EXPECT_EQ (first, c.channels);
    }
}

TEST_F (GgmlReduceKernelsTest, NormalisationsAndSiluGradientAgainstDoubleReferences)
{
    // The lengths are odd, so a loop working in even-sized chunks has a tail to finish.
    for (const int n : { 5, 13, 4097 })
        for (const int threads : { 1, 3 })
        {
            ggml_tensor* x = ggml_new_tensor_2d (ctx, GGML_TYPE_F32, n, 4);
            ggml_tensor* dz = ggml_new_tensor_2d (ctx, GGML_TYPE_F32, n, 4);
            fillRandom (x, static_cast<uint32_t> (n));
            fillRandom (dz, static_cast<uint32_t> (n + 1));
            const float eps = 1e-5f;
            ggml_tensor* norm = node (GGML_OP_NORM, GGML_TYPE_F32, { n, 4 }, x);
            ggml_tensor* rms = node (GGML_OP_RMS_NORM, GGML_TYPE_F32, { n, 4 }, x);
            ggml_tensor* rmsBack = node (GGML_OP_RMS_NORM_BACK, GGML_TYPE_F32, { n, 4 }, x, dz);
            ggml_tensor* siluBack = node (GGML_OP_SILU_BACK, GGML_TYPE_F32, { n, 4 }, x, dz);
            for (ggml_tensor* t : { norm, rms, rmsBack })
                setEps (t, eps);
            for (ggml_tensor* t : { norm, rms, rmsBack, siluBack })
                computeTensor (t, threads);

            for (int r = 0; r < 4; ++r)
            {
                double mean = 0, sumSq = 0, sumXdz = 0;
                for (int i = 0; i < n; ++i)
                {
                    mean += at (x, i, r) / n;
                    sumSq += at (x, i, r) * at (x, i, r);
                    sumXdz += at (x, i, r) * at (dz, i, r);
                }
                double variance = 0;
                for (int i = 0; i < n; ++i)
                    variance += (at (x, i, r) - mean) * (at (x, i, r) - mean) / n;
                // With S the sum of squares, the output is x * rrms. Its derivative brings in rrms
                // * rrms / n, which equals 1 / (S + eps * n), and that is the divisor in the
                // gradient check below.
                const double rrms = 1.0 / std::sqrt (sumSq / n + eps);
                for (int i = 0; i < n; ++i)
                {
                    const double xi = at (x, i, r);
                    const double dzi = at (dz, i, r);
                    EXPECT_NEAR (at (norm, i, r), (xi - mean) / std::sqrt (variance + eps), 2e-5);
                    EXPECT_NEAR (at (rms, i, r), xi * rrms, 2e-5);
                    // d/dx of x / rms(x), applied to dz.
                    EXPECT_NEAR (at (rmsBack, i, r), rrms * (dzi - xi * sumXdz / (sumSq + eps * n)), 2e-5);
                    // The expected value rounds x to half precision first, as the kernel's result
                    // reflects that rounding and the tolerance of 1e-6 is too tight to absorb it.
                    // The derivative of x * s is s * (1 + x * (1 - s)), with s the sigmoid of x.
                    const double xh = ggml_fp16_to_fp32 (ggml_fp32_to_fp16 (static_cast<float> (xi)));
                    const double s = 1.0 / (1.0 + std::exp (-xh));
                    EXPECT_NEAR (at (siluBack, i, r), dzi * s * (1.0 + xh * (1.0 - s)), 1e-6);
                }
            }
        }
}
} // namespace
} // namespace kestrune::test
