#include "KestruneCompressorModel.h"

#include "dsp/buffers/BlockArithmetic.h"
#include "models/chain/KestruneModuleHelpers.h"
#include "models/chain/KestruneModuleKeys.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <emmintrin.h>

namespace Sorvik
{
namespace
{
// Compressor models run at 44100 Hz until the chain prepares them.
constexpr float constructionRate = 44100.0f;

// The single-precision square root of one half: a Butterworth high-pass.
constexpr float sidechainQ = 0.70710677f;

// A decaying filter state below this is worth nothing to a detector and would only turn into denormals during
// long silence, which cost far more than the filter itself.
constexpr double negligibleState = 1.0e-30;

double decibelsToGain (double decibels)
{
    return std::pow (10.0, decibels / 20.0);
}

// The float gain computers cannot tell such a detector value from 0, so clearing it changes no output sample.
void flushNegligibleState (MatchedBiquad& filter) noexcept
{
    for (auto* state : { &filter.x1, &filter.x2, &filter.y1, &filter.y2 })
        if (std::abs (*state) < negligibleState)
            *state = 0.0;
}
/** output[i] = output[i] · wet + dry · raw[i], two samples to a vector: the plain loop's operations in its order,
    which the compiler leaves scalar for a block of unknown length. */
void mixWithDry (double* output, const double* raw, double wet, double dry, int numSamples) noexcept
{
    const __m128d wetFactor = _mm_set1_pd (wet), dryFactor = _mm_set1_pd (dry);
    int i = 0;

    for (; i + 2 <= numSamples; i += 2)
    {
        const __m128d mixed = _mm_add_pd (_mm_mul_pd (_mm_loadu_pd (output + i), wetFactor),
                                          _mm_mul_pd (dryFactor, _mm_loadu_pd (raw + i)));
        _mm_storeu_pd (output + i, mixed);
    }

    if (i < numSamples)
        output[i] = output[i] * wet + dry * raw[i];
}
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

    for (auto& filter : sidechainFilters)
    {
        filter.type = MatchedBiquadType::HighPass;
        filter.q = sidechainQ;
        filter.gain = 1.0f;
        filter.outputGain = 1.0f;
        filter.mix = 1.0f;
    }

    // Designed at the model's own rate, so that a model run before the chain prepares it filters at the rate it
    // reports; the models' defaults then set the real corner.
    designSidechainFilters (sidechainFrequency);
}

KestruneCompressorModel::~KestruneCompressorModel() = default;

void KestruneCompressorModel::addMixParameters()
{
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
        case 1:
            inputGain = decibelsToGain (getParameterPlainValue (1));
            break;
        case 7:
            sidechainFrequency = getParameterPlainValue (7);
            break;
        case 9:
        case 13:
        case 14:
            updateMakeupGain();
            break;
        case dryLevelIndex:
            dryLevel = normalisedValue;
            break;
        case wetLevelIndex:
            wetLevel = normalisedValue;
            break;
        case 12:
            stereoLink = std::clamp (normalisedValue, 0.0f, 1.0f);
            break;
        default:
            break;
    }
}

// A fitted law: the louder the compression (low threshold, high ratio), the more gain comes back. The threshold is
// kept off 0 dB so that the power never has a zero base.
void KestruneCompressorModel::updateMakeupGain()
{
    if (getParameterValue (13) < 0.5f)
    {
        makeupGain = decibelsToGain (getParameterPlainValue (9));
        return;
    }

    const double base = threshold > -0.01f ? 0.01 : -static_cast<double> (threshold);
    const double ratio = getMakeupRatio();
    const double logRatio = std::log (static_cast<float> (ratio));
    const double offset = getParameterPlainValue (14);

    makeupGain =
        std::pow (base, 0.287 * std::pow (ratio, -0.195261)) * (0.927 * logRatio + 1.63127) * decibelsToGain (offset);
}

void KestruneCompressorModel::designSidechainFilters (float frequency)
{
    for (auto& filter : sidechainFilters)
    {
        filter.sampleRate = getSampleRate();
        filter.frequency = frequency;
        computeMatchedBiquad (filter);
    }
}

void KestruneCompressorModel::sampleRateChanged (float)
{
    designSidechainFilters (sidechainFrequency);
}

void KestruneCompressorModel::maximumBlockSizeChanged (int newMaximumBlockSize)
{
    sidechainScratch.allocate (newMaximumBlockSize);
    dryScratch.allocate (newMaximumBlockSize);
}

