/*
 * Checks how TrainingData::load turns a decoded reference and a processed recording into aligned
 * training and validation pairs. Two helpers build synthetic audio whose onset sits at a known
 * sample, so the expected delays, lengths and sample positions can be worked out by hand. The
 * tests go through channel refusals, alignment, level advice, silent or short material, printed
 * text and resampling to 48 kHz, and end with the shape checks of SampleVectors. Loading prints to
 * standard output, so the tests with material to align capture it around the call and either drop
 * it or compare it.
 */
#include "training/TrainingData.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

using namespace Sorvik;

namespace
{
// Quiet noise floor, then a burst from the onset on; the reference's second channel is its first, halved.
DecodedAudio makeReference (std::size_t length, std::size_t onset, std::uint32_t rate = 48000)
{
    DecodedAudio audio;
    audio.sampleRate = rate;
    audio.samples.assign (2, std::vector<float> (length, 0.0f));
    for (std::size_t i = onset; i < length; ++i)
    {
        // The phase offset of 0.3 makes the burst start at 0.5 * sin(0.3), about 0.148, instead of
        // at zero. The sample at the onset is therefore loud already, and a test can expect the
        // detected onset to equal the argument exactly.
        audio.samples[0][i] = 0.5f * std::sin (0.01f * static_cast<float> (i - onset) + 0.3f);
        audio.samples[1][i] = 0.5f * audio.samples[0][i];
    }
    return audio;
}

// Single-channel counterpart with the same waveform, scaled by peak. An onset equal to the length
// leaves the loop nothing to write, so the result is pure silence.
DecodedAudio makeProcessed (std::size_t length, std::size_t onset, float peak)
{
    DecodedAudio audio;
    audio.sampleRate = 48000;
    audio.samples.assign (1, std::vector<float> (length, 0.0f));
    for (std::size_t i = onset; i < length; ++i)
        audio.samples[0][i] = peak * std::sin (0.01f * static_cast<float> (i - onset) + 0.3f);
    return audio;
}
} // namespace

TEST (TrainingData, ChannelRefusals)
{
    struct Case
    {
        std::size_t referenceChannels, processedChannels;
        const char* message;
    };
    // The first row is wrong in both recordings, yet the expected text names the reference, which
    // fixes the order of the two checks. The second row has a valid reference and so reaches the
    // check of the processed recording.
    const Case cases[] = {
        { 1, 0, "Reference file has wrong number of channels: 1" },
        { 2, 0, "Processed file has wrong number of channels: 0" },
    };
    for (const auto& test : cases)
    {
        DecodedAudio reference, processed;
        reference.samples.assign (test.referenceChannels, std::vector<float> (100, 0.0f));
        processed.samples.assign (test.processedChannels, std::vector<float> (100, 0.0f));
        const auto data = TrainingData::load (reference, processed);
        EXPECT_FALSE (data->ok);
        EXPECT_EQ (data->message, test.message);
        EXPECT_FALSE (data->training.has_value());
        EXPECT_FALSE (data->validation.has_value());
        // The reference length is filled in even when the load is refused.
        EXPECT_EQ (data->summary.referenceLength, test.referenceChannels > 0 ? 100 : 0);
    }
}

TEST (TrainingData, AlignsAtTheOnsets)
{
    struct Case
    {
        std::size_t referenceOnset, processedOnset;
        std::int32_t delay;
        std::int64_t referenceStart, processedStart;
    };
    // In both rows the delay is the onset difference less 7 samples: 6100 - 6000 - 7 = 93 and 6003
    // - 6000 - 7 = -4. A positive delay cuts the start of the processed recording, a negative one
    // cuts the reference by its magnitude.
    const Case cases[] = {
        { 6000, 6100, 93, 0, 93 }, // the gear's output lags
        { 6000, 6003, -4, 4, 0 },  // it barely lags: the reference is cut instead
    };
    for (const auto& test : cases)
    {
        const auto reference = makeReference (60000, test.referenceOnset);
        const auto processed = makeProcessed (60000, test.processedOnset, 0.5f);
        testing::internal::CaptureStdout();
        const auto data = TrainingData::load (reference, processed);
        testing::internal::GetCapturedStdout();

        // Stops here on a refusal, because the optional pairs dereferenced below would be empty.
        ASSERT_TRUE (data->ok);
        EXPECT_EQ (data->summary.referenceOnset, static_cast<std::int32_t> (test.referenceOnset));
        EXPECT_EQ (data->summary.processedOnset, static_cast<std::int32_t> (test.processedOnset));
        EXPECT_EQ (data->summary.delay, test.delay);
        // The shorter remainder after the cut decides: 59907 samples for the delay of 93, 59996
        // for -4.
        const std::int64_t usable = std::min<std::int64_t> (60000 - test.referenceStart, 60000 - test.processedStart);
        EXPECT_EQ (data->summary.usableLength, usable);

        const auto& training = *data->training;
        // For the first row training gets 59907 - 4800 = 55107 samples, well beyond the 20000 that
        // the loop below walks through.
        ASSERT_EQ (training.input.size0, static_cast<std::uint64_t> (usable - 4800));
        ASSERT_EQ (data->validation->input.size0, 4800u);
        EXPECT_FALSE (training.target.isView);
        for (std::int64_t i = 0; i < 20000; i += 7)
        {
            ASSERT_EQ (training.input.data[i],
                       reference.samples[0][static_cast<std::size_t> (test.referenceStart + i)]);
            // Channels lie one after another, channel 1 beginning at stride1. Since the second
            // reference channel is half the first, swapped or duplicated channels would fail once
            // the burst begins.
            ASSERT_EQ (training.input.data[training.input.stride1 + static_cast<std::uint64_t> (i)],
                       reference.samples[1][static_cast<std::size_t> (test.referenceStart + i)]);
            ASSERT_EQ (training.target.data[i],
                       processed.samples[0][static_cast<std::size_t> (test.processedStart + i)]);
        }
        // The validation pair is the last 4800 aligned samples.
        const auto last = usable - 1;
        EXPECT_EQ (data->validation->target.data[4799],
                   processed.samples[0][static_cast<std::size_t> (test.processedStart + last)]);
    }
}

