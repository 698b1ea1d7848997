// The kernels' worked values: small hand-checked cases of the offsets, broadcasts and first steps.

#include "GgmlTestSupport.h"

#include "ggml/ggml-impl.h"

#include <cblas.h>

#include <cmath>
#include <limits>

using kestrune::test::assertReport;
using kestrune::test::at;
using kestrune::test::computeTensor;
using kestrune::test::fillRandom;
using kestrune::test::GgmlContextTest;

namespace
{
using GgmlWorkedValuesTest = GgmlContextTest;

// Returns an n x 1 x 1 f32 tensor in which element i holds i + 1. A result built from it tells
// which samples were read, and starting from 1 keeps a read of sample 0 distinct from a term that
// is missing or zero.
ggml_tensor* ramp (ggml_context* ctx, int64_t n)
{
    ggml_tensor* t = ggml_new_tensor_3d (ctx, GGML_TYPE_F32, n, 1, 1);
    for (int64_t i = 0; i < n; ++i)
        ggml_set_f32_nd (t, static_cast<int> (i), 0, 0, 0, static_cast<float> (i + 1));
    return t;
}

// Pins down how a convolution lines its output up with the end of the signal. For output t, tap k
// reads sample input_len - output_len - (K - 1 - k)·d + t. With 12 samples, K 3, d 2 and length 4,
// the taps of output 0 read samples 4, 6 and 8, and the first four samples go unused.
TEST_F (GgmlWorkedValuesTest, ConvolutionReadsTheLastSamples)
{
    struct Case
    {
        int input_len;
        int K;
        int d;
        int output_len; // -1: the full length
        // When output_len is -1 this is input_len - (K - 1)·d, as in 12 - 2·1 = 10.
        int expectedLength;
        // The first K entries count; initialisation sets the rest to 0 and the loops below do not
        // reach them.
        int firstSample[3]; // signal sample that tap k reads for output sample 0
    };
    const Case cases[] = {
        { 10, 2, 3, 7, 7, { 0, 3 } },     { 10, 2, 3, 5, 5, { 2, 5 } },      { 10, 2, 3, -1, 7, { 0, 3 } },
        { 10, 1, 4, 6, 6, { 4 } },        { 12, 3, 1, -1, 10, { 0, 1, 2 } }, { 12, 3, 2, 4, 4, { 4, 6, 8 } },
        { 16, 3, 5, 3, 3, { 3, 8, 13 } },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.input_len << " samples, K " << c.K << ", d " << c.d << ", length "
                                         << c.output_len);
        // One channel, taps weighted 1, 100, 10000 on a ramp x[i] = i + 1: each output names the samples it read.
        ggml_tensor* w = ggml_new_tensor_3d (ctx, GGML_TYPE_F32, 1, 1, c.K);
        // Each tap gets its own pair of decimal digits, because the ramp stays at or below 16.
        // Samples 4, 6 and 8 hold 5, 7 and 9, so the output is 5 + 700 + 90000 = 90705. Sums of
        // this size are whole numbers below 2^24, which a float holds exactly, so the comparison
        // can ask for equality.
        for (int k = 0; k < c.K; ++k)
            ggml_set_f32_nd (w, 0, 0, k, 0, std::pow (100.0f, static_cast<float> (k)));
        ggml_tensor* x = ramp (ctx, c.input_len);
        ggml_tensor* y = ggml_conv_1d_small_kern (ctx, w, x, nullptr, nullptr, false, c.d, c.output_len);
        // Stops the test on a wrong length, since the loop below reads expectedLength elements.
        ASSERT_EQ (y->ne[0], c.expectedLength);
        computeTensor (y, 2);
        for (int t = 0; t < c.expectedLength; ++t)
        {
            // Rebuilds the packed number from the table: every tap moves on by one sample per
            // output, and sample s holds s + 1.
            double expected = 0.0;
            for (int k = 0; k < c.K; ++k)
                expected += std::pow (100.0, k) * (c.firstSample[k] + t + 1);
            EXPECT_EQ (at (y, t), expected) << t;
        }

        // The input gradient covers exactly the samples read: output length + (K - 1)·d.
        ggml_tensor* g = ggml_new_tensor_3d (ctx, GGML_TYPE_F32, c.expectedLength, 1, 1);
        // Just the shape is checked here; the node is not computed, so g needs no values. For 10
        // samples, K 2, d 3 and length 5 the gradient is 5 + 3 = 8 long, which is 10 less the 2
        // samples that were skipped.
        EXPECT_EQ (ggml_conv_1d_small_kern_back_input (ctx, w, g, c.d)->ne[0], c.input_len - c.firstSample[0]);
    }
}

