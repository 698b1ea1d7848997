/*
 * Turns random draws into a drifting value by passing a held target through smoothing stages in
 * series; setSampleRate comes first, as the initial coefficient of 0 smooths nothing.
 */
#include "CassetteModulationModel.h"

#include "models/chain/KestruneModuleHelpers.h"

#include <cmath>

namespace Sorvik
{
CassetteModulationModel::CassetteModulationModel()
    : CassetteModulationModel (seedFromRandomDevice())
{
}

CassetteModulationModel::CassetteModulationModel (std::uint32_t seed)
    : generator (seed)
{
}

void CassetteModulationModel::setSampleRate (double rate)
{
    sampleRate = rate;
    counter = 0;
    smoother.sampleRate = rate;
    smoother.inverseSampleRate = 1.0 / rate;
    // At 48000 Hz this is about 0.99929, the share of its distance to the input that a stage keeps
    // per call.
    smoother.coefficient =
        std::exp (-2.0 * smoother.pi * smoother.inverseSampleRate * smoother.smoothingScale / smoother.smoothingTime);
}

double CassetteModulationModel::nextValue() noexcept
{
    const auto r = rangeMin + (rangeMax - rangeMin) * drawUniformFraction (generator);

    // With holdLength 3, three calls count up and the fourth takes a new target.
    if (counter == holdLength)
    {
        heldValue = r;
        counter = 0;
    }
    else
    {
        ++counter;
    }

    auto g = heldValue;
    const auto c = smoother.coefficient;

    for (auto& stage : smoother.stages)
    {
        stage = g + (stage - g) * c;
        g = stage;
    }

    return g * smoother.outputGain;
}
} // namespace Sorvik
