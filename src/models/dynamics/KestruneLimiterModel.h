#pragma once

#include "dsp/processors/ProgrammableSpecializedAudioProcessor.h"

#include <cstdint>
#include <string>

namespace Sorvik
{
/**
    The meter record of the limiter (and the clipper): peak, held peak, smoothed peak and mean square of one
    channel. Plain fields, run sample by sample by the owner's audio thread.
*/
struct LevelFollower
{
    LevelFollower (double sampleRate, double holdMs, double releaseMs);

    /** Recomputes both coefficients and the hold length. */
    void setSampleRate (double newSampleRate) noexcept;

    /** Starts a new measurement: peak, held peak, sum of squares, mean square and sample count. The smoothed
        peak and the hold counter carry on, so a meter does not jump to zero. */
    void reset() noexcept;

    void process (const double* samples, int numSamples) noexcept;

    /** Runs two followers on their own blocks at once, each exactly as `process` would (same operations, same
        order, bit for bit): a stereo pair, or a meter's two readings of one channel. */
    static void processPair (LevelFollower& first, const double* firstSamples, LevelFollower& second,
                             const double* secondSamples, int numSamples) noexcept;

    /** Two such pairs in one pass, each follower exactly as `process` would run it. `skipsHeldFall` false
        computes every lane's fall on every sample, even while both lanes hold; the results are the same. */
    static void processTwoPairs (LevelFollower& first, const double* firstSamples, LevelFollower& second,
                                 const double* secondSamples, LevelFollower& third, const double* thirdSamples,
                                 LevelFollower& fourth, const double* fourthSamples, int numSamples,
                                 bool skipsHeldFall = true) noexcept;

    /** Whether `process` over these samples would change nothing but the hold counter and the sample count: the
        follower rests at +0 (held and smoothed peaks and mean square, with a peak and a sum not below it) and every
        sample is ±0. A meter of gain reduction rests so while nothing is reduced. */
    bool staysAtZeroThrough (const double* samples, int numSamples) const noexcept;

    /** What `process` does over such a block (`staysAtZeroThrough`): the hold counts down and the samples are
        counted. */
    void passZeros (int numSamples) noexcept;

    double sampleRate;
    double peak = 0.0;
    double heldPeak = 0.0;
    double sumOfSquares = 0.0;
    double meanSquare = 0.0;
    double meanSquareCoefficient = 0.0; // 300 ms
    double holdTime;
    double smoothedPeak = 0.0;
    double releaseTime;
    double releaseCoefficient = 0.0;
    std::int64_t holdSamples = 0;
    std::int64_t holdCounter = 0;
    std::int64_t sampleCount = 0;
};

/** The limiter family: the chain's limiter slot and the capture host's final stage. */
class KestruneLimiterModel : public ProgrammableSpecializedAudioProcessor<double>
{
public:
    KestruneLimiterModel (float initialSampleRate, const std::string& componentName, int parameterCount);
    ~KestruneLimiterModel() override;

    /** Current linear gain per channel. */
    virtual double getGainLeft() = 0;
    virtual double getGainRight() = 0;

    /** Smoothed linear output level per channel. */
    virtual double getOutputLevelLeft() = 0;
    virtual double getOutputLevelRight() = 0;

    /** Smoothed linear input level per channel, as the last block left it. */
    virtual double getInputLevelLeft() = 0;
    virtual double getInputLevelRight() = 0;

    /** The per-sample linear gain of the last block, per channel. */
    virtual double* getGainBufferLeft() = 0;
    virtual double* getGainBufferRight() = 0;

    // Written by the audio thread; the limiter panel reads the input followers' smoothed peaks directly.
    LevelFollower outputLeft;
    LevelFollower outputRight;
    LevelFollower inputLeft;
    LevelFollower inputRight;
};
} // namespace Sorvik
