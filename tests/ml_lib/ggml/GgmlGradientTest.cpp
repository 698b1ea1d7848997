// The backward graph of a small network against finite differences of the same network computed in double.

#include "GgmlTestSupport.h"

#include <cmath>

using kestrune::test::at;
using kestrune::test::computeGraph;
using kestrune::test::fillRandom;
using kestrune::test::newGraph;

namespace
{
// The filter is O x C x K and the signal L x C x B. Two taps that lie 2 samples apart span 3
// samples, so the 24-sample signal gives 22 outputs.
constexpr int O = 3, C = 2, K = 2, B = 2, d = 2;
constexpr int L = 24;               // signal length
constexpr int OL = L - d * (K - 1); // 22, the convolution's full length
constexpr int Linj = 23;            // inject signal, longer than the output
constexpr int Lres = 25;            // the second operand of the trim
constexpr int T = 20;               // the trimmed length, a multiple of 4 as the loss's reshape needs
// Turns the sum over 20 * 3 * 2 = 120 squared errors into their mean.
constexpr double lossScale = 1.0 / (T * O * B);

/** The network's values in double: filter, signal, bias, inject signal, residual, target. */
struct Values
{
    // Flat copies in the tensors' own order, first dimension fastest. The test fills them by
    // position, so the order of these members must match its initialiser list.
    std::vector<double> w, x, bias, inj, res, target;
};

double& w (Values& v, int o, int c, int k)
{
    // The output channel o runs fastest, then c, then the tap k. For o = 1, c = 1, k = 1 this is
    // (1 * 2 + 1) * 3 + 1 = 10 of 12 elements.
    return v.w[static_cast<size_t> ((k * C + c) * O + o)];
}

// Repeats the forward pass with plain loops in double, sharing no code with the engine, so an
// error in the engine cannot hide in both results. It reads v afresh on every call, which lets the
// test nudge one element and call it again.
double lossOf (Values& v)
{
    auto idx3 = [] (int i, int j, int k, int n0, int n1) { return static_cast<size_t> ((k * n1 + j) * n0 + i); };
    double loss = 0.0;
    for (int b = 0; b < B; ++b)
        for (int o = 0; o < O; ++o)
        {
            double y[OL];
            for (int t = 0; t < OL; ++t)
            {
                // Signals of different lengths are aligned at their ends. The inject signal has 23
                // samples for 22 outputs, so output 0 takes sample 1 and sample 0 is not used.
                double sum = v.bias[static_cast<size_t> (o)] + v.inj[idx3 (Linj - OL + t, o, b, Linj, O)];
                for (int k = 0; k < K; ++k)
                    for (int c = 0; c < C; ++c)
                        sum += w (v, o, c, k) * v.x[idx3 (L - OL + t - (K - 1 - k) * d, c, b, L, C)];
                y[t] = std::tanh (sum);
            }
            for (int t = 0; t < T; ++t)
            {
                // The trim keeps the last 20 samples of both operands: output t adds y[2 + t] and
                // residual sample 5 + t. The target already has the trimmed length and needs no
                // offset.
                const double z = std::tanh (y[OL - T + t] + v.res[idx3 (Lres - T + t, o, b, Lres, O)]);
                const double e = z - v.target[idx3 (t, o, b, T, O)];
                loss += e * e;
            }
        }
    return lossScale * loss;
}

// Walks the first dimension fastest, which gives the order that w() and lossOf index by. The
// fourth dimension is not visited, so the tensor must have at most three.
std::vector<double> read (const ggml_tensor* t)
{
    std::vector<double> values;
    for (int64_t i2 = 0; i2 < t->ne[2]; ++i2)
        for (int64_t i1 = 0; i1 < t->ne[1]; ++i1)
            for (int64_t i0 = 0; i0 < t->ne[0]; ++i0)
                values.push_back (at (t, i0, i1, i2));
    return values;
}

/** The backward graph of a loss, its forward nodes included, with the loss's own gradient set to 1. */
std::unique_ptr<ggml_cgraph> backwardGraph (ggml_context* ctx, ggml_tensor* loss)
{
    auto gf = newGraph();
    ggml_build_forward_expand (gf.get(), loss);
    // The backward build appends to a graph that already holds the forward nodes, so it starts
    // from a copy, and one compute of the result runs both passes. The copy points to the same
    // tensors, which belong to ctx, so it can outlive gf but must not be used once ctx is freed.
    auto gb = std::make_unique<ggml_cgraph> (*gf);
    ggml_build_backward_expand (ctx, gf.get(), gb.get());
    ggml_set_f32 (loss->grad, 1.0f);
    return gb;
}

TEST (GgmlGradient, SmallNetworkMatchesFiniteDifferences)
{
    // The same seeds are used for both thread counts, so a failure with 4 threads alone points to
    // the way the work is split or its parts are combined.
    for (int n_threads : { 1, 4 })
    {
        SCOPED_TRACE (testing::Message() << n_threads << " threads");
        ggml_context* ctx = ggml_init (16u << 20, nullptr, false);

        ggml_tensor* filter = ggml_new_tensor_3d (ctx, GGML_TYPE_F32, O, C, K);
        ggml_tensor* signal = ggml_new_tensor_3d (ctx, GGML_TYPE_F32, L, C, B);
        ggml_tensor* bias = ggml_new_tensor_3d (ctx, GGML_TYPE_F32, 1, O, 1);
        ggml_tensor* inject = ggml_new_tensor_3d (ctx, GGML_TYPE_F32, Linj, O, B);
        ggml_tensor* residual = ggml_new_tensor_3d (ctx, GGML_TYPE_F32, Lres, O, B);
        ggml_tensor* target = ggml_new_tensor_3d (ctx, GGML_TYPE_F32, T, O, B);
        uint32_t seed = 100;
        ggml_tensor* parameters[] = { filter, signal, bias, inject, residual };
        for (ggml_tensor* p : parameters)
        {
            // Each parameter gets its own seed, 100 to 104, and the target 105, so no two tensors
            // start from the same one.
            fillRandom (p, seed++);
            ggml_set_param (ctx, p);
        }
        fillRandom (target, seed);

        // The -1 asks for the convolution's full length, 22 samples, and leaves the trimming to
        // the next node.
        ggml_tensor* y = ggml_conv_1d_small_kern (ctx, filter, signal, bias, inject, true, d, -1);
        ggml_tensor* z = ggml_unary (ctx, ggml_add_and_trim (ctx, y, residual, T), GGML_UNARY_OP_TANH);
        ggml_tensor* e = ggml_sub (ctx, z, target);
        // Flattens the 20 x 3 x 2 errors into one row of 120 before they are squared and summed.
        ggml_tensor* flat = ggml_reshape_4d (ctx, e, T * O * B, 1, 1, 1);
        ggml_tensor* loss = ggml_scale_impl (ctx, ggml_sum (ctx, ggml_sqr (ctx, flat)),
                                             ggml_new_f32 (ctx, static_cast<float> (lossScale)), false);

        auto gb = backwardGraph (ctx, loss);
        computeGraph (gb.get(), n_threads);

        // The engine's own inputs are read back and widened to double, so both sides start from
        // identical values and not from separately generated ones.
        Values v { read (filter), read (signal), read (bias), read (inject), read (residual), read (target) };
        // The forward values must agree first. Otherwise the differences below would describe
        // another function than the one the engine differentiated.
        EXPECT_NEAR (ggml_get_f32_1d (loss), lossOf (v), 1e-6);

        std::vector<double>* values[] = { &v.w, &v.x, &v.bias, &v.inj, &v.res };
        const char* names[] = { "filter", "signal", "bias", "inject", "residual" };
        for (int p = 0; p < 5; ++p)
        {
            SCOPED_TRACE (names[p]);
            const std::vector<double> gradient = read (parameters[p]->grad);
            ASSERT_EQ (gradient.size(), values[p]->size());
            double largest = 0.0;
            for (size_t i = 0; i < gradient.size(); ++i)
            {
                // A reference into v, so the changes are seen by lossOf. The saved value must be
                // put back before the next element, or each difference would be taken at a shifted
                // point.
                double& value = (*values[p])[i];
                const double saved = value;
                // Such a small step needs the double version: for a gradient of 0.01 the two
                // losses differ by only 2e-8, which a float loss near 1 could not resolve.
                const double h = 1e-6;
                value = saved + h;
                const double up = lossOf (v);
                value = saved - h;
                const double down = lossOf (v);
                value = saved;
                const double numeric = (up - down) / (2.0 * h);
                // The fixed part covers gradients near zero and the relative part the larger ones.
                // For a numeric value of 0.02 the allowance is 1e-6 + 2e-6 = 3e-6.
                EXPECT_NEAR (gradient[i], numeric, 1e-6 + 1e-4 * std::fabs (numeric)) << "element " << i;
                largest = std::max (largest, std::fabs (numeric));
            }
            EXPECT_GT (largest, 1e-4); // every parameter does reach the loss
        }

        // The signal's first samples are read by the convolution (it uses the full length), the inject
        // signal's first Linj - OL are not: their gradient is zero.
        EXPECT_EQ (at (inject->grad, 0, 0, 0), 0.0);
        ggml_free (ctx);
    }
}
} // namespace

