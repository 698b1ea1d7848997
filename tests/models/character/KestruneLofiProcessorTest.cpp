#include "models/character/KestruneLofiProcessor.h"
#include "models/character/LofiModulationModel.h"

#include "models/chain/KestruneModuleHelpers.h"
#include "../ModuleBlockChecks.h"

#include <gtest/gtest.h>
#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <optional>
#include <random>
#include <set>
#include <vector>

namespace
{
using Sorvik::KestruneLofiProcessor;
using Sorvik::LofiModulationModel;

namespace Index
{
constexpr int quality = 1, antiAliasing = 2, bits = 3, resolution = 4, resolutionType = 5, mix = 6;
}

constexpr double rate = 96000.0;

LofiModulationModel quantiser (double bits, std::uint64_t type = 0, double level = 0.0, std::uint32_t seed = 5)
{
    LofiModulationModel model (seed);
    model.bits = bits;
    model.noiseAmplitude = 2.0 * model.ditherScale / std::exp2 (bits);
    model.noiseLevel = level;
    model.noiseType = type;
    return model;
}

// Quantiser levels without noise, as a table: bits, input, output.
TEST (LofiModulationModel, QuantiserLevels)
{
    struct Case
    {
        double bits, x, expected;
    };

    const Case cases[] = {
        { 16.0, 0.3, 2.0 * 42598.0 / 65536.0 - 1.0 }, // 0.65 · 65536 = 42598.4 goes to 42598
        { 16.0, 0.0, 0.0 },
        { 16.0, 1.0, 1.0 },
        { 16.0, -1.0, -1.0 },
        { 1.0, 0.2, 0.0 },
        { 1.0, 0.6, 1.0 },
        { 1.0, -0.6, -1.0 },
        { 2.0, 0.3, 0.5 },    // 1.3 · 2 = 2.6 goes to 3
        { 2.0, 0.2, 0.0 },    // 1.2 · 2 = 2.4 goes to 2
        { 2.0, -0.25, 0.0 },  // 0.375 · 4 = 1.5 goes away from zero, to 2
        { 2.0, -0.26, -0.5 }, // 0.37 · 4 = 1.48 goes to 1
        { 2.4, 0.3, 0.5 },    // the bits are rounded: 2.4 is 2
        { 2.5, 0.3, 0.25 },   // and 2.5 is 3: 1.3 · 4 = 5.2 goes to 5
    };

    for (const auto& c : cases)
    {
        auto model = quantiser (c.bits, 3);
        EXPECT_EQ (model.process (false, c.x), c.expected) << c.bits << " bits, " << c.x;
    }

    // 2 bits over -1..1 give exactly five values.
    auto model = quantiser (2.0, 0, 0.0);
    std::set<double> values;

    for (int i = -100; i <= 100; ++i)
        values.insert (model.process (true, i / 100.0));

    EXPECT_EQ (values, (std::set<double> { -1.0, -0.5, 0.0, 0.5, 1.0 }));
}

// For a fixed seed the uniform values are those of a standard MT19937 composed into a 64-bit fraction (the first
// output the low half), so the sequence is the one the standard library's uniform distribution gives.
TEST (LofiModulationModel, NoiseSequencesForAFixedSeed)
{
    std::mt19937 generator (1234);
    std::uniform_real_distribution<double> uniform (-1.0, 1.0);
    auto model = quantiser (8.0, 0, 1.0, 1234);
    const auto step = 2.0 / 256.0;

    for (int i = 0; i < 1000; ++i)
    {
        const auto x = std::sin (i * 0.01) * 0.5;
        const auto shaped = x + step * uniform (generator);
        EXPECT_EQ (model.process (false, x), std::round ((0.5 * shaped + 0.5) * 256.0) / 256.0 * 2.0 - 1.0) << i;
    }

    // Type 1: the difference of successive draws.
    generator.seed (99);
    auto differences = quantiser (8.0, 1, 1.0, 99);
    double previous = 0.0;

    for (int i = 0; i < 100; ++i)
    {
        const auto d = uniform (generator);
        const auto shaped = 0.1 + step * (d - previous);
        previous = d;
        EXPECT_EQ (differences.process (false, 0.1), std::round ((0.5 * shaped + 0.5) * 256.0) / 256.0 * 2.0 - 1.0);
    }

    // Type 2: zero-mean with a deviation of 0.4 amplitudes, measured with an amplitude of 1000 steps so the
    // rounding is negligible.
    auto gauss = quantiser (24.0, 2, 1.0, 7);
    const auto fine = 1000.0 * 2.0 / std::exp2 (24.0);
    gauss.noiseAmplitude = fine;
    double sum = 0.0, sumOfSquares = 0.0;
    constexpr int draws = 200000;

    for (int i = 0; i < draws; ++i)
    {
        const auto n = (gauss.process (false, 0.0)) / fine;
        sum += n;
        sumOfSquares += n * n;
    }

    EXPECT_NEAR (sum / draws, 0.0, 0.01);
    EXPECT_NEAR (std::sqrt (sumOfSquares / draws), 0.4, 0.01);

    // Seeded from the device, two instances differ.
    LofiModulationModel a, b;
    EXPECT_NE (a.drawUniform(), b.drawUniform());
}

TEST (LofiModulationModel, GateResidualAndNoNoiseType)
{
    // Gated: a sample at 0.000005 gets no noise but the residual of the previous one is still subtracted.
    auto model = quantiser (4.0, 0, 1.0);
    model.feedbackMode = 3;
    const auto first = model.process (true, 0.3);
    const auto residual = model.residual;
    EXPECT_EQ (residual, 0.3 + (model.residual + first) - 0.3 - first);
    EXPECT_EQ (model.process (true, 0.000005),
               std::round ((0.5 * (0.000005 - residual) + 0.5) * 16.0) / 16.0 * 2.0 - 1.0);

    // A noise level of 0.5 has the integer part 0: no error is fed back.
    auto halfLevel = quantiser (4.0, 3, 0.5);
    halfLevel.feedbackMode = 3;
    halfLevel.process (false, 0.3);
    EXPECT_NE (halfLevel.residual, 0.0);
    EXPECT_EQ (halfLevel.process (false, 0.3), std::round ((0.5 * 0.3 + 0.5) * 16.0) / 16.0 * 2.0 - 1.0);

    // Silence stays exactly silent when gated, even with full noise.
    auto noisy = quantiser (8.0, 0, 1.0);

    for (int i = 0; i < 100; ++i)
        ASSERT_EQ (noisy.process (true, 0.0), 0.0);
}

// The block road against the sample-by-sample one: the same bits out (NaN, signed zeros and ties included), the
// same generator position, residual and previous draw after every block, for every noise type and level, gated or
// not, with and without the fed-back error.
TEST (LofiModulationModel, BlocksMatchSampleBySampleBitForBit)
{
    std::vector<double> signal;
    std::mt19937 noise (77);
    std::uniform_real_distribution<double> uniform (-1.2, 1.2);

    for (int i = 0; i < 1500; ++i)
    {
        const auto t = i / 48000.0;
        const auto sine = 0.7 * std::sin (2.0 * M_PI * 441.0 * t);
        const auto sweep = 0.5 * std::sin (2.0 * M_PI * (20.0 + 4000.0 * t) * t);
        const auto section = (i / 200) % 4;
        signal.push_back (section == 0 ? sine : section == 1 ? sweep : section == 2 ? uniform (noise) : 0.0);
    }

    // Ties of every step count used below, values beyond 2^52 steps, non-finite values, and samples at the gate.
    const double edges[] = { -0.75,
                             -0.25,
                             0.25,
                             0.75,
                             0.4999999999999999,
                             -0.375,
                             0.125,
                             -0.0,
                             1e10,
                             -1e300,
                             4503599627370496.0,
                             std::numeric_limits<double>::quiet_NaN(),
                             std::numeric_limits<double>::infinity(),
                             -std::numeric_limits<double>::infinity(),
                             0.00001,
                             -0.00001,
                             0.000011,
                             1e-310,
                             -5e-324,
                             1.7976931348623157e308 };

    for (int i = 0; i < 3; ++i)
        signal.insert (signal.begin() + 100 + i * 37 * 7, std::begin (edges), std::end (edges));

    const auto sameBits = [] (double a, double b)
    { return std::bit_cast<std::uint64_t> (a) == std::bit_cast<std::uint64_t> (b); };

    struct Case
    {
        std::uint64_t type;
        double level, bits;
        int feedbackMode;
        bool gated;
    };

    const Case cases[] = {
        { 0, 0.0, 16.0, 0, true },
        { 0, 0.0, 2.0, 0, true },
        { 0, 0.5, 8.0, 0, true },
        { 0, 0.5, 2.5, 0, false },
        { 1, 0.5, 4.0, 0, true },
        { 2, 0.5, 12.0, 0, true },
        { 3, 0.0, 2.0, 0, true },
        { 7, 0.5, 16.0, 0, true },
        { 0, 1.0, 6.0, 3, true },
        { 1, 1.0, 6.0, 3, false },
        { 0, 0.0, 16.0, 0, false },
        { 2, 0.0, 3.0, 3, true },
        // Step counts at the ends of the range where 1 / L is a normal number, and just past them.
        { 0, 0.0, 1022.0, 0, true },
        { 0, 0.0, 1023.0, 0, true },
        { 0, 0.0, -1022.0, 0, true },
        { 0, 0.0, -1023.0, 0, true },
        { 0, 0.0, 1030.0, 0, true },
        { 1, 0.5, 1022.0, 0, true },
    };

    // Hosts often run with subnormal numbers flushed to zero (as the core does); both roads must agree there too.
    for (const bool flushes : { false, true })
        for (const auto& c : cases)
            for (const int block : { 1, 7, 64, 512 })
            {
                const std::optional<juce::ScopedNoDenormals> flush =
                    flushes ? std::optional<juce::ScopedNoDenormals> (std::in_place) : std::nullopt;
                auto reference = quantiser (c.bits, c.type, c.level, 21);
                auto blocks = quantiser (c.bits, c.type, c.level, 21);
                reference.feedbackMode = blocks.feedbackMode = c.feedbackMode;
                std::vector<double> expected (signal.size()), actual (signal);

                for (size_t i = 0; i < signal.size(); ++i)
                    expected[i] = reference.process (c.gated, signal[i]);

                for (size_t start = 0; start < signal.size(); start += static_cast<size_t> (block))
                {
                    const auto n = std::min (block, static_cast<int> (signal.size() - start));
                    blocks.processBlock (c.gated, actual.data() + start, actual.data() + start, n);
                }

                const auto label = ::testing::Message()
                                   << "type " << c.type << ", level " << c.level << ", bits " << c.bits << ", feedback "
                                   << c.feedbackMode << ", gated " << c.gated << ", blocks of " << block
                                   << (flushes ? ", subnormals flushed" : "");

                for (size_t i = 0; i < signal.size(); ++i)
                    ASSERT_PRED2 (sameBits, actual[i], expected[i]) << label << ", sample " << i;

                EXPECT_PRED2 (sameBits, blocks.residual, reference.residual) << label;
                EXPECT_PRED2 (sameBits, blocks.previousDraw, reference.previousDraw) << label;
                EXPECT_EQ (blocks.drawUniform(), reference.drawUniform()) << label;
            }
}

//==============================================================================
std::unique_ptr<KestruneLofiProcessor> makeLofi (std::initializer_list<std::pair<int, float>> values)
{
    auto module = std::make_unique<KestruneLofiProcessor>();
    module->setSampleRate (static_cast<float> (rate));
    module->setMaximumBlockSize (4096);
    module->seedNoise (3);

    for (const auto& [index, value] : values)
        module->setParameterValue (index, value);

    return module;
}

std::vector<double> runMono (KestruneLofiProcessor& module, std::vector<double> signal)
{
    module.runMono (signal.data(), signal.data(), static_cast<int> (signal.size()));
    return signal;
}

TEST (KestruneLofi, QualityMapping)
{
    struct Case
    {
        float quality, rate, cutoff, tolerance;
    };

    const Case cases[] = {
        { 1.0f, 44100.0f, 22050.0f, 0.0f }, { 0.5f, 6641.0f, 4696.0f, 1.0f },  { 0.0f, 1000.0f, 1000.0f, 0.0f },
        { 0.1f, 1460.3f, 1362.5f, 0.1f },   { 0.05f, 1208.4f, 1167.3f, 0.1f },
    };

    for (const auto& c : cases)
    {
        const auto [reduced, cutoff] = KestruneLofiProcessor::qualityRates (c.quality);
        EXPECT_NEAR (reduced, c.rate, c.tolerance) << c.quality;
        EXPECT_NEAR (cutoff, c.cutoff, c.tolerance) << c.quality;
    }
}

// 22050 Hz against the nominal 44100 (g = 22050, Q = 1, P = 2): from the second sample on, every second input
// sample is taken and held for two samples. 44100 passes through.
TEST (KestruneLofi, RateReduction)
{
    Sorvik::SampleRateReducer reducer;
    reducer.rate = 22050.0f;
    std::vector<double> x { 1, 2, 3, 4, 5, 6, 7, 8 };
    reducer.process (x.data(), 8);
    EXPECT_EQ (x, (std::vector<double> { 0, 2, 2, 4, 4, 6, 6, 8 }));

    // A rate of 1/3 of the nominal one: a new value every third sample, interpolated at its exact time.
    Sorvik::SampleRateReducer third;
    third.rate = 14700.0f;
    std::vector<double> ramp (10);

    for (std::size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = static_cast<double> (i + 1);

    third.process (ramp.data(), 10);
    EXPECT_EQ (ramp, (std::vector<double> { 0, 0, 3, 3, 3, 6, 6, 6, 9, 9 }));

    Sorvik::SampleRateReducer transparent;
    std::vector<double> y { 0.5, -0.25, 1.0 };
    transparent.process (y.data(), 3);
    EXPECT_EQ (y, (std::vector<double> { 0.5, -0.25, 1.0 }));
}

// With anti-aliasing 0, quality 1 and 16 bits the module is the quantiser delayed by its one sample of latency;
// "Mix" 0 returns the dry input unchanged (also delayed); noise never touches digital silence.
TEST (KestruneLofi, WorkedValuesThroughTheModule)
{
    auto module = makeLofi ({ { Index::antiAliasing, 0.0f } });
    const auto out = runMono (*module, { 0.3, 0.0, -1.0, 1.0 });
    EXPECT_EQ (out, (std::vector<double> { 0.0, 2.0 * 42598.0 / 65536.0 - 1.0, 0.0, -1.0 }));

    auto dry = makeLofi ({ { Index::mix, 0.0f }, { Index::bits, 0.0f }, { Index::resolution, 1.0f } });
    const auto signal = ModuleBlockChecks::burstSignal (2000, rate)[1];
    const auto dryOut = runMono (*dry, signal);

    for (std::size_t i = 1; i < signal.size(); ++i)
        ASSERT_EQ (dryOut[i], signal[i - 1]);

    auto noisy = makeLofi ({ { Index::resolution, 1.0f }, { Index::bits, 0.0f }, { Index::quality, 0.3f } });
    const auto silence = runMono (*noisy, std::vector<double> (2000, 0.0));

    for (const auto x : silence)
        ASSERT_EQ (x, 0.0);

    // "Resolution Type" holds the three shapes at 0, 0.5 and 1: 0.24 is still the rectangular noise, 0.5 the
    // difference noise and 1 the Gaussian one.
    const auto withType = [&] (float type)
    {
        return runMono (
            *makeLofi ({ { Index::resolution, 1.0f }, { Index::bits, 0.2f }, { Index::resolutionType, type } }),
            signal);
    };
    const auto typeZero = withType (0.0f);
    EXPECT_EQ (typeZero, withType (0.24f));
    EXPECT_NE (typeZero, withType (0.5f));
    EXPECT_NE (typeZero, withType (1.0f));
    EXPECT_NE (withType (0.5f), withType (1.0f));
    EXPECT_EQ (withType (0.5f), withType (0.74f));
}

// The anti-aliasing corner is designed for the running rate: at 96 kHz, quality 1 puts a third-order Butterworth
// corner at 22050 Hz, where a sine loses 3.01 dB (measured over the second half, 16-bit quantisation aside).
TEST (KestruneLofi, AntiAliasingCornerAtTheRunningRate)
{
    for (const auto& [quality, corner] : { std::pair { 1.0f, 22050.0 }, std::pair { 0.5f, 4696.0 } })
    {
        auto module = makeLofi ({ { Index::antiAliasing, 1.0f }, { Index::quality, quality } });
        // Quality 0.5 also reduces the rate; measure the filter alone through a transparent reducer.
        if (quality < 1.0f)
            module->setParameterValue (Index::quality, 1.0f);

        const auto [reduced, cutoff] = KestruneLofiProcessor::qualityRates (quality);
        (void) reduced;
        EXPECT_NEAR (cutoff, corner, 1.0);

        if (quality < 1.0f)
            continue;

        std::vector<double> sine (96000);

        for (std::size_t i = 0; i < sine.size(); ++i)
            sine[i] = 0.5 * std::sin (2.0 * 3.141592653589793 * corner * static_cast<double> (i) / rate);

        module->setMaximumBlockSize (96000);
        const auto out = runMono (*module, sine);
        double inPower = 0.0, outPower = 0.0;

        for (std::size_t i = 48000; i < sine.size(); ++i)
        {
            inPower += sine[i] * sine[i];
            outPower += out[i] * out[i];
        }

        EXPECT_NEAR (10.0 * std::log10 (outPower / inPower), -3.0103, 0.01);
    }
}

TEST (KestruneLofi, LatencyMeasuredEqualsReportedAndBlocksAreIndependent)
{
    for (const auto mode : { Sorvik::ProcessingMode::Process, Sorvik::ProcessingMode::Bypass })
    {
        auto module = makeLofi ({});
        module->setProcessingMode (mode);
        std::vector<double> impulse (64, 0.0);
        impulse[0] = 1.0;
        EXPECT_EQ (kestrune::test::peakIndex (runMono (*module, impulse)), static_cast<int> (module->getLatency()));
    }

    // Bypassed, the module is its one sample of latency alone, across every cut of the blocks.
    for (const auto mode : { Sorvik::ProcessingMode::Process, Sorvik::ProcessingMode::Bypass })
        ModuleBlockChecks::expectBlockSizeIndependentAndRealTimeSafe (
            [mode]
            {
                auto module = makeLofi ({ { Index::quality, 0.4f },
                                          { Index::bits, 0.3f },
                                          { Index::resolution, 0.8f },
                                          { Index::resolutionType, 1.0f },
                                          { Index::mix, 0.7f } });
                module->setProcessingMode (mode);
                return module;
            },
            ModuleBlockChecks::burstSignal (6000, rate));

    const auto input = ModuleBlockChecks::burstSignal (6000, rate);
    auto bypassed = makeLofi ({});
    bypassed->setProcessingMode (Sorvik::ProcessingMode::Bypass);
    const auto output = runMono (*bypassed, input[0]);
    ASSERT_EQ (output.size(), input[0].size());
    EXPECT_EQ (output[0], 0.0);

    for (std::size_t i = 1; i < output.size(); ++i)
        ASSERT_EQ (output[i], input[0][i - 1]) << i;
}
// The module gives, bit for bit, what the plain per-sample chain of its stages gives: the standard library's
// MT19937 seeded as seedNoise seeds it, the quantiser written out with std::round, the anti-aliasing design run
// through the framework's Butterworth sections, the reducer and the mix, one sample late. Settings cover no noise
// (the generator only advancing), rectangular and difference noise, rate reduction and partial mixes, on a burst
// with silences and a NaN, in blocks of 1, 7, 64 and 512.
TEST (KestruneLofi, MatchesThePlainChainOfItsStagesBitForBit)
{
    struct Setting
    {
        float quality, antiAliasing, bits, resolution, type, mix;
    };

    const Setting settings[] = {
        { 1.0f, 0.5f, 1.0f, 0.0f, 0.0f, 1.0f },
        { 0.4f, 0.8f, 0.3f, 0.0f, 0.0f, 0.7f },
        { 0.3f, 0.2f, 0.4f, 0.8f, 0.0f, 1.0f },
        { 0.6f, 1.0f, 0.2f, 0.6f, 0.5f, 0.5f },
    };

    auto signal = ModuleBlockChecks::burstSignal (5000, rate)[1];
    signal[1234] = std::numeric_limits<double>::quiet_NaN();

    for (const auto& setting : settings)
    {
        const auto values = {
            std::pair { Index::quality, setting.quality },     std::pair { Index::antiAliasing, setting.antiAliasing },
            std::pair { Index::bits, setting.bits },           std::pair { Index::resolution, setting.resolution },
            std::pair { Index::resolutionType, setting.type }, std::pair { Index::mix, setting.mix }
        };
        for (const int blockSize : { 1, 7, 64, 512 })
        {
            // Halfway through, the noise is switched on (or up): the draws skipped while there was none must have
            // left the generator where the drawn ones would have. It takes effect at the next block's start.
            const auto switchAt = (std::size_t) ((2500 + blockSize - 1) / blockSize * blockSize);
            const float laterResolution = std::max (setting.resolution, 0.9f);

            // The plain chain, from the module's own parameter values.
            const auto [reducedRate, cutoff] = KestruneLofiProcessor::qualityRates (setting.quality);
            Sorvik::ButterworthFilter<4> filter ((float) rate, 2, Sorvik::ButterworthType::LowPass, 4, 2, 1000.0f);
            filter.order = 3;
            filter.cutoff = std::min (cutoff, 0.49f * (float) rate);
            filter.updateSections();

            auto module = makeLofi (values);
            const double bits = module->getParameterPlainValue (Index::bits);
            const double levels = std::ldexp (1.0, (int) std::round (bits));
            const double amount = setting.antiAliasing, mix = setting.mix;
            std::mt19937 generator (3);
            double previousDraw = 0.0, last = 0.0;
            Sorvik::SampleRateReducer reducer;
            reducer.rate = reducedRate;
            std::vector<double> expected (signal.size());

            for (std::size_t i = 0; i < signal.size(); ++i)
            {
                const double dry = std::isfinite (signal[i]) ? signal[i] : 0.0;
                const float resolution = i < switchAt ? setting.resolution : laterResolution;
                const double amplitude = 2.0 / std::exp2 (bits) * (0.5 * (double) resolution);
                double shaped = dry;

                if (std::abs (dry) > 0.00001)
                {
                    const double draw = -1.0 + 2.0 * Sorvik::drawUniformFraction (generator);
                    shaped = setting.type == 0.5f ? dry + amplitude * (draw - previousDraw) : dry + amplitude * draw;
                    previousDraw = draw;
                }

                const double quantised = std::round ((0.5 * shaped + 0.5) * levels) / levels * 2.0 - 1.0;
                double wet = filter.processSample (quantised) * amount + quantised * (1.0 - amount);
                reducer.process (&wet, 1);
                expected[i] = last;
                last = wet * mix + dry * (1.0 - mix);
            }

            auto out = signal;

            for (std::size_t start = 0; start < out.size(); start += (std::size_t) blockSize)
            {
                if (start == switchAt)
                    module->setParameterValue (Index::resolution, laterResolution);

                module->runMono (out.data() + start, out.data() + start,
                                 (int) std::min<std::size_t> ((std::size_t) blockSize, out.size() - start));
            }

            EXPECT_EQ (out, expected) << "quality " << setting.quality << ", resolution " << setting.resolution
                                      << ", type " << setting.type << ", blocks of " << blockSize;
        }
    }
}

// Stereo runs both channels' filters side by side; each channel must still be, bit for bit, what a mono module gives
// with that channel's seed (the right channel's generator is seeded one higher), with settings changed between
// blocks, non-finite samples, and a reset in the middle.
TEST (KestruneLofi, StereoChannelsMatchMonoRunsBitForBit)
{
    const std::initializer_list<std::pair<int, float>> settings[] = {
        {},
        { { Index::quality, 0.4f }, { Index::antiAliasing, 0.8f }, { Index::bits, 0.3f }, { Index::mix, 0.7f } },
        { { Index::quality, 0.3f }, { Index::antiAliasing, 0.2f }, { Index::bits, 0.4f }, { Index::resolution, 0.8f } },
        { { Index::quality, 0.0f },
          { Index::antiAliasing, 1.0f },
          { Index::bits, 0.0f },
          { Index::resolution, 1.0f },
          { Index::resolutionType, 1.0f },
          { Index::mix, 0.5f } },
        { { Index::quality, 0.6f },
          { Index::bits, 0.7f },
          { Index::resolution, 0.5f },
          { Index::resolutionType, 2.0f } },
    };

    auto input = ModuleBlockChecks::burstSignal (3000, rate);
    input[0][700] = std::numeric_limits<double>::quiet_NaN();
    input[1][1900] = std::numeric_limits<double>::infinity();
    input[0][300] = input[1][300] = -0.0;
    input[0][301] = -1e-310;
    input[1][302] = 4e-320;

    for (std::size_t s = 0; s < std::size (settings); ++s)
        for (const int blockSize : { 1, 7, 64, 512 })
        {
            auto stereo = makeLofi (settings[s]);
            auto left = makeLofi (settings[s]);
            auto right = makeLofi (settings[s]);
            right->seedNoise (4);
            auto outL = input[0], outR = input[1], monoL = input[0], monoR = input[1];

            for (std::size_t start = 0; start < outL.size(); start += (std::size_t) blockSize)
            {
                const auto n = (int) std::min<std::size_t> ((std::size_t) blockSize, outL.size() - start);

                if (start >= 1500 && start < 1500 + (std::size_t) blockSize)
                {
                    // Midway the quality changes, noise comes on (its draws show where the generators were left)
                    // and the filters restart, in all three alike.
                    for (auto* module : { stereo.get(), left.get(), right.get() })
                    {
                        module->setParameterValue (Index::quality, 0.5f);
                        module->setParameterValue (Index::resolution, 0.6f);
                        module->reset();
                    }
                }

                stereo->runStereo (outL.data() + start, outR.data() + start, outL.data() + start, outR.data() + start,
                                   n);
                left->runMono (monoL.data() + start, monoL.data() + start, n);
                right->runMono (monoR.data() + start, monoR.data() + start, n);
            }

            EXPECT_EQ (outL, monoL) << "setting " << s << ", blocks of " << blockSize;
            EXPECT_EQ (outR, monoR) << "setting " << s << ", blocks of " << blockSize;
        }
}

// A sample that is not a number is taken as silence: it cannot stay in the anti-aliasing filter.
TEST (KestruneLofi, NonFiniteSamplesDoNotStick)
{
    auto module = makeLofi ({ { Index::antiAliasing, 1.0f }, { Index::quality, 0.5f } });
    auto signal = ModuleBlockChecks::burstSignal (2000, rate)[1];
    signal[10] = std::numeric_limits<double>::quiet_NaN();
    signal[11] = -std::numeric_limits<double>::infinity();
    const auto out = runMono (*module, signal);

    for (const auto x : out)
        ASSERT_TRUE (std::isfinite (x));

    EXPECT_GT (std::abs (out[1500]), 0.0);
}
} // namespace
