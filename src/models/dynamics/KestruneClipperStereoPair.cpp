/*
 * Builds a stereo clipper from two clipper models and chooses, for each block, between their joint
 * loop and the base wrapper's own stereo path.
 */
#include "KestruneClipperStereoPair.h"

#include "models/chain/KestruneModuleHelpers.h"

#include <memory>

namespace Sorvik
{
KestruneClipperStereoPair::KestruneClipperStereoPair()
    : SpecializedAudioProcessorStereoWrapper<double> (std::make_unique<KestruneClipperProcessor>(),
                                                      std::make_unique<KestruneClipperProcessor>())
{
}

KestruneClipperStereoPair::~KestruneClipperStereoPair() = default;

void KestruneClipperStereoPair::processStereo (const double* inL, const double* inR, double* outL, double* outR,
                                               int numSamples)
{
    // processPair tests no status itself and would clip a bypassed side too, so one side failing
    // here sends both through the wrapper.
    if (! (processesItsBlocks (*left) && processesItsBlocks (*right)))
    {
        SpecializedAudioProcessorStereoWrapper<double>::processStereo (inL, inR, outL, outR, numSamples);
        return;
    }

    // These unchecked casts rely on the constructor having given the wrapper two
    // KestruneClipperProcessor objects.
    KestruneClipperProcessor::processPair (static_cast<KestruneClipperProcessor&> (*left),
                                           static_cast<KestruneClipperProcessor&> (*right), inL, inR, outL, outR,
                                           numSamples);
}
} // namespace Sorvik