namespace
{
TEST (GgmlTraining, AdamStepsInTheBackwardGraphLowerTheLoss)
{
    // A student convolution learns a teacher's filter and bias from 4 threads' computes of one graph, run again
    // and again: every compute must start its gradients afresh and move the parameters in place.
    ggml_context* ctx = ggml_init (16u << 20, nullptr, false);
    const int channels = 4, length = 64, dilation = 2;
    ggml_tensor* teacher = ggml_new_tensor_3d (ctx, GGML_TYPE_F32, channels, channels, 3);
    ggml_tensor* filter = ggml_new_tensor_3d (ctx, GGML_TYPE_F32, channels, channels, 3);
    ggml_tensor* bias = ggml_new_tensor_3d (ctx, GGML_TYPE_F32, 1, channels, 1);
    // Three taps 2 samples apart shorten the signal by 4, so 68 input samples leave exactly 64
    // outputs.
    ggml_tensor* signal = ggml_new_tensor_3d (ctx, GGML_TYPE_F32, length + 2 * dilation, channels, 2);
    fillRandom (teacher, 1);
    fillRandom (filter, 2);
    fillRandom (signal, 3);
    ggml_set_f32 (bias, 0.0f);

    // The teacher has no bias, and the student's starts at zero, so the filter is where the two
    // differ at first.
    ggml_tensor* target = ggml_conv_1d_small_kern (ctx, teacher, signal, nullptr, nullptr, true, dilation, -1);
    kestrune::test::computeTensor (target, 1);
    // This must come after the compute, since the data stays while the link to the teacher is cut.
    // Otherwise the forward build would follow the sources and put the teacher's convolution into
    // the trained graph.
    target->op = GGML_OP_NONE; // from here on a constant
    target->src[0] = target->src[1] = nullptr;

    ggml_set_param (ctx, filter);
    ggml_set_param (ctx, bias);
    ggml_tensor* y = ggml_conv_1d_small_kern (ctx, filter, signal, bias, nullptr, true, dilation, -1);
    ggml_tensor* e = ggml_sub (ctx, y, target);
    ggml_tensor* loss =
        ggml_scale_impl (ctx, ggml_sum (ctx, ggml_sqr (ctx, ggml_reshape_4d (ctx, e, ggml_nelements (e), 1, 1, 1))),
                         ggml_new_f32 (ctx, 1.0f / static_cast<float> (ggml_nelements (e))), false);

    auto gb = backwardGraph (ctx, loss);
    // The step nodes need the gradients, so they are added after the backward build. From then on
    // a single compute runs forward, backward and update.
    addAdamStepNodes (ctx, gb.get());
    for (int i = 0; i < gb->n_nodes; ++i)
        if (gb->nodes[i]->op == GGML_OP_SPECIAL_ADAM_STEP)
        {
            // These two inputs of the step node are cleared once, before the first compute, and
            // not inside the training loop, so whatever the steps keep there carries over from one
            // compute to the next.
            ggml_set_f32 (gb->nodes[i]->src[2], 0.0f);
            ggml_set_f32 (gb->nodes[i]->src[3], 0.0f);
        }

    computeGraph (gb.get(), 4);
    // The loss is computed ahead of the updates in the same graph, so this is the value for the
    // untrained filter. The last loss, from compute 301, reflects 300 updates.
    const float first = ggml_get_f32_1d (loss);
    for (int step = 0; step < 300; ++step)
        computeGraph (gb.get(), 4);
    const float last = ggml_get_f32_1d (loss);
    EXPECT_LT (last, first * 0.1f) << "first " << first << ", last " << last;
    ggml_free (ctx);
}
} // namespace