// An all-zero filter removes the signal's share, so each output shows the bias or the injected
// tensor alone.
TEST_F (GgmlWorkedValuesTest, ConvolutionBiasInjectAndTanh)
{
    // Two output channels, one input channel, two taps: the full length for 8 samples is 7.
    ggml_tensor* w = ggml_new_tensor_3d (ctx, GGML_TYPE_F32, 2, 1, 2);
    ggml_set_f32 (w, 0.0f);
    ggml_tensor* x = ramp (ctx, 8);
    ggml_tensor* bias = ggml_new_tensor_3d (ctx, GGML_TYPE_F32, 1, 2, 1);
    ggml_set_f32_nd (bias, 0, 0, 0, 0, 0.25f);
    ggml_set_f32_nd (bias, 0, 1, 0, 0, -2.0f);
    // Longer than the output on purpose. The value 1000·o + i names both the channel and the
    // sample, so a wrong offset or swapped channels would show in the number.
    ggml_tensor* inj = ggml_new_tensor_3d (ctx, GGML_TYPE_F32, 10, 2, 1);
    for (int i = 0; i < 10; ++i)
        for (int o = 0; o < 2; ++o)
            ggml_set_f32_nd (inj, i, o, 0, 0, 1000.0f * static_cast<float> (o) + static_cast<float> (i));

    // The bias is added before the tanh, so each channel is constant at tanh (bias).
    ggml_tensor* biasOnly = ggml_conv_1d_small_kern (ctx, w, x, bias, nullptr, true, 1, -1);
    // Runs without the tanh, which keeps the injected values readable as they were written.
    ggml_tensor* injected = ggml_conv_1d_small_kern (ctx, w, x, nullptr, inj, false, 1, -1);
    computeTensor (biasOnly, 1);
    computeTensor (injected, 1);
    for (int t = 0; t < 7; ++t)
    {
        EXPECT_NEAR (at (biasOnly, t, 0), std::tanh (0.25), 1e-7);
        EXPECT_NEAR (at (biasOnly, t, 1), std::tanh (-2.0), 1e-7);
        EXPECT_EQ (at (injected, t, 0), 3 + t); // the last 7 of 10 samples
        EXPECT_EQ (at (injected, t, 1), 1003 + t);
    }
}

// Sets up by hand an input gradient that adds to existing values, then checks that the kernel
// refuses a flag and an operand that disagree, and that the bias gradient of an empty signal is
// zero.
TEST_F (GgmlWorkedValuesTest, BackInputAccumulatesOntoItsThirdOperand)
{
    ggml_tensor* w = ggml_new_tensor_3d (ctx, GGML_TYPE_F32, 1, 1, 2);
    ggml_set_f32 (w, 1.0f);
    ggml_tensor* g = ramp (ctx, 4);
    // Both taps weigh 1 and lie 2 apart, so 4 gradient samples spread over 4 + 2 = 6 inputs. Input
    // 2 receives g[2] + g[0] = 3 + 1, and the base makes it 14; inputs 0 and 5 receive one term
    // each.
    ggml_tensor* dx = ggml_conv_1d_small_kern_back_input (ctx, w, g, 2);
    ggml_tensor* base = ggml_dup_tensor (ctx, dx);
    ggml_set_f32 (base, 10.0f);
    // The flag and the third operand go together. Both must be set before computeTensor, which
    // follows the sources when it builds the graph and so reaches base through src[2].
    dx->op_params[3] = 1;
    dx->src[2] = base;
    computeTensor (dx, 3);
    const double expected[6] = { 11, 12, 14, 16, 13, 14 }; // g[j] + g[j - 2] + 10
    for (int j = 0; j < 6; ++j)
        EXPECT_EQ (at (dx, j), expected[j]) << j;

    // Takes the operand away but leaves the flag set, which is the mismatch the kernel's assertion
    // names.
    dx->src[2] = nullptr;
    // Calls the kernel directly as thread 0 of 1 with no work buffer. The death runs in a child
    // process, so this test continues afterwards.
    ggml_compute_params params { GGML_TASK_COMPUTE, 0, 1, 0, nullptr };
    EXPECT_DEATH (ggml_compute_forward (&params, dx), assertReport ("(accumulate == (src2 != NULL))"));

    // A signal of no samples with one channel and a batch of 3. The sum over nothing is 0, and the
    // 7 put in beforehand shows that the kernel has to write that zero itself.
    ggml_tensor* empty = ggml_new_tensor_3d (ctx, GGML_TYPE_F32, 0, 1, 3);
    ggml_tensor* db = ggml_conv_1d_small_kern_back_bias (ctx, empty);
    ggml_set_f32 (db, 7.0f);
    computeTensor (db, 2);
    EXPECT_EQ (at (db, 0, 0), 0.0);
}

