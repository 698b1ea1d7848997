/*
 * Registers a compressor's control set under a name supplied by whoever constructs it, and copies
 * input to output unaltered. Dry and wet level are not part of the constructor's set;
 * addMixParameters registers them in a separate step. When a parameter changes, Status goes to a
 * shared helper, the two mix levels are kept in fields, and other indices are ignored.
 */
#include "KestruneCompressorModel.h"

#include "KestruneModuleHelpers.h"
#include "KestruneModuleKeys.h"

namespace Sorvik
{
namespace
{
// Compressor models run at 44100 Hz until the chain prepares them.
constexpr float constructionRate = 44100.0f;
} // namespace

KestruneCompressorModel::KestruneCompressorModel (const std::string& componentName)
    : ProgrammableSpecializedAudioProcessor<double> (constructionRate, componentName, numParameters)
{
    const Range unit;

    addParameter (0, "Status", unit, 1.0f);
    addParameter (1, "Input Level", unit, 0.5f);
    addParameter (2, "Threshold", unit, 0.5f);
    addParameter (3, "Ratio", unit, 0.5f);
    addParameter (4, "Attack", unit, 0.5f);
    addParameter (5, "Release", unit, 0.5f);
    addParameter (6, "Knee", unit, 0.0f);
    addParameter (7, "Side Chain Filter", unit, 0.0f);
    // Indices are explicit and have gaps: the constructor goes from 7 to 9 and from 9 to 12. Keep
    // them in step with the switch in parameterChanged, which selects by index, not by name.
    addParameter (9, "Output Level", unit, 0.5f);
    addParameter (12, "Stereo Link", unit, 0.0f);
    addParameter (13, "Auto Makeup Gain", unit, 0.0f);
    addParameter (14, "Auto Makeup Offset", unit, 1.0f);
    addParameter (15, "SmoothingParam", unit, 0.0f);
    addParameter (16, "InvRatioAttackFF", unit, 1.0f);
    addParameter (17, "InvRatioAttackFB", unit, 0.0f);
    addParameter (18, "InvRatioReleaseFF", unit, 1.0f);
    addParameter (19, "InvRatioReleaseFB", unit, 0.0f);

    addMetadata (KestruneModuleKeys::SaturationModel, nlohmann::json (""));
}

KestruneCompressorModel::~KestruneCompressorModel() = default;

void KestruneCompressorModel::addMixParameters()
{
    // The defaults, 0 dry and 1 wet, stand for a fully wet mix.
    addParameter (dryLevelIndex, "Dry Level", Range {}, 0.0f);
    addParameter (wetLevelIndex, "Wet Level", Range {}, 1.0f);
}

void KestruneCompressorModel::parameterChanged (int index, float normalisedValue)
{
    switch (index)
    {
        case 0:
            applyModuleStatus (*this, normalisedValue);
            break;
        // This index and wetLevelIndex are case labels, so they must be compile-time constants
        // that differ from each other and from 0. Values are stored unscaled: 0.25 received gives
        // a dryLevel of 0.25.
        case dryLevelIndex:
            dryLevel = normalisedValue;
            break;
        case wetLevelIndex:
            wetLevel = normalisedValue;
            break;
        default:
            break;
    }
}

void KestruneCompressorModel::sampleRateChanged (float)
{
}

void KestruneCompressorModel::maximumBlockSizeChanged (int)
{
}

void KestruneCompressorModel::resetState()
{
}

// The gain computers come with the models' own work; until then a model passes its input through untouched,
// whatever its mix, so a selected compressor never changes the level behind the user's back.
void KestruneCompressorModel::processMono (const double* in, double* out, int numSamples)
{
    passThrough (in, out, numSamples);
}

void KestruneCompressorModel::processStereo (const double* inL, const double* inR, double* outL, double* outR,
                                             int numSamples)
{
    // Each channel has its own call, so no samples are mixed between left and right.
    passThrough (inL, outL, numSamples);
    passThrough (inR, outR, numSamples);
}
} // namespace Sorvik
