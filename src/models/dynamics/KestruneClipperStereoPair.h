#pragma once

#include "KestruneClipperProcessor.h"
#include "dsp/processors/SpecializedAudioProcessorStereoWrapper.h"

namespace Sorvik
{
/**
    The chain's stereo clipper: a stereo wrapper of two `KestruneClipperProcessor`s that, while both models process,
    runs them through `KestruneClipperProcessor::processPair` (each model's samples, buffers and meters exactly as
    its own run gives them, the four meters in one loop). Anything but processing on either side takes the plain
    wrapper's road.
*/
class KestruneClipperStereoPair : public SpecializedAudioProcessorStereoWrapper<double>
{
public:
    KestruneClipperStereoPair();
    ~KestruneClipperStereoPair() override;

protected:
    using SpecializedAudioProcessorStereoWrapper<double>::processStereo;

    void processStereo (const double* inL, const double* inR, double* outL, double* outR, int numSamples) override;
};
} // namespace Sorvik
