#include "runtime/WaveNetModel.h"
#include "runtime/WaveNetModelReader.h"

#include "AllocationCounter.h"
#include "ModelDocuments.h"
#include "MutexLockCounter.h"
#include "NaiveWaveNet.h"
#include "RuntimeModels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <numbers>
#include <random>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

namespace
{
using namespace kestrune::test;

// The runtime against the naive double-precision network, for outputs that peak between 0.1 and 0.5: while the
// fades run, JUCE's single-precision fade recurrence drifts from the exact curve by up to about 1e-4 relative (the
// largest difference measured is 2.3e-5); once they and everything they fed are over, only the float arithmetic
// and the rational tanh are left (2.6e-7 measured).
constexpr double referenceTolerance = 5e-5;
constexpr double settledTolerance = 1e-6;

struct Configuration
{
    const char* name;
    ModelConfig config;
    unsigned seed;
    float sampleRate;
};

const std::vector<Configuration>& configurations()
{
    static const std::vector<Configuration> all {
        { "tiny", tinyConfig(), 5, 48000.0f },
        { "example", exampleConfig(), 6, 48000.0f },
        { "sixteenChannels", sixteenChannelConfig(), 7, 48000.0f },
        { "conditionedWithFilters", conditionedConfig (true), 8, 44100.0f },
    };
    return all;
}

const Configuration& configurationNamed (const std::string& name)
{
    for (const auto& c : configurations())
        if (name == c.name)
            return c;

    throw std::runtime_error ("no configuration " + name);
}

// A conditioning signal that never comes near zero, so precomp's division stays tame.
std::vector<float> makeCondition (std::size_t length)
{
    std::vector<float> condition (length);

    for (std::size_t j = 0; j < length; ++j)
        condition[j] = static_cast<float> (0.75 + 0.25 * std::sin (2.0 * std::numbers::pi * double (j) / 3000.0));

    return condition;
}

struct Run
{
    std::vector<float> input, condition;
    std::vector<double> expected;
};

// The reference output of a configuration over a fixed signal, computed once per length.
const Run& referenceRun (const Configuration& c, std::size_t length)
{
    static std::map<std::pair<std::string, std::size_t>, Run> runs;
    auto& run = runs[{ c.name, length }];

    if (run.input.empty())
    {
        run.input = makeSignal (length, c.sampleRate, c.seed);
        run.condition = makeCondition (length);
        const NaiveWaveNet reference (c.config, asStored (seededWeights (c.config, c.seed)));
        run.expected = reference.run (run.input, &run.condition, c.sampleRate);
    }

    return run;
}

std::unique_ptr<WaveNetModel> buildConfiguration (const Configuration& c)
{
    return buildModel (c.config, seededWeights (c.config, c.seed), c.sampleRate);
}

void expectAgreement (const std::vector<float>& actual, const std::vector<double>& expected, std::size_t settledFrom)
{
    ASSERT_EQ (actual.size(), expected.size());
    double largest = 0.0, largestSettled = 0.0, peak = 0.0;

    for (std::size_t j = 0; j < actual.size(); ++j)
    {
        ASSERT_TRUE (std::isfinite (actual[j])) << j;
        const double error = std::abs (double (actual[j]) - expected[j]);
        largest = std::max (largest, error);
        peak = std::max (peak, std::abs (expected[j]));

        if (j >= settledFrom)
            largestSettled = std::max (largestSettled, error);
    }

    EXPECT_GT (peak, 0.05); // the signal reaches the output
    EXPECT_LT (largest, referenceTolerance);
    EXPECT_LT (largestSettled, settledTolerance);
}

//==============================================================================
// Block lengths a host may use, against the whole signal at once. 70000 samples run past the history buffers'
// headroom, so every length meets a rewind, most of them in the middle of their own rhythm.
constexpr std::size_t agreementLength = 70000;
constexpr std::size_t wholeSignal = 0;

class ReferenceAgreement : public testing::TestWithParam<std::tuple<std::string, std::size_t>>
{
};

TEST_P (ReferenceAgreement, BlocksGiveTheNaiveNetworksOutput)
{
    const auto& c = configurationNamed (std::get<0> (GetParam()));
    const auto& run = referenceRun (c, agreementLength);
    auto model = buildConfiguration (c);

    std::vector<float> output;

    if (std::get<1> (GetParam()) == wholeSignal)
    {
        // One call with the whole signal, which the model takes in steps of its largest block.
        model->setMaximumBlockSize (model->getLargestBlockSize());
        model->setGainTargets (1.0f, 1.0f);
        output.resize (run.input.size());
        model->processBlock (run.input.data(), run.condition.data(), output.data(), run.input.size());
    }
    else
    {
        output = runInBlocks (*model, run.input, &run.condition, std::get<1> (GetParam()));
    }

    expectAgreement (output, run.expected, 16384);
}

INSTANTIATE_TEST_SUITE_P (Configurations, ReferenceAgreement,
                          testing::Combine (testing::Values ("tiny", "example", "sixteenChannels",
                                                             "conditionedWithFilters"),
                                            testing::Values (1, 7, 64, 512, wholeSignal)),
                          [] (const auto& info)
                          {
                              const auto length = std::get<1> (info.param);
                              return std::get<0> (info.param) + "_"
                                     + (length == wholeSignal ? std::string ("whole") : std::to_string (length));
                          });

//==============================================================================
TEST (WaveNetModelProcess, TwentyBlocksOfProcessAreTheNetworkOverTheWholeSignal)
{
    // 16 blocks of 4096 fill the 65536 columns of headroom; the 17th starts with a rewind.
    constexpr std::size_t blocks = 20;
    constexpr std::size_t length = blocks * WaveNetModel::processBlockLength;

    for (const char* name : { "example", "sixteenChannels" })
    {
        SCOPED_TRACE (name);
        const auto& c = configurationNamed (name);
        const auto& run = referenceRun (c, length);
        auto first = buildConfiguration (c);
        auto second = buildConfiguration (c);
        std::vector<float> output (length), again (length);

        for (std::size_t b = 0; b < blocks; ++b)
        {
            const auto offset = b * WaveNetModel::processBlockLength;
            const auto positionBefore = first->layerArrays[0].position;
            first->process (run.input.data() + offset, run.condition.data() + offset, output.data() + offset);
            second->process (run.input.data() + offset, run.condition.data() + offset, again.data() + offset);

            if (b == 16)
                EXPECT_EQ (first->layerArrays[0].position,
                           first->layerArrays[0].getReceptiveField() + WaveNetModel::processBlockLength);
            else
                EXPECT_EQ (first->layerArrays[0].position, positionBefore + WaveNetModel::processBlockLength);
        }

        expectAgreement (output, run.expected, 16384);
        EXPECT_EQ (output, again);
    }
}

TEST (WaveNetModelProcess, ChangingTheBlockSizeKeepsHistoriesFadesAndFilters)
{
    const auto& c = configurationNamed ("conditionedWithFilters");
    const auto& run = referenceRun (c, agreementLength);
    auto model = buildConfiguration (c);
    std::vector<float> output (run.input.size());
    model->setGainTargets (1.0f, 1.0f);
    const std::size_t pattern[] = { 64, 7, 512, 1, 300, 4096, 33 };
    std::size_t done = 0;

    for (std::size_t call = 0; done < run.input.size(); ++call)
    {
        const auto n = std::min (pattern[call % std::size (pattern)], run.input.size() - done);
        model->setMaximumBlockSize (n);
        model->processBlock (run.input.data() + done, run.condition.data() + done, output.data() + done, n);
        done += n;
    }

    expectAgreement (output, run.expected, 16384);
}

TEST (WaveNetModelProcess, OutputMayBeTheInput)
{
    const auto& c = configurationNamed ("conditionedWithFilters");
    const auto& run = referenceRun (c, agreementLength);
    auto outOfPlace = buildConfiguration (c);
    auto inPlace = buildConfiguration (c);
    const auto expected = runInBlocks (*outOfPlace, run.input, &run.condition, 512);

    auto buffer = run.input;
    inPlace->setMaximumBlockSize (512);
    inPlace->setGainTargets (1.0f, 1.0f);

    for (std::size_t done = 0; done < buffer.size(); done += 4096)
    {
        const auto n = std::min<std::size_t> (4096, buffer.size() - done); // several steps of 512 per call
        inPlace->processBlock (buffer.data() + done, run.condition.data() + done, buffer.data() + done, n);
    }

    EXPECT_EQ (buffer, expected);
}

//==============================================================================
// Gain applied to sample j of the first block by a fade of steps samples: -60 dB rising by a constant factor.
double fadeGain (std::size_t j, std::size_t steps)
{
    return j + 1 >= steps ? 1.0 : 0.001 * std::pow (1000.0, double (j + 1) / double (steps));
}

TEST (WaveNetModelProcess, StartUpFadeCurve)
{
    struct Case
    {
        float sampleRate;
        std::size_t steps;
    };

    const Case cases[] = { { 48000.0f, 2400 }, { 44100.0f, 2205 }, { 96000.0f, 4800 } };
    const std::size_t samples[] = { 0, 1, 599, 1199, 1799, 2203, 2204, 2205, 2398, 2399, 2400, 4095 };

    for (const auto& c : cases)
    {
        // The network's output is its head bias alone: all other weights are zero.
        const auto config = tinyConfig();
        std::vector<double> weights (weightCount (config), 0.0);
        weights[weights.size() - 2] = 0.5; // head bias
        weights[weights.size() - 1] = 1.0; // head scale
        auto model = buildModel (config, weights, c.sampleRate);

        const std::vector<float> ones (4096, 1.0f);
        std::vector<float> output (4096);
        model->process (ones.data(), nullptr, output.data());

        for (const auto j : samples)
        {
            SCOPED_TRACE (testing::Message() << c.sampleRate << " Hz, sample " << j);
            const double expected = fadeGain (j, c.steps);
            // Row 0 of the input tensor holds input * input gain; the last head, before the post-filter and the
            // high-pass, holds the network's output * output gain.
            const double inputGain = model->input.data[j];
            const double outputGain = model->heads.back().data[j] / 0.5;

            if (expected == 1.0)
            {
                EXPECT_EQ (inputGain, 1.0);
                EXPECT_EQ (outputGain, 1.0);
            }
            else
            {
                EXPECT_NEAR (inputGain / expected, 1.0, 2e-4);
                EXPECT_NEAR (outputGain / expected, 1.0, 2e-4);
            }
        }
    }
}

TEST (WaveNetModelProcess, ConditioningRow)
{
    struct Case
    {
        const char* name;
        bool precomp;
        bool withCondition;
        std::function<float (float row0, float condition)> expected;
    };

    const Case cases[] = {
        { "no conditioning signal leaves the row at zero", false, false, [] (float, float) { return 0.0f; } },
        { "no conditioning signal, precomp", true, false, [] (float, float) { return 0.0f; } },
        { "the conditioning signal as given", false, true, [] (float, float c) { return c; } },
        { "precomp: the gained input over the condition", true, true, [] (float x, float c) { return x / c; } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto config = conditionedConfig (c.precomp);
        auto model = buildModel (config, seededWeights (config, 1));
        const auto input = makeSignal (4096, 48000.0, 3);
        const std::vector<float> condition (4096, 0.5f);
        std::vector<float> output (4096);
        model->process (input.data(), c.withCondition ? condition.data() : nullptr, output.data());

        for (std::size_t j = 0; j < 4096; ++j)
        {
            const float row0 = model->input.data[2 * j];
            ASSERT_EQ (model->input.data[2 * j + 1], c.expected (row0, 0.5f)) << j;
        }

        // With 0.5 everywhere, precomp's row is exactly twice the first.
        if (c.precomp && c.withCondition)
        {
            EXPECT_EQ (model->input.data[2 * 100 + 1], 2.0f * model->input.data[2 * 100]);
        }
    }
}

//==============================================================================
// The same network with and without a post-filter: the filter must act on the network's output as the training's
// does, tap K - 1 on the newest sample. The high-pass is linear, so it does not stand between them.
TEST (WaveNetModelProcess, PostFilterActsInTheTrainingsTapOrder)
{
    struct Case
    {
        const char* name;
        std::vector<double> taps;
    };

    std::vector<double> unitAtNewest (8, 0.0);
    unitAtNewest.back() = 1.0;
    std::vector<double> unitAtOldest (8, 0.0);
    unitAtOldest.front() = 1.0;
    std::mt19937 generator (9);
    std::uniform_real_distribution<double> uniform (-1.0, 1.0);
    std::vector<double> taps128 (128), taps1000 (1000);

    for (std::size_t k = 0; k < 128; ++k)
        taps128[k] = uniform (generator) * std::exp (-double (127 - k) / 20.0);

    for (std::size_t k = 0; k < 1000; ++k)
        taps1000[k] = uniform (generator) * std::exp (-double (999 - k) / 200.0);

    const Case cases[] = {
        { "unit tap at the newest sample passes the output", unitAtNewest },
        { "unit tap at the oldest sample delays by seven", unitAtOldest },
        { "two taps", { 0.5, 0.25 } },
        { "128 taps (filter blocks of 128)", taps128 },
        { "1000 taps (filter blocks of 256)", taps1000 },
    };

    const auto base = tinyConfig();
    const auto baseWeights = seededWeights (base, 12);
    const auto input = makeSignal (3 * 4096, 48000.0, 4);
    auto plainModel = buildModel (base, baseWeights);
    const auto plain = runInBlocks (*plainModel, input, nullptr, 4096);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto config = base;
        config.postIrSize = c.taps.size();
        auto weights = baseWeights;
        weights.insert (weights.end(), c.taps.begin(), c.taps.end());
        auto filteredModel = buildModel (config, weights);
        const auto filtered = runInBlocks (*filteredModel, input, nullptr, 4096);
        const auto K = c.taps.size();
        double largest = 0.0;

        for (std::size_t j = 0; j < filtered.size(); ++j)
        {
            double expected = 0.0;

            for (std::size_t k = 0; k < K; ++k)
                if (j + k + 1 >= K)
                    expected += double (float (c.taps[k])) * double (plain[j + k + 1 - K]);

            largest = std::max (largest, std::abs (expected - double (filtered[j])));
        }

        EXPECT_LT (largest, 2e-5);
    }
}

//==============================================================================
// A network that is its input: one channel, one tap of weight 1, head 1, head scale 1. At -60 dB the tanh is
// linear to far below single precision, so the output is the input through the fades and the output high-pass.
ModelConfig linearConfig()
{
    ModelConfig config;
    config.arrays.push_back ({ 1, 1, 1, 1, 1, { 1 }, false });
    return config;
}

std::vector<double> linearWeights (std::size_t postDelay = 0)
{
    // rechannel, conv, conv bias, mixer, 1x1, 1x1 bias, head, head scale
    std::vector<double> weights { 1, 1, 0, 0, 0, 0, 1, 1 };

    if (postDelay > 0)
    {
        // Oldest-sample tap first: a unit there delays by the filter's length - 1.
        weights.push_back (1.0);
        weights.insert (weights.end(), postDelay, 0.0);
    }

    return weights;
}

TEST (WaveNetModelProcess, OutputHighPassAtFifteenHertz)
{
    struct Case
    {
        double frequency;
        float sampleRate;
    };

    const Case cases[] = { { 15.0, 48000.0f }, { 15.0, 44100.0f },   { 5.0, 48000.0f },
                           { 30.0, 48000.0f }, { 1000.0, 48000.0f }, { 100.0, 96000.0f } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.frequency << " Hz at " << c.sampleRate);
        const auto length = static_cast<std::size_t> (2 * c.sampleRate);
        auto model = buildModel (linearConfig(), linearWeights(), c.sampleRate);
        std::vector<float> input (length);

        for (std::size_t j = 0; j < length; ++j)
            input[j] = static_cast<float> (
                0.001 * std::sin (2.0 * std::numbers::pi * c.frequency * double (j) / c.sampleRate));

        const auto output = runInBlocks (*model, input, nullptr, 4096);

        // Over the second second: whole periods of every frequency here.
        double inputEnergy = 0.0, outputEnergy = 0.0;

        for (std::size_t j = length / 2; j < length; ++j)
        {
            inputEnergy += double (input[j]) * double (input[j]);
            outputEnergy += double (output[j]) * double (output[j]);
        }

        const double measured = 10.0 * std::log10 (outputEnergy / inputEnergy);
        // Second-order Butterworth high-pass through the bilinear transform, corner prewarped to 15 Hz.
        const double r = std::tan (std::numbers::pi * c.frequency / c.sampleRate)
                         / std::tan (std::numbers::pi * 15.0 / c.sampleRate);
        const double expected = 10.0 * std::log10 (std::pow (r, 4) / (1.0 + std::pow (r, 4)));
        EXPECT_NEAR (measured, expected, 0.01);

        if (c.frequency == 15.0)
        {
            EXPECT_NEAR (measured, -3.0103, 0.01);
        }
    }
}

