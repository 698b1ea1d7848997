/*
 * Checks how audio is resampled, how a TracingManager takes a test tone from a replaceable source,
 * what state a new manager starts in, and how the rendered tones are laid out. The sines built
 * here give the resampler a signal whose exact value is known at any time, so both length and
 * content can be computed independently. The last test joins the parts: it decodes the tone stored
 * in the resource archive through the manager's loader and compares it with a fresh rendering.
 * Shipped file and renderer therefore have to change together.
 */
#include "tracing/TracingManager.h"
#include "capture/TestTones.h"
#include "capture/TracingDataset.h"
#include "models/resources/AudioFile.h"
#include "training/TrainingData.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace Sorvik;

namespace
{
DecodedAudio sineAt (std::uint32_t rate, std::size_t length, std::size_t channels)
{
    // The first channel is a 1 kHz sine of amplitude 0.5 and any further channel is its negative,
    // so swapped or mixed channels show up as a sign error.
    DecodedAudio a;
    a.sampleRate = rate;
    a.samples.assign (channels, std::vector<float> (length));
    for (std::size_t c = 0; c < channels; ++c)
        for (std::size_t i = 0; i < length; ++i)
            a.samples[c][i] = 0.5f * std::sin (2.0f * 3.14159265f * 1000.0f * static_cast<float> (i) / rate)
                              * (c == 0 ? 1.0f : -1.0f);
    return a;
}
} // namespace

TEST (TracingManager, ResampledLengths)
{
    const struct
    {
        std::uint32_t from, to;
        std::size_t n;
    } cases[] = {
        { 44100, 48000, 44100 }, { 44100, 48000, 1000 }, { 48000, 44100, 48000 },
        { 96000, 48000, 12345 }, { 22050, 48000, 1 },    { 44100, 48000, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::to_string (c.from) + " to " + std::to_string (c.to) + ", " + std::to_string (c.n));
        const auto source = sineAt (c.from, c.n, 2);
        const auto result = resampleAudioFile (source, c.to);
        const auto ratio = static_cast<float> (static_cast<double> (c.to) / c.from);
        // The product is taken in float and truncated before one is added, so the rounding matches
        // an integer cast: 1000 samples from 44100 to 48000 Hz give 1088.4, hence 1089, and 12345
        // samples at half the rate give 6172.5, hence 6173. An empty source still yields one
        // sample.
        const auto expected = static_cast<std::size_t> (static_cast<int> (static_cast<float> (c.n) * ratio) + 1);
        EXPECT_EQ (result.sampleRate, c.to);
        ASSERT_EQ (result.samples.size(), 2u);
        EXPECT_EQ (result.samples[0].size(), expected);
        EXPECT_EQ (result.samples[1].size(), expected);
    }
    // (int)(n × 1.0884354) + 1 for a 44.1 kHz recording.
    EXPECT_EQ (resampleAudioFile (sineAt (44100, 441000, 1), 48000).samples[0].size(), 480001u);
}

TEST (TracingManager, ResamplingKeepsTheSignalAndEqualRatesCopy)
{
    const auto source = sineAt (44100, 44100, 2);
    const auto result = resampleAudioFile (source, 48000);
    // A 1 kHz sine stays a 1 kHz sine at the new rate, in time with the source.
    for (std::size_t i = 2000; i < 46000; i += 37)
    {
        // At 48 kHz one cycle is 48 samples, and the step of 37 shares no factor with 48, so the
        // checks reach each phase of the cycle. The loop's bounds leave out both ends of the
        // result.
        const float expected = 0.5f * std::sin (2.0f * 3.14159265f * 1000.0f * static_cast<float> (i) / 48000.0f);
        ASSERT_NEAR (result.samples[0][i], expected, 1e-3f) << i;
        ASSERT_NEAR (result.samples[1][i], -expected, 1e-3f) << i;
    }

    // Equal rates must bypass the length rule above, which would turn 44100 samples into 44101.
    // Comparing the sample vectors exactly therefore proves a plain copy.
    const auto copy = resampleAudioFile (source, 44100);
    EXPECT_EQ (copy.sampleRate, 44100u);
    EXPECT_EQ (copy.samples, source.samples);
}

TEST (TracingManager, TestToneLoading)
{
    TracingManager manager;
    DecodedAudio tone;
    const struct
    {
        const char* what;
        // The source reports success by its return value, but that alone is not enough: a source
        // that returns true with no channels, or with channels of no samples, still counts as not
        // loaded. An empty function and a thrown exception must both end as false and not escape
        // the loader.
        std::function<bool (DecodedAudio&)> source;
        bool loads;
    } cases[] = {
        { "missing entry", [] (DecodedAudio&) { return false; }, false },
        { "decoded without samples",
          [] (DecodedAudio& a)
          {
              a.samples.assign (2, {});
              return true;
          },
          false },
        { "no channels",
          [] (DecodedAudio& a)
          {
              a.samples.clear();
              return true;
          },
          false },
        { "throws", [] (DecodedAudio&) -> bool { throw std::runtime_error ("damaged"); }, false },
        { "no source", nullptr, false },
        { "a tone",
          [] (DecodedAudio& a)
          {
              a = sineAt (48000, 100, 2);
              return true;
          },
          true },
    };
    for (const auto& c : cases)
    {
        // One manager and one tone serve all cases in turn, so a failed load must not stop the
        // later good one from succeeding.
        manager.mOptions.loadTestTone = c.source;
        EXPECT_EQ (manager.loadTestTone (tone), c.loads) << c.what;
    }
    EXPECT_STREQ (TracingManager::toneErrorText, "Internal error occurred, try re-installing Kestrune");
}