// Gain and envelope states survive a reset on purpose: a transport restart should not make the compressor
// pump back from unity.
void KestruneCompressorModel::resetState()
{
    for (auto& filter : sidechainFilters)
        filter.x1 = filter.x2 = filter.y1 = filter.y2 = 0.0;

    for (auto* holder : { &sidechainScratch, &dryScratch })
        for (int channel = 0; channel < 2; ++channel)
            std::fill_n (holder->getBuffer (channel), holder->getCapacity(), 0.0);
}

void KestruneCompressorModel::runStereoGainComputer (const double* const* detectors, double* const* signals,
                                                     int numSamples) noexcept
{
    runGainComputer (0, detectors[0], signals[0], numSamples);
    runGainComputer (1, detectors[1], signals[1], numSamples);
}

bool KestruneCompressorModel::runStereoGainComputerFiltering (MatchedBiquad&, MatchedBiquad&, double* const*,
                                                              int) noexcept
{
    return false;
}

void KestruneCompressorModel::processMono (const double* in, double* out, int numSamples)
{
    processChannels (&in, &out, 1, numSamples);
}

void KestruneCompressorModel::processStereo (const double* inL, const double* inR, double* outL, double* outR,
                                             int numSamples)
{
    const double* in[] = { inL, inR };
    double* out[] = { outL, outR };
    processChannels (in, out, 2, numSamples);
}

void KestruneCompressorModel::processChannels (const double* const* in, double* const* out, int numChannels,
                                               int numSamples) noexcept
{
    if (const float frequency = sidechainFrequency; frequency != sidechainFilters[0].frequency)
        designSidechainFilters (frequency);

    beginBlock();

    const double gainIn = inputGain;
    const double gainOut = makeupGain * wetLevel;
    const double dry = dryLevel;
    const double link = stereoLink;

    // Every stage is causal and runs per sample, so a block longer than the scratch is simply taken in parts.
    const int capacity = std::min (sidechainScratch.getCapacity(), dryScratch.getCapacity());

    for (int offset = 0; offset < numSamples;)
    {
        const int n = std::min (numSamples - offset, capacity);

        for (int channel = 0; channel < numChannels; ++channel)
        {
            double* raw = dryScratch.getBuffer (channel);
            double* output = out[channel] + offset;
            std::memcpy (raw, in[channel] + offset, sizeof (double) * static_cast<std::size_t> (n));
            BlockArithmetic::scale (output, raw, gainIn, n);
        }

        double* const signals[] = { out[0] + offset, numChannels == 2 ? out[1] + offset : nullptr };

        // A gain computer whose per-sample chain is long takes the side chains' sections into its own loop.
        const bool filteredInGainLoop =
            numChannels == 2 && ! (link > 0.0) && isFullyWet (sidechainFilters[0]) && isFullyWet (sidechainFilters[1])
            && runStereoGainComputerFiltering (sidechainFilters[0], sidechainFilters[1], signals, n);

        if (filteredInGainLoop)
        {
            for (int channel = 0; channel < numChannels; ++channel)
                flushNegligibleState (sidechainFilters[channel]);
        }
        else
        {
            if (numChannels == 2)
                runMatchedBiquadMixedPair (sidechainFilters[0], out[0] + offset, sidechainScratch.getBuffer (0),
                                           sidechainFilters[1], out[1] + offset, sidechainScratch.getBuffer (1), n);
            else
                runMatchedBiquadMixed (sidechainFilters[0], out[0] + offset, sidechainScratch.getBuffer (0), n);

            for (int channel = 0; channel < numChannels; ++channel)
                flushNegligibleState (sidechainFilters[channel]);

            if (numChannels == 2 && link > 0.0)
            {
                double* left = sidechainScratch.getBuffer (0);
                double* right = sidechainScratch.getBuffer (1);
                const double own = 1.0 - link / 2.0;
                const double other = link / 2.0;

                for (int i = 0; i < n; ++i)
                {
                    const double l = left[i];
                    const double r = right[i];
                    left[i] = own * l + other * r;
                    right[i] = own * r + other * l;
                }
            }

            if (numChannels == 2)
            {
                const double* const detectors[] = { sidechainScratch.getBuffer (0), sidechainScratch.getBuffer (1) };
                runStereoGainComputer (detectors, signals, n);
            }
            else
            {
                runGainComputer (0, sidechainScratch.getBuffer (0), signals[0], n);
            }
        }

        for (int channel = 0; channel < numChannels; ++channel)
            mixWithDry (signals[channel], dryScratch.getBuffer (channel), gainOut, dry, n);

        offset += n;
    }
}
} // namespace Sorvik