TEST (WaveNetModelProcess, ConstantOutputDecaysInTheHighPass)
{
    // The network's output is its head bias alone: a constant the high-pass must remove.
    const auto config = tinyConfig();
    std::vector<double> weights (weightCount (config), 0.0);
    weights[weights.size() - 2] = 0.5;
    weights[weights.size() - 1] = 1.0;
    auto model = buildModel (config, weights);
    const std::vector<float> input (96000, 0.25f);
    const auto output = runInBlocks (*model, input, nullptr, 4096);

    const std::size_t after[] = { 4800, 24000, 48000, 95999 }; // 0.1 s, 0.5 s, 1 s, 2 s
    const double bound[] = { 0.5, 1e-3, 1e-6, 1e-7 };

    for (std::size_t n = 0; n < std::size (after); ++n)
    {
        double largest = 0.0;

        for (std::size_t j = after[n]; j < output.size(); ++j)
            largest = std::max (largest, std::abs (double (output[j])));

        EXPECT_LT (largest, bound[n]) << "after sample " << after[n];
    }
}

//==============================================================================
TEST (WaveNetModelProcess, BlockSizeLimits)
{
    struct Case
    {
        std::uint64_t receptiveField;
        bool processRuns;
    };

    // process() needs R + 4096 <= 65536.
    const Case cases[] = { { 61440, true }, { 61441, false } };

    for (const auto& c : cases)
    {
        ModelConfig config;
        config.arrays.push_back ({ 1, 1, 1, 1, 2, { c.receptiveField }, false });
        auto model = buildModel (config, seededWeights (config, 2));
        EXPECT_EQ (model->getLargestBlockSize(), 65536 - c.receptiveField);

        const std::vector<float> input (4096, 0.1f);
        std::vector<float> output (4096);
        const auto error = errorOf ([&] { model->process (input.data(), nullptr, output.data()); });
        EXPECT_EQ (error, c.processRuns ? "" : "Asked to accept a buffer that is too large");
        EXPECT_EQ (model->blockSize, c.processRuns ? 4096u : 0u);
    }
}

