#include "StudioEqStereoPair.h"

#include "core/ProcessingMode.h"

#include <memory>

namespace Sorvik
{
namespace
{
/** What the model's own entry would run for a block: processMono only while both of its modes say so. */
bool processes (const AudioProcessor& model) noexcept
{
    return model.getProcessingMode() == ProcessingMode::Process && model.getSecondaryMode() == ProcessingMode::Process;
}
} // namespace

StudioEqStereoPair::StudioEqStereoPair()
    : SpecializedAudioProcessorStereoWrapper<double> (std::make_unique<StudioEqModel>(),
                                                      std::make_unique<StudioEqModel>())
{
}

StudioEqStereoPair::~StudioEqStereoPair() = default;

void StudioEqStereoPair::processStereo (const double* inL, const double* inR, double* outL, double* outR,
                                        int numSamples)
{
    if (! (processes (*left) && processes (*right)))
    {
        SpecializedAudioProcessorStereoWrapper<double>::processStereo (inL, inR, outL, outR, numSamples);
        return;
    }

    StudioEqModel::processPair (static_cast<StudioEqModel&> (*left), static_cast<StudioEqModel&> (*right), inL, inR,
                                outL, outR, numSamples);
}
} // namespace Sorvik