TEST (TrainingData, LevelReports)
{
    struct Case
    {
        float peak;
        bool clipPair;
        LevelStatus status;
        const char* message;
    };
    // Headroom is -20 * log10(peak) and the advice is its distance from 5 dB: a peak of 0.05 has
    // 26.0 dB, so raise by 21.0, and 0.9 has 0.9 dB, so reduce by 4.1. At 0.5 the 6.0 dB still
    // counts as good. In the clipping row the advice is 5.0 dB and no headroom is given.
    const Case cases[] = {
        { 0.5f, false, LevelStatus::Good, "Tracing levels are good!\n\nImported audio file has 6.0dB of headroom." },
        { 0.05f, false, LevelStatus::Adjust,
          "We recommended to INCREASE the level of your signal chain by 21.0dB and reprocess your audio.\n\n"
          "Imported audio file has 26.0dB of headroom." },
        { 0.9f, false, LevelStatus::Adjust,
          "We recommended to REDUCE the level of your signal chain by 4.1dB and reprocess your audio.\n\n"
          "Imported audio file has 0.9dB of headroom." },
        { 0.5f, true, LevelStatus::Clipping,
          "Imported audio file has clipping.\n\nWe recommend to REDUCE the level of your signal chain by 5.0dB and "
          "reprocess your audio." },
    };
    for (const auto& test : cases)
    {
        auto processed = makeProcessed (30000, 6000, test.peak);
        // A single sample near full scale is not clipping; two in a row are.
        processed.samples[0][20000] = test.peak >= 0.9f ? 0.9f : 0.99f;
        // Writing the peak itself at sample 20000 makes the maximum exactly test.peak, which the
        // sampled sine may just miss. The headroom figures in the table rely on that value.
        if (test.clipPair)
            processed.samples[0][25000] = processed.samples[0][25001] = 0.97f;
        else
            processed.samples[0][20000] = test.peak;

        testing::internal::CaptureStdout();
        const auto data = TrainingData::load (makeReference (30000, 6000), processed);
        const auto printed = testing::internal::GetCapturedStdout();
        EXPECT_EQ (data->levelStatus, test.status) << test.peak;
        EXPECT_EQ (data->message, test.message) << test.peak;
        // Searches instead of comparing, since the load also prints a line with lengths and delay.
        EXPECT_NE (printed.find (std::string (test.message) + "\n"), std::string::npos);
    }
}

TEST (TrainingData, SilenceAndShortMaterial)
{
    // A silent recording: infinite headroom, advice to raise the level, onset at its length.
    {
        // With the 7-sample rule the delay becomes 30000 - 6000 - 7 = 23993, which leaves 6007
        // usable samples. That is still more than 4800, so the load completes instead of throwing.
        const auto reference = makeReference (30000, 6000);
        const auto processed = makeProcessed (30000, 30000, 0.0f);
        testing::internal::CaptureStdout();
        const auto data = TrainingData::load (reference, processed);
        testing::internal::GetCapturedStdout();
        EXPECT_TRUE (std::isinf (data->headroomDb));
        EXPECT_EQ (data->levelStatus, LevelStatus::Adjust);
        // A search by rfind at position 0 is a prefix test. The amount that follows derives from
        // the infinite headroom, so its text is left open.
        EXPECT_EQ (data->message.rfind ("We recommended to INCREASE", 0), 0u);
        EXPECT_EQ (data->summary.processedOnset, 30000);
    }
    // Exactly 4800 aligned samples (both onsets fall in the noise window, so both count as its end and the
    // reference loses 7 samples): an empty training pair and a full validation pair.
    {
        testing::internal::CaptureStdout();
        // Equal onsets give a delay of 0 - 7 = -7, so the reference keeps 4807 - 7 = 4800 samples,
        // as many as the processed recording has.
        const auto data = TrainingData::load (makeReference (4807, 100), makeProcessed (4800, 100, 0.5f));
        testing::internal::GetCapturedStdout();
        EXPECT_EQ (data->summary.referenceOnset, 5442);
        EXPECT_EQ (data->summary.usableLength, 4800);
        EXPECT_EQ (data->training->input.size0, 0u);
        EXPECT_EQ (data->validation->target.size0, 4800u);
    }
    // Fewer cannot be split.
    testing::internal::CaptureStdout();
    // Here 3000 - 7 = 2993 samples remain, too few for the validation pair. Unlike a wrong channel
    // count, this is reported by an exception and not through ok and message.
    EXPECT_THROW (TrainingData::load (makeReference (3000, 100), makeProcessed (3000, 100, 0.5f)), std::length_error);
    testing::internal::GetCapturedStdout();
}