TEST (WaveNetModelProcess, ARefusedBlockSizeLeavesAModelThatStillRuns)
{
    const auto& c = configurationNamed ("example");
    const auto& run = referenceRun (c, agreementLength);
    auto model = buildConfiguration (c);
    model->setMaximumBlockSize (512);
    EXPECT_EQ (errorOf ([&] { model->setMaximumBlockSize (model->getLargestBlockSize() + 1); }),
               "Asked to accept a buffer that is too large");
    EXPECT_EQ (model->blockSize, 512u);
    EXPECT_EQ (model->input.size1, 512u);

    model->setGainTargets (1.0f, 1.0f);
    std::vector<float> output (run.input.size());

    for (std::size_t done = 0; done < output.size(); done += 512)
    {
        const auto n = std::min<std::size_t> (512, output.size() - done);
        model->processBlock (run.input.data() + done, run.condition.data() + done, output.data() + done, n);
    }

    expectAgreement (output, run.expected, 16384);
}

TEST (WaveNetModelProcess, BeforeAnyBlockSizeTheOutputIsSilence)
{
    auto model = buildConfiguration (configurationNamed ("tiny"));
    const std::vector<float> input (100, 0.5f);
    std::vector<float> output (100, 1.0f);
    model->processBlock (input.data(), nullptr, output.data(), output.size());
    EXPECT_EQ (output, std::vector<float> (100, 0.0f));
}

