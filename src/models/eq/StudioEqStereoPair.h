#pragma once

#include "StudioEqModel.h"
#include "dsp/processors/SpecializedAudioProcessorStereoWrapper.h"

namespace Sorvik
{
/**
    The chain's stereo studio EQ: a stereo wrapper of two `StudioEqModel`s that, while both models process, runs
    the two channels side by side (`StudioEqModel::processPair`) instead of one model after the other. Every sample
    is what the plain wrapper gives; anything but processing on either side (bypass, its own switch off, a mode in
    transition) takes the plain wrapper's road.
*/
class StudioEqStereoPair : public SpecializedAudioProcessorStereoWrapper<double>
{
public:
    StudioEqStereoPair();
    ~StudioEqStereoPair() override;

protected:
    using SpecializedAudioProcessorStereoWrapper<double>::processStereo;

    void processStereo (const double* inL, const double* inR, double* outL, double* outR, int numSamples) override;
};
} // namespace Sorvik