// Covers four ways of matching shapes: a short row repeated along a longer one, two rows trimmed
// to their ends, a block placed inside larger rows, and a copy into a type with another row
// stride.
TEST_F (GgmlWorkedValuesTest, ElementWiseBroadcastsAndPlacements)
{
    ggml_tensor* a = ggml_new_tensor_2d (ctx, GGML_TYPE_F32, 4, 3);
    fillRandom (a, 60);
    // Two values repeat along the row of four, so even columns gain 10 and odd columns gain 20.
    ggml_tensor* pair = ggml_new_tensor_1d (ctx, GGML_TYPE_F32, 2);
    ggml_set_f32_nd (pair, 0, 0, 0, 0, 10.0f);
    ggml_set_f32_nd (pair, 1, 0, 0, 0, 20.0f);
    // The counts run past the three rows, so the case of a thread without a share is included.
    for (int threads = 1; threads <= 4; ++threads)
    {
        ggml_tensor* sum = ggml_add (ctx, a, pair);
        computeTensor (sum, threads);
        // The sum is formed in double and rounded once to float, which gives the same value as a
        // float addition, so equality holds.
        for (int i1 = 0; i1 < 3; ++i1)
            for (int i0 = 0; i0 < 4; ++i0)
                EXPECT_EQ (at (sum, i0, i1), static_cast<float> (at (a, i0, i1) + (i0 % 2 == 0 ? 10.0 : 20.0)));
    }

    ggml_tensor* ten = ramp (ctx, 10);
    ggml_tensor* eight = ramp (ctx, 8);
    // Keeps the last 5 samples of each source: the offsets are 10 - 5 = 5 and 8 - 5 = 3. The first
    // result is 6 + 4 = 10.
    ggml_tensor* trimmed = ggml_add_and_trim (ctx, ten, eight, 5);
    computeTensor (trimmed, 2);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ (at (trimmed, i), (i + 6) + (i + 4)); // src0[i + 5] + src1[i + 3]

    ggml_tensor* six = ggml_new_tensor_2d (ctx, GGML_TYPE_F32, 6, 2);
    ggml_set_f32 (six, 9.0f);
    ggml_tensor* three = ggml_new_tensor_2d (ctx, GGML_TYPE_F32, 3, 2);
    for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 3; ++i)
            ggml_set_f32_nd (three, i, j, 0, 0, static_cast<float> (10 * j + i + 1));
    // The offset is in bytes, so 8 skips two floats and each row of three lands on elements 2 to
    // 4. With the last argument true the other elements become 0 and not the 9 held by six.
    ggml_tensor* placed = ggml_acc (ctx, six, three, six->nb[1], six->nb[2], six->nb[3], 8, true);
    // An element the kernel failed to write would still show this -5.
    ggml_set_f32 (placed, -5.0f);
    computeTensor (placed, 2);
    const double rows[2][6] = { { 0, 0, 1, 2, 3, 0 }, { 0, 0, 11, 12, 13, 0 } };
    for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ (at (placed, i, j), rows[j][i]);

    // Copy into half precision: rows start at their own 16-byte boundary.
    ggml_tensor* five = ggml_new_tensor_2d (ctx, GGML_TYPE_F32, 5, 3);
    fillRandom (five, 61);
    // Five halves take 10 bytes and the row is padded to 16, so row 1 begins at half 8 and not at
    // half 5.
    ggml_tensor* half = ggml_new_tensor_2d (ctx, GGML_TYPE_F16, 5, 3);
    // Turns a plain tensor into a copy node: the type of the destination decides the conversion.
    half->op = GGML_OP_DUP;
    half->src[0] = five;
    computeTensor (half, 4);
    EXPECT_EQ (half->nb[1], 16u);
    const auto* halves = static_cast<const ggml_fp16_t*> (half->data);
    EXPECT_EQ (halves[8], ggml_fp32_to_fp16 (static_cast<float> (at (five, 0, 1))));
}

