#pragma once

#include "TubeAndTapePreampModel.h"
#include "dsp/processors/SpecializedAudioProcessorStereoWrapper.h"

namespace Sorvik
{
/**
    The stereo pair of tube-and-tape preamp models the colour slot holds: a stereo wrapper whose stereo entries run
    both channels together while both models process (see `TubeAndTapePreampModel::processStereoPair`), so the
    frame's four triode solves share one vector. In any other mode, and for the single-input layouts, each model
    runs through its own entries as in any stereo wrapper. The outputs are the same either way, bit for bit.
*/
class TubeAndTapeStereoPair : public SpecializedAudioProcessorStereoWrapper<double>
{
public:
    explicit TubeAndTapeStereoPair (float maximumSampleRate);
    ~TubeAndTapeStereoPair() override;

    /** Whether the pair may use 256-bit vectors where the CPU has them (on by default; off for comparisons). */
    void setUsesWideVectors (bool shouldUse) noexcept
    {
        usesWideVectors = shouldUse && TubeAndTapePreampModel::cpuHasWideVectors();
    }

    /** Whether the pair solves its stages with the exact lanes, bit for bit the mono models, rather than the
        reformulated ones where the CPU has FMA (off by default; on for comparisons). */
    void setUsesReferenceKernels (bool shouldUse) noexcept
    {
        usesReferenceKernels = shouldUse;
    }

    /** The stage kernel the pair runs with its current choices on this CPU. */
    TubeAndTapePreampModel::StageKernel getStageKernel() const noexcept;

protected:
    using AudioProcessor::processStereo;

    void processStereo (const double* inL, const double* inR, double* outL, double* outR, int numSamples) override;

private:
    // Asked of the CPU when the pair is built, never first on the audio thread.
    bool usesWideVectors = TubeAndTapePreampModel::cpuHasWideVectors();
    bool hasFusedMultiplyAdd = TubeAndTapePreampModel::cpuHasFusedMultiplyAdd();
    bool usesReferenceKernels = false;
};
} // namespace Sorvik
