/*
 * Runs the compressor model over the reference signal, delays and pads the result, and checks that
 * alignment and the static curve objective recover the parameters it was run with. The path is
 * buildStaticCurveData, runCompressorModel, setRecording, then staticCurveObjective on the input
 * and measured levels held by the dataset, which need a successful setRecording first. The other
 * tests cover audio files: a written tone file must read back as the reference signal, and
 * generated WAV files pin the message for each refusal.
 */
#include "capture/CompressorModelRunner.h"
#include "capture/StaticCurveObjective.h"
#include "capture/TracingDataset.h"
#include "capture/TracingRecording.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>

using namespace Sorvik;

TEST (CaptureRoundTrip, TheObjectiveScoresTheTrueCurveBest)
{
    // A recording of the compressor model itself, played the test signal and delayed, then aligned and scored.
    StaticCurveSettings settings;
    settings.sampleRate = 48000.0f;
    settings.numPoints = 13;
    settings.scalingConstantMinDb = -36.0f;
    settings.scalingConstantMaxDb = 0.0f;
    settings.minTimePerLevel = 0.25f;
    settings.freqToTest = 1000.0f; // 48 samples a period: every period has a sample on its peak

    auto data = buildStaticCurveData (settings);

    CompressorFitParameters gear;
    gear.threshold = -20.0f;
    gear.ratio = 4.0f;
    gear.knee = 6.0f;
    gear.attackFb = gear.attackFf = 5.0f;
    gear.releaseFb = gear.releaseFf = 50.0f;
    gear.tau = 50.0f;
    gear.slopeScale = 1.0f;

    const std::vector<float> reference (data.referenceSignal.begin(), data.referenceSignal.end());
    auto record = std::make_unique<CompressorModelCoefficients> (
        CompressorModelCoefficients::fromParameters (gear, settings.sampleRate, 0.0f));
    std::vector<float> processed, gain;
    runCompressorModel (record, reference, processed, gain);

    const int latency = 2345;
    // Silence in front plays the part of latency, and 4800 zeros (0.1 s) after the signal leave
    // the recording longer than the reference at both ends.
    std::vector<float> recording (static_cast<std::size_t> (latency), 0.0f);
    recording.insert (recording.end(), processed.begin(), processed.end());
    recording.resize (recording.size() + 4800, 0.0f);

    ASSERT_TRUE (data.setRecording (recording.data(), recording.size()));
    // The delay found includes part of the band-pass's group delay (at most about 300 samples at 1 kHz, 48 kHz).
    EXPECT_GE (data.delay, latency);
    // Two band-passes of Q = 10 each delay the envelope by about 2Q / ω0, together 40 / 6283 s or
    // 305.6 samples, which bounds the excess over the latency.
    EXPECT_LE (data.delay - latency, 2.0 * 2.0 * 10.0 / (2.0 * M_PI * 1000.0) * 48000.0);

    // The model detects mean square, the measurement takes peaks: a sine's peak sits 3.0103 dB above its mean
    // square, so the gear's threshold shows 3.0103 dB higher on the peak axis, with the same knee width.
    const float threshold = gear.threshold + 3.0103f;
    // The objective takes half the slope instead of the ratio: 4:1 gives (1 - 0.25) / 2 = 0.375.
    const float ratioParameter = (1.0f - 1.0f / gear.ratio) / 2.0f;
    // The knee is passed as a fraction of the threshold's distance below 0 dB: 6 / 16.99 = 0.353.
    // This needs a negative threshold.
    const float kneeFactor = gear.knee / -threshold;

    StaticCurveFitData fit { &data.inputLevels, &data.measuredLevels };
    const auto score = [&fit] (float t, float a, float k, float m)
    {
        // The order threshold, ratio parameter, knee factor, output gain is the one the objective
        // reads; swapping two would still compile.
        const capture::FloatArray values =
            xt::adapt (std::vector<float> { t, a, k, m }, std::array<std::size_t, 1> { 4 });
        return staticCurveObjective (values, nullptr, &fit);
    };
    const auto ratioParameterOf = [] (float ratio) { return (1.0f - 1.0f / ratio) / 2.0f; };

    const float best = score (threshold, ratioParameter, kneeFactor, 0.0f);
    // The score is a sum of squared dB errors, so below 0.01 no single level is off by more than
    // 0.1 dB.
    EXPECT_LT (best, 0.01f);
    // Each variant changes one argument and must score worse. Because the knee is a fraction of
    // the threshold, moving the threshold by +3 dB also narrows the knee, from 6 to 0.353 × 13.99
    // = 4.94 dB.
    const float nearby[] = {
        score (threshold + 3.0f, ratioParameter, kneeFactor, 0.0f),
        score (threshold - 3.0f, ratioParameter, kneeFactor, 0.0f),
        score (threshold, ratioParameter, kneeFactor, 3.0f),
        score (threshold, ratioParameter, kneeFactor, -3.0f),
        score (threshold, ratioParameterOf (gear.ratio * 1.1f), kneeFactor, 0.0f),
        score (threshold, ratioParameterOf (gear.ratio * 0.9f), kneeFactor, 0.0f),
        score (threshold, ratioParameter, kneeFactor * 1.1f, 0.0f),
        score (threshold, ratioParameter, kneeFactor * 0.9f, 0.0f),
    };
    for (std::size_t i = 0; i < std::size (nearby); ++i)
        EXPECT_GT (nearby[i], best) << "variant " << i;
}