TEST (WaveNetModelProcess, NonFiniteInputNeverReachesTheOutput)
{
    // fastTanh takes NaN to its limit, and the head sees only activations.
    auto model = buildConfiguration (configurationNamed ("example"));
    auto input = makeSignal (20000, 48000.0, 8);
    input[5000] = std::numeric_limits<float>::quiet_NaN();
    input[5001] = std::numeric_limits<float>::infinity();
    input[9000] = -std::numeric_limits<float>::infinity();
    const auto output = runInBlocks (*model, input, nullptr, 256);

    for (const auto v : output)
        ASSERT_TRUE (std::isfinite (v));
}

//==============================================================================
TEST (WaveNetModelProcess, ProcessingAllocatesNothingAndTakesNoLockOnceSized)
{
    for (const auto& c : configurations())
    {
        SCOPED_TRACE (c.name);
        auto model = buildConfiguration (c);
        const auto input = makeSignal (70000, c.sampleRate, 1);
        const auto condition = makeCondition (70000);
        std::vector<float> output (70000);

        // Sizing is the caller's job, off the audio thread.
        model->setMaximumBlockSize (WaveNetModel::processBlockLength);
        model->process (input.data(), condition.data(), output.data());

        kestrune::test::AllocationCounter counter;
        kestrune::test::MutexLockCounter locks;

        // process, and processBlock in host-sized calls of several lengths, across a rewind.
        for (std::size_t done = 4096; done + 4096 <= 40960; done += 4096)
            model->process (input.data() + done, condition.data() + done, output.data() + done);

        std::size_t done = 40960;

        for (const std::size_t n : { 1, 7, 64, 512, 4096, 5000, 9000 })
        {
            model->processBlock (input.data() + done, condition.data() + done, output.data() + done, n);
            done += n;
        }

        model->setMaximumBlockSize (WaveNetModel::processBlockLength); // unchanged: free
        model->processBlock (input.data() + done, condition.data() + done, output.data() + done, 70000 - done);

        EXPECT_EQ (counter.total(), 0u);
        EXPECT_EQ (locks.locks(), 0u);
    }
}
} // namespace

