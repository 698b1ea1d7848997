#include "KestruneTransientDesignerProcessor.h"

#include "KestruneModuleHelpers.h"

namespace Sorvik
{
namespace
{
constexpr float constructionRate = 96000.0f;
} // namespace

KestruneTransientDesignerProcessor::KestruneTransientDesignerProcessor()
    : ProgrammableSpecializedAudioProcessor<double> (constructionRate, "Transient Shaper", numParameters)
{
    addParameter (0, "Status", Range {}, 1.0f);
    addParameter (1, "Output Gain", Range {}, 0.5f);
    addParameter (2, "Attack", Range {}, 0.5f);
    addParameter (3, "Sustain", Range {}, 0.5f);
    addParameter (4, "Sidechain Filter", Range {}, 0.0f);
    addParameter (5, "Sidechain Filter Frequency", Range {}, 0.11468813f);
    addParameter (6, "Limiter", Range {}, 1.0f);
    addParameter (7, "Bandpass", Range {}, 1.0f);

    notifyAll();
}

KestruneTransientDesignerProcessor::~KestruneTransientDesignerProcessor() = default;

void KestruneTransientDesignerProcessor::parameterChanged (int index, float normalisedValue)
{
    if (index == 0)
        applyModuleStatus (*this, normalisedValue);
}

void KestruneTransientDesignerProcessor::sampleRateChanged (float)
{
}

void KestruneTransientDesignerProcessor::maximumBlockSizeChanged (int)
{
}

void KestruneTransientDesignerProcessor::resetState()
{
}

// The envelope shaping comes with the transient designer's own work; until then the module passes its input
// through.
void KestruneTransientDesignerProcessor::processMono (const double* in, double* out, int numSamples)
{
    passThrough (in, out, numSamples);
}

void KestruneTransientDesignerProcessor::processStereo (const double* inL, const double* inR, double* outL,
                                                        double* outR, int numSamples)
{
    passThrough (inL, outL, numSamples);
    passThrough (inR, outR, numSamples);
}
} // namespace Sorvik
