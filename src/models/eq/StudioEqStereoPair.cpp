/*
 * Builds a stereo processor from two mono EQ models and chooses, block by block, between running
 * both channels together and the wrapper's own road.
 */
#include "StudioEqStereoPair.h"

#include "models/chain/KestruneModuleHelpers.h"

#include <memory>

namespace Sorvik
{
StudioEqStereoPair::StudioEqStereoPair()
    : SpecializedAudioProcessorStereoWrapper<double> (std::make_unique<StudioEqModel>(),
                                                      std::make_unique<StudioEqModel>())
{
}

StudioEqStereoPair::~StudioEqStereoPair() = default;

void StudioEqStereoPair::processStereo (const double* inL, const double* inR, double* outL, double* outR,
                                        int numSamples)
{
    if (! (processesItsBlocks (*left) && processesItsBlocks (*right)))
    {
        SpecializedAudioProcessorStereoWrapper<double>::processStereo (inL, inR, outL, outR, numSamples);
        return;
    }

    // The casts rely on the constructor having given the wrapper two StudioEqModels; with any
    // other type in left or right they would be undefined behaviour.
    StudioEqModel::processPair (static_cast<StudioEqModel&> (*left), static_cast<StudioEqModel&> (*right), inL, inR,
                                outL, outR, numSamples);
}
} // namespace Sorvik