// One step from zero moments, with a gradient of 1 for the first element and 0 for the second.
TEST_F (GgmlWorkedValuesTest, AdamFirstStep)
{
    ggml_tensor* x = ggml_new_tensor_1d (ctx, GGML_TYPE_F32, 2);
    ggml_set_f32_nd (x, 0, 0, 0, 0, 0.5f);
    ggml_set_f32_nd (x, 1, 0, 0, 0, 0.5f);
    // Gives x its gradient tensor, so it has to come before the writes to x->grad.
    ggml_set_param (ctx, x);
    ggml_set_f32_nd (x->grad, 0, 0, 0, 0, 1.0f);
    ggml_set_f32_nd (x->grad, 1, 0, 0, 0, 0.0f);
    auto graph = kestrune::test::newGraph();
    // The parameter is entered as node 0 by hand, and the step that addAdamStepNodes appends is
    // then node 1.
    graph->nodes[graph->n_nodes++] = x;
    addAdamStepNodes (ctx, graph.get());
    ggml_tensor* step = graph->nodes[1];
    // Sources 2 and 3 are the first and second moments; clearing them makes this the first step.
    ggml_set_f32 (step->src[2], 0.0f);
    ggml_set_f32 (step->src[3], 0.0f);
    kestrune::test::computeGraph (graph.get(), 1);

    // With zero moments and a gradient of 1, m is 0.1 and v is 0.001. The factors 0.04 and 1000
    // undo that start, so x moves by about 0.004 / 1, from 0.5 to 0.496. The arithmetic stays in
    // float, because the checks below ask for equality.
    const float m = 1.0f - 0.9f;
    const float v = 1.0f - 0.999f;
    const float beta1h = 0.004f / (1.0f - 0.9f);
    const float beta2h = 1.0f / (1.0f - 0.999f);
    EXPECT_EQ (ggml_get_f32_nd (step->src[2], 0, 0, 0, 0), m);
    EXPECT_EQ (ggml_get_f32_nd (step->src[3], 0, 0, 0, 0), v);
    EXPECT_EQ (ggml_get_f32_nd (x, 0, 0, 0, 0), 0.5f - (m * beta1h) / (std::sqrt (v * beta2h) + 1e-8f));
    EXPECT_EQ (ggml_get_f32_nd (x, 1, 0, 0, 0), 0.5f); // no gradient, no moments: unchanged
}

