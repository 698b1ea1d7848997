/*
 * Runs ggml's pooling, upscale, window, relative-position and two-dimensional convolution kernels
 * on small tensors, and compares the results with literal values or with plain scalar loops in
 * double precision. Inputs are filled and results read by flat element number, so the literals in
 * a test and the tensors share one order. Operator nodes are put together by hand, so a test has
 * to state the output shape, the parameters and the sources itself before computeTensor runs the
 * node on a given number of threads. Refused inputs run as death tests that match the text of the
 * assertion they must hit.
 */
#include "GgmlTestSupport.h"

#include <cmath>
#include <limits>

namespace kestrune::test
{
namespace
{
/** Element number i of a tensor, dimension 0 fastest. */
int64_t flatIndex (const ggml_tensor* t, int64_t i, int d)
{
    // Dividing by the lower extents removes the coordinates already counted, and the remainder
    // below keeps the result within dimension d. With extents 4 and 2, element 6 has coordinate 6
    // % 4 = 2 in dimension 0 and (6 / 4) % 2 = 1 in dimension 1.
    for (int k = 0; k < d; ++k)
        i /= t->ne[k];
    return i % t->ne[d];
}

// Writes by coordinates, not through the data pointer, so padding after a row is stepped over and
// one call serves both F32 and F16 tensors. For F16 the value is rounded to half precision on the
// way in.
void setFlat (const ggml_tensor* t, int64_t i, float v)
{
    ggml_set_f32_nd (t, static_cast<int> (flatIndex (t, i, 0)), static_cast<int> (flatIndex (t, i, 1)),
                     static_cast<int> (flatIndex (t, i, 2)), static_cast<int> (flatIndex (t, i, 3)), v);
}

float getFlat (const ggml_tensor* t, int64_t i)
{
    return static_cast<float> (
        at (t, flatIndex (t, i, 0), flatIndex (t, i, 1), flatIndex (t, i, 2), flatIndex (t, i, 3)));
}

class GgmlImageKernelsTest : public GgmlContextTest
{
protected:
    // Creates an operator node without ggml's own builder functions, so nothing here checks that
    // ne fits the operator. That is what lets the death tests hand a kernel a wrong shape or
    // parameter. The parameters fill op_params from slot 0 in the order the kernel reads them, and
    // slots past the list keep what ggml_new_tensor put there.
    ggml_tensor* node (ggml_op op, ggml_type type, std::vector<int64_t> ne, ggml_tensor* a,
                       std::vector<int32_t> opParams, ggml_tensor* b = nullptr, ggml_tensor* c = nullptr)
    {
        ggml_tensor* t = ggml_new_tensor (ctx, type, static_cast<int> (ne.size()), ne.data());
        t->op = op;
        t->src[0] = a;
        t->src[1] = b;
        t->src[2] = c;
        for (size_t i = 0; i < opParams.size(); ++i)
            t->op_params[i] = opParams[i];
        return t;
    }

    // The list should hold exactly as many values as the tensor has elements. A shorter list
    // leaves the tail unset, and a longer one wraps round through flatIndex and overwrites from
    // element 0.
    ggml_tensor* values (std::vector<int64_t> ne, const std::vector<float>& v)
    {
        ggml_tensor* t = ggml_new_tensor (ctx, GGML_TYPE_F32, static_cast<int> (ne.size()), ne.data());
        for (size_t i = 0; i < v.size(); ++i)
            setFlat (t, static_cast<int64_t> (i), v[i]);
        return t;
    }

