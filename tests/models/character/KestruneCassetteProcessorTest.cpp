#include "models/character/KestruneCassetteProcessor.h"
#include "models/character/CassetteModulationModel.h"

#include "../ModuleBlockChecks.h"
#include "../resources/ArchiveFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iostream>
#include <limits>
#include <random>
#include <string>
#include <tuple>
#include <vector>

namespace
{
using Sorvik::CassetteModulationModel;
using Sorvik::KestruneCassetteProcessor;

namespace Index
{
constexpr int status = 0, drive = 1, tension = 2, wow = 3, flutter = 4, warble = 5, age = 6, hiss = 7;
}

constexpr double rate = 96000.0;
constexpr double pi = 3.141592653589793;

/** The eight-stage smoother written out: every stage moves towards its input by 1 - coefficient. */
struct ReferenceSmoother
{
    double step (double target)
    {
        for (auto& stage : stages)
        {
            stage = target + (stage - target) * coefficient;
            target = stage;
        }

        return target * 0.25;
    }

    double coefficient;
    double stages[8] {};
};

// The sequences for a fixed seed: a uniform value in [-1, 1) is drawn on every call (the standard library's
// distribution over a standard MT19937 gives the same values), used only when the counter reaches the hold length.
TEST (CassetteModulationModel, SequencesForAFixedSeed)
{
    struct Case
    {
        std::uint64_t holdLength;
        double callRate;
    };

    for (const auto& c : { Case { 0, 48000.0 }, Case { 3, 48000.0 }, Case { 2000, 48000.0 }, Case { 48000, 96000.0 } })
    {
        SCOPED_TRACE (c.holdLength);
        CassetteModulationModel model (42);
        model.setSampleRate (c.callRate);
        model.holdLength = c.holdLength;

        std::mt19937 generator (42);
        std::uniform_real_distribution<double> uniform (-1.0, 1.0);
        ReferenceSmoother smoother { std::exp (-2.0 * pi / c.callRate * 1.3542555469368927 / 0.25) };
        double held = 2.0;
        std::uint64_t counter = 0;
        int draws = 0;

        for (int i = 0; i < 5000; ++i)
        {
            const auto r = uniform (generator);

            if (counter == c.holdLength)
            {
                held = r;
                counter = 0;
                ++draws;
            }
            else
            {
                ++counter;
            }

            ASSERT_EQ (model.nextValue(), smoother.step (held)) << i;
        }

        // A held value lasts holdLength + 1 calls; with 2000 the first 2000 calls head towards 2 · 0.25.
        EXPECT_EQ (draws, static_cast<int> (5000 / (c.holdLength + 1)));
    }

    CassetteModulationModel atFortyEight (1);
    atFortyEight.setSampleRate (48000.0);
    EXPECT_NEAR (atFortyEight.smoother.coefficient, 0.99929, 0.00001);

    // Before the first draw the output heads towards 0.5; after it stays within the targets' ±0.25.
    atFortyEight.holdLength = 2000;
    double value = 0.0;

    for (int i = 0; i < 2000; ++i)
        value = atFortyEight.nextValue();

    EXPECT_GT (value, 0.0);
    EXPECT_LT (value, 0.5);

    for (int i = 0; i < 96000; ++i)
        value = atFortyEight.nextValue();

    EXPECT_LE (std::abs (value), 0.25);

    CassetteModulationModel a, b;
    a.setSampleRate (48000.0);
    b.setSampleRate (48000.0);
    EXPECT_NE (a.generator(), b.generator());
}

//==============================================================================
TEST (KestruneCassette, ClipAndAgeBandWorkedValues)
{
    const double limit = std::pow (10.0, 1.0 / 20.0);
    EXPECT_NEAR (KestruneCassetteProcessor::clip (2.0), 1.12202, 0.00001);
    EXPECT_EQ (KestruneCassetteProcessor::clip (2.0), limit);
    EXPECT_EQ (KestruneCassetteProcessor::clip (-2.0), -limit);
    EXPECT_EQ (KestruneCassetteProcessor::clip (1.12), 1.12);
    EXPECT_EQ (KestruneCassetteProcessor::clip (-0.5), -0.5);

    struct Case
    {
        float age, lowPass, highPass, presenceDb;
    };

    for (const auto& c : { Case { 0.0f, 8000.0f, 500.0f, 6.0f }, Case { 1.0f, 22050.0f, 20.0f, 0.0f },
                           Case { 0.5f, 15025.0f, 260.0f, 5.95984f } })
    {
        const auto band = KestruneCassetteProcessor::ageBand (c.age);
        EXPECT_FLOAT_EQ (band.lowPass, c.lowPass) << c.age;
        EXPECT_FLOAT_EQ (band.highPass, c.highPass) << c.age;
        EXPECT_NEAR (band.presenceDb, c.presenceDb, 0.0001) << c.age;
    }
}

std::unique_ptr<KestruneCassetteProcessor> makeCassette (std::initializer_list<std::pair<int, float>> values)
{
    auto module = std::make_unique<KestruneCassetteProcessor>();
    module->setSampleRate (static_cast<float> (rate));
    module->setMaximumBlockSize (48000);
    module->seedWarble (9);

    for (const auto& [index, value] : values)
        module->setParameterValue (index, value);

    return module;
}

/** The hysteresis step a module runs: the reference, or the fast one in its SSE2 or its fused multiply-add build. */
enum class Step
{
    reference,
    packed,
    fused
};

/** Every step this CPU can run (the fused build where it has FMA). */
std::vector<Step> availableSteps()
{
    std::vector<Step> steps { Step::reference, Step::packed };

    if (Sorvik::TapeHysteresis::cpuHasFusedMultiplyAdd())
        steps.push_back (Step::fused);

    return steps;
}

const char* nameOf (Step step)
{
    return step == Step::reference ? "reference step" : step == Step::packed ? "fast step, SSE2" : "fast step, FMA";
}

void useStep (KestruneCassetteProcessor& module, Step step)
{
    module.setUsesReferenceKernels (step == Step::reference);
    module.setUsesFusedMultiplyAdd (step == Step::fused);
}

// The band edges as designed: each matched section is 3.01 dB down at its corner (low-pass 8000 Hz at "Age" 0,
// 22050 Hz at 1; high-pass 500 Hz and 20 Hz), and the presence peak gives +6 dB at 2250 Hz at "Age" 0 and nothing
// at 1. At 48 kHz as well, where the presence is designed again for the new rate.
TEST (KestruneCassette, BandEdgesAndPresence)
{
    struct Case
    {
        float age;
        double sampleRate, lowCorner, highCorner, presenceDb;
    };

    for (const auto& c : { Case { 0.0f, rate, 8000.0, 500.0, 6.0 }, Case { 1.0f, rate, 22050.0, 20.0, 0.0 },
                           Case { 0.0f, 48000.0, 8000.0, 500.0, 6.0 } })
    {
        SCOPED_TRACE (std::to_string (c.age) + " at " + std::to_string (c.sampleRate));
        Sorvik::TapeBandFilter band;
        KestruneCassetteProcessor::designBand (c.age, c.sampleRate, band);
        auto lowPass = band.lowPass;
        auto highPass = band.highPass;
        auto presence = band;
        presence.lowPass.b0 = presence.highPass.b0 = 1.0;
        presence.lowPass.b1 = presence.lowPass.b2 = presence.lowPass.a1 = presence.lowPass.a2 = 0.0;
        presence.highPass.b1 = presence.highPass.b2 = presence.highPass.a1 = presence.highPass.a2 = 0.0;

        const auto sr = c.sampleRate;
        auto measure = [sr] (auto&& f, double frequency)
        {
            double in = 0.0, out = 0.0;
            const auto length = static_cast<int> (sr);

            for (int i = 0; i < length; ++i)
            {
                const auto x = std::sin (2.0 * pi * frequency * i / sr);
                const auto y = f (x);

                if (i >= length / 2)
                {
                    in += x * x;
                    out += y * y;
                }
            }

            return 10.0 * std::log10 (out / in);
        };

        EXPECT_NEAR (measure ([&] (double x) { return Sorvik::tickMatchedBiquad (lowPass, x); }, c.lowCorner), -3.0103,
                     0.02);
        EXPECT_NEAR (measure ([&] (double x) { return Sorvik::tickMatchedBiquad (highPass, x); }, c.highCorner),
                     -3.0103, 0.02);
        EXPECT_NEAR (measure ([&] (double x) { return presence.process (x); }, 2250.0), c.presenceDb, 0.01);
    }
}

// A ramp through the wow stage comes out delayed by exactly the modulated delay, since linear interpolation of a
// ramp is exact: d = D (1 + s) with D = depth · rate / 1000 and s the Bhaskara sine. At zero depth the stage passes
// the signal undelayed, so the module's reported latency of 0 is what the signal gets.
TEST (KestruneCassette, WowDelayFollowsTheOscillatorAndIsZeroAtZeroDepth)
{
    Sorvik::TapeWowFlutter stage;
    stage.setSampleRate (rate);

    for (int i = 0; i < 100; ++i)
        ASSERT_EQ (stage.process (i + 1.0), i + 1.0);

    Sorvik::TapeWowFlutter wow;
    wow.setSampleRate (rate);
    wow.wowDepth = 0.5f;
    wow.wowRate = 6.0f;
    const auto depth = 0.5 / 1000.0 * rate;
    double phase = 0.0;

    for (int i = 0; i < 40000; ++i)
    {
        const auto x = static_cast<double> (i);
        const auto out = wow.process (x);
        const auto upper = phase > 3.14159265;
        const auto u = upper ? phase - 3.14159265 : phase;
        auto s = 16.0 * u * (3.14159265 - u) / (49.34802189267012 - 4.0 * u * (3.14159265 - u));
        s = upper ? -s : s;
        phase += 6.0 * 6.2831853 / rate;
        phase = phase > 6.2831853 ? phase - 6.2831853 : phase;

        if (i > 200)
        {
            ASSERT_NEAR (out, x - depth * (1.0 + s), 1.0e-9) << i;
        }
    }

    auto module = makeCassette ({ { Index::age, 1.0f } });
    EXPECT_EQ (module->getLatency(), 0.0f);
}

/** The magnetic model written out step by step: the field, its derivative and the Runge–Kutta step. */
std::vector<double> referenceHysteresis (const std::vector<double>& input, double drive, double tension)
{
    const auto driveScaled = static_cast<float> ((0.75f * static_cast<float> (drive) + 0.25f) * 2.0f);
    const auto tensionScaled = 0.39999998f * static_cast<float> (tension) + 0.5f;
    const double a = 1.25 / static_cast<double> (6.0f * driveScaled + 0.01f);
    const double c = std::sqrt (1.0 - std::max (0.03, static_cast<double> (tensionScaled))) - 0.01;
    const double gain = static_cast<double> (0.6f * tensionScaled + 1.0f) / 0.5;
    const double alpha = 0.0016, mS = 1.25, k = 0.47875, T = 1.0 / rate, hp = 1.0 / (1.0 + 2.0 * pi * 35.0 / rate);

    auto f = [&] (double h, double hd, double m)
    {
        const auto q = (h + alpha * m) / a;
        const auto L = std::abs (q) <= 0.001 ? q / 3.0 : 1.0 / std::tanh (q) - 1.0 / q;
        const auto Lp = std::abs (q) <= 0.001 ? 1.0 / 3.0 : 1.0 / (q * q) - 1.0 / (std::tanh (q) * std::tanh (q)) + 1.0;
        const double delta = hd > 0.0 ? 1.0 : -1.0;
        const double sign = L - m > 0.0 ? 1.0 : (L - m < 0.0 ? -1.0 : 0.0);
        const double dM = delta == sign ? 1.0 : 0.0;
        const auto man = mS * L - m;
        return ((1.0 - c) * dM * man / ((1.0 - c) * delta * k - alpha * man) * hd + c * (mS / a) * hd * Lp)
               / (1.0 - c * alpha * (mS / a) * Lp);
    };

    double xPrev = 0, hDot = 0, in1 = 0, out1 = 0, in2 = 0, out2 = 0, hPrev = 0, mPrev = 0, hDotPrev = 0;
    std::vector<double> out;

    for (const auto x : input)
    {
        hDot = (x - xPrev) * 1.0005 / T - 0.0005 * hDot;
        xPrev = x;
        out1 = hp * (out1 + x - in1);
        in1 = x;
        out2 = hp * (out2 + out1 - in2);
        in2 = out1;
        const auto H = out2;
        const auto hm = (H + hPrev) / 2.0, hdm = (hDot + hDotPrev) / 2.0;
        const auto k1 = T * f (hPrev, hDotPrev, mPrev);
        const auto k2 = T * f (hm, hdm, mPrev + k1 / 2.0);
        const auto k3 = T * f (hm, hdm, mPrev + k2 / 2.0);
        const auto k4 = T * f (H, hDot, mPrev + k3);
        const auto M = mPrev + k1 / 6.0 + k2 / 3.0 + k3 / 3.0 + k4 / 6.0;
        out.push_back (gain * M * 0.5011872336);
        hPrev = H;
        mPrev = M;
        hDotPrev = hDot;
    }

    return out;
}

// The hysteresis stage against the step written out, at the extremes of "Drive" and "Tension" (a loud 300 Hz
// sine with bursts on top): the model saturates (its peak stays well below the input's doubled level) and the
// rising and falling branches differ (a loop, not a curve).
TEST (KestruneCassette, HysteresisFollowsTheMagneticModel)
{
    std::vector<double> input (9600);

    for (std::size_t i = 0; i < input.size(); ++i)
        input[i] = 0.9 * std::sin (2.0 * pi * 300.0 * static_cast<double> (i) / rate) + (i % 2400 < 50 ? 0.4 : 0.0);

    for (const auto& [drive, tension] : { std::pair { 0.0, 0.0 }, std::pair { 1.0, 1.0 }, std::pair { 1.0, 0.0 } })
    {
        SCOPED_TRACE (drive + tension * 10);
        const auto expected = referenceHysteresis (input, drive, tension);

        const auto driveScaled = (0.75f * static_cast<float> (drive) + 0.25f) * 2.0f;
        const auto tensionScaled = 0.39999998f * static_cast<float> (tension) + 0.5f;
        Sorvik::TapeHysteresis stage;
        stage.setSampleRate (rate);
        stage.a = 1.25 / static_cast<double> (6.0f * driveScaled + 0.01f);
        stage.c = std::sqrt (1.0 - static_cast<double> (tensionScaled)) - 0.01;
        stage.outputGain = static_cast<double> (0.6f * tensionScaled + 1.0f) / 0.5;

        for (std::size_t i = 0; i < input.size(); ++i)
            ASSERT_NEAR (stage.process (input[i]), expected[i], 1.0e-9 * (1.0 + std::abs (expected[i]))) << i;
    }

    // The same through the module: finite, saturating, and drive makes it more so.
    double peaks[2] {};

    for (int d = 0; d < 2; ++d)
    {
        auto module = makeCassette ({ { Index::drive, static_cast<float> (d) }, { Index::age, 1.0f } });
        auto out = input;
        module->runMono (out.data(), out.data(), static_cast<int> (out.size()));

        for (const auto x : out)
        {
            ASSERT_TRUE (std::isfinite (x));
            peaks[d] = std::max (peaks[d], std::abs (x));
        }
    }

    EXPECT_GT (peaks[0], 0.1);
    EXPECT_LT (peaks[0], 2.0);
    EXPECT_NE (peaks[0], peaks[1]);
}

/** A loader holding a short recording: a ramp on the left, its negative (or nothing) on the right. */
std::shared_ptr<TapeHiss::WAVFileLoader> hissOf (int numChannels, int length, std::uint32_t fileRate)
{
    std::vector<std::vector<std::int16_t>> channels (static_cast<std::size_t> (numChannels));

    for (int i = 0; i < length; ++i)
        for (int c = 0; c < numChannels; ++c)
            channels[static_cast<std::size_t> (c)].push_back (
                static_cast<std::int16_t> ((c == 0 ? 1 : -1) * (i * 37 % 2000 + 1)));

    auto loader = std::make_shared<TapeHiss::WAVFileLoader>();
    const auto wav = ArchiveFixtures::makeWav16 (channels, fileRate);
    loader->loadFromMemory (wav.getData(), wav.getSize());
    return loader;
}

// Hiss: silent tape gives the recording times the level (the product in single precision), looped, from the start
// of the recording after a rate change; the right channel reads the second channel, or the first of a mono
// recording. A recording at another rate is resampled once for the running rate.
TEST (KestruneCassette, HissIsTheLoopedRecordingTimesTheLevel)
{
    for (const auto& [channels, fileRate] :
         { std::pair { 2, 96000u }, std::pair { 1, 96000u }, std::pair { 2, 48000u } })
    {
        SCOPED_TRACE (std::to_string (channels) + " channels at " + std::to_string (fileRate));
        const auto loader = hissOf (channels, 1000, fileRate);
        ASSERT_TRUE (loader->hasSamples());
        KestruneCassetteProcessor module (loader);
        module.setSampleRate (static_cast<float> (rate));
        module.setMaximumBlockSize (4096);
        module.setParameterValue (Index::age, 1.0f);
        module.setParameterValue (Index::hiss, 0.5f);

        const auto& hiss = *module.getHissBuffer();
        ASSERT_EQ (&hiss, &loader->getResampled (96000));
        // 1000 samples at 48 kHz become about 2000 at 96 kHz (the shared resampler sets the exact length).
        EXPECT_NEAR (static_cast<double> (hiss[0].size()), fileRate == 96000u ? 1000.0 : 2000.0, 1.0);

        std::vector<double> left (4096, 0.0), right (4096, 0.0);
        module.runStereo (left.data(), right.data(), left.data(), right.data(), 4096);
        const auto& rightSource = hiss[static_cast<std::size_t> (channels - 1)];

        for (std::size_t i = 0; i < left.size(); ++i)
        {
            ASSERT_EQ (left[i], static_cast<double> (0.5f * hiss[0][i % hiss[0].size()])) << i;
            ASSERT_EQ (right[i], static_cast<double> (0.5f * rightSource[i % rightSource.size()])) << i;
        }
    }
}

// Bypass leaves the state alone: processing A, bypassing B, processing C gives for C what processing C straight
// after A gives.
TEST (KestruneCassette, BypassKeepsTheStateAndProcessingResumes)
{
    const auto signal = ModuleBlockChecks::burstSignal (3000, rate)[0];
    auto straight = makeCassette (
        { { Index::drive, 0.7f }, { Index::wow, 0.5f }, { Index::flutter, 0.5f }, { Index::warble, 1.0f } });
    auto switched = makeCassette (
        { { Index::drive, 0.7f }, { Index::wow, 0.5f }, { Index::flutter, 0.5f }, { Index::warble, 1.0f } });

    auto a1 = std::vector<double> (signal.begin(), signal.begin() + 1000);
    auto a2 = a1;
    straight->runMono (a1.data(), a1.data(), 1000);
    switched->runMono (a2.data(), a2.data(), 1000);
    EXPECT_EQ (a1, a2);

    switched->setParameterValue (Index::status, 0.0f);
    auto b = std::vector<double> (signal.begin() + 1000, signal.begin() + 2000);
    const auto bIn = b;
    switched->runMono (b.data(), b.data(), 1000);
    EXPECT_EQ (b, bIn);
    switched->setParameterValue (Index::status, 1.0f);

    auto c1 = std::vector<double> (signal.begin() + 2000, signal.end());
    auto c2 = c1;
    straight->runMono (c1.data(), c1.data(), 1000);
    switched->runMono (c2.data(), c2.data(), 1000);
    EXPECT_EQ (c1, c2);
}

// Every hysteresis step alike.
TEST (KestruneCassette, BlockSizeDoesNotChangeTheOutputAndProcessingNeitherAllocatesNorLocks)
{
    for (const auto step : availableSteps())
    {
        SCOPED_TRACE (nameOf (step));
        ModuleBlockChecks::expectBlockSizeIndependentAndRealTimeSafe (
            [step]
            {
                auto module = makeCassette ({ { Index::drive, 1.0f },
                                              { Index::tension, 0.5f },
                                              { Index::wow, 1.0f },
                                              { Index::flutter, 1.0f },
                                              { Index::warble, 1.0f },
                                              { Index::age, 0.3f },
                                              { Index::hiss, 0.2f } });
                useStep (*module, step);
                return module;
            },
            ModuleBlockChecks::burstSignal (6000, rate));
    }
}
} // namespace

