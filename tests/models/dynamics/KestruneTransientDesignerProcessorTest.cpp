#include "models/dynamics/KestruneTransientDesignerProcessor.h"
#include "models/dynamics/MatchedBiquad.h"

#include "../ModuleBlockChecks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace
{
using Sorvik::KestruneTransientDesignerProcessor;
using Sorvik::MatchedBiquad;
using Sorvik::MatchedBiquadType;

constexpr double rate = 48000.0;

namespace Index
{
constexpr int outputGain = 1, attack = 2, sustain = 3, sidechain = 4, frequency = 5, limiter = 6, bandpass = 7;
}

/** One envelope shaper written out from its description: two envelopes of the smoothed rectified input and a
    first-order high-pass of their difference. */
struct ReferenceShaper
{
    ReferenceShaper (double a1, double r1, double a2, double r2, double smoothingMs, double highPassHz)
    {
        auto c = [] (double ms) { return 1.0 - std::exp (-1.0 / (ms * 0.001 * rate)); };
        attack1 = c (a1);
        release1 = c (r1);
        attack2 = c (a2);
        release2 = c (r2);
        input = std::exp (-1.0 / (smoothingMs * 0.001 * rate));
        const auto k = std::tan (3.141592653589793 * highPassHz / rate);
        k1 = 1.0 / (1.0 + k);
        k2 = (k - 1.0) / (k + 1.0);
    }

    double step (double r)
    {
        s = (1.0 - input) * r + input * s;
        auto f = s > F ? F + (s - F) * attack1 : F;
        f -= release1 * F;
        auto g = s > S ? S + (s - S) * attack2 : S;
        g -= release2 * S;
        y = ((f - g) - (F - S)) * k1 - y * k2;
        F = f;
        S = g;
        return std::max (0.0, y);
    }

    double attack1, release1, attack2, release2, input, k1, k2;
    double s = 0.0, F = 0.0, S = 0.0, y = 0.0;
};

/** The module's gain law, limiter off: 10^((attack amount · A + sustain amount · B) / 20) · output gain. */
std::vector<double> referenceGains (const std::vector<double>& detector, double attackAmount, double sustainAmount,
                                    double outputGain, const MatchedBiquad* sidechain)
{
    ReferenceShaper attackShaper (1.0978, 11.95, 3.0, 11.95, 0.01, 4.5);
    ReferenceShaper sustainShaper (1.0, 719.58, 0.1, 136.83, 0.01, 0.0);
    MatchedBiquad filter;

    if (sidechain != nullptr)
        filter = *sidechain;

    std::vector<double> gains;

    for (auto d : detector)
    {
        if (sidechain != nullptr)
            d = Sorvik::tickMatchedBiquad (filter, d) * 1.9952623149688797;

        const auto r = std::abs (d);
        const auto a = attackShaper.step (r);
        const auto b = sustainShaper.step (r);
        gains.push_back (std::pow (10.0, (attackAmount * a + sustainAmount * b) / 20.0) * outputGain);
    }

    return gains;
}

std::unique_ptr<KestruneTransientDesignerProcessor> makeDesigner (std::initializer_list<std::pair<int, float>> values)
{
    auto module = std::make_unique<KestruneTransientDesignerProcessor>();
    module->setSampleRate (static_cast<float> (rate));

    for (const auto& [index, value] : values)
        module->setParameterValue (index, value);

    return module;
}

MatchedBiquad sidechainDesign (double frequency, MatchedBiquadType type)
{
    MatchedBiquad f;
    f.sampleRate = static_cast<float> (rate);
    f.frequency = static_cast<float> (frequency);
    f.q = 2.0f;
    f.type = type;
    Sorvik::computeMatchedBiquad (f);
    return f;
}

// The gain law and the side-chain frequencies, as a table: each row sets the parameters and gives the values the
// reference computes with (limiter off). Stereo: the detector is the mean, the gain applies to both channels, so
// the right channel (a decaying sine, never silent with the left) is shaped by the left's bursts too.
TEST (KestruneTransientDesigner, GainLawAndSidechainFrequenciesMatchTheWorkedValues)
{
    struct Case
    {
        const char* label;
        float outputGain, attack, sustain, sidechain, frequency, bandpass;
        double expectedOutputDb, expectedAttack, expectedSustain, expectedFrequency;
        MatchedBiquadType type;
    };

    const Case cases[] = {
        { "neutral", 0.5f, 0.5f, 0.5f, 0.0f, 0.11468813f, 1.0f, 0.0, 0.0, 0.0, 0.0, MatchedBiquadType::BandPass },
        { "output -20 dB", 0.0f, 0.5f, 0.5f, 0.0f, 0.11468813f, 1.0f, -20.0, 0.0, 0.0, 0.0,
          MatchedBiquadType::BandPass },
        { "output +20 dB", 1.0f, 0.5f, 0.5f, 0.0f, 0.11468813f, 1.0f, 20.0, 0.0, 0.0, 0.0,
          MatchedBiquadType::BandPass },
        { "attack +120", 0.5f, 1.0f, 0.5f, 0.0f, 0.11468813f, 1.0f, 0.0, 120.0, 0.0, 0.0, MatchedBiquadType::BandPass },
        { "sustain -42.67", 0.5f, 0.5f, 0.0f, 0.0f, 0.11468813f, 1.0f, 0.0, 0.0, -192.0 / 4.5, 0.0,
          MatchedBiquadType::BandPass },
        { "both, 600 Hz band-pass side chain", 0.5f, 0.75f, 0.25f, 1.0f, 0.11468813f, 1.0f, 0.0, 60.0, -96.0 / 4.5,
          600.0, MatchedBiquadType::BandPass },
        { "5000 Hz high-pass side chain", 0.5f, 1.0f, 1.0f, 1.0f, 1.0f, 0.0f, 0.0, 120.0, 192.0 / 4.5, 5000.0,
          MatchedBiquadType::HighPass },
    };

    const auto input = ModuleBlockChecks::burstSignal (24000, rate);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        auto module = makeDesigner ({ { Index::limiter, 0.0f },
                                      { Index::outputGain, c.outputGain },
                                      { Index::attack, c.attack },
                                      { Index::sustain, c.sustain },
                                      { Index::sidechain, c.sidechain },
                                      { Index::frequency, c.frequency },
                                      { Index::bandpass, c.bandpass } });
        module->setMaximumBlockSize (24000);
        auto l = input[0];
        auto r = input[1];
        module->runStereo (l.data(), r.data(), l.data(), r.data(), 24000);

        std::vector<double> detector;

        for (std::size_t i = 0; i < l.size(); ++i)
            detector.push_back ((input[0][i] + input[1][i]) * 0.5);

        // The frequency is stored in single precision, as the module does.
        const auto filter = sidechainDesign (static_cast<float> (c.expectedFrequency), c.type);
        const auto gains =
            referenceGains (detector, c.expectedAttack, c.expectedSustain, std::pow (10.0, c.expectedOutputDb / 20.0),
                            c.sidechain >= 0.5f ? &filter : nullptr);
        double largestGain = 0.0, smallestGain = 1.0e9;

        for (std::size_t i = 0; i < l.size(); ++i)
        {
            ASSERT_NEAR (l[i], input[0][i] * gains[i], 1.0e-9 * std::max (1.0, gains[i])) << i;
            ASSERT_NEAR (r[i], input[1][i] * gains[i], 1.0e-9 * std::max (1.0, gains[i])) << i;
            largestGain = std::max (largestGain, gains[i]);
            smallestGain = std::min (smallestGain, gains[i]);
        }

        // The shapers really move the gain where their amount is not 0, and neutral amounts give exactly 1.
        if (c.expectedAttack > 0.0)
        {
            EXPECT_GT (largestGain, 2.0 * std::pow (10.0, c.expectedOutputDb / 20.0));
        }

        if (c.expectedSustain < 0.0)
        {
            EXPECT_LT (smallestGain, 0.8);
        }

        if (c.expectedAttack == 0.0 && c.expectedSustain == 0.0 && c.expectedOutputDb == 0.0)
        {
            EXPECT_EQ (l, input[0]);
        }
    }
}

