#include "StudioEqModel.h"

#include "KestruneModuleHelpers.h"
#include "core/ParameterCurve.h"

#include <array>
#include <string>

namespace Sorvik
{
namespace
{
using Range = ProgrammableComponent::Range;

constexpr float constructionRate = 96000.0f;

// Frequencies and Q use the low-skewed curve v / (9 - 8v), which puts the middle of the knob near the middle
// of the audible decades rather than at 11 kHz.
const Range unit {};
const Range frequency { 20.0f, 22000.0f, ParameterCurve::SkewLow, 9.0f };
const Range gain { -15.0f, 15.0f };
const Range quality { 0.2f, 20.0f, ParameterCurve::SkewLow, 9.0f };

constexpr std::array<int, 5> soloIndices { 2, 6, 11, 16, 21 };

// Element responses are asked for elements 0 (high-pass), 1-3 (bands) and 4 (low-pass); anything else reads
// as this floor.
constexpr float unknownElementLevel = -20.0f;
constexpr unsigned lastElement = 4;
} // namespace

StudioEqModel::StudioEqModel()
    : KestruneEqModel (constructionRate, "Studio Eq", numParameters)
{
    addParameter (0, "Status", unit, 1.0f);
    addParameter (1, "HPF Status", unit, 1.0f);
    addParameter (2, "HPF Solo", unit, 0.0f);
    addParameter (3, "HPF Freq", frequency, 0.0f);
    addParameter (4, "HPF Slope", unit, 0.0f);

    for (int band = 0; band < 3; ++band)
    {
        const auto first = 5 + 5 * band;
        const auto prefix = "Band " + std::to_string (band + 1) + " ";

        addParameter (first, prefix + "Status", unit, 1.0f);
        addParameter (first + 1, prefix + "Solo", unit, 0.0f);
        addParameter (first + 2, prefix + "Freq", frequency, 0.5f);
        addParameter (first + 3, prefix + "Gain", gain, 0.5f);
        addParameter (first + 4, prefix + "Q", quality, 0.5f);
    }

    addParameter (20, "LPF Status", unit, 1.0f);
    addParameter (21, "LPF Solo", unit, 0.0f);
    addParameter (22, "LPF Freq", frequency, 1.0f);
    addParameter (23, "LPF Slope", unit, 0.0f);

    for (int band = 0; band < 3; ++band)
    {
        addParameter (24 + band, "Band " + std::to_string (band + 1) + " Shape", unit, 1.0f);
        addParameter (27 + band, "Band " + std::to_string (band + 1) + " Order", unit, 0.0f);
    }

    notifyAll();
}

StudioEqModel::~StudioEqModel() = default;

// The curve describes what the model does to the signal; until the filters come with the EQ's own work the
// model is flat, so every known element reads 0 dB.
void StudioEqModel::getResponseCurve (unsigned elementIndex, const std::vector<float>& frequencies,
                                      std::vector<float>& output)
{
    output.assign (frequencies.size(), elementIndex <= lastElement ? 0.0f : unknownElementLevel);
}

bool StudioEqModel::isListening()
{
    for (const auto index : soloIndices)
        if (getParameterValue (index) >= 0.5f)
            return true;

    return false;
}

void StudioEqModel::parameterChanged (int index, float normalisedValue)
{
    if (index == 0)
        applyModuleStatus (*this, normalisedValue);
}

void StudioEqModel::sampleRateChanged (float)
{
}

void StudioEqModel::maximumBlockSizeChanged (int)
{
}

void StudioEqModel::resetState()
{
}

// The filters come with the EQ's own work; until then the model passes its input through.
void StudioEqModel::processMono (const double* in, double* out, int numSamples)
{
    passThrough (in, out, numSamples);
}

void StudioEqModel::processStereo (const double* inL, const double* inR, double* outL, double* outR, int numSamples)
{
    passThrough (inL, outL, numSamples);
    passThrough (inR, outR, numSamples);
}
} // namespace Sorvik