namespace
{
// The two channels of a stereo block run side by side, sample by sample, so they must share nothing: each channel's
// output is the same bit for bit whatever the other channel carries (silence, a sine, loud noise, +36 dB of drive
// into the hysteresis).
TEST (KestruneCassette, StereoChannelsRunIndependently)
{
    constexpr int length = 6000;
    std::mt19937 random (77);
    std::normal_distribution<double> gaussian;
    std::vector<double> noise (length), tone (length), silence (length, 0.0);

    for (int i = 0; i < length; ++i)
    {
        noise[static_cast<std::size_t> (i)] = 2.0 * gaussian (random);
        tone[static_cast<std::size_t> (i)] = 0.7 * std::sin (2.0 * pi * 440.0 * i / rate);
    }

    auto run = [&] (const std::vector<double>& left, const std::vector<double>& right)
    {
        auto module = makeCassette ({ { Index::drive, 1.0f }, { Index::warble, 1.0f }, { Index::age, 1.0f } });
        std::vector<double> outL (length), outR (length);

        for (int start = 0; start < length; start += 512)
        {
            const auto n = std::min (512, length - start);
            module->runStereo (left.data() + start, right.data() + start, outL.data() + start, outR.data() + start, n);
        }

        return std::pair { outL, outR };
    };

    const auto [toneLeft, noiseRight] = run (tone, noise);
    const auto [toneLeftAlone, silentRight] = run (tone, silence);
    const auto [silentLeft, noiseRightAlone] = run (silence, noise);
    EXPECT_EQ (toneLeft, toneLeftAlone);
    EXPECT_EQ (noiseRight, noiseRightAlone);
}
} // namespace

