/*
 * Registers four controls with the base class and copies input samples to output unaltered, one
 * channel at a time. A change to Status goes to a shared helper, while the other indices need no
 * action. The class keeps no state of its own, so a new rate, a new block size or a reset leaves
 * it nothing to update.
 */
#include "KestruneClipperProcessor.h"

#include "KestruneModuleHelpers.h"

namespace Sorvik
{
namespace
{
constexpr float constructionRate = 96000.0f;
} // namespace

KestruneClipperProcessor::KestruneClipperProcessor()
    : ProgrammableSpecializedAudioProcessor<double> (constructionRate, "Clipper", numParameters)
{
    addParameter (0, "Status", Range {}, 1.0f);
    addParameter (1, "Celing", Range {}, 1.0f);
    addParameter (2, "Softness", Range {}, 0.0f);
    addParameter (3, "OutputGain", Range {}, 0.25f);

    // Comes last so that all four parameters are registered by then.
    notifyAll();
}

KestruneClipperProcessor::~KestruneClipperProcessor() = default;

void KestruneClipperProcessor::parameterChanged (int index, float normalisedValue)
{
    if (index == 0)
        applyModuleStatus (*this, normalisedValue);
}

void KestruneClipperProcessor::sampleRateChanged (float)
{
}

void KestruneClipperProcessor::maximumBlockSizeChanged (int)
{
}

void KestruneClipperProcessor::resetState()
{
}

// The clipping curve comes with the clipper's own work; until then the module passes its input through.
void KestruneClipperProcessor::processMono (const double* in, double* out, int numSamples)
{
    passThrough (in, out, numSamples);
}

void KestruneClipperProcessor::processStereo (const double* inL, const double* inR, double* outL, double* outR,
                                              int numSamples)
{
    passThrough (inL, outL, numSamples);
    passThrough (inR, outR, numSamples);
}
} // namespace Sorvik
