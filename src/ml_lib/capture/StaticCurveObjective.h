#pragma once

#include "capture/CaptureArrays.h"

namespace Sorvik
{
/** The two level vectors the static-curve fit compares, one element per level step, both in dB. */
struct StaticCurveFitData
{
    const capture::FloatArray* inputLevels = nullptr;
    const capture::FloatArray* measuredLevels = nullptr;
};

/**
    The static-curve fit's objective: the sum of squared differences, in dB², between the output levels a soft-knee
    compressor curve predicts from the candidate (threshold dB, ratio parameter a with R = 1 / (1 - 2a), knee factor
    with W = -T × k, output gain dB) and the measured levels. The gradient is never used (differential evolution
    needs none); data points to a StaticCurveFitData.
*/
float staticCurveObjective (const capture::FloatArray& values, capture::FloatArray* gradient, void* data);
} // namespace Sorvik