namespace
{
/**
    A signal read whole by a convolution and, trimmed, by the sum after it (a residual connection) takes the two
    gradients in one node where its trim starts at an even sample, and in a separate placement where it does not:
    the gradient is the same either way, whichever of the two contributions the backward build meets first.
*/
TEST (GgmlGradient, ResidualSignalTakesBothGradients)
{
    constexpr int channels = 2, taps = 3, dilation = 2, batch = 2, trimmed = 16;
    // The trim starts at length - 16: sample 8 for a length of 24, which is even and allows the
    // single node, and sample 7 for 23, which does not.
    struct Case
    {
        int length;
        bool convolutionFirst;
        bool fused;
    };
    for (const Case c :
         { Case { 24, true, true }, Case { 24, false, true }, Case { 23, true, false }, Case { 23, false, false } })
        for (int n_threads : { 1, 4 })
        {
            SCOPED_TRACE (testing::Message() << "length " << c.length << (c.convolutionFirst ? ", conv first" : "")
                                             << ", " << n_threads << " threads");
            ggml_context* ctx = ggml_init (16u << 20, nullptr, false);
            ggml_tensor* filter = ggml_new_tensor_3d (ctx, GGML_TYPE_F32, channels, channels, taps);
            ggml_tensor* signal = ggml_new_tensor_3d (ctx, GGML_TYPE_F32, c.length, channels, batch);
            fillRandom (filter, 7);
            fillRandom (signal, 8);
            ggml_set_param (ctx, filter);
            ggml_set_param (ctx, signal);

            ggml_tensor* y = ggml_conv_1d_small_kern (ctx, filter, signal, nullptr, nullptr, true, dilation, -1);
            // Swapping the operands leaves the sum unchanged but reverses the order in which the
            // backward build reaches the two uses of the signal.
            ggml_tensor* z = c.convolutionFirst ? ggml_add_and_trim (ctx, y, signal, trimmed)
                                                : ggml_add_and_trim (ctx, signal, y, trimmed);
            ggml_tensor* flat = ggml_reshape_4d (ctx, z, trimmed * channels * batch, 1, 1, 1);
            ggml_tensor* loss = ggml_sum (ctx, ggml_sqr (ctx, flat));

            auto gb = backwardGraph (ctx, loss);
            computeGraph (gb.get(), n_threads);

            // The gradient check alone could not tell the two paths apart, because both must give
            // the same numbers. Counting the nodes proves which one was built: an input gradient
            // with a third source starts from the residual's contribution, while the other path
            // needs a second placement.
            int placements = 0, presetInputGradients = 0;
            for (int i = 0; i < gb->n_nodes; ++i)
            {
                placements += gb->nodes[i]->op == GGML_OP_ACC;
                presetInputGradients +=
                    gb->nodes[i]->op == GGML_OP_CONV_1D_SMALL_KERN_BACK_INPUT && gb->nodes[i]->src[2] != nullptr;
            }
            // The convolution's own output gradient is one placement into zeros in either case.
            EXPECT_EQ (placements, c.fused ? 1 : 2);
            EXPECT_EQ (presetInputGradients, c.fused ? 1 : 0);

            std::vector<double> w = read (filter), x = read (signal);
            const int outputLength = c.length - dilation * (taps - 1);
            // Captures w and x by reference, so it sees the element that the loop below has just
            // changed.
            auto lossOf = [&]
            {
                double sum = 0.0;
                for (int b = 0; b < batch; ++b)
                    for (int o = 0; o < channels; ++o)
                        for (int t = 0; t < trimmed; ++t)
                        {
                            // For a length of 24 the convolution has 20 outputs and the trim
                            // starts at output 4. At t = 0 it reads samples 4, 6 and 8 while the
                            // residual adds sample 8 directly, so one sample reaches the loss by
                            // both ways and its gradient is the sum of the two.
                            const int yt = outputLength - trimmed + t;
                            double conv = 0.0;
                            for (int k = 0; k < taps; ++k)
                                for (int ic = 0; ic < channels; ++ic)
                                    conv +=
                                        w[static_cast<size_t> ((k * channels + ic) * channels + o)]
                                        * x[static_cast<size_t> ((b * channels + ic) * c.length + yt + k * dilation)];
                            const double zt =
                                std::tanh (conv)
                                + x[static_cast<size_t> ((b * channels + o) * c.length + c.length - trimmed + t)];
                            sum += zt * zt;
                        }
                return sum;
            };
            // The tolerance is relative because the loss is a plain sum of 64 squares, not a mean,
            // and grows with their number.
            EXPECT_NEAR (ggml_get_f32_1d (loss), lossOf(), 1e-4 * lossOf());

            for (auto [parameter, values] : { std::pair { filter, &w }, std::pair { signal, &x } })
            {
                const std::vector<double> gradient = read (parameter->grad);
                for (size_t i = 0; i < gradient.size(); ++i)
                {
                    const double saved = (*values)[i];
                    const double h = 1e-6;
                    (*values)[i] = saved + h;
                    const double up = lossOf();
                    (*values)[i] = saved - h;
                    const double down = lossOf();
                    (*values)[i] = saved;
                    const double numeric = (up - down) / (2.0 * h);
                    // The fixed allowance is ten times that of the small network's test, whose
                    // loss and gradients are scaled down by 120.
                    EXPECT_NEAR (gradient[i], numeric, 1e-5 + 1e-4 * std::fabs (numeric)) << "element " << i;
                }
            }
            ggml_free (ctx);
        }
}
} // namespace