// Compares each kind with its formula in double, then checks what becomes of NaN and which inputs
// are refused.
TEST_F (GgmlWorkedValuesTest, UnaryKinds)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // NaN sits last so that the table loop can stop before it: a comparison with a tolerance
    // cannot accept NaN.
    const float inputs[] = { -100.0f, -2.0f, -0.5f, 0.0f, 0.5f, 2.0f, nan };
    struct Case
    {
        ggml_unary_op kind;
        double (*f) (double);
        // Scaled by 1 + |expected|, so it works as an absolute bound near zero and a relative one
        // for large values; 0 asks for the exact value.
        double tolerance;
    };
    const Case cases[] = {
        { GGML_UNARY_OP_ABS, [] (double x) { return std::fabs (x); }, 0 },
        { GGML_UNARY_OP_SGN, [] (double x) { return x > 0 ? 1.0 : (x < 0 ? -1.0 : 0.0); }, 0 },
        { GGML_UNARY_OP_NEG, [] (double x) { return -x; }, 0 },
        { GGML_UNARY_OP_STEP, [] (double x) { return x > 0 ? 1.0 : 0.0; }, 0 },
        { GGML_UNARY_OP_TANH, [] (double x) { return std::tanh (x); }, 2e-7 },
        { GGML_UNARY_OP_ELU, [] (double x) { return x > 0 ? x : std::exp (x) - 1.0; }, 2e-7 },
        { GGML_UNARY_OP_RELU, [] (double x) { return x > 0 ? x : 0.0; }, 0 },
        { GGML_UNARY_OP_GELU,
          [] (double x) { return 0.5 * x * (1.0 + std::tanh (0.7978846 * x * (1.0 + 0.044715 * x * x))); }, 2e-3 },
        { GGML_UNARY_OP_GELU_QUICK, [] (double x) { return x / (1.0 + std::exp (-1.702 * x)); }, 2e-3 },
        { GGML_UNARY_OP_SILU, [] (double x) { return x / (1.0 + std::exp (-x)); }, 2e-3 },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE (c.kind);
        for (int threads = 1; threads <= 4; ++threads)
        {
            ggml_tensor* x = ggml_new_tensor_2d (ctx, GGML_TYPE_F32, 7, 3); // 3 rows: a fourth thread has none
            for (int j = 0; j < 3; ++j)
                for (int i = 0; i < 7; ++i)
                    ggml_set_f32_nd (x, i, j, 0, 0, inputs[i]);
            ggml_tensor* y = ggml_unary (ctx, x, c.kind);
            computeTensor (y, threads);
            for (int j = 0; j < 3; ++j)
                for (int i = 0; i < 6; ++i)
                    EXPECT_NEAR (at (y, i, j), c.f (inputs[i]), c.tolerance * (1.0 + std::fabs (c.f (inputs[i]))))
                        << inputs[i];
        }
    }

    // NaN: relu and sgn give 0, the others pass it on.
    ggml_tensor* x = ggml_new_tensor_1d (ctx, GGML_TYPE_F32, 1);
    ggml_set_f32 (x, nan);
    // NaN compares false with everything, so these kinds, step included, end at 0.
    for (ggml_unary_op kind : { GGML_UNARY_OP_RELU, GGML_UNARY_OP_SGN, GGML_UNARY_OP_STEP })
    {
        ggml_tensor* y = ggml_unary (ctx, x, kind);
        computeTensor (y, 1);
        EXPECT_EQ (at (y, 0), 0.0) << kind;
    }
    // These kinds compute with the value itself, so NaN survives.
    for (ggml_unary_op kind : { GGML_UNARY_OP_TANH, GGML_UNARY_OP_ABS, GGML_UNARY_OP_NEG })
    {
        ggml_tensor* y = ggml_unary (ctx, x, kind);
        computeTensor (y, 1);
        EXPECT_TRUE (std::isnan (at (y, 0))) << kind;
    }

    // Swapping the axes leaves the elements of a row apart in memory, which the gelu kernel does
    // not accept.
    ggml_tensor* square = ggml_new_tensor_2d (ctx, GGML_TYPE_F32, 4, 4);
    ggml_tensor* gelu = ggml_unary (ctx, ggml_transpose (ctx, square), GGML_UNARY_OP_GELU);
    EXPECT_DEATH (computeTensor (gelu, 1), assertReport ("ggml_is_contiguous_except_dim_1(src0)"));

    // One past the ten kinds of the table. Building the node succeeds; the refusal comes when it
    // is computed.
    ggml_tensor* bad = ggml_unary (ctx, x, static_cast<ggml_unary_op> (10));
    EXPECT_DEATH (computeTensor (bad, 1), assertReport ("false"));
}

// Map nodes carry a plain function that the kernel calls with a row length and row pointers.
TEST_F (GgmlWorkedValuesTest, UserFunctionsRunRowByRow)
{
    ggml_tensor* a = ggml_new_tensor_2d (ctx, GGML_TYPE_F32, 5, 3);
    ggml_tensor* b = ggml_new_tensor_2d (ctx, GGML_TYPE_F32, 5, 3);
    fillRandom (a, 62);
    fillRandom (b, 63);

    ggml_tensor* twice = ggml_dup_tensor (ctx, a);
    twice->op = GGML_OP_MAP_UNARY;
    twice->src[0] = a;
    // A lambda without captures converts to a plain function pointer, which is what the node can
    // store. One with captures would not compile here.
    ggml_unary_op_f32_t doubleIt = [] (const int n, float* dst, const float* x)
    {
        for (int i = 0; i < n; ++i)
            dst[i] = 2.0f * x[i];
    };
    // Copies the bytes of the pointer, not the function, into the integer parameter array.
    std::memcpy (twice->op_params, &doubleIt, sizeof (doubleIt));

    ggml_tensor* product = ggml_dup_tensor (ctx, a);
    product->op = GGML_OP_MAP_BINARY;
    product->src[0] = a;
    product->src[1] = b;
    ggml_binary_op_f32_t multiply = [] (const int n, float* dst, const float* x, const float* y)
    {
        for (int i = 0; i < n; ++i)
            dst[i] = x[i] * y[i];
    };
    std::memcpy (product->op_params, &multiply, sizeof (multiply));

    computeTensor (twice, 3);
    computeTensor (product, 3);
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 5; ++i)
        {
            // Doubling a float is exact, and a product of two floats is exact in double and
            // rounded once, so both checks can ask for equality.
            EXPECT_EQ (at (twice, i, j), 2.0f * static_cast<float> (at (a, i, j)));
            EXPECT_EQ (at (product, i, j), static_cast<float> (at (a, i, j) * at (b, i, j)));
        }
}

