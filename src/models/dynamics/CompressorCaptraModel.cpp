#include "CompressorCaptraModel.h"

#include "core/parameters/ParameterCurve.h"

#include <algorithm>
#include <limits>

namespace Sorvik
{
namespace
{
using Range = ProgrammableComponent::Range;

// Ranges in the model's own units. Index 8 keeps the component's placeholder: this model has no auto release.
// Indices 16 to 19 keep the shared registration: the fitted divisors are plain 0..1 values.
const BusCompressorModel::ParameterRow parameterRows[] = {
    { 0, "Status", Range {}, 1.0f },
    { 1, "Input Level", Range { -18.0f, 18.0f }, 0.5f },
    { 2, "Threshold", Range { -40.0f, 0.0f }, 1.0f },
    { 3, "Ratio", Range {}, 0.5f },
    { 4, "Attack", Range { 0.5f, 400.0f }, 1.0f },
    { 5, "Release", Range { 1.0f, 2000.0f }, 1.0f },
    { 6, "Knee", Range { 0.0f, 30.0f }, 0.0f },
    { 7, "SideChain HP Frequency", Range { 10.0f, 500.0f }, 0.0f },
    { 9, "Output Level", Range { -18.0f, 18.0f }, 0.5f },
    { 12, "Stereo Link", Range {}, 0.0f },
    { 13, "Auto Makeup Gain", Range {}, 0.0f },
    { 14, "Auto Makeup Offset", Range { -18.0f, 0.0f }, 1.0f },
    { 15, "SmoothingParam", Range { 0.0f, 400.0f }, 0.0f },
};

// A fitted divisor of 0 means the part it scales is absent: an infinite time, which the gain computer takes as
// no movement from that part.
float dividedTime (float milliseconds, float divisor) noexcept
{
    return divisor == 0.0f ? std::numeric_limits<float>::infinity() : milliseconds / divisor;
}
} // namespace

CompressorCaptraModel::CompressorCaptraModel()
    : BusCompressorModel ("Captra Compressor", parameterRows)
{
    notifyAll();
}

CompressorCaptraModel::~CompressorCaptraModel() = default;

void CompressorCaptraModel::parameterChanged (int index, float normalisedValue)
{
    switch (index)
    {
        case 16:
        case 17:
        case 18:
        case 19:
            updateBallistics();
            break;
        case 15:
            computer.setAveragingTime (getParameterPlainValue (15));
            break;
        default:
            BusCompressorModel::parameterChanged (index, normalisedValue);
            break;
    }
}

void CompressorCaptraModel::updateBallistics()
{
    const float attack = getParameterPlainValue (4);
    const float release = getParameterPlainValue (5);

    computer.setTimes (dividedTime (attack, getParameterValue (16)), dividedTime (release, getParameterValue (18)),
                       dividedTime (attack, getParameterValue (17)), dividedTime (release, getParameterValue (19)));
}
} // namespace Sorvik
