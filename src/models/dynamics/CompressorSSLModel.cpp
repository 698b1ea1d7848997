/*
 * Feeds the gain computer either the manual attack and release times or a fixed, much faster pair
 * with one of three averaging times, as parameter 8 selects. The constructor hands the parameter
 * table to the base class and then notifies. Later changes go on to the base class, except for
 * five indices that are dropped here. The ballistics are worked out from the current parameter
 * values at each call, so no copy of them is kept in this class.
 */
#include "CompressorSSLModel.h"

#include "core/parameters/ParameterCurve.h"

#include <algorithm>

namespace Sorvik
{
namespace
{
using Range = ProgrammableComponent::Range;

// Ranges in the model's own units; the ratio maps 0..1 onto its own table.
const BusCompressorModel::ParameterRow parameterRows[] = {
    { 0, "Status", Range {}, 1.0f },
    { 1, "Input Level", Range { -18.0f, 18.0f }, 0.5f },
    { 2, "Threshold", Range { -40.0f, 0.0f }, 1.0f },
    { 3, "Ratio", Range {}, 0.5f },
    { 4, "Attack", Range { 0.5f, 400.0f }, 1.0f },
    { 5, "Release", Range { 1.0f, 2000.0f }, 1.0f },
    { 6, "Knee", Range { 0.0f, 30.0f }, 0.0f },
    { 7, "SideChain HP Frequency", Range { 10.0f, 500.0f }, 0.0f },
    { 8, "Auto Release", Range {}, 1.0f },
    { 9, "Output Level", Range { -18.0f, 18.0f }, 0.5f },
    { 12, "Stereo Link", Range {}, 0.0f },
    { 13, "Auto Makeup Gain", Range {}, 0.0f },
    { 14, "Auto Makeup Offset", Range { -18.0f, 0.0f }, 1.0f },
};

// The bus model's fixed ballistics: the proportional parts of attack and release, and what the three
// "Auto Release" positions use instead of the manual controls.
constexpr float attackTimeConstantMs = 1000.0f;
constexpr float releaseTimeConstantMs = 50000.0f;
constexpr float autoAttackMs = 0.05f;
constexpr float autoReleaseMs = 0.5f;
// Indexed by position minus one: a control value of 0.25 picks 37.4, 0.5 picks 74.8 and 0.75 picks
// 18.7.
constexpr float autoAveragingMs[] = { 37.4f, 74.8f, 18.7f };
} // namespace

CompressorSSLModel::CompressorSSLModel()
    : BusCompressorModel ("SSL Compressor", parameterRows)
{
    // Called from this body because virtual calls made while the base class is still being
    // constructed would not reach the overrides below.
    notifyAll();
}

CompressorSSLModel::~CompressorSSLModel() = default;

void CompressorSSLModel::parameterChanged (int index, float normalisedValue)
{
    switch (index)
    {
        case 15:
        case 16:
        case 17:
        case 18:
        case 19:
            break;
        default:
            BusCompressorModel::parameterChanged (index, normalisedValue);
            break;
    }
}

void CompressorSSLModel::updateBallistics()
{
    // Four equal steps over 0..1: 0.6 gives 2.4 and so position 2. The limit matters at exactly
    // 1.0, where position 4 would read past the end of the averaging table.
    const int position = std::min (static_cast<int> (4.0f * getParameterValue (8)), 3);

    if (position == 0)
    {
        computer.setTimes (getParameterPlainValue (4), getParameterPlainValue (5), attackTimeConstantMs,
                           releaseTimeConstantMs);
        // Set explicitly, since an averaging time from an earlier automatic position would
        // otherwise stay in force.
        computer.setAveragingTime (BusGainComputer::noAveragingMs);
    }
    else
    {
        computer.setTimes (autoAttackMs, autoReleaseMs, attackTimeConstantMs, releaseTimeConstantMs);
        computer.setAveragingTime (autoAveragingMs[position - 1]);
    }
}
} // namespace Sorvik