TEST (TrainingData, DiagnosticLines)
{
    testing::internal::CaptureStdout();
    const auto data = TrainingData::load (makeReference (60000, 6000), makeProcessed (60000, 6100, 0.5f));
    const auto printed = testing::internal::GetCapturedStdout();
    // The whole output is compared, so an extra line or another order fails too. The 59907 samples
    // are 60000 less the delay of 93.
    EXPECT_EQ (printed, "Ref file len: 60000, Proc file len: 60000, Using samples: 59907, Delay: 93, Samplerate: "
                        "48000.000000\n"
                            + data->message + "\n");
}

TEST (TrainingData, ResamplesTo48kInPlaceAndInTime)
{
    // 44.1 kHz: one second becomes exactly 48000 samples; a 48 kHz recording is left alone.
    auto reference = makeReference (44100, 6000, 44100);
    testing::internal::CaptureStdout();
    // The reference onset at 6000 moves to about 6000 * 48000 / 44100 = 6531 after conversion,
    // still ahead of the processed onset at 6600.
    const auto data = TrainingData::load (reference, makeProcessed (48000, 6600, 0.5f));
    testing::internal::GetCapturedStdout();
    EXPECT_EQ (data->summary.referenceLength, 48000);
    EXPECT_EQ (data->summary.processedLength, 48000);
    // The summary keeps the rate the reference came with, while the lengths above count samples
    // after conversion.
    EXPECT_EQ (data->summary.referenceSampleRate, 44100.0);

    // Passband and alignment: sines at 44.1 kHz land on the same sines at 48 kHz, sample 0 on sample 0.
    struct Band
    {
        double frequency, tolerance;
    };
    for (const auto [frequency, tolerance] :
         { Band { 100.0, 1e-4 }, Band { 1000.0, 1e-4 }, Band { 10000.0, 1e-4 }, Band { 19000.0, 5e-4 } })
    {
        std::vector<float> sine (44100 * 2);
        for (std::size_t i = 0; i < sine.size(); ++i)
            sine[i] = static_cast<float> (0.5 * std::sin (2.0 * M_PI * frequency * static_cast<double> (i) / 44100.0));
        // Two seconds at 44.1 kHz are 88200 samples and must come out as exactly 96000.
        const auto resampled = resampleTo48k (sine, 44100.0);
        ASSERT_EQ (resampled.size(), 96000u);
        double worst = 0.0;
        // Leaves out 0.1 s at each end, where interpolation lacks neighbours on one side.
        for (std::size_t i = 4800; i < 91200; ++i)
        {
            // The sine computed directly at 48 kHz pins the timing as well as the level: at 1000
            // Hz a shift of one sample would give an error near 0.065, hundreds of times the
            // tolerance.
            const double expected = 0.5 * std::sin (2.0 * M_PI * frequency * static_cast<double> (i) / 48000.0);
            worst = std::max (worst, std::fabs (resampled[i] - expected));
        }
        EXPECT_LT (worst, tolerance) << frequency << " Hz";
    }
}

TEST (SampleVectors, ShapeRefusals)
{
    struct Case
    {
        std::uint64_t in0, in1, out0, out1;
        const char* error;
    };
    // Each row breaks one rule and keeps the others, so the text shows which check fired: unequal
    // sample counts, three input channels, two output channels.
    const Case cases[] = {
        { 10, 2, 11, 1, "Data in and out have different number of samples" },
        { 10, 3, 10, 1, "Data in has wrong shape" },
        { 10, 2, 10, 2, "Data out has wrong shape" },
    };
    for (const auto& test : cases)
    {
        Tensor3D<float> in, out;
        in.resize (test.in0, test.in1, 1);
        out.resize (test.out0, test.out1, 1);
        try
        {
            // The constructor has to throw. Getting past it is itself the failure, so a missing
            // check cannot go unnoticed.
            SampleVectors pair (in, out);
            ADD_FAILURE() << "no refusal for " << test.error;
        }
        catch (const std::runtime_error& e)
        {
            EXPECT_STREQ (e.what(), test.error);
        }
    }
}
