#pragma once

#include "tensor/Tensor3D.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Sorvik
{
/** A decoded audio file as the training reads it: one float array per channel, all equally long, and its rate. */
struct DecodedAudio
{
    std::vector<std::vector<float>> samples;
    std::uint32_t sampleRate = 44100;
};

/** One aligned pair: the two reference channels as input (samples, 2, 1) and the gear's output as target. */
struct SampleVectors
{
    /** Dense copies of the given tensors (which may be views). Throws std::runtime_error on mismatched shapes. */
    SampleVectors (const Tensor3D<float>& input, const Tensor3D<float>& target);

    Tensor3D<float> input;
    Tensor3D<float> target;
};

struct TrainingDataSummary
{
    std::int64_t blockLength = 8192;
    std::int32_t referenceOnset = 0;
    std::int32_t processedOnset = 0;
    std::int32_t delay = 0;
    std::int32_t referenceLength = 0;
    std::int32_t processedLength = 0;
    std::int64_t usableLength = 0;
    double referenceSampleRate = 0.0;
    double processedSampleRate = 0.0;
    double sampleRate = 48000.0;
};

enum class LevelStatus : std::int32_t
{
    Good = 0,
    Adjust = 1,
    Clipping = 2,
};

/**
    The material a capture model trains on: the reference (the test signal as sent to the gear) and the processed
    recording (what came back), brought to 48 kHz, aligned at their onsets, cut into a training and a validation
    pair, with a level report on the processed recording.
*/
struct TrainingData
{
    std::optional<SampleVectors> training;
    std::optional<SampleVectors> validation;
    TrainingDataSummary summary;
    bool ok = true;
    std::string message;
    std::string referencePath;
    std::string processedPath;
    double headroomDb = 0.0;
    LevelStatus levelStatus = LevelStatus::Good;

    /**
        Prepares the material. Wrong channel counts give ok false with the refusal in message; otherwise message is
        the level report (advice only). Fewer than 4800 aligned samples throw std::length_error.
    */
    static std::unique_ptr<TrainingData> load (const DecodedAudio& reference, const DecodedAudio& processed);
};

/** Where the signal starts in a channel: the first sample from the noise window on that rises above the noise. */
std::int32_t findOnset (const std::vector<float>& channel);

/**
    Converts a whole channel to 48 kHz offline (libsoxr, very high quality, time-aligned), giving
    trunc(length × 48000 / rate) samples.
*/
std::vector<float> resampleTo48k (const std::vector<float>& channel, double sourceRate);
} // namespace Sorvik
