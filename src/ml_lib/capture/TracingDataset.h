#pragma once

#include "capture/CaptureArrays.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <vector>

namespace Sorvik
{
/** The recording's sample rate and the product profile's five static-curve measurement settings. */
struct StaticCurveSettings
{
    float sampleRate = 0.0f;
    std::int32_t numPoints = 0;
    float scalingConstantMinDb = 0.0f;
    float scalingConstantMaxDb = 0.0f;
    float minTimePerLevel = 0.0f;
    float freqToTest = 0.0f;

    /**
        The settings from a profile's "StaticCurveDataProps" object ("num_points", "scaling_constant_min_dB",
        "scaling_constant_max_dB", "min_time_per_level", "freq_to_test"); a missing or mistyped key takes the
        default profile's value.
    */
    static StaticCurveSettings fromProfile (const nlohmann::json& staticCurveDataProps, float sampleRate);

    /** The default product profile's settings at a sample rate. */
    static StaticCurveSettings defaults (float sampleRate);
};

/**
    The default product profile's "StaticCurveDataProps": 31 steps from -60 dB to 0 dB, at least half a second each,
    measured at 960 Hz. The one place these values live; the profile and the test-tone writer read them from here.
*/
nlohmann::json defaultStaticCurveDataProps();

/** Everything one capture knows about the test signal and the recording of it through the gear. */
struct TracingDataset
{
    StaticCurveSettings settings;
    capture::FloatArray staticTestSignal;
    capture::FloatArray dynamicTestSignal;
    capture::FloatArray referenceSignal;
    std::int32_t staticStart = 0;
    std::int32_t dynamicStart = 0;
    std::int32_t delay = 0;
    capture::FloatArray recording;
    capture::FloatArray recordedStatic;
    capture::FloatArray recordedDynamic;
    capture::FloatArray inputLevels;
    capture::FloatArray measuredLevels;
    double headroomDb = 0.0;
    bool clipped = false;
    double* progress = nullptr;
    std::vector<std::uint64_t> evaluationIndices;
    std::vector<float> evaluationPositions;
    std::vector<float> recordedEnvelope;

    TracingDataset() = default;
    TracingDataset (TracingDataset&&) = default;
    TracingDataset& operator= (TracingDataset&&) = default;
    TracingDataset (const TracingDataset&) = delete;
    TracingDataset& operator= (const TracingDataset&) = delete;

    /** Stores channel 0 of the recording and aligns it; false when it does not hold both test sections. */
    bool setRecording (const float* samples, std::size_t count);

    /**
        Measures peak and clipping, band-passes the recording around the test frequency, finds its delay against the
        reference signal and cuts and measures the two sections. False when a section lies outside the recording
        ("Imported audio file is missing data" for the capture).
    */
    bool computeLagFromCrossCorrelation();
};

/** Builds the test signals, the reference signal with their positions and the dynamic fit's evaluation points. */
TracingDataset buildStaticCurveData (const StaticCurveSettings& settings);

/** Two passes of a Q = 10 band-pass centred on the frequency, direct form II from zero states, in place: the filter
    the recording's sections go through before they are measured. */
void bandPassTwice (capture::FloatArray& x, float frequency, float sampleRate);

/** The nominal level of every static step, in dB. */
capture::FloatArray staticStepLevels (const StaticCurveSettings& settings);
} // namespace Sorvik