//==============================================================================
// The fused layer kernel (AVX2 with FMA, chosen at run time) beside the matrix-product path it replaces, which
// stays for other machines: the same seeded signals through both, in host blocks and in process calls, agree to
// the runtime's settled tolerance from the first sample.
TEST (WaveNetModelKernels, FusedLayersMatchTheMatrixProductPathOnSeededSignals)
{
    for (const auto* name : { "example", "sixteenChannels" })
    {
        const auto& c = configurationNamed (name);
        const auto fused = buildConfiguration (c);
        const auto reference = buildConfiguration (c);
        reference->useReferenceKernels();

        bool anyFused = false;
        for (const auto& array : fused->layerArrays)
            for (const auto& layer : array.layers)
                anyFused = anyFused || layer.fused;

        if (! anyFused)
            GTEST_SKIP() << "this CPU has no AVX2 with FMA: every layer runs the reference path";

        const auto input = makeSignal (3 * WaveNetModel::processBlockLength, c.sampleRate, c.seed + 100);
        std::vector<float> outFused (input.size()), outReference (input.size());

        for (std::size_t done = 0; done < input.size(); done += WaveNetModel::processBlockLength)
        {
            fused->process (input.data() + done, nullptr, outFused.data() + done);
            reference->process (input.data() + done, nullptr, outReference.data() + done);
        }

        for (auto* model : { fused.get(), reference.get() })
            model->setMaximumBlockSize (64);

        std::vector<float> blocksFused (input.size()), blocksReference (input.size());

        for (std::size_t done = 0; done < input.size(); done += 64)
        {
            fused->processBlock (input.data() + done, nullptr, blocksFused.data() + done, 64);
            reference->processBlock (input.data() + done, nullptr, blocksReference.data() + done, 64);
        }

        double peak = 0.0, largest = 0.0;

        for (std::size_t j = 0; j < input.size(); ++j)
        {
            peak = std::max (peak, std::abs (double (outReference[j])));
            largest = std::max ({ largest, std::abs (double (outFused[j]) - outReference[j]),
                                  std::abs (double (blocksFused[j]) - blocksReference[j]) });
        }

        EXPECT_GT (peak, 0.05) << name;
        EXPECT_LT (largest, settledTolerance) << name;
    }
}
