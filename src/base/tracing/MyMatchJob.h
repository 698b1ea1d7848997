#pragma once

#include <juce_core/juce_core.h>
#include <nlohmann/json_fwd.hpp>

#include <array>

#include <string>

namespace Sorvik
{
class TracingManager;
struct DecodedAudio;
struct StaticCurveSettings;

/**
    The capture thread "TracingThread": turns the imported recording into a capture. It aligns and measures the
    recording, fits the compressor, runs the mode's passes through the manager and, on success, writes the capture
    into a copy of the processor's current program and loads it. It hands the result text (empty on success) to the
    manager's mResult under the message-manager lock, unless the capture was cancelled.

    The manager hands a new job to its mTracingThread and starts it; deleting the job cancels it and waits for it,
    so it must not be deleted on its own thread.
*/
class MyMatchJob : public juce::Thread
{
public:
    MyMatchJob (TracingManager* manager, bool traceStereo, bool useGpu);
    ~MyMatchJob() override;

    void run() override;

    /** The capture's result text; runs the steps without the hand-over. Capture thread (or a test's thread). */
    juce::String performCapture();

    /** Writes the finished capture into a copy of the processor's program and loads it (message thread, or while
        holding the message-manager lock). */
    void writeCaptureIntoProgram();

    TracingManager* const mManager;
    const bool mTraceStereo;
    const bool mUseGpu;

private:
    /** True when the capture is to end here; the manager's test hook runs first. */
    bool cancelTest (int number) const;
};

/**
    The five compressor-trace values from the fitted times: the smaller of feed-forward and feedback attack (the
    feedback one when either is NaN) over each of them, likewise for release, then tau / 400.
*/
struct CompressorFitParameters;
std::array<float, 5> compressorTraceValuesOf (const CompressorFitParameters& fitted);

/** The "CompressorCaptra Ratio" value of a fitted ratio and slope: (1 - 1 / R) × 0.5 with R kept finite. */
float ratioCoefficientOf (float ratio, float slopeScale);

/** The capture's measurement settings from a profile's "StaticCurveDataProps"; false when the object is missing or
    one of its five keys is missing or not a number. */
bool readStaticCurveSettings (const nlohmann::json& props, float sampleRate, StaticCurveSettings& settings);
} // namespace Sorvik