// With the limiter on, a signal below -10 dBFS leaves 4.95 dB louder; a loud signal never exceeds full scale.
TEST (KestruneTransientDesigner, LimiterRaisesQuietSignalsByFourPointNineFiveDecibelsAndCapsLoudOnes)
{
    auto module = makeDesigner ({});
    module->setMaximumBlockSize (4800);
    std::vector<double> quiet (4800), loud (4800);

    for (std::size_t i = 0; i < quiet.size(); ++i)
    {
        quiet[i] = 0.3 * std::sin (2.0 * 3.141592653589793 * 1000.0 * static_cast<double> (i) / rate);
        loud[i] = 2.5 * std::sin (2.0 * 3.141592653589793 * 300.0 * static_cast<double> (i) / rate);
    }

    auto out = quiet;
    module->runMono (out.data(), out.data(), 4800);

    for (std::size_t i = 0; i < out.size(); ++i)
        ASSERT_NEAR (out[i], quiet[i] * std::pow (10.0, 4.95 / 20.0), 1.0e-6) << i;

    auto stereoL = loud, stereoR = loud;
    module->runStereo (stereoL.data(), stereoR.data(), stereoL.data(), stereoR.data(), 4800);

    for (std::size_t i = 0; i < loud.size(); ++i)
    {
        ASSERT_LE (std::abs (stereoL[i]), 1.0);
        ASSERT_LE (std::abs (stereoR[i]), 1.0);
    }

    EXPECT_EQ (*std::max_element (stereoL.begin(), stereoL.end()), 1.0);
}