namespace
{
// A stereo block integrates both channels' hysteresis together, two lanes at a time; each lane must equal the
// channel's own integration bit for bit: different signals in the two lanes (one quiet while the other saturates,
// one in the small-field series while the other is not), levels from -40 dB to +36 dB, and the tape settings of the
// whole "Drive" range.
TEST (KestruneCassette, PairedHysteresisEqualsEachChannelsOwnExactly)
{
    constexpr int length = 4000;
    std::mt19937 random (2024);
    std::normal_distribution<double> gaussian;

    for (const auto level : { 0.01, 0.3, 1.0, 63.0 })
    {
        for (const auto a : { 1.25 / 0.01, 1.25 / 3.01, 1.25 / 6.01 })
        {
            Sorvik::TapeHysteresis pairLeft, pairRight;

            for (auto* h : { &pairLeft, &pairRight })
                h->setSampleRate (rate);

            pairLeft.a = a;
            pairRight.a = a * 0.5;
            pairRight.c = 0.1;
            auto left = pairLeft, right = pairRight;

            for (int i = 0; i < length; ++i)
            {
                // An exponential sweep from 20 Hz to 20 kHz in the left lane.
                const auto t = i / rate, span = length / rate;
                auto x =
                    level * std::sin (2.0 * pi * 20.0 * span / std::log (1000.0) * (std::pow (1000.0, t / span) - 1.0));
                auto y = (i % 1000 < 500 ? 0.01 : level) * gaussian (random);
                const auto expectedX = left.process (x), expectedY = right.process (y);
                Sorvik::TapeHysteresis::processPair (pairLeft, pairRight, x, y);
                ASSERT_EQ (x, expectedX) << "level " << level << ", a " << a << ", sample " << i;
                ASSERT_EQ (y, expectedY) << "level " << level << ", a " << a << ", sample " << i;
            }
        }
    }
}
} // namespace