// The loss must fall as the logit of the right class grows: about 0.31 for 1, 0.018 for 4 and
// 1.1e-7 for 16.
TEST_F (GgmlWorkedValuesTest, CrossEntropyOfOneHotTargets)
{
    // Lets the first loss pass the comparison with its predecessor.
    double previous = INFINITY;
    for (float logit : { 1.0f, 4.0f, 16.0f })
    {
        ggml_tensor* logits = ggml_new_tensor_1d (ctx, GGML_TYPE_F32, 3);
        ggml_set_f32 (logits, 0.0f);
        ggml_set_f32_nd (logits, 1, 0, 0, 0, logit);
        // This class gets a probability of 0 and a target of 0, and 0 · log (0) would be NaN.
        ggml_set_f32_nd (logits, 2, 0, 0, 0, -INFINITY);
        ggml_tensor* targets = ggml_new_tensor_1d (ctx, GGML_TYPE_F32, 3);
        ggml_set_f32 (targets, 0.0f);
        ggml_set_f32_nd (targets, 1, 0, 0, 0, 1.0f);
        ggml_tensor* loss = ggml_new_tensor_1d (ctx, GGML_TYPE_F32, 1);
        loss->op = GGML_OP_CROSS_ENTROPY_LOSS;
        loss->src[0] = logits;
        loss->src[1] = targets;
        computeTensor (loss, 2);
        const double value = at (loss, 0);
        EXPECT_GT (value, 0.0);
        EXPECT_LT (value, previous);
        EXPECT_TRUE (std::isfinite (value)); // the minus-infinity logit gets 1e-9, not 0
        previous = value;
    }
    EXPECT_LT (previous, 1e-6);
}

TEST_F (GgmlWorkedValuesTest, DiagonalMaskAndHalfProduct)
{
    ggml_tensor* a = ggml_new_tensor_2d (ctx, GGML_TYPE_F32, 4, 4);
    ggml_set_f32 (a, 1.0f);
    // With no offset, the elements right of the diagonal become 0: 3 + 2 + 1 = 6 of them.
    ggml_tensor* masked = ggml_diag_mask_zero (ctx, a, 0);
    computeTensor (masked, 3);
    int zeros = 0;
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i)
        {
            EXPECT_EQ (at (masked, i, j), i > j ? 0.0 : 1.0);
            zeros += at (masked, i, j) == 0.0 ? 1 : 0;
        }
    EXPECT_EQ (zeros, 6);

    // m = 1000 rows, n = 10 columns: the rows are divided, 250 per thread.
    const int m = 1000, n = 10, k = 7;
    std::vector<ggml_fp16_t> A (m * k), B (n * k);
    // Multiples of 0.125 up to 1.5 here, and whole numbers from -2 to 2 in B, are exact in half
    // precision, so the dot products carry no rounding error.
    for (size_t i = 0; i < A.size(); ++i)
        A[i] = ggml_fp32_to_fp16 (static_cast<float> (i % 13) * 0.125f);
    for (size_t i = 0; i < B.size(); ++i)
        B[i] = ggml_fp32_to_fp16 (static_cast<float> (i % 5) - 2.0f);
    // The -1 marks the elements that the call leaves alone.
    std::vector<float> C (m * n, -1.0f);
    // Runs the share of thread 1 of 4 by itself, which must write rows 250 to 499 and nothing
    // else.
    gemm_f16_out_f32 (m, n, k, A.data(), B.data(), C.data(), 1, 4);
    for (int i = 0; i < m; ++i)
        for (int j = 0; j < n; ++j)
        {
            // Both factors are stored by rows of k, so an element of C is the dot product of a row
            // of A and a row of B.
            double dot = 0.0;
            for (int l = 0; l < k; ++l)
                dot += ggml_fp16_to_fp32 (A[i * k + l]) * ggml_fp16_to_fp32 (B[j * k + l]);
            EXPECT_EQ (C[i * n + j], (i >= 250 && i < 500) ? static_cast<float> (dot) : -1.0f) << i << " " << j;
        }
}