// Switching the filter type or frequency while audio runs redesigns the coefficients and keeps the filter's state:
// the output goes on from where it was, as a reference filter redesigned in place at the same sample does.
TEST (KestruneTransientDesigner, SidechainRedesignBetweenBlocksKeepsTheFilterState)
{
    auto module = makeDesigner ({ { Index::limiter, 0.0f }, { Index::sidechain, 1.0f }, { Index::attack, 1.0f } });
    module->setMaximumBlockSize (512);
    const auto input = ModuleBlockChecks::burstSignal (3000, rate)[0];
    auto out = input;
    module->runMono (out.data(), out.data(), 1000);
    module->setParameterValue (Index::bandpass, 0.0f);
    module->runMono (out.data() + 1000, out.data() + 1000, 1000);
    module->setParameterValue (Index::frequency, 0.5f);
    module->runMono (out.data() + 2000, out.data() + 2000, 1000);

    ReferenceShaper attackShaper (1.0978, 11.95, 3.0, 11.95, 0.01, 4.5);
    ReferenceShaper sustainShaper (1.0, 719.58, 0.1, 136.83, 0.01, 0.0);
    auto filter = sidechainDesign (600.0f, MatchedBiquadType::BandPass);

    for (std::size_t i = 0; i < input.size(); ++i)
    {
        if (i == 1000)
        {
            filter.type = MatchedBiquadType::HighPass;
            Sorvik::computeMatchedBiquad (filter);
        }

        if (i == 2000)
        {
            filter.frequency = static_cast<float> (30.0 + (5000.0 - 30.0) * 0.5);
            Sorvik::computeMatchedBiquad (filter);
        }

        const auto r = std::abs (Sorvik::tickMatchedBiquad (filter, input[i]) * 1.9952623149688797);
        const auto a = attackShaper.step (r);
        sustainShaper.step (r);
        ASSERT_NEAR (out[i], input[i] * std::pow (10.0, 120.0 * a / 20.0), 1.0e-9 * std::abs (out[i]) + 1.0e-12) << i;
    }
}