namespace
{
/** Seeded test signals at a level: a 220 Hz sine, an exponential sweep 20 Hz–20 kHz and Gaussian noise. */
std::vector<std::vector<double>> levelSignals (int length, double level)
{
    std::mt19937 random (5);
    std::normal_distribution<double> gaussian;
    std::vector<std::vector<double>> signals (3, std::vector<double> (static_cast<std::size_t> (length)));
    const auto span = length / rate;

    for (int i = 0; i < length; ++i)
    {
        const auto t = i / rate;
        const auto n = static_cast<std::size_t> (i);
        signals[0][n] = level * std::sin (2.0 * pi * 220.0 * t);
        signals[1][n] =
            level * std::sin (2.0 * pi * 20.0 * span / std::log (1000.0) * (std::pow (1000.0, t / span) - 1.0));
        signals[2][n] = level * 0.5 * gaussian (random);
    }

    return signals;
}

// The fast hysteresis step (one division per rate, exponentials in the register and taken ahead of the chain), in its
// SSE2 build and, where the CPU has them, with fused multiply-adds, against the reference step, through the whole
// module: sines, a sweep and noise from -40 dB to +36 dB, the extremes of "Drive" and "Tension" with wow, flutter and
// age, mono and stereo, blocks of 1, 7, 64 and 512. The difference stays below 1e-7 of the reference output's peak: it
// is rounding, at most 4e-9 of the peak where measured, the most where clipped noise drives the tape hard and a
// rounding moves the sample at which the magnetisation turns.
TEST (KestruneCassette, FastHysteresisFollowsTheReference)
{
    constexpr int length = 6000;
    double worst = 0.0;

    for (const auto level : { 0.01, 0.3, 1.0, 63.0 })
    {
        const auto signals = levelSignals (length, level);

        for (const auto& settings :
             { std::vector<std::pair<int, float>> { { Index::age, 1.0f } },
               std::vector<std::pair<int, float>> { { Index::drive, 1.0f }, { Index::tension, 1.0f } },
               std::vector<std::pair<int, float>> {
                   { Index::drive, 0.5f }, { Index::wow, 0.7f }, { Index::flutter, 0.7f }, { Index::age, 0.3f } } })
        {
            for (const int blockSize : { 1, 7, 64, 512 })
            {
                for (const bool stereo : { false, true })
                {
                    auto render = [&] (Step step)
                    {
                        auto module = makeCassette ({});
                        useStep (*module, step);

                        for (const auto& [index, value] : settings)
                            module->setParameterValue (index, value);

                        std::vector<std::vector<double>> out (2,
                                                              std::vector<double> (static_cast<std::size_t> (length)));

                        for (int start = 0; start < length; start += blockSize)
                        {
                            const auto n = std::min (blockSize, length - start);

                            if (stereo)
                                module->runStereo (signals[1].data() + start, signals[2].data() + start,
                                                   out[0].data() + start, out[1].data() + start, n);
                            else
                                module->runMono (signals[0].data() + start, out[0].data() + start, n);
                        }

                        return out;
                    };

                    const auto expectedOutputs = render (Step::reference);

                    for (const auto step : availableSteps())
                    {
                        if (step == Step::reference)
                            continue;

                        const auto fastOutputs = render (step);

                        for (int channel = 0; channel < (stereo ? 2 : 1); ++channel)
                        {
                            const auto& fast = fastOutputs[static_cast<std::size_t> (channel)];
                            const auto& expected = expectedOutputs[static_cast<std::size_t> (channel)];
                            double peak = 0.0, difference = 0.0;

                            for (std::size_t i = 0; i < expected.size(); ++i)
                            {
                                peak = std::max (peak, std::abs (expected[i]));
                                difference = std::max (difference, std::abs (fast[i] - expected[i]));
                            }

                            ASSERT_GT (peak, 0.0);
                            worst = std::max (worst, difference / peak);
                            ASSERT_LE (difference, 1.0e-7 * peak) << nameOf (step) << ", level " << level << ", block "
                                                                  << blockSize << (stereo ? " stereo" : " mono");
                        }
                    }
                }
            }
        }
    }

    std::cout << "fast against reference: at most " << worst << " of the peak\n";
}
} // namespace