TEST (TracingManager, StartsIdle)
{
    TracingManager manager;
    EXPECT_EQ (manager.mTracingThread, nullptr);
    EXPECT_EQ (manager.mResult, nullptr);
    EXPECT_EQ (manager.mDataset, nullptr);
    EXPECT_TRUE (manager.mImportedFilePath.isEmpty());
    EXPECT_FALSE (manager.mCancelRequested.load());
    EXPECT_EQ (manager.mStep.load(), 0);
}

TEST (TestTones, LayoutOfTheShippedTones)
{
    const auto tone = renderTrainingTone();
    const auto signal = renderTestSignal();
    const auto rate = static_cast<std::size_t> (testToneSampleRate);

    EXPECT_GT (tone.size(), 150 * rate);
    EXPECT_LT (tone.size(), 160 * rate);
    EXPECT_GE (signal.size(), 200 * rate);
    // The opening second has to be exactly zero, not merely quiet, because the onset check further
    // down expects the material to begin right after it.
    for (std::size_t i = 0; i < rate; ++i)
        ASSERT_EQ (tone[i], 0.0f) << i;
    float peak = 0.0f;
    for (const float v : tone)
        peak = std::max (peak, std::abs (v));
    // The two bounds keep the tone below full scale, so nothing clips, yet loud enough to use most
    // of the range.
    EXPECT_LT (peak, 1.0f);
    EXPECT_GT (peak, 0.8f);

    // The training tone, five seconds of silence, then the analysis' own reference signal.
    for (std::size_t i = 0; i < tone.size(); ++i)
        ASSERT_EQ (signal[i], tone[i]) << i;
    const auto offset = testSignalReferenceOffset (tone.size());
    EXPECT_EQ (offset, tone.size() + 5 * rate);
    for (std::size_t i = tone.size(); i < offset; ++i)
        ASSERT_EQ (signal[i], 0.0f) << i;
    const auto data = buildStaticCurveData (StaticCurveSettings::defaults (48000.0f));
    for (std::size_t i = 0; i < data.referenceSignal.size(); ++i)
        ASSERT_EQ (signal[offset + i], data.referenceSignal[i]) << i;

    // The training data finds the tone's onset one second in, where the material starts.
    const std::int32_t onset = findOnset (tone);
    // The window is rate / 100 samples wide, ten milliseconds: the onset may come slightly after
    // the silence ends but never inside it.
    EXPECT_GE (onset, static_cast<std::int32_t> (rate));
    EXPECT_LT (onset, static_cast<std::int32_t> (rate + rate / 100));

    // Every build makes the same tone.
    EXPECT_EQ (renderTrainingTone(), tone);
}

TEST (TestTones, TheMainArchiveShipsTheTrainingTone)
{
    juce::ZipFile archive (juce::File (KESTRUNE_RESOURCE_ARCHIVES_DIR).getChildFile ("Kestrune.rsc"));
    // A missing entry gives a negative index, so the check has to come before the stream is made
    // from it.
    const int index = archive.getIndexOfFileName ("Captra Tone 3 Stereo.wav");
    ASSERT_GE (index, 0);
    std::unique_ptr<juce::InputStream> stream (archive.createStreamForEntry (index));
    ASSERT_NE (stream, nullptr);
    juce::MemoryBlock bytes;
    stream->readIntoMemoryBlock (bytes);

    // Decoded as the capture decodes it.
    TracingManager manager;
    // The lambda holds the bytes by reference, so they are declared before the manager and outlive
    // it.
    manager.mOptions.loadTestTone = [&bytes] (DecodedAudio& tone)
    {
        AudioFile file;
        if (! file.loadFromMemory (bytes.getData(), bytes.getSize()).succeeded)
            return false;
        tone.samples = file.samples;
        tone.sampleRate = file.sampleRate;
        return true;
    };
    DecodedAudio tone;
    ASSERT_TRUE (manager.loadTestTone (tone));
    EXPECT_EQ (tone.sampleRate, 48000u);
    ASSERT_EQ (tone.samples.size(), 2u);
    const auto expected = renderTrainingTone();
    ASSERT_EQ (tone.samples[0].size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); i += 101)
    {
        // The tolerance is two steps of 1 / 2^23, the resolution of signed 24-bit audio, which
        // leaves room for rounding in the file. The two channels come from the same file and must
        // match exactly.
        ASSERT_NEAR (tone.samples[0][i], expected[i], 2.0f / (1 << 23)) << i;
        ASSERT_EQ (tone.samples[1][i], tone.samples[0][i]) << i;
    }
}