TEST (KestruneTransientDesigner, BlockSizeDoesNotChangeTheOutputAndProcessingNeitherAllocatesNorLocks)
{
    ModuleBlockChecks::expectBlockSizeIndependentAndRealTimeSafe (
        [] {
            return makeDesigner ({ { Index::attack, 0.8f }, { Index::sustain, 0.3f }, { Index::sidechain, 1.0f } });
        },
        ModuleBlockChecks::burstSignal (6000, rate));
}

// The envelope shapers in SSE2 lanes give, bit for bit, what the scalar reference gives, mono and stereo: default
// amounts, strong attack and sustain with the side-chain band-pass, negative amounts with the high-pass and the
// limiter, on bursts whose envelopes rise, hold and decay into the flush threshold, in blocks of 1, 7, 64 and 512.
TEST (KestruneTransientDesigner, PairedShapersMatchTheScalarReferenceBitForBit)
{
    const std::vector<std::vector<std::pair<int, float>>> settings {
        {},
        { { Index::attack, 0.9f }, { Index::sustain, 0.8f }, { Index::sidechain, 1.0f } },
        { { Index::attack, 0.1f },
          { Index::sustain, 0.2f },
          { Index::sidechain, 1.0f },
          { Index::bandpass, 0.0f },
          { Index::limiter, 1.0f } },
    };

    const auto bursts = ModuleBlockChecks::burstSignal (12000, rate);

    for (std::size_t setting = 0; setting < settings.size(); ++setting)
    {
        for (const int blockSize : { 1, 7, 64, 512 })
        {
            std::vector<double> outs[2][2];

            for (const bool reference : { false, true })
            {
                auto module = std::make_unique<KestruneTransientDesignerProcessor>();
                module->setUsesReferenceKernels (reference);
                module->setSampleRate (static_cast<float> (rate));
                module->setMaximumBlockSize (blockSize);

                for (const auto& [index, value] : settings[setting])
                    module->setParameterValue (index, value);

                auto& out = outs[reference ? 1 : 0];
                out[0] = bursts[0];
                out[1] = bursts[1];
                auto mono = bursts[1];

                for (int start = 0; start < (int) out[0].size(); start += blockSize)
                {
                    const int n = std::min (blockSize, (int) out[0].size() - start);
                    module->runStereo (out[0].data() + start, out[1].data() + start, out[0].data() + start,
                                       out[1].data() + start, n);
                }

                module->reset();

                for (int start = 0; start < (int) mono.size(); start += blockSize)
                {
                    const int n = std::min (blockSize, (int) mono.size() - start);
                    module->runMono (mono.data() + start, mono.data() + start, n);
                }

                out[0].insert (out[0].end(), mono.begin(), mono.end());
            }

            EXPECT_EQ (outs[0][0], outs[1][0]) << "setting " << setting << ", blocks of " << blockSize;
            EXPECT_EQ (outs[0][1], outs[1][1]) << "setting " << setting << ", blocks of " << blockSize;
        }
    }
}

// A sample that is not a number is taken as silence: it cannot poison the envelopes or the limiter for good.
TEST (KestruneTransientDesigner, NonFiniteSamplesDoNotStick)
{
    auto module = makeDesigner ({ { Index::attack, 1.0f } });
    module->setMaximumBlockSize (512);
    auto signal = ModuleBlockChecks::burstSignal (512, rate)[1];
    signal[10] = std::numeric_limits<double>::quiet_NaN();
    signal[11] = std::numeric_limits<double>::infinity();
    module->runMono (signal.data(), signal.data(), 512);

    for (const auto x : signal)
        ASSERT_TRUE (std::isfinite (x));

    EXPECT_GT (std::abs (signal[400]), 0.0);
}
} // namespace
