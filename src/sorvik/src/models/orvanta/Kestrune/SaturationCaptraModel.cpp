#include "SaturationCaptraModel.h"

#include "KestruneModuleHelpers.h"

namespace Sorvik
{
namespace
{
constexpr float constructionRate = 96000.0f;
} // namespace

SaturationCaptraModel::SaturationCaptraModel()
    : KestrunePreampModel ("Captra Preamp", constructionRate)
{
    const Range unit;
    const Range decibels { -36.0f, 36.0f };

    addParameter (0, "Status", unit, 1.0f);
    addParameter (1, "Drive", decibels, 0.5f);
    addParameter (2, "Bass", unit, 0.5f);
    addParameter (3, "Mids", unit, 0.5f);
    addParameter (4, "Treble", unit, 0.5f);
    addParameter (7, "Level", decibels, 0.5f);

    notifyAll();
}

SaturationCaptraModel::~SaturationCaptraModel() = default;

float SaturationCaptraModel::getProcessingLatency()
{
    const std::lock_guard<std::recursive_mutex> lock (modelLock);
    return static_cast<float> (modelLatency);
}

void SaturationCaptraModel::parameterChanged (int index, float normalisedValue)
{
    if (index == 0)
        applyModuleStatus (*this, normalisedValue);
}

// The component keeps the description text. Reading it into a playable model comes with the captured-model
// runtime; until then no model is loaded, so the latency stays 0 and the signal passes through.
void SaturationCaptraModel::setProperty (const std::string&, const nlohmann::json&)
{
}

void SaturationCaptraModel::sampleRateChanged (float)
{
}

void SaturationCaptraModel::maximumBlockSizeChanged (int)
{
}

void SaturationCaptraModel::resetState()
{
}

void SaturationCaptraModel::processMono (const double* in, double* out, int numSamples)
{
    passThrough (in, out, numSamples);
}
} // namespace Sorvik