    // Returns the elements in the order in which values() consumes them, so a result can be
    // compared with a literal list directly.
    static std::vector<float> all (const ggml_tensor* t)
    {
        std::vector<float> v;
        for (int64_t i = 0; i < ggml_nelements (t); ++i)
            v.push_back (getFlat (t, i));
        return v;
    }
};

TEST_F (GgmlImageKernelsTest, PoolingAveragesAndMaximaOverWindows)
{
    ggml_tensor* row = values ({ 4, 2 }, { 1, 2, 3, 4, -5, 7, 0.5f, 0.25f });
    // The parameters are kind, window, stride and padding. The windows give (1 + 2) / 2 = 1.5,
    // 3.5, (-5 + 7) / 2 = 1 and 0.375, which floats hold exactly, so the comparison needs no
    // tolerance.
    ggml_tensor* avg = node (GGML_OP_POOL_1D, GGML_TYPE_F32, { 2, 2 }, row, { GGML_OP_POOL_AVG, 2, 2, 0 });
    computeTensor (avg, 1);
    EXPECT_EQ (all (avg), (std::vector<float> { 1.5f, 3.5f, 1.0f, 0.375f }));

    const float inf = std::numeric_limits<float>::infinity();
    // A window with nothing but negative infinity must give the lowest finite float, as a running
    // maximum that starts from that value does, and not negative infinity.
    ggml_tensor* low = values ({ 3 }, { -inf, -inf, -inf });
    ggml_tensor* max = node (GGML_OP_POOL_1D, GGML_TYPE_F32, { 1 }, low, { GGML_OP_POOL_MAX, 3, 3, 0 });
    computeTensor (max, 1);
    EXPECT_EQ (getFlat (max, 0), -3.4028235e38f);

    // A 4×4 plane into 2×2 windows, two planes.
    std::vector<float> plane (32);
    for (size_t i = 0; i < plane.size(); ++i)
        plane[i] = static_cast<float> (i);
    ggml_tensor* grid = values ({ 4, 4, 2 }, plane);
    // In two dimensions the order is kind, both window sizes, both strides, both paddings. The
    // first window covers 0, 1, 4 and 5, so its maximum is 5 and its mean 2.5; the second plane
    // starts at 16, so its first window gives 21 and 18.5.
    ggml_tensor* max2 =
        node (GGML_OP_POOL_2D, GGML_TYPE_F32, { 2, 2, 2 }, grid, { GGML_OP_POOL_MAX, 2, 2, 2, 2, 0, 0 });
    ggml_tensor* avg2 =
        node (GGML_OP_POOL_2D, GGML_TYPE_F32, { 2, 2, 2 }, grid, { GGML_OP_POOL_AVG, 2, 2, 2, 2, 0, 0 });
    computeTensor (max2, 2);
    computeTensor (avg2, 2);
    EXPECT_EQ (all (max2), (std::vector<float> { 5, 7, 13, 15, 21, 23, 29, 31 }));
    EXPECT_EQ (all (avg2), (std::vector<float> { 2.5f, 4.5f, 10.5f, 12.5f, 18.5f, 20.5f, 26.5f, 28.5f }));
}

TEST_F (GgmlImageKernelsTest, PoolingRefusesPaddingStridesOtherKindsAndOversizedOutputs)
{
    // Each case below departs from a valid setup in one respect, so the assertion that fires can
    // be told apart: padding 1, stride 1 under a window of 2, an unsupported kind, then an output
    // of 3 whose windows need 3 * 2 = 6 of the 4 inputs. The nodes are built inside the death
    // statement and so belong to the child process.
    ggml_tensor* row = values ({ 4 }, { 1, 2, 3, 4 });
    EXPECT_DEATH (computeTensor (node (GGML_OP_POOL_1D, GGML_TYPE_F32, { 2 }, row, { 1, 2, 2, 1 }), 1),
                  assertReport ("p0 == 0"));
    EXPECT_DEATH (computeTensor (node (GGML_OP_POOL_1D, GGML_TYPE_F32, { 2 }, row, { 1, 2, 1, 0 }), 1),
                  assertReport ("k0 == s0"));
    EXPECT_DEATH (computeTensor (node (GGML_OP_POOL_1D, GGML_TYPE_F32, { 2 }, row, { 2, 2, 2, 0 }), 1),
                  assertReport ("false"));
    EXPECT_DEATH (computeTensor (node (GGML_OP_POOL_1D, GGML_TYPE_F32, { 3 }, row, { 1, 2, 2, 0 }), 1),
                  "GGML_ASSERT: .*dst->ne\\[0\\] \\* k0 <= src0->ne\\[0\\]");
    ggml_tensor* grid = values ({ 2, 2 }, { 1, 2, 3, 4 });
    EXPECT_DEATH (computeTensor (node (GGML_OP_POOL_2D, GGML_TYPE_F32, { 1, 1 }, grid, { 1, 2, 2, 2, 2, 0, 1 }), 1),
                  assertReport ("p1 == 0"));
    EXPECT_DEATH (computeTensor (node (GGML_OP_POOL_2D, GGML_TYPE_F32, { 1, 1 }, grid, { 1, 2, 2, 2, 1, 0, 0 }), 1),
                  assertReport ("k1 == s1"));
}

TEST_F (GgmlImageKernelsTest, UpscaleRepeatsEachValueInBlocksOnEveryThread)
{
    ggml_tensor* planes = values ({ 2, 2, 2 }, { 1, 2, 3, 4, 5, 6, 7, 8 });
    ggml_tensor* up = node (GGML_OP_UPSCALE, GGML_TYPE_F32, { 4, 4, 2 }, planes, { 2 });
    computeTensor (up, 4); // threads 2 and 3 have no plane
    for (int i2 = 0; i2 < 2; ++i2)
        for (int i1 = 0; i1 < 4; ++i1)
            for (int i0 = 0; i0 < 4; ++i0)
                EXPECT_EQ (at (up, i0, i1, i2), at (planes, i0 / 2, i1 / 2, i2)) << i0 << "," << i1 << "," << i2;
}

TEST_F (GgmlImageKernelsTest, WindowsZeroFillPastTheEdgeAndUnpartRestoresTheGrid)
{
    // Two channels on a 5×5 grid, windows of 3 in a 2×2 arrangement.
    ggml_tensor* grid = ggml_new_tensor_3d (ctx, GGML_TYPE_F32, 2, 5, 5);
    fillRandom (grid, 3);
    // The parameters are the windows across, the windows down and the window size. The last extent
    // of 4 is the 2 * 2 windows, numbered across first.
    ggml_tensor* parts = node (GGML_OP_WIN_PART, GGML_TYPE_F32, { 2, 3, 3, 4 }, grid, { 2, 2, 3 });
    computeTensor (parts, 1);

    int zeros = 0;
    for (int i3 = 0; i3 < 4; ++i3)
        for (int i2 = 0; i2 < 3; ++i2)
            for (int i1 = 0; i1 < 3; ++i1)
            {
                // Window number and place within the window together give the grid place. Window 3
                // starts at (3, 3), so its place i1 = 2 falls on x = 5, one past the grid, and
                // must read as zero.
                const int x = (i3 % 2) * 3 + i1, y = (i3 / 2) * 3 + i2;
                const bool inside = x < 5 && y < 5;
                zeros += inside ? 0 : 1;
                for (int c = 0; c < 2; ++c)
                    EXPECT_EQ (at (parts, c, i1, i2, i3), inside ? at (grid, c, x, y) : 0.0);
            }
    EXPECT_EQ (zeros, 11); // per channel: 36 window places for 25 grid places

    // Joining the windows again has to drop the 11 filler places and put the other 25 back, so the
    // round trip must reproduce the grid exactly.
    ggml_tensor* back = node (GGML_OP_WIN_UNPART, GGML_TYPE_F32, { 2, 5, 5 }, parts, { 3 });
    computeTensor (back, 1);
    EXPECT_EQ (all (back), all (grid));
}

TEST_F (GgmlImageKernelsTest, RelativePositionsAreReadBackwardsAndAddedAlongRowsAndColumns)
{
    // A table of 5 positions × 2 components; windows of 3 give positions (2 - i1) + i2.
    ggml_tensor* table = ggml_new_tensor_2d (ctx, GGML_TYPE_F16, 2, 5);
    // The value 10 * p + c names its own position and component, so a wrong index shows up as a
    // wrong number. The largest is 41, which half precision holds exactly.
    for (int p = 0; p < 5; ++p)
        for (int c = 0; c < 2; ++c)
            ggml_set_f32_nd (table, c, p, 0, 0, static_cast<float> (10 * p + c));
    // The position (2 - i1) + i2 runs from 0 at i1 = 2, i2 = 0 to 4 at i1 = 0, i2 = 2, which is
    // why windows of 3 need a table of 5 rows.
    ggml_tensor* rel = node (GGML_OP_GET_REL_POS, GGML_TYPE_F16, { 2, 3, 3 }, table, {});
    computeTensor (rel, 1);
    for (int i2 = 0; i2 < 3; ++i2)
        for (int i1 = 0; i1 < 3; ++i1)
            for (int c = 0; c < 2; ++c)
                EXPECT_EQ (at (rel, c, i1, i2), 10.0 * ((2 - i1) + i2) + c);

    // W = 3, one (i11, i12) per batch item, two batch items over 3 threads; rows of 9 are padded to 12.
    ggml_tensor* scores = ggml_new_tensor_4d (ctx, GGML_TYPE_F32, 9, 1, 1, 2);
    fillRandom (scores, 4);
    ggml_tensor* v = ggml_new_tensor_4d (ctx, GGML_TYPE_F32, 3, 1, 1, 2);
    ggml_tensor* h = ggml_new_tensor_4d (ctx, GGML_TYPE_F32, 3, 1, 1, 2);
    fillRandom (v, 5);
    fillRandom (h, 6);
    for (const int32_t inplace : { 0, 1 })
    {
        // The in-place pass works on a copy, because the kernel overwrites its source while scores
        // must keep the original values for the comparison below. ggml_dup_tensor duplicates type
        // and shape but no data, hence the loop over all 9 * 2 elements.
        ggml_tensor* source = inplace != 0 ? ggml_dup_tensor (ctx, scores) : scores;
        if (inplace != 0)
            for (int i = 0; i < 18; ++i)
                setFlat (source, i, getFlat (scores, i));
        ggml_tensor* sum = inplace != 0 ? source : ggml_dup_tensor (ctx, scores);
        sum->op = GGML_OP_ADD_REL_POS;
        sum->src[0] = source;
        sum->src[1] = v;
        sum->src[2] = h;
        sum->op_params[0] = inplace;
        if (inplace != 0)
        {
            // In place the node is its own source: compute it from a separate graph entry.
            auto graph = newGraph();
            graph->nodes[graph->n_nodes++] = sum;
            computeGraph (graph.get(), 3);
        }
        else
            computeTensor (sum, 3);
        // The nine scores of a batch item are a 3 by 3 grid with x fastest: h is added by row and
        // v by column, so element 5 (y = 1, x = 2) receives h[1] + v[2].
        for (int n = 0; n < 2; ++n)
            for (int y = 0; y < 3; ++y)
                for (int x = 0; x < 3; ++x)
                    EXPECT_NEAR (at (sum, y * 3 + x, 0, 0, n),
                                 at (scores, y * 3 + x, 0, 0, n) + at (h, y, 0, 0, n) + at (v, x, 0, 0, n), 1e-6)
                        << inplace;
    }
}

/** Half-precision kernel values, seeded, as the kernels read them. */
ggml_tensor* halfKernel (ggml_context* ctx, std::vector<int64_t> ne, uint32_t seed)
{
    // The shape must list all four extents, since the dimension count is fixed at 4. The result
    // holds values already rounded to half, so a reference that reads it sees the same weights as
    // the kernel.
    ggml_tensor* f32 = ggml_new_tensor (ctx, GGML_TYPE_F32, 4, ne.data());
    fillRandom (f32, seed);
    ggml_tensor* f16 = ggml_new_tensor (ctx, GGML_TYPE_F16, 4, ne.data());
    for (int64_t i = 0; i < ggml_nelements (f32); ++i)
        setFlat (f16, i, getFlat (f32, i));
    return f16;
}

/** The 2-D convolution in double precision over half-rounded image values. */
double conv2dReference (const ggml_tensor* kernel, const ggml_tensor* image, int ow, int oh, int oc, int n, int s0,
                        int s1, int p0, int p1, int d0, int d1)
{
    double sum = 0.0;
    for (int ic = 0; ic < kernel->ne[2]; ++ic)
        for (int kh = 0; kh < kernel->ne[1]; ++kh)
            for (int kw = 0; kw < kernel->ne[0]; ++kw)
            {
                // Maps an output place and a kernel tap back to an image place. With stride 2 and
                // padding 2, output 0 reads columns -2, -1 and 0, and the skip below treats the
                // first two as zeros.
                const int ix = ow * s0 + kw * d0 - p0, iy = oh * s1 + kh * d1 - p1;
                if (ix < 0 || iy < 0 || ix >= image->ne[0] || iy >= image->ne[1])
                    continue;
                // The image value takes a trip through half precision because the patches between
                // the two stages are F16; without it the reference would be off by that rounding.
                sum += at (kernel, kw, kh, ic, oc)
                       * ggml_fp16_to_fp32 (ggml_fp32_to_fp16 (static_cast<float> (at (image, ix, iy, ic, n))));
            }
    return sum;
}

TEST_F (GgmlImageKernelsTest, TwoDimensionalConvolutionPadsWithZerosAndAgreesWithItsTwoStages)
{
    struct Case
    {
        const char* name;
        int s0, s1, p0, p1, d0, d1;
        int64_t OW, OH;
    };
    // The output sizes are worked out by hand as (size + 2 * padding - dilation * (kernel - 1) -
    // 1) / stride + 1, rounded down before the 1 is added. In the last case the width is (5 + 4 -
    // 2 - 1) / 2 + 1 = 4.
    const Case cases[] = {
        { "3×3, padding 1", 1, 1, 1, 1, 1, 1, 5, 6 },
        { "stride 2, dilation 2, no padding", 2, 2, 0, 0, 2, 2, 1, 1 },
        { "stride 2 across, dilation 1, padding 2 across", 2, 1, 2, 0, 1, 1, 4, 4 },
    };
    ggml_tensor* kernel = halfKernel (ctx, { 3, 3, 2, 3 }, 11); // KW, KH, IC, OC
    ggml_tensor* image = ggml_new_tensor_4d (ctx, GGML_TYPE_F32, 5, 6, 2, 2);
    fillRandom (image, 12);
    for (const Case& c : cases)
    {
        SCOPED_TRACE (c.name);
        const std::vector<int32_t> params { c.s0, c.s1, c.p0, c.p1, c.d0, c.d1 };
        ggml_tensor* out = node (GGML_OP_CONV_2D, GGML_TYPE_F32, { c.OW, c.OH, 3, 2 }, kernel, params, image);
        // A patch holds 3 * 3 * 2 = 18 values, one per kernel tap and input channel. This node is
        // never computed by itself: it runs as a source of the staged node.
        ggml_tensor* patches =
            node (GGML_OP_CONV_2D_STAGE_0, GGML_TYPE_F16, { 18, c.OW, c.OH, 2 }, kernel, params, image);
        ggml_tensor* staged = node (GGML_OP_CONV_2D_STAGE_1, GGML_TYPE_F32, { c.OW, c.OH, 3, 2 }, kernel, {}, patches);
        computeTensor (out, 3);
        computeTensor (staged, 2);
        for (int n = 0; n < 2; ++n)
            for (int oc = 0; oc < 3; ++oc)
                for (int oh = 0; oh < c.OH; ++oh)
                    for (int ow = 0; ow < c.OW; ++ow)
                    {
                        const double want =
                            conv2dReference (kernel, image, ow, oh, oc, n, c.s0, c.s1, c.p0, c.p1, c.d0, c.d1);
                        EXPECT_NEAR (at (out, ow, oh, oc, n), want, 1e-5);
                        // The one-step and two-stage results must agree to the last bit, although
                        // they ran on 3 and 2 threads.
                        EXPECT_EQ (at (staged, ow, oh, oc, n), at (out, ow, oh, oc, n));
                    }
    }

    // The inner first stage gets the valid half-precision kernel, so the F32 kernel given to the
    // second stage is what must trigger the abort.
    ggml_tensor* f32Kernel = ggml_new_tensor_4d (ctx, GGML_TYPE_F32, 3, 3, 2, 3);
    EXPECT_DEATH (computeTensor (node (GGML_OP_CONV_2D_STAGE_1, GGML_TYPE_F32, { 5, 6, 3, 2 }, f32Kernel, {},
                                       node (GGML_OP_CONV_2D_STAGE_0, GGML_TYPE_F16, { 18, 5, 6, 2 }, kernel,
                                             { 1, 1, 1, 1, 1, 1 }, image)),
                                 1),
                  assertReport ("false"));
}

TEST_F (GgmlImageKernelsTest, TransposedConvolutionSpreadsEveryInputOverItsStride)
{
    ggml_tensor* kernel = halfKernel (ctx, { 3, 2, 2, 3 }, 21); // KW, KH, CO, CI
    ggml_tensor* input = ggml_new_tensor_3d (ctx, GGML_TYPE_F32, 4, 3, 3);
    fillRandom (input, 22);
    const int stride = 2;
    // The extents follow from (input - 1) * stride + kernel: (4 - 1) * 2 + 3 = 9 across and (3 -
    // 1) * 2 + 2 = 6 down.
    ggml_tensor* out = node (GGML_OP_CONV_TRANSPOSE_2D, GGML_TYPE_F32, { 9, 6, 2, 1 }, kernel, { stride }, input);
    for (int i = 0; i < 9 * 6 * 2; ++i)
        setFlat (out, i, 1e6f); // the destination starts from zero whatever it held
    computeTensor (out, 3);
    for (int co = 0; co < 2; ++co)
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 9; ++x)
            {
                // The reference gathers where the kernel spreads: for one output place it adds
                // every input and tap pair that lands there. Across, the kernel of 3 overlaps
                // itself at stride 2, so x = 2 receives input 0 through tap 2 and input 1 through
                // tap 0; down, a kernel of 2 leaves no overlap.
                double want = 0.0;
                for (int iy = 0; iy < 3; ++iy)
                    for (int ix = 0; ix < 4; ++ix)
                        for (int ky = 0; ky < 2; ++ky)
                            for (int kx = 0; kx < 3; ++kx)
                                if (ix * stride + kx == x && iy * stride + ky == y)
                                    for (int ci = 0; ci < 3; ++ci)
                                        want += at (kernel, kx, ky, co, ci)
                                                * ggml_fp16_to_fp32 (
                                                    ggml_fp32_to_fp16 (static_cast<float> (at (input, ix, iy, ci))));
                EXPECT_NEAR (at (out, x, y, co), want, 1e-5) << x << "," << y << "," << co;
            }
}
} // namespace
} // namespace kestrune::test
