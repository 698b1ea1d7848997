#pragma once

#include "capture/CaptureArrays.h"
#include "capture/CompressorModel.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

namespace Sorvik
{
class TracingManager;
struct TracingDataset;

/** The inputs of the dynamic fit's objective; only read, so candidates may be scored concurrently. */
struct DynamicFitData
{
    const capture::FloatArray* testSignal = nullptr;
    const capture::FloatArray* recordedSection = nullptr;
    const TracingManager* manager = nullptr;
    const float* sampleRate = nullptr;
    const std::vector<std::uint64_t>* evaluationIndices = nullptr;
};

/** attackFb, releaseFb, attackFf, releaseFf, tau, slopeScale, sample rate. */
using DynamicFitResult = std::array<float, 7>;

/** The four static values in the capture's units, from the static fit's solution (threshold dB, ratio parameter,
    knee factor, output gain dB). A ratio parameter at or just around 0.5 is moved off the pole. */
struct StaticCurveValues
{
    float threshold, ratio, knee, outGain;
};
StaticCurveValues staticCurveValuesFromSolution (const capture::FloatArray& solution);

/**
    The static-curve fit: ten differential-evolution runs on the dataset's step levels, the best kept; writes
    threshold, ratio, knee and output gain into the manager's parameters. A cancel ends the runs early.
*/
void fitStaticCurve (TracingManager& manager, const TracingDataset& dataset);

/**
    The dynamic fit: two runs (without and with detector smoothing) of the compressor model over the dynamic test
    signal against the recorded section; the first wins a tie. Reads the manager's four static values; writes its
    progress into progress.
*/
DynamicFitResult fitDynamicResponse (const capture::FloatArray& testSignal, const capture::FloatArray& recordedSection,
                                     const std::vector<std::uint64_t>& evaluationIndices, TracingManager& manager,
                                     std::atomic<double>& progress, float sampleRate);

/** The error of one candidate: the squared differences of magnitudes at the evaluation indices, after both
    band-passes; parameters as DynamicFitResult. */
float dynamicResponseObjective (const DynamicFitResult& parameters, const DynamicFitData& data);

/** Writes the dynamic fit's seven values into their fields of the parameters. */
void setDynamicValues (CompressorFitParameters& parameters, const DynamicFitResult& values);

/** The first dynamic run wins when its final value is not above the second's. */
DynamicFitResult chooseDynamicRun (const capture::FloatArray& fiveValues, float fiveValueScore,
                                   const capture::FloatArray& sixValues, float sixValueScore, float sampleRate);
} // namespace Sorvik