namespace
{
// A NaN reaching one lane of the fast step (the module never lets one in; the step alone may see one) starts that lane
// again demagnetised as `process` does, the field it had taken ahead taken again from the cleared state; the other lane
// runs on exactly as it does beside silence. NaNs early in a block, mid-block and at a block's last sample.
TEST (KestruneCassette, FastHysteresisStartsALaneAgainAfterANaN)
{
    constexpr int length = 700, blockSize = 64;
    std::mt19937 random (3);
    std::normal_distribution<double> gaussian;
    std::vector<double> left (length), right (length), silence (length, 0.0);

    for (int i = 0; i < length; ++i)
    {
        left[static_cast<std::size_t> (i)] = 0.8 * std::sin (2.0 * pi * 300.0 * i / rate);
        right[static_cast<std::size_t> (i)] = 0.5 * gaussian (random);
    }

    for (const auto at : { 2, 100, 127, 301, 302 })
        left[static_cast<std::size_t> (at)] = std::numeric_limits<double>::quiet_NaN();

    auto makeStage = []
    {
        Sorvik::TapeHysteresis stage;
        stage.setSampleRate (rate);
        stage.a = 1.25 / 6.01;
        return stage;
    };

    auto reference = makeStage();
    double peak = 0.0;
    std::vector<double> expected;

    for (const auto x : left)
    {
        expected.push_back (reference.process (x));
        peak = std::max (peak, std::abs (expected.back()));
    }

    for (const bool fused : { false, true })
    {
        SCOPED_TRACE (fused ? "FMA where the CPU has it" : "SSE2");

        auto runFast = [&] (std::vector<double> x, std::vector<double> y)
        {
            auto l = makeStage(), r = makeStage();

            for (int start = 0; start < length; start += blockSize)
                Sorvik::TapeHysteresis::processPairs (l, r, x.data() + start, y.data() + start,
                                                      std::min (blockSize, length - start), fused);

            return std::pair { x, y };
        };

        const auto [fastLeft, fastRight] = runFast (left, right);
        EXPECT_EQ (fastRight, runFast (silence, right).second);

        for (std::size_t i = 0; i < expected.size(); ++i)
        {
            if (std::isnan (left[i]))
            {
                ASSERT_EQ (fastLeft[i], 0.0) << i;
            }

            ASSERT_NEAR (fastLeft[i], expected[i], 1.0e-7 * peak) << i;
        }
    }
}
} // namespace

