/*
 * Turns the test signal and the recording that came back from the gear into aligned 48 kHz
 * training material. TrainingData::load resamples both where needed, measures the recording's
 * peak, finds where each signal starts and shifts one against the other. The overlap is split into
 * a training and a validation part, which SampleVectors copies, so load's local buffers can go
 * when it returns. The closing level report is advice and leaves ok true; too few channels give ok
 * false, while failed resampling or too little overlap throws.
 */
#include "training/TrainingData.h"

#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <sstream>
#include <stdexcept>

namespace Sorvik
{
namespace
{
constexpr double trainingRate = 48000.0;
constexpr std::int64_t validationLength = static_cast<std::int64_t> (48000 * 0.1);
// The noise window before any onset: 5000 samples at 44.1 kHz, scaled to the training rate.
constexpr std::int32_t noiseWindow = static_cast<std::int32_t> (48000.0 / 44100.0 * 5000.0);
// The aligned target's onset falls this many samples after the input's.
constexpr std::int32_t alignmentOffset = 7;

std::int32_t lengthOf (const DecodedAudio& audio)
{
    return audio.samples.empty() ? 0 : static_cast<std::int32_t> (audio.samples[0].size());
}

std::string oneDecimal (double value)
{
    char text[64];
    std::snprintf (text, sizeof (text), "%.1f", value);
    return text;
}

// A view of count samples of a plain channel, shaped (count, 1, 1) with dense strides.
Tensor3D<float> channelView (const std::vector<float>& channel, std::int64_t start, std::int64_t count)
{
    Tensor3D<float> view;
    view.isView = true;
    // The cast only satisfies the pointer type: the view is for reading, and is valid no longer
    // than the channel it points into.
    view.data = const_cast<float*> (channel.data()) + start;
    view.size0 = static_cast<std::uint64_t> (count);
    view.size1 = 1;
    view.size2 = 1;
    view.stride0 = 1;
    view.stride1 = view.size0;
    view.stride2 = view.size0;
    return view;
}

// Reads without a bounds check. load derives the range from the left channel and relies on the
// right one being equally long.
Tensor3D<float> referencePair (const std::vector<float>& left, const std::vector<float>& right, std::int64_t start,
                               std::int64_t count)
{
    Tensor3D<float> input;
    input.resize (static_cast<std::uint64_t> (count), 2, 1);
    for (std::int64_t i = 0; i < count; ++i)
    {
        input.data[i] = left[static_cast<std::size_t> (start + i)];
        input.data[static_cast<std::int64_t> (input.stride1) + i] = right[static_cast<std::size_t> (start + i)];
    }
    return input;
}
} // namespace

SampleVectors::SampleVectors (const Tensor3D<float>& givenInput, const Tensor3D<float>& givenTarget)
{
    input.resize (givenInput.size0, 2, 1);
    target.resize (givenTarget.size0, 1, 1);
    if (givenInput.size0 != givenTarget.size0)
        throw std::runtime_error ("Data in and out have different number of samples");
    if (givenInput.size1 != 2 || givenInput.size2 != 1)
        throw std::runtime_error ("Data in has wrong shape");
    if (givenTarget.size1 != 1 || givenTarget.size2 != 1)
        throw std::runtime_error ("Data out has wrong shape");
    input.copyFrom (givenInput);
    target.copyFrom (givenTarget);
}

std::vector<float> resampleTo48k (const std::vector<float>& channel, double sourceRate)
{
    // The cast drops the fraction: 1001 samples at 96 kHz give 500.5, so 500.
    const auto outputLength =
        static_cast<std::size_t> (static_cast<double> (channel.size()) * (trainingRate / sourceRate));
    // Zeros fill any tail that soxr leaves unwritten, so the length stays as computed above.
    std::vector<float> output (outputLength, 0.0f);
    if (channel.empty() || outputLength == 0)
        return output;

    // For one channel the interleaved and the plain layout are the same, so the vector's memory
    // can be passed directly.
    const auto io = soxr_io_spec (SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const auto quality = soxr_quality_spec (SOXR_VHQ, 0);
    std::size_t consumed = 0, produced = 0;
    const auto error = soxr_oneshot (sourceRate, trainingRate, 1, channel.data(), channel.size(), &consumed,
                                     output.data(), output.size(), &produced, &io, &quality, nullptr);
    if (error != nullptr)
        throw std::runtime_error (std::string ("Resampling failed: ") + error);
    return output;
}

// Takes the largest magnitude in the first 5442 samples as the noise. A signal that already starts
// inside that window counts as noise, so the material needs a quiet lead-in of that length.
std::int32_t findOnset (const std::vector<float>& channel)
{
    const auto length = static_cast<std::int32_t> (channel.size());
    const auto window = std::min (noiseWindow, length);

    float noise = 0.0f;
    for (std::int32_t i = 0; i < window; ++i)
        noise = std::max (noise, std::fabs (channel[static_cast<std::size_t> (i)]));
    // The fixed margin rules below a noise of 0.1, the 1 % margin above it: silence gives 0.001, a
    // noise of 0.5 gives 0.505.
    const float threshold = std::max (1.01f * noise, noise + 0.001f);

    // A channel no longer than the window yields the window's length, which can lie past its end,
    // so the result is not an index to read from unchecked.
    if (length <= noiseWindow)
        return noiseWindow;
    for (std::int32_t i = noiseWindow; i < length; ++i)
        if (std::fabs (channel[static_cast<std::size_t> (i)]) > threshold)
            return i;
    return length;
}

std::unique_ptr<TrainingData> TrainingData::load (const DecodedAudio& reference, const DecodedAudio& processed)
{
    auto result = std::make_unique<TrainingData>();
    auto& summary = result->summary;
    summary.referenceSampleRate = reference.sampleRate;
    summary.processedSampleRate = processed.sampleRate;
    summary.referenceLength = lengthOf (reference);
    summary.processedLength = lengthOf (processed);

    // Two channels are the minimum; further ones are accepted and ignored. A refusal returns
    // before training and validation are filled.
    if (reference.samples.size() < 2)
    {
        result->ok = false;
        result->message = "Reference file has wrong number of channels: " + std::to_string (reference.samples.size());
        return result;
    }
    if (processed.samples.empty())
    {
        result->ok = false;
        result->message = "Processed file has wrong number of channels: " + std::to_string (processed.samples.size());
        return result;
    }

    std::vector<float> left = reference.samples[0];
    std::vector<float> right = reference.samples[1];
    if (reference.sampleRate != 48000)
    {
        left = resampleTo48k (left, reference.sampleRate);
        right = resampleTo48k (right, reference.sampleRate);
        // The summary's length must follow the resampling, because usableLength is computed from
        // it below.
        summary.referenceLength = static_cast<std::int32_t> (left.size());
    }

    std::vector<float> target = processed.samples[0];
    if (static_cast<double> (processed.sampleRate) != trainingRate)
    {
        target = resampleTo48k (target, processed.sampleRate);
        summary.processedLength = static_cast<std::int32_t> (target.size());
    }

    // Level of the gear's output, before anything is cut.
    float peak = 0.0f;
    bool clipping = false;
    for (std::size_t i = 0; i < target.size(); ++i)
    {
        peak = std::max (peak, std::fabs (target[i]));
        // One sample beyond 0.96 may be an ordinary peak; two in a row on the same side count as
        // clipping.
        if (i > 0 && ((target[i - 1] > 0.96f && target[i] > 0.96f) || (target[i - 1] < -0.96f && target[i] < -0.96f)))
            clipping = true;
    }
    result->headroomDb = -20.0 * static_cast<double> (std::log10 (peak));

    summary.referenceOnset = findOnset (left);
    summary.processedOnset = findOnset (target);
    // Example: onsets at 6000 and 6107 give d = 107 and a delay of 100. Reading the target from
    // sample 100 puts its onset at 6007, 7 samples after the input's.
    const std::int32_t d = summary.processedOnset - summary.referenceOnset;
    summary.delay = d - alignmentOffset;

    std::int64_t referenceStart = 0, processedStart = 0;
    if (d >= alignmentOffset + 1)
    {
        // The recording lags, so its first delay samples are skipped and shorten what it can
        // contribute.
        processedStart = summary.delay;
        summary.usableLength =
            std::min<std::int64_t> (summary.referenceLength, summary.processedLength - summary.delay);
    }
    else
    {
        // With d of 7 or less the delay is zero or negative and the reference is cut instead: d =
        // 2 gives a delay of -5 and a start at reference sample 5.
        referenceStart = -summary.delay;
        summary.usableLength =
            std::min<std::int64_t> (summary.processedLength, summary.referenceLength + summary.delay);
    }

    // The last 4800 aligned samples are kept for validation: 48000 usable samples leave 43200 for
    // training.
    const std::int64_t trainingLength = summary.usableLength - validationLength;
    if (trainingLength < 0)
        throw std::length_error ("Aligned material is shorter than the validation length");

    result->training.emplace (referencePair (left, right, referenceStart, trainingLength),
                              channelView (target, processedStart, trainingLength));
    result->validation.emplace (referencePair (left, right, referenceStart + trainingLength, validationLength),
                                channelView (target, processedStart + trainingLength, validationLength));

    const std::string headroom = oneDecimal (result->headroomDb);
    // Clipping outranks the headroom ranges, and its advice is a fixed 5.0 dB.
    if (clipping)
    {
        result->levelStatus = LevelStatus::Clipping;
        result->message =
            "Imported audio file has clipping.\n\nWe recommend to REDUCE the level of your signal chain by "
            + oneDecimal (5.0) + "dB and reprocess your audio.";
    }
    else if (! (result->headroomDb > 3.1 && result->headroomDb < 20.0))
    {
        // Headroom up to 3.1 dB or from 20 dB on lands here, and the advice aims at 5 dB: 26 dB
        // gives INCREASE by 21.0, 2 dB gives REDUCE by 3.0.
        result->levelStatus = LevelStatus::Adjust;
        const double adjustment = result->headroomDb - 5.0;
        result->message = std::string ("We recommended to ") + (adjustment > 0.0 ? "INCREASE" : "REDUCE")
                          + " the level of your signal chain by " + oneDecimal (std::fabs (adjustment))
                          + "dB and reprocess your audio.\n\nImported audio file has " + headroom + "dB of headroom.";
    }
    else
    {
        result->levelStatus = LevelStatus::Good;
        result->message = "Tracing levels are good!\n\nImported audio file has " + headroom + "dB of headroom.";
    }

    char rate[64];
    std::snprintf (rate, sizeof (rate), "%f", summary.sampleRate);
    std::cout << "Ref file len: " << summary.referenceLength << ", Proc file len: " << summary.processedLength
              << ", Using samples: " << static_cast<std::uint64_t> (summary.usableLength)
              << ", Delay: " << summary.delay << ", Samplerate: " << rate << std::endl;
    std::cout << result->message << std::endl;
    return result;
}
} // namespace Sorvik