TEST (GgmlBlas, ProductsRunOnTheCallingThread)
{
    // A context is made before the count is read, so the value seen is the one in force once the
    // library has been initialised.
    ggml_context* ctx = ggml_init (1024, nullptr, true);
    EXPECT_EQ (openblas_get_num_threads(), 1);
    ggml_free (ctx);
}
} // namespace

namespace
{
// Expands a tensor row by row with its type's own converter. The source moves by nb[1] bytes and
// the result by ne[0] floats, so element (i, j) of the result is at j · ne[0] + i whatever the row
// padding.
std::vector<float> dequantised (const ggml_tensor* t)
{
    const ggml_type_traits_t traits = ggml_internal_get_type_traits (t->type);
    std::vector<float> values (static_cast<size_t> (ggml_nelements (t)));
    for (int64_t r = 0; r < ggml_nrows (t); ++r)
        traits.to_float (static_cast<const char*> (t->data) + r * static_cast<int64_t> (t->nb[1]),
                         values.data() + r * t->ne[0], static_cast<int> (t->ne[0]));
    return values;
}

// Copies into quantised types and adds onto them for several thread counts. Rows of 64 hold whole
// blocks of 32 in both types.
TEST_F (GgmlWorkedValuesTest, QuantisedCopiesAndSums)
{
    for (int threads = 1; threads <= 4; ++threads)
    {
        SCOPED_TRACE (threads);
        ggml_tensor* a = ggml_new_tensor_2d (ctx, GGML_TYPE_F32, 64, 3);
        fillRandom (a, 70);
        ggml_tensor* b = ggml_new_tensor_2d (ctx, GGML_TYPE_F32, 64, 3);
        fillRandom (b, 71);
        ggml_tensor* halves = ggml_new_tensor_2d (ctx, GGML_TYPE_F16, 64, 3);
        fillRandom (halves, 72);

        // F32 rows straight through the converter; F16 rows widened in the task's scratch row first.
        ggml_tensor* q8 = ggml_new_tensor_2d (ctx, GGML_TYPE_Q8_0, 64, 3);
        q8->op = GGML_OP_DUP;
        q8->src[0] = a;
        ggml_tensor* q4 = ggml_new_tensor_2d (ctx, GGML_TYPE_Q4_1, 64, 3);
        q4->op = GGML_OP_DUP;
        q4->src[0] = halves;
        // The first operand is quantised and so is the result: each row is expanded, added to and
        // quantised again.
        ggml_tensor* sum = ggml_add (ctx, q8, b);
        ggml_tensor* plusOne = ggml_add1 (ctx, q8, ggml_new_f32 (ctx, 1.0f));

        // One graph serves all three results, so q8 is computed once before the two sums that read
        // it.
        auto graph = kestrune::test::newGraph();
        ggml_build_forward_expand (graph.get(), q4);
        ggml_build_forward_expand (graph.get(), sum);
        ggml_build_forward_expand (graph.get(), plusOne);
        kestrune::test::computeGraph (graph.get(), threads);

        const std::vector<float> fromA = dequantised (q8), fromHalves = dequantised (q4);
        const std::vector<float> sums = dequantised (sum), plusOnes = dequantised (plusOne);
        for (int j = 0; j < 3; ++j)
            for (int i = 0; i < 64; ++i)
            {
                const size_t k = static_cast<size_t> (j * 64 + i);
                // Values up to 1 give steps of at most 1/127, and rounding misses by at most half
                // a step; 0.51 leaves a little slack.
                EXPECT_NEAR (fromA[k], at (a, i, j), 1.0 / 127.0 * 0.51);
                // Sixteen levels over a range of at most 2 make steps of 2/15.
                EXPECT_NEAR (fromHalves[k], at (halves, i, j), 2.0 / 15.0 * 0.51 + 1e-3);
                // Compared with the expanded q8 and not with a, as the sum starts from the
                // quantised values. The result may reach 2, which doubles the step.
                EXPECT_NEAR (sums[k], fromA[k] + at (b, i, j), 2.0 / 127.0 * 0.51);
                EXPECT_NEAR (plusOnes[k], fromA[k] + 1.0, 2.0 / 127.0 * 0.51);
            }
    }
}
} // namespace
