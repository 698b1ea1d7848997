#include "KestruneLimiterModel.h"

namespace Sorvik
{
KestruneLimiterModel::KestruneLimiterModel (float initialSampleRate, const std::string& componentName,
                                            int parameterCount)
    : ProgrammableSpecializedAudioProcessor<double> (initialSampleRate, componentName, parameterCount)
{
    const Range unit;

    addParameter (0, "Status", unit, 1.0f);
    addParameter (1, "Threshold", unit, 0.5f);
    addParameter (2, "Release", unit, 0.5f);
    addParameter (3, "Look Ahead", unit, 0.0f);
    addParameter (4, "Ceiling", unit, 0.5f);
    addParameter (5, "Stereo Link", unit, 0.5f);
}

KestruneLimiterModel::~KestruneLimiterModel() = default;
} // namespace Sorvik
