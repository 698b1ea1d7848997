/*
 * Runs two mono preamp models as one stereo processor. Each block goes either through the joint
 * path, which solves both channels' triode stages in shared vector lanes, or through the wrapper's
 * own stereo path. The kernel choice follows from the pair's flags, read afresh for each joint
 * block.
 */
#include "TubeAndTapeStereoPair.h"

#include <memory>

namespace Sorvik
{
namespace
{
/** Whether a model's entries run its own processing (neither bypassed, silenced, muted nor in a tail). */
bool processes (const AudioProcessor& model) noexcept
{
    return model.getProcessingMode() == ProcessingMode::Process && model.getSecondaryMode() == ProcessingMode::Process;
}
} // namespace

TubeAndTapeStereoPair::TubeAndTapeStereoPair (float maximumSampleRate)
    : SpecializedAudioProcessorStereoWrapper<double> (std::make_unique<TubeAndTapePreampModel> (maximumSampleRate),
                                                      std::make_unique<TubeAndTapePreampModel> (maximumSampleRate))
{
}

TubeAndTapeStereoPair::~TubeAndTapeStereoPair() = default;

TubeAndTapePreampModel::StageKernel TubeAndTapeStereoPair::getStageKernel() const noexcept
{
    using Kernel = TubeAndTapePreampModel::StageKernel;

    // The fused multiply-add kernel needs 256-bit lanes too, so without them the other two flags
    // have no say.
    if (! usesWideVectors)
        return Kernel::exactPairs;

    return hasFusedMultiplyAdd && ! usesReferenceKernels ? Kernel::reformulatedWide : Kernel::exactWide;
}

void TubeAndTapeStereoPair::processStereo (const double* inL, const double* inR, double* outL, double* outR,
                                           int numSamples)
{
    // One channel out of Process mode sends both through the wrapper. The casts hold because the
    // constructor made both models of this type.
    if (processes (*left) && processes (*right))
        TubeAndTapePreampModel::processStereoPair (static_cast<TubeAndTapePreampModel&> (*left),
                                                   static_cast<TubeAndTapePreampModel&> (*right), inL, inR, outL, outR,
                                                   numSamples, getStageKernel());
    else
        SpecializedAudioProcessorStereoWrapper<double>::processStereo (inL, inR, outL, outR, numSamples);
}
} // namespace Sorvik
