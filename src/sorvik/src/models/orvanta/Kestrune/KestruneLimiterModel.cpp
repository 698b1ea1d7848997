/*
 * Measures signal levels sample by sample and registers the six parameters that the limiter models
 * share. A follower keeps a running maximum, a held peak, a smoothed peak and a mean square, with
 * coefficients that setSampleRate derives from times in milliseconds. The base model sets up four
 * followers, for the input and output of both channels, and leaves the limiting itself to derived
 * models.
 */
#include "KestruneLimiterModel.h"

#include <algorithm>
#include <cmath>

namespace Sorvik
{
namespace
{
double onePole (double milliseconds, double rate)
{
    // The share of the remaining distance covered per sample: 200 ms at 48000 Hz gives 1 -
    // exp(-1/9600), about 0.000104. Neither argument may be zero.
    return 1.0 - std::exp (-1000.0 / (milliseconds * rate));
}
} // namespace

LevelFollower::LevelFollower (double rate, double holdMs, double releaseMs)
    : sampleRate (rate)
    , holdTime (holdMs)
    , releaseTime (releaseMs)
{
    // Reads holdTime and releaseTime, so both have to be initialised before this call.
    setSampleRate (rate);
}

void LevelFollower::setSampleRate (double newSampleRate) noexcept
{
    sampleRate = newSampleRate;
    meanSquareCoefficient = onePole (300.0, sampleRate);
    releaseCoefficient = onePole (releaseTime, sampleRate);
    holdSamples = static_cast<std::int64_t> (std::floor (holdTime / 1000.0 * sampleRate));
}

void LevelFollower::reset() noexcept
{
    peak = 0.0;
    heldPeak = 0.0;
    sumOfSquares = 0.0;
    meanSquare = 0.0;
    sampleCount = 0;
}

void LevelFollower::process (const double* samples, int numSamples) noexcept
{
    for (int i = 0; i < numSamples; ++i)
    {
        const double x = samples[i];
        const double a = std::abs (x);
        const double square = x * x;

        peak = std::max (peak, a);
        sumOfSquares += square;
        smoothedPeak = a > smoothedPeak ? a : smoothedPeak + (a - smoothedPeak) * releaseCoefficient;

        // Only a strictly louder sample restarts the hold; an equal one lets it run on.
        if (a > heldPeak)
        {
            heldPeak = a;
            holdCounter = holdSamples;
        }
        else if (holdCounter != 0)
        {
            --holdCounter;
        }
        else
        {
            // Once the hold is over the held peak falls three times faster than the smoothed one.
            heldPeak += (a - heldPeak) * 3.0 * releaseCoefficient;
        }

        meanSquare += (square - meanSquare) * meanSquareCoefficient;
    }

    sampleCount += numSamples;
}

KestruneLimiterModel::KestruneLimiterModel (float initialSampleRate, const std::string& componentName,
                                            int parameterCount)
    : ProgrammableSpecializedAudioProcessor<double> (initialSampleRate, componentName, parameterCount)
    , outputLeft (initialSampleRate, 200.0, 200.0)
    , outputRight (initialSampleRate, 200.0, 200.0)
    , inputLeft (initialSampleRate, 300.0, 300.0)
    , inputRight (initialSampleRate, 300.0, 300.0)
{
    const Range unit;

    // parameterCount comes from the derived model and has to cover at least these six slots.
    addParameter (0, "Status", unit, 1.0f);
    addParameter (1, "Threshold", unit, 0.5f);
    addParameter (2, "Release", unit, 0.5f);
    addParameter (3, "Look Ahead", unit, 0.0f);
    addParameter (4, "Ceiling", unit, 0.5f);
    addParameter (5, "Stereo Link", unit, 0.5f);
}

KestruneLimiterModel::~KestruneLimiterModel() = default;
} // namespace Sorvik