TEST (TracingRecordingFile, TheToneFileReadsBackAsTheReferenceSignal)
{
    const auto folder = std::filesystem::temp_directory_path() / "kestrune-capture-tests";
    std::filesystem::create_directories (folder);
    const auto path = (folder / "tone.wav").string();

    ASSERT_EQ (writeTestToneFile (path, 48000.0), "");
    TracingRecording recording;
    ASSERT_EQ (recording.read (path, 2), "");
    EXPECT_EQ (recording.sampleRate, 48000.0);
    ASSERT_EQ (recording.channels.size(), 2u);

    const auto data = buildStaticCurveData (StaticCurveSettings::defaults (48000.0f));
    ASSERT_EQ (recording.channels[0].size(), data.referenceSignal.size());
    // A stride of 97 shares no factor with the 50-sample period of the 960 Hz tone, so the samples
    // compared fall on every phase of it.
    for (std::size_t i = 0; i < data.referenceSignal.size(); i += 97)
    {
        // 24-bit samples: within two steps of the float signal, whichever full-scale convention the codec uses.
        ASSERT_NEAR (recording.channels[0][i], data.referenceSignal[i], 2.0f / (1 << 23)) << i;
        ASSERT_EQ (recording.channels[1][i], recording.channels[0][i]) << i;
    }
    std::filesystem::remove_all (folder);
}

TEST (TracingRecordingFile, Refusals)
{
    const auto folder = std::filesystem::temp_directory_path() / "kestrune-capture-refusals";
    std::filesystem::create_directories (folder);

    // Returns the path so that the table below can create its files inline. The temporary stream
    // is closed at the end of its statement, so the bytes are written out before the path is used.
    const auto write = [&folder] (const char* name, const std::string& bytes)
    {
        const auto path = (folder / name).string();
        std::ofstream (path, std::ios::binary) << bytes;
        return path;
    };
    // A canonical 16-bit PCM header with the given rate, channel count and data size.
    const auto wav = [] (std::uint32_t rate, std::uint16_t channels, std::uint32_t dataBytes)
    {
        std::string h = "RIFF";
        const auto u32 = [&h] (std::uint32_t v)
        {
            for (int i = 0; i < 4; ++i)
                h += static_cast<char> ((v >> (8 * i)) & 0xff);
        };
        const auto u16 = [&h] (std::uint16_t v)
        {
            for (int i = 0; i < 2; ++i)
                h += static_cast<char> ((v >> (8 * i)) & 0xff);
        };
        // The RIFF size counts what follows it: 4 bytes of WAVE, 24 of the format chunk, 8 of the
        // data header, then the samples.
        u32 (36 + dataBytes);
        h += "WAVEfmt ";
        u32 (16);
        u16 (1);
        u16 (channels);
        u32 (rate);
        // The bytes per second wrap in 32 bits for the 2^31 Hz case: 2^31 × 1 × 2 gives 0.
        u32 (rate * channels * 2);
        u16 (static_cast<std::uint16_t> (channels * 2));
        u16 (16);
        h += "data";
        u32 (dataBytes);
        h += std::string (dataBytes, '\0');
        return h;
    };

    struct Case
    {
        const char* what;
        std::string path;
        int expectedChannels;
        const char* error;
    };
    // The files are written while this table is initialised, so they exist before the loop, except
    // missing.wav, which is only named. The over-long file uses 8 kHz, the lowest accepted rate,
    // which keeps an hour and a second down to 57.6 MB.
    const Case cases[] = {
        { "not audio", write ("text.wav", "this is not a recording"), 1, "Error loading imported audio file" },
        { "missing", (folder / "missing.wav").string(), 1, "Error loading imported audio file" },
        { "no frames", write ("empty.wav", wav (48000, 2, 0)), 2, "Imported audio file holds no audio" },
        { "mono for stereo", write ("mono.wav", wav (48000, 1, 200)), 2,
          "Imported audio file has one channel where two are expected" },
        { "mono for mono", write ("mono-ok.wav", wav (48000, 1, 200)), 1, "" },
        // The product's bounds for every audio file: 8 kHz to 768 kHz, an hour at most.
        { "1 Hz", write ("1hz.wav", wav (1, 1, 200)), 1, "Imported audio file has a sample rate outside 8 kHz to 768 kHz" },
        { "7999 Hz", write ("7999hz.wav", wav (7999, 1, 200)), 1,
          "Imported audio file has a sample rate outside 8 kHz to 768 kHz" },
        { "8 kHz", write ("8khz.wav", wav (8000, 1, 200)), 1, "" },
        { "768 kHz", write ("768khz.wav", wav (768000, 1, 200)), 1, "" },
        { "768001 Hz", write ("768001hz.wav", wav (768001, 1, 200)), 1,
          "Imported audio file has a sample rate outside 8 kHz to 768 kHz" },
        { "2^31 Hz", write ("2p31hz.wav", wav (0x80000000u, 1, 200)), 1, "Error loading imported audio file" },
        { "an hour and a second", write ("long.wav", wav (8000, 1, 2 * 8000 * 3601)), 1,
          "Imported audio file is longer than an hour" },
    };
    for (const auto& test : cases)
    {
        TracingRecording recording;
        EXPECT_EQ (recording.read (test.path, test.expectedChannels), test.error) << test.what;
    }

    // libsndfile itself refuses a header that declares a rate of 0, so it never reaches a division.
    TracingRecording zeroRate;
    // Either message passes, so the test holds whether the library or the reader's own check turns
    // the file down.
    const auto error = zeroRate.read (write ("zero-rate.wav", wav (0, 1, 200)), 1);
    EXPECT_TRUE (error == "Error loading imported audio file" || error == "Imported audio file has no sample rate")
        << error;
    std::filesystem::remove_all (folder);
}