namespace
{
// The middle stages take F from the previous rate's series, and a lane whose rate overshoots beyond that series' reach
// (clipped noise at full "Drive") takes it from m instead, lane by lane: the other lane runs on exactly as it does
// beside silence, in both builds.
TEST (KestruneCassette, FastHysteresisLanesStayApartWhereOneOvershoots)
{
    constexpr int length = 2000, blockSize = 64;
    std::mt19937 random (7);
    std::normal_distribution<double> gaussian;
    std::vector<double> loud (length), sweep (length), silence (length, 0.0);

    for (int i = 0; i < length; ++i)
    {
        const auto t = i / rate, span = length / rate;
        loud[static_cast<std::size_t> (i)] = std::clamp (31.5 * gaussian (random), -1.12, 1.12);
        sweep[static_cast<std::size_t> (i)] =
            0.8 * std::sin (2.0 * pi * 20.0 * span / std::log (1000.0) * (std::pow (1000.0, t / span) - 1.0));
    }

    for (const bool fused : { false, true })
    {
        auto runFast = [&] (std::vector<double> x, std::vector<double> y)
        {
            Sorvik::TapeHysteresis l, r;

            for (auto* stage : { &l, &r })
            {
                stage->setSampleRate (rate);
                stage->a = 1.25 / 12.01;
            }

            for (int start = 0; start < length; start += blockSize)
                Sorvik::TapeHysteresis::processPairs (l, r, x.data() + start, y.data() + start,
                                                      std::min (blockSize, length - start), fused);

            return y;
        };

        EXPECT_EQ (runFast (loud, sweep), runFast (silence, sweep)) << (fused ? "FMA" : "SSE2");
    }
}
} // namespace

