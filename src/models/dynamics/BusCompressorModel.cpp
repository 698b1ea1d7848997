/*
 * Computes a compressor's gain in decibels sample by sample and applies it to the signal, and ties
 * that computer to the parameters of the bus-style models. Parameter changes pass through the
 * setters, which store settings or turn times into per-sample rates; `beginBlock` copies these
 * into `block`, and `run` reads its curve and rates only from there. It must therefore come before
 * `run` for a change to be heard. Mean square and gain carry over between blocks for each channel,
 * while the last linear gain goes out through an atomic for metering.
 */
#include "BusCompressorModel.h"

#include <algorithm>
#include <cmath>

namespace Sorvik
{
namespace
{
// States below these are inaudible and would otherwise decay into denormals during silence.
constexpr float negligibleMeanSquare = 1.0e-30f;
constexpr float negligibleGainDb = 1.0e-30f;

// 10^(x/10) and 10^(x/20) through exp2 and log2, cheaper per sample and as exact as the float gain needs.
inline float powerToDecibels (float power) noexcept
{
    // The factor is 10 log10(2): a power of 0.25 has log2 of -2 and gives -6.02 dB, which
    // `decibelsToGain` turns into an amplitude of 0.5.
    return 3.01029996f * std::log2 (power);
}

inline float decibelsToGain (float decibels) noexcept
{
    return std::exp2 (decibels * 0.166096404f);
}

// A per-sample amount for something that takes timeMs; nothing when the time is infinite.
float perSample (float amount, float timeMs, float rate) noexcept
{
    return std::isinf (timeMs) ? 0.0f : amount / (timeMs * rate);
}
} // namespace

//==============================================================================
BusGainComputer::BusGainComputer()
{
    // The rate settings start at 0, which would leave the gain unable to move, so they are derived
    // from the default times at once.
    updateRates();
}

float BusGainComputer::ratioFor (float normalisedValue) noexcept
{
    float p = normalisedValue;

    // Exactly 0.5 falls on the positive side: 0.49 gives 1 / 0.02 = 50 and 0.51 gives 1 / -0.02 =
    // -50.
    if (p > 0.49f && p <= 0.5f)
        p = 0.49f;
    else if (p > 0.5f && p < 0.51f)
        p = 0.51f;

    return 1.0f / (1.0f - 2.0f * p);
}

void BusGainComputer::setThreshold (float decibels) noexcept
{
    thresholdSetting = decibels;
}

void BusGainComputer::setRatio (float newRatio) noexcept
{
    // The plain copy serves `getRatio` on the parameter side; the setting is what `beginBlock`
    // picks up.
    ratio = newRatio;
    ratioSetting = newRatio;
}

void BusGainComputer::setKnee (float decibels) noexcept
{
    kneeSetting = decibels;
}

void BusGainComputer::setTimes (float attackMs, float releaseMs, float attackTimeConstantMs,
                                float releaseTimeConstantMs) noexcept
{
    attack = attackMs;
    release = releaseMs;
    attackTimeConstant = attackTimeConstantMs;
    releaseTimeConstant = releaseTimeConstantMs;
    updateRates();
}

void BusGainComputer::setAveragingTime (float milliseconds) noexcept
{
    averagingTime = std::max (milliseconds, noAveragingMs);
    updateRates();
}

void BusGainComputer::setSampleRate (float newRate) noexcept
{
    rate = newRate;
    updateRates();
}

// Slews are 10 dB per time, proportional parts one time constant; both in dB per sample.
void BusGainComputer::updateRates() noexcept
{
    // With times in ms, 10 dB per time becomes 10000 / (ms * rate): a 20 ms release at 44100 Hz
    // rises about 0.0113 dB per sample. Both attack values are negative, and `run` relies on that
    // sign.
    attackRate = -perSample (10000.0f, attack, rate);
    attackFactor = -perSample (1000.0f, attackTimeConstant, rate);
    releaseRate = perSample (10000.0f, release, rate);
    releaseFactor = perSample (1000.0f, releaseTimeConstant, rate);
    // One-pole weight of the newest square. At `noAveragingMs` the exponential vanishes and the
    // weight is 1, so no history remains.
    averaging = 1.0f - std::exp (-1000.0f / (rate * averagingTime));
}

void BusGainComputer::beginBlock() noexcept
{
    block.threshold = thresholdSetting;
    block.ratio = ratioSetting;
    block.knee = kneeSetting;
    block.attackRate = attackRate;
    block.attackFactor = attackFactor;
    block.releaseRate = releaseRate;
    block.releaseFactor = releaseFactor;
    block.averaging = averaging;
}

void BusGainComputer::run (int channel, const double* detector, double* signal, int numSamples) noexcept
{
    const auto c = block;
    // Decibels of reduction per decibel over the threshold: 0.75 at a ratio of 4, so 8 dB over
    // gives -6 dB. A ratio of -1 gives 2, which makes the output fall as the input rises.
    const float slope = 1.0f - 1.0f / c.ratio;
    const bool softKnee = c.knee > 0.1f;
    const double kneeStart = static_cast<double> (c.threshold) - static_cast<double> (c.knee) / 2.0;
    const double kneeEnd = static_cast<double> (c.threshold) + static_cast<double> (c.knee) / 2.0;

    float ms = meanSquare[channel];
    float g = gainDb[channel];
    float linear = 1.0f;

    for (int i = 0; i < numSamples; ++i)
    {
        const float s = static_cast<float> (detector[i]);
        ms = c.averaging * (s * s) + (1.0f - c.averaging) * ms;

        if (ms < negligibleMeanSquare)
            ms = 0.0f;

        // The floor holds silence at -100 dB; log2 of 0 would be minus infinity, and a slope of 0
        // times that is NaN.
        const float level = powerToDecibels (std::max (1.0e-10f, ms));
        float target;

        if (softKnee && kneeStart < level && level < kneeEnd)
        {
            // `into` runs from 0 to the knee width, and the parabola meets the straight line at
            // the end: with a knee of 6, `into` = 6 gives -36 / 12 = -3, the same as 3 dB over the
            // threshold. Knees up to 0.1 dB skip this, which also avoids dividing by 0.
            const float into = level - c.threshold + c.knee / 2.0f;
            target = slope * (-(into * into) / (2.0f * c.knee));
        }
        else
        {
            target = std::min (slope * (c.threshold - level), 0.0f);
        }

        const float d = target - g;
        // `g` is never above 0 for slopes of 0 or more, so the release part adds to the upward
        // rate and shrinks as the reduction ends. In attack `d` and the factor are both negative,
        // so their product deepens the downward step with distance.
        const float step = d > 0.0f ? c.releaseRate - g * c.releaseFactor : c.attackRate - d * c.attackFactor;
        // When the target is nearer than one step the gain lands on it, so it cannot overshoot and
        // oscillate.
        g += std::abs (d) < std::abs (step) ? d : step;

        if (std::abs (g) < negligibleGainDb)
            g = 0.0f;

        linear = decibelsToGain (g);
        signal[i] = static_cast<double> (static_cast<float> (signal[i]) * linear);
    }

    meanSquare[channel] = ms;
    gainDb[channel] = g;

    // An empty block leaves `linear` at its initial 1, which would wrongly report no reduction.
    if (numSamples > 0)
        meterGain[channel].store (linear, std::memory_order_relaxed);
}

//==============================================================================
BusCompressorModel::BusCompressorModel (const std::string& componentName, std::span<const ParameterRow> rows)
    : KestruneCompressorModel (componentName)
{
    computer.setSampleRate (getSampleRate());

    for (const auto& row : rows)
        addParameter (row.index, row.name, row.range, row.defaultValue);

    addMixParameters();
}

BusCompressorModel::~BusCompressorModel() = default;

double BusCompressorModel::getGainLeft()
{
    return computer.getGain (0);
}

double BusCompressorModel::getGainRight()
{
    return computer.getGain (1);
}

void BusCompressorModel::parameterChanged (int index, float normalisedValue)
{
    switch (index)
    {
        case 2:
            threshold = getParameterPlainValue (2);
            computer.setThreshold (threshold);
            updateMakeupGain();
            break;
        case 3:
            // `ratioFor` takes the normalised value, unlike the threshold and knee, which use
            // plain units. The ratio is stored before the makeup update because `getMakeupRatio`
            // reads it back from the computer.
            computer.setRatio (BusGainComputer::ratioFor (normalisedValue));
            updateMakeupGain();
            break;
        case 6:
            computer.setKnee (getParameterPlainValue (6));
            break;
        case 4:
        case 5:
        case 8:
            updateBallistics();
            break;
        default:
            KestruneCompressorModel::parameterChanged (index, normalisedValue);
            break;
    }
}

// Negative ratios have no makeup of their own; they borrow that of 50:1.
double BusCompressorModel::getMakeupRatio() const
{
    const double ratio = computer.getRatio();
    return ratio > 0.0 ? ratio : 50.0;
}

void BusCompressorModel::sampleRateChanged (float newSampleRate)
{
    KestruneCompressorModel::sampleRateChanged (newSampleRate);
    // The computer keeps its times in ms, so the new rate alone is enough to rederive every
    // coefficient without `updateBallistics`.
    computer.setSampleRate (newSampleRate);
}

void BusCompressorModel::beginBlock() noexcept
{
    computer.beginBlock();
}

void BusCompressorModel::runGainComputer (int channel, const double* detector, double* signal, int numSamples) noexcept
{
    computer.run (channel, detector, signal, numSamples);
}
} // namespace Sorvik
