#include "ModelDocuments.h"
#include "capture/TracingDataset.h"
#include "core/codecs/Base64.h"
#include "dsp/fft/SpectralFunctions.h"
#include "models/eq/KestruneMatchingEqIRConvolver.h"
#include "tracing/TracingManager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <random>

using namespace Sorvik;
using namespace kestrune::test;

namespace
{
constexpr int spectrumLength = 16386;

/** A smooth magnitude spectrum with a broad bump, so the response is long enough to reach the fade. */
std::vector<float> bumpSpectrum (float centre, float height)
{
    std::vector<float> s (spectrumLength, 0.0f);
    for (int k = 0; k <= 8192; ++k)
        s[2 * k] = 1.0f + height * std::exp (-0.5f * std::pow ((static_cast<float> (k) - centre) / 3.0f, 2.0f));
    return s;
}

std::vector<float> decodeResponse (const std::string& text)
{
    const auto bytes = Base64::decode (text.data(), text.size());
    std::vector<float> f (bytes.size() / sizeof (float));
    std::memcpy (f.data(), bytes.data(), f.size() * sizeof (float));
    return f;
}

DecodedAudio noiseTone (std::size_t seconds, unsigned seed, std::size_t channels = 2)
{
    DecodedAudio tone;
    tone.sampleRate = 48000;
    std::mt19937 random (seed);
    std::normal_distribution<float> gauss (0.0f, 0.1f);
    tone.samples.assign (channels, std::vector<float> (seconds * 48000));
    for (std::size_t i = 0; i < tone.samples[0].size(); ++i)
    {
        const float v = gauss (random);
        for (auto& c : tone.samples)
            c[i] = v;
    }
    return tone;
}

/** A manager whose tone is the given audio and whose compressor does nothing audible. */
void prepare (TracingManager& manager, const DecodedAudio& tone)
{
    manager.mOptions.loadTestTone = [tone] (DecodedAudio& out)
    {
        out = tone;
        return true;
    };
    auto& p = manager.mParameters;
    p = CompressorFitParameters {};
    p.threshold = 0.0f;
    p.ratio = 1.0f;
    p.attackFb = p.attackFf = 10.0f;
    p.releaseFb = p.releaseFf = 50.0f;
    p.outGain = 4.0f;
}
} // namespace

TEST (SpectrumMatching, KeptTapsAndFade)
{
    const auto target = bumpSpectrum (300.0f, 8.0f);
    const auto tone = bumpSpectrum (40.0f, 2.0f);
    const struct
    {
        unsigned rate;
        int kept;
    } cases[] = { { 44100, 2400 }, { 48000, 2612 }, { 96000, 5224 }, { 400000, 16384 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.rate);
        // The minimum-phase response of the plain ratio, for comparison.
        std::vector<float> ratio (spectrumLength, 0.0f);
        for (int k = 0; k <= 8192; ++k)
            ratio[2 * k] = target[2 * k] / tone[2 * k];
        makeMinimumPhaseResponse (ratio.data(), 16384);

        const auto stored = makeMatchingResponse (target, tone, c.rate);
        ASSERT_EQ (stored.size(), 16385u);
        EXPECT_EQ (stored[0], static_cast<float> (c.rate));
        const float fade[] = { 0.9f, 0.8f, 0.7f, 0.6f, 0.5f, 0.4f, 0.3f, 0.2f, 0.1f };
        for (int e = 1; e <= 16384; ++e)
        {
            const float h = ratio[static_cast<std::size_t> (e - 1)];
            const int fromEnd = c.kept - e; // 8 for the first faded element, 0 for the last kept one
            const float expected = e > c.kept ? 0.0f : fromEnd <= 8 ? h * fade[8 - fromEnd] : h;
            if (e > c.kept)
                ASSERT_EQ (stored[static_cast<std::size_t> (e)], 0.0f) << e;
            else
                ASSERT_NEAR (stored[static_cast<std::size_t> (e)], expected, 1e-6f) << e; // a ratio rounds apart
        }
    }
}

TEST (SpectrumMatching, SilentBinsStayFinite)
{
    auto target = bumpSpectrum (100.0f, 3.0f);
    auto tone = bumpSpectrum (100.0f, 3.0f);
    tone[2 * 500] = 0.0f; // the tone has nothing where the recording has something
    tone[2 * 600] = 0.0f;
    target[2 * 600] = 0.0f; // neither has anything
    const auto stored = makeMatchingResponse (target, tone, 48000);
    for (const float v : stored)
        ASSERT_TRUE (std::isfinite (v));
}