namespace
{
// Where the field is weak, q = (h + α m) / a moves in and out of the small-field series (|q| <= 0.001) that the rate
// takes there instead of F = e^2q - 1, and the fast step's cancellations near q = 0 are at their worst. The step alone,
// both builds, against `process`: a sine in one lane and a sweep in the other, so one lane is in the series while the
// other is not, at levels whose |h / a| peaks from 0.0005 to 0.02, at both ends of the "Drive" range, with and without
// the reversible part.
TEST (KestruneCassette, FastHysteresisFollowsTheReferenceWhereTheFieldIsNearZero)
{
    constexpr int length = 3000, blockSize = 64;
    double worst = 0.0;

    for (const auto a : { 1.25 / 3.01, 1.25 / 12.01 })
    {
        for (const auto c : { 0.0, 0.306 })
        {
            for (const auto peakQ : { 0.0005, 0.0012, 0.003, 0.02 })
            {
                auto makeStage = [a, c]
                {
                    Sorvik::TapeHysteresis stage;
                    stage.setSampleRate (rate);
                    stage.a = a;
                    stage.c = c;
                    return stage;
                };

                std::vector<double> inputs[2] { std::vector<double> (length), std::vector<double> (length) };

                for (int i = 0; i < length; ++i)
                {
                    const auto t = i / rate, span = length / rate;
                    inputs[0][static_cast<std::size_t> (i)] = peakQ * a * std::sin (2.0 * pi * 300.0 * t);
                    inputs[1][static_cast<std::size_t> (i)] =
                        peakQ * a
                        * std::sin (2.0 * pi * 20.0 * span / std::log (1000.0) * (std::pow (1000.0, t / span) - 1.0));
                }

                for (const bool fused : { false, true })
                {
                    auto left = makeStage(), right = makeStage();
                    auto fast = inputs[0], fastRight = inputs[1];

                    for (int start = 0; start < length; start += blockSize)
                        Sorvik::TapeHysteresis::processPairs (left, right, fast.data() + start,
                                                              fastRight.data() + start,
                                                              std::min (blockSize, length - start), fused);

                    for (int lane = 0; lane < 2; ++lane)
                    {
                        auto reference = makeStage();
                        const auto& out = lane == 0 ? fast : fastRight;
                        double peak = 0.0, difference = 0.0;

                        for (std::size_t i = 0; i < out.size(); ++i)
                        {
                            const auto expected = reference.process (inputs[lane][i]);
                            peak = std::max (peak, std::abs (expected));
                            difference = std::max (difference, std::abs (out[i] - expected));
                        }

                        ASSERT_GT (peak, 0.0);
                        worst = std::max (worst, difference / peak);
                        EXPECT_LE (difference, 1.0e-7 * peak) << (fused ? "FMA" : "SSE2") << ", a " << a << ", c " << c
                                                              << ", |h / a| " << peakQ << ", lane " << lane;
                    }
                }
            }
        }
    }

    std::cout << "fast against reference near q = 0: at most " << worst << " of the peak\n";
}
} // namespace