TEST (SpectrumMatching, ThePassAlignsMatchesAndWritesMonoAndStereoTexts)
{
    const auto tone = noiseTone (4, 3);
    TracingDataset dataset;
    dataset.delay = 0;

    for (const bool stereo : { false, true })
    {
        SCOPED_TRACE (stereo ? "stereo" : "mono");
        TracingManager manager;
        prepare (manager, tone);

        DecodedAudio recording = tone;
        for (auto& c : recording.samples)
            c.insert (c.begin(), 100, 0.0f);

        testing::internal::CaptureStdout();
        const auto result = manager.matchSpectrum (stereo, recording, 48000, dataset, false, false);
        const auto out = testing::internal::GetCapturedStdout();
        EXPECT_EQ (result, "");
        EXPECT_EQ (manager.mStep.load(), 3);
        EXPECT_EQ (manager.mParameters.outGain, 0.0f);
        EXPECT_NE (out.find ("Timings: "), std::string::npos) << out;

        const auto& text = manager.mMatchingEqDescription;
        const auto bar = text.find ('|');
        EXPECT_EQ (bar != std::string::npos, stereo);
        const auto left = decodeResponse (text.substr (0, bar));
        ASSERT_EQ (left.size(), 16385u);
        EXPECT_EQ (left[0], 48000.0f);
        if (stereo)
        {
            EXPECT_EQ (decodeResponse (text.substr (bar + 1)).size(), 16385u);
        }
    }
}

TEST (SpectrumMatching, ALaterRecordingIsSkippedByItsLag)
{
    // After training, in a model-only capture, the tone runs through the model alone. A model without latency and
    // a recording 100 samples late give lag 100, and a response close to the model's inverse.
    const auto tone = noiseTone (3, 5, 1);
    TracingManager manager;
    prepare (manager, tone);
    ModelConfig config;
    config.arrays.push_back ({ 1, 1, 1, 1, 2, { 1 }, false });
    manager.mSaturationDescription = makeDocument (config, { 1, 0, 1, 0, 0, 1, 0, 1, 1 }).dump();
    DecodedAudio recording = tone;
    recording.samples[0].insert (recording.samples[0].begin(), 100, 0.0f);

    TracingDataset dataset;
    testing::internal::CaptureStdout();
    const auto result = manager.matchSpectrum (false, recording, 48000, dataset, true, true);
    const auto out = testing::internal::GetCapturedStdout();
    EXPECT_EQ (result, "");
    EXPECT_EQ (out.rfind ("Timings: 100, ", 0), 0u) << out;
}

TEST (SpectrumMatching, FailuresAndCancel)
{
    const auto tone = noiseTone (3, 7);
    TracingDataset dataset;
    {
        TracingManager manager;
        prepare (manager, tone);
        manager.mOptions.loadTestTone = [] (DecodedAudio&) { return false; };
        manager.mMatchingEqDescription = "before";
        EXPECT_EQ (manager.matchSpectrum (false, tone, 48000, dataset, false, false), TracingManager::toneErrorText);
        EXPECT_EQ (manager.mMatchingEqDescription, "before");
        EXPECT_EQ (manager.mParameters.outGain, 4.0f); // the tone never loaded
    }
    {
        // A cancel is noticed once channel 0 has been averaged: the response is left as it was.
        TracingManager manager;
        prepare (manager, tone);
        manager.mMatchingEqDescription = "before";
        manager.mCancelRequested = true;
        testing::internal::CaptureStdout();
        EXPECT_EQ (manager.matchSpectrum (true, tone, 48000, dataset, false, false), TracingManager::cancelledText);
        testing::internal::GetCapturedStdout();
        EXPECT_EQ (manager.mMatchingEqDescription, "before");
        EXPECT_EQ (manager.mParameters.outGain, 0.0f);
    }
    {
        // Fewer aligned samples than one frame.
        TracingManager manager;
        DecodedAudio shortTone = tone;
        shortTone.samples[0].resize (10000);
        shortTone.samples[1].resize (10000);
        prepare (manager, shortTone);
        testing::internal::CaptureStdout();
        EXPECT_EQ (manager.matchSpectrum (false, shortTone, 48000, dataset, false, false),
                   "Imported audio file is missing data");
        testing::internal::GetCapturedStdout();
    }
}

// A worked example: the matching response of a one-pole low-pass, y[n] = a y[n-1] + (1 - a) x[n], from its exact
// magnitudes (target) over a flat tone. The response keeps the magnitudes but is not the filter's own response:
// the minimum phase is taken from a log spectrum whose DC bin holds the mean of every magnitude instead of the
// filter's own DC gain of 1, and the response's DC component is removed. Both give the response a slow tail that
// does not die away within the 16384 taps (it sums to zero against the main lobe), and the cut to 2612 taps at
// 48 kHz drops what of it lies beyond. A filter whose response settles well inside the kept taps keeps its gain
// within a few tenths of a dB from 20 Hz up; one with a pole at 7.6 Hz (a = 0.999, a time constant of 1000 samples)
// loses up to 1.7 dB across the band. Re-derived for the chain's 96 kHz, the stored response keeps its gain within
// 0.15 dB from 20 Hz to 20 kHz.
TEST (SpectrumMatching, AOnePoleWorkedThrough)
{
    constexpr int n = 16384;
    constexpr double pi = 3.14159265358979323846;
    const struct
    {
        double a;
        double tap0, tap100;       // of the stored response
        double ownTap0, ownTap100; // of the filter
        double gainDb[4];          // stored against the filter at 20 Hz, 100 Hz, 1 kHz, 10 kHz
        double tolerance;          // on those, dB
    } cases[] = {
        { 0.999, 8.825e-4, 7.188e-4, 1.0e-3, 9.048e-4, { -0.80, -1.70, -1.33, -1.08 }, 0.05 },
        { 0.9, 9.991e-2, -3.835e-4, 0.1, 2.656e-6, { -0.39, -0.08, -0.02, -0.01 }, 0.05 },
    };
    const double frequencies[] = { 20.0, 100.0, 1000.0, 10000.0 };
    const auto filterGain = [] (double a, double f, double rate)
    { return std::abs ((1.0 - a) / (1.0 - a * std::polar (1.0, -2.0 * pi * f / rate))); };
    const auto tapsGain = [] (const float* taps, int count, double f, double rate)
    {
        std::complex<double> sum;
        for (int k = 0; k < count; ++k)
            sum += static_cast<double> (taps[k]) * std::polar (1.0, -2.0 * pi * f * k / rate);
        return std::abs (sum);
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.a);
        std::vector<float> target (spectrumLength, 0.0f), tone (spectrumLength, 0.0f);
        for (int k = 0; k <= n / 2; ++k)
        {
            target[2 * static_cast<std::size_t> (k)] = static_cast<float> (filterGain (c.a, k, n));
            tone[2 * static_cast<std::size_t> (k)] = 1.0f;
        }

        // The whole response: every bin but DC keeps the filter's magnitude, DC is gone.
        std::vector<float> whole = target;
        makeMinimumPhaseResponse (whole.data(), n);
        double sum = 0.0;
        for (int i = 0; i < n; ++i)
            sum += whole[static_cast<std::size_t> (i)];
        EXPECT_NEAR (sum, 0.0, 1e-6);
        for (const int k : { 1, 3, 10, 100, 1000, 8000 })
            EXPECT_NEAR (tapsGain (whole.data(), n, k, n) / filterGain (c.a, k, n), 1.0, 1e-3) << "bin " << k;

        const auto stored = makeMatchingResponse (target, tone, 48000);
        const float* taps = stored.data() + 1;
        EXPECT_NEAR (taps[0], c.tap0, 1e-3 * c.ownTap0);
        EXPECT_NEAR (taps[100], c.tap100, 1e-3 * c.ownTap0);
        EXPECT_NEAR ((1.0 - c.a) * std::pow (c.a, 100.0), c.ownTap100, 1e-3 * c.ownTap100);
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR (20.0
                             * std::log10 (tapsGain (taps, 2612, frequencies[i], 48000.0)
                                           / filterGain (c.a, frequencies[i], 48000.0)),
                         c.gainDb[i], c.tolerance)
                << frequencies[i] << " Hz";

        // Played in the chain at 96 kHz: rebuilt as a minimum-phase response of twice the length with the same
        // gain at 440 Hz.
        KestruneMatchingEqIRConvolver<float> convolver;
        convolver.setSampleRate (96000.0f);
        convolver.setMaximumBlockSize (512);
        ASSERT_TRUE (convolver.loadCurve (taps, n, 48000.0f));
        std::vector<float> impulse (3 * n, 0.0f);
        impulse[0] = 1.0f;
        for (std::size_t start = 0; start < impulse.size(); start += 512)
            convolver.runMono (impulse.data() + start, impulse.data() + start, 512);
        for (const double f : { 20.0, 50.0, 100.0, 440.0, 1000.0, 5000.0, 10000.0, 20000.0 })
            EXPECT_NEAR (
                20.0 * std::log10 (tapsGain (impulse.data(), 3 * n, f, 96000.0) / tapsGain (taps, 2612, f, 48000.0)),
                0.0, 0.15)
                << f << " Hz at 96 kHz";
    }
}