namespace
{
// A stereo block runs what follows the hysteresis (wow and flutter, the band and its flush) for both channels in one
// vector; each lane must be that channel's own scalar chain bit for bit. The same signal in both channels gives the
// mono output on each (the left with the warble on too: it draws from channel 0's source in both runs), with wow and
// flutter at full and at zero depth (and at zero depth turned up halfway, which must find the lines and the
// oscillators where they would be), in blocks of 1, 7, 64 and 512, with every hysteresis step.
TEST (KestruneCassette, PairedStagesAfterTheHysteresisEqualTheMonoChainExactly)
{
    const auto signal = ModuleBlockChecks::burstSignal (6000, rate)[0];
    const auto length = static_cast<int> (signal.size());
    // Bit for bit, signed zeros included.
    const auto sameBits = [] (const std::vector<double>& a, const std::vector<double>& b)
    { return a.size() == b.size() && std::memcmp (a.data(), b.data(), a.size() * sizeof (double)) == 0; };

    for (const auto step : availableSteps())
    {
        // Wow and flutter at full depth, both at zero depth, one of them at zero; then both at zero until halfway.
        for (const auto& [wow, flutter, halfway] :
             { std::tuple { 1.0f, 1.0f, false }, std::tuple { 0.0f, 0.0f, false }, std::tuple { 0.0f, 1.0f, false },
               std::tuple { 0.0f, 0.0f, true } })
        {
            for (const float warble : { 0.0f, 1.0f })
            {
                for (const int blockSize : { 1, 7, 64, 512 })
                {
                    SCOPED_TRACE (std::string (nameOf (step)) + ", wow " + std::to_string (wow) + ", flutter "
                                  + std::to_string (flutter) + (halfway ? " turned up halfway" : "") + ", warble "
                                  + std::to_string (warble) + ", blocks of " + std::to_string (blockSize));
                    const std::initializer_list<std::pair<int, float>> settings {
                        { Index::drive, 0.8f }, { Index::wow, wow },       { Index::flutter, flutter },
                        { Index::age, 0.2f },   { Index::warble, warble }, { Index::hiss, 0.0f }
                    };
                    auto mono = makeCassette (settings);
                    auto stereo = makeCassette (settings);
                    useStep (*mono, step);
                    useStep (*stereo, step);
                    std::vector<double> monoOut (signal.size()), left (signal.size()), right (signal.size());

                    for (int start = 0; start < length; start += blockSize)
                    {
                        if (halfway && start <= length / 2 && start + blockSize > length / 2)
                        {
                            for (auto* module : { mono.get(), stereo.get() })
                            {
                                module->setParameterValue (Index::wow, 0.6f);
                                module->setParameterValue (Index::flutter, 0.6f);
                            }
                        }

                        const auto n = std::min (blockSize, length - start);
                        mono->runMono (signal.data() + start, monoOut.data() + start, n);
                        stereo->runStereo (signal.data() + start, signal.data() + start, left.data() + start,
                                           right.data() + start, n);
                    }

                    EXPECT_TRUE (sameBits (left, monoOut));

                    if (warble == 0.0f)
                    {
                        EXPECT_TRUE (sameBits (right, monoOut));
                    }
                }
            }
        }
    }
}
} // namespace
