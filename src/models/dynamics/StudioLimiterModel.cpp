#include "StudioLimiterModel.h"

#include "dsp/buffers/BlockArithmetic.h"
#include "models/chain/KestruneModuleHelpers.h"

#include "core/application/ProcessingMode.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include <emmintrin.h>

namespace Sorvik
{
namespace
{
using Range = ProgrammableComponent::Range;

// Every line of the limiter starts at this rate, whatever the processor's; the owner's first setSampleRate
// brings them to the running rate.
constexpr float lineConstructionRate = 44100.0f;
constexpr int lineCapacity = 88200;
constexpr int lineConstructionDelay = 44100;

// Just below full scale, so that rounding on the way to a fixed-point output cannot wrap.
constexpr double clipLevel = 0.999999;

// The detector's time constant is so short that it follows the squared sample exactly.
constexpr float detectorTimeMs = 1.0e-9f;
constexpr float silentPower = 1.0e-10f;
constexpr double shortestLookAheadMs = 0.1;

// 10 log10 (p) = 10 log10 (2) log2 (p) and 10^(dB/20) = 2^(dB log2 (10) / 20): the base-2 forms cost about half
// of the general logarithm and power, and the computer runs them per sample and channel while limiting.
constexpr float powerToDb = 3.01029995663981f;
constexpr float dbToLog2 = 0.166096404744368f;

namespace Index
{
constexpr int status = 0;
constexpr int threshold = 1;
constexpr int release = 2;
constexpr int lookAhead = 3;
constexpr int ceiling = 4;
constexpr int stereoLink = 5;
} // namespace Index

int latencyAt (float rate)
{
    // Nearest whole sample, halves to the even neighbour: 220.5 at 44100 Hz gives 220.
    return static_cast<int> (std::nearbyint (StudioLimiterModel::lookAheadMs * static_cast<double> (rate) / 1000.0));
}

/** The gain computer's per-sample state and constants, kept in registers for a block. */
struct GainComputer
{
    float threshold;
    float slope;      // 1 - 1 / ratio
    float quietPower; // below this the target is certainly 0 dB, so the logarithm can be skipped
    float coefficient;
    float attackStep;
    float releaseStep;
    bool everyLogarithm; // the reference road: the logarithm even below the quiet power, where it gives 0 dB

    /** Moves gain (dB) one slew-limited step towards the target for x and returns it as a linear factor. */
    float step (float x, float& detector, float& gain) const noexcept
    {
        return factorOf (moveTowards (targetFor (x, detector), gain));
    }

    /** The detector's next value for x, and the gain (dB) it asks for. */
    float targetFor (float x, float& detector) const noexcept
    {
        detector = coefficient * x * x + (1.0f - coefficient) * detector;

        // A non-finite sample would stay in the detector for good (0 times NaN is NaN) and a reset keeps it, so
        // every later sample would be cut to silence; it is dropped here, and the sample itself passes as it is.
        if (! std::isfinite (detector))
            detector = 0.0f;

        float target = 0.0f;

        if (everyLogarithm || detector >= quietPower)
        {
            const float level = powerToDb * std::log2 (std::max (detector, silentPower));
            target = std::min ((threshold - level) * slope, 0.0f);
        }

        return target;
    }

    /** One slew-limited step of gain (dB) towards the target; returns the new gain. */
    float moveTowards (float target, float& gain) const noexcept
    {
        const float d = target - gain;
        const float limit = d > 0.0f ? releaseStep : attackStep;
        gain += std::abs (d) < std::abs (limit) ? d : limit;
        return gain;
    }

    static float factorOf (float gain) noexcept
    {
        // 10^0 is exactly 1; skipping the power keeps the common unlimited case cheap.
        return gain == 0.0f ? 1.0f : std::exp2 (gain * dbToLog2);
    }
};

/** Whether a computer at rest (both gains at 0 dB) stays there through every sample of both channels, so that each
    step would return exactly 1: its detector keeps no memory (it follows the squared sample alone, its own last value
    weighing exactly 0, which holds since that value is finite and not negative), and no square reaches the quiet
    power, or is non-finite, which the detector drops. Both channels run in float lanes, squared as the step squares. */
/**
    The computer's steps over a block of both channels, linked: each sample's results are those of `step` on both
    channels, then the link. Taken in passes (the targets, the gains' slew, the factors, the link), so that the
    logarithms and powers, calls to the library, are made in loops that hold nothing else, and the slew's short
    chain runs on its own rather than waiting on each call; the gain buffers hold each pass' results in turn (a
    float keeps its value through a double).
*/
void runGainLoop (const GainComputer& computer, float link, const double* outL, const double* outR, double* gainsL,
                  double* gainsR, double* delayedL, double* delayedR, float& gainL, float& gainR, float& detectorL,
                  float& detectorR, float& linkedL, float& linkedR, int numSamples) noexcept
{
    if (numSamples <= 0)
        return;

    for (int i = 0; i < numSamples; ++i)
        gainsL[i] = computer.targetFor (static_cast<float> (outL[i]), detectorL);

    for (int i = 0; i < numSamples; ++i)
        gainsR[i] = computer.targetFor (static_cast<float> (outR[i]), detectorR);

    for (int i = 0; i < numSamples; ++i)
    {
        gainsL[i] = computer.moveTowards (static_cast<float> (gainsL[i]), gainL);
        gainsR[i] = computer.moveTowards (static_cast<float> (gainsR[i]), gainR);
    }

    for (auto* gains : { gainsL, gainsR })
        for (int i = 0; i < numSamples; ++i)
            gains[i] = GainComputer::factorOf (static_cast<float> (gains[i]));

    for (int i = 0; i < numSamples; ++i)
    {
        const auto gl = static_cast<float> (gainsL[i]);
        const auto gr = static_cast<float> (gainsR[i]);

        // Linking moves each channel towards the deeper reduction of the two; the gain states themselves stay
        // unlinked, so each channel recovers on its own once the link is lowered.
        const float deeper = std::min (gl, gr);
        const float left = gl * (1.0f - link) + link * deeper;
        const float right = gr * (1.0f - link) + link * deeper;

        gainsL[i] = left;
        gainsR[i] = right;
        delayedL[i] *= left;
        delayedR[i] *= right;
    }

    linkedL = static_cast<float> (gainsL[numSamples - 1]);
    linkedR = static_cast<float> (gainsR[numSamples - 1]);
}

bool staysAtRest (const GainComputer& computer, const double* left, const double* right, int numSamples) noexcept
{
    if (1.0f - computer.coefficient != 0.0f || computer.attackStep == 0.0f)
        return false;

    const __m128 coefficient = _mm_set1_ps (computer.coefficient);
    const __m128 quiet = _mm_set1_ps (computer.quietPower);
    const __m128 infinite = _mm_set1_ps (std::numeric_limits<float>::infinity());
    __m128 loud = _mm_setzero_ps();
    int i = 0;

    const auto reaches = [&] (__m128 x)
    {
        const __m128 square = _mm_mul_ps (_mm_mul_ps (coefficient, x), x);
        loud = _mm_or_ps (loud, _mm_and_ps (_mm_cmpge_ps (square, quiet), _mm_cmplt_ps (square, infinite)));
    };

    for (; i + 2 <= numSamples; i += 2)
        reaches (_mm_movelh_ps (_mm_cvtpd_ps (_mm_loadu_pd (left + i)), _mm_cvtpd_ps (_mm_loadu_pd (right + i))));

    if (i < numSamples)
        reaches (_mm_cvtpd_ps (_mm_set_pd (right[i], left[i])));

    return _mm_movemask_ps (loud) == 0;
}

GainComputer gainComputer (float threshold, float ratio, const StudioLimiterModel::Settings& settings,
                           bool everyLogarithm) noexcept
{
    // A level 0.01 dB below the threshold leaves no doubt about the sign of the target, whatever the rounding of the
    // logarithm and the power (a few millionths of a decibel here).
    return { threshold,
             1.0f - 1.0f / ratio,
             std::pow (10.0f, (threshold - 0.01f) / 10.0f),
             settings.detectorCoefficient,
             settings.attackStep,
             settings.releaseStep,
             everyLogarithm };
}
} // namespace

StudioLimiterModel::StudioLimiterModel (float maximumSampleRate)
    : KestruneLimiterModel (maximumSampleRate, "Studio Limiter", numParameters)
    , lookAheadLines { DelayLine<double> (lineConstructionRate, lineCapacity, lineConstructionDelay),
                       DelayLine<double> (lineConstructionRate, lineCapacity, lineConstructionDelay) }
    , compensationLines { DelayLine<double> (lineConstructionRate, lineCapacity, lineConstructionDelay),
                          DelayLine<double> (lineConstructionRate, lineCapacity, lineConstructionDelay) }
    , bypassLines { DelayLine<double> (lineConstructionRate, lineCapacity, lineConstructionDelay),
                    DelayLine<double> (lineConstructionRate, lineCapacity, lineConstructionDelay) }
{
    for (auto& line : bypassLines)
        line.setDelay (latencyAt (lineConstructionRate));

    updateSteps();

    addParameter (0, "Status", Range {}, 1.0f);
    addParameter (1, "Threshold", Range { -30.0f, 0.0f }, 1.0f);
    addParameter (2, "Release", Range { 50.0f, 500.0f }, 1.0f);
    addParameter (3, "Look Ahead", Range { 1.2f, 4.9f }, 0.0f);
    addParameter (4, "Ceiling", Range { -30.0f, 0.0f }, 1.0f);
    addParameter (5, "Stereo Link", Range {}, 0.0f);

    notifyAll();

    // Nothing runs yet, so the lines can take the defaults now rather than at the first block.
    adoptSettings();

    // Each line holds at most the look-ahead's milliseconds of its reserve of seconds. Their rings follow the
    // delays, taken first: a ring shortens only when its line restarts.
    for (int c = 0; c < 2; ++c)
        for (auto* line : { &lookAheadLines[c], &compensationLines[c], &bypassLines[c] })
            line->setRingFollowsDelay (true);
}

StudioLimiterModel::~StudioLimiterModel() = default;

//==============================================================================
double StudioLimiterModel::getGainLeft()
{
    return publishedGainLeft.load (std::memory_order_relaxed);
}

double StudioLimiterModel::getGainRight()
{
    return publishedGainRight.load (std::memory_order_relaxed);
}

double StudioLimiterModel::getOutputLevelLeft()
{
    return publishedOutputLeft.load (std::memory_order_relaxed);
}

double StudioLimiterModel::getOutputLevelRight()
{
    return publishedOutputRight.load (std::memory_order_relaxed);
}

double StudioLimiterModel::getInputLevelLeft()
{
    return publishedInputLeft.load (std::memory_order_relaxed);
}

double StudioLimiterModel::getInputLevelRight()
{
    return publishedInputRight.load (std::memory_order_relaxed);
}

double* StudioLimiterModel::getGainBufferLeft()
{
    return gainBuffers.getBuffer (0);
}

double* StudioLimiterModel::getGainBufferRight()
{
    return gainBuffers.getBuffer (1);
}

float StudioLimiterModel::getProcessingLatency()
{
    return static_cast<float> (bypassLines[0].getDelay());
}

float StudioLimiterModel::getBypassLatency()
{
    return static_cast<float> (bypassLines[0].getDelay());
}

//==============================================================================
void StudioLimiterModel::parameterChanged (int index, float normalisedValue)
{
    if (index < 0 || index >= numParameters)
        return;

    const float plain = getParameterPlainValue (index);

    switch (index)
    {
        case Index::status:
        {
            // The limiter's own switch goes through the secondary mode, so the chain's primary mode stays its own.
            const auto mode = normalisedValue >= 0.5f ? ProcessingMode::Process : ProcessingMode::Bypass;

            if (mode != getSecondaryMode())
                setSecondaryMode (mode);

            return;
        }

        case Index::threshold:
            // The computer's own threshold stays at -0.2 dB; lowering "Threshold" drives the signal into it.
            working.drive = std::pow (10.0, -static_cast<double> (plain) / 20.0);
            break;

        case Index::release:
            release = plain;
            updateSteps();
            break;

        case Index::lookAhead:
            setLookAhead (plain);
            break;

        case Index::ceiling:
            working.ceiling = std::pow (10.0, static_cast<double> (plain) / 20.0);
            break;

        case Index::stereoLink:
            working.stereoLink = std::clamp (normalisedValue, 0.0f, 1.0f);
            break;

        default:
            return;
    }

    publish();
}

void StudioLimiterModel::updateSteps()
{
    working.attackStep = -10000.0f / (limiterRate * attack);
    working.releaseStep = 10000.0f / (limiterRate * release);
    working.detectorCoefficient = 1.0f - std::exp (-1000.0f / (limiterRate * detectorTimeMs));
}

void StudioLimiterModel::setLookAhead (double milliseconds)
{
    const auto t = std::max (std::min (milliseconds, maximumLookAhead), shortestLookAheadMs);
    const auto lineRate = static_cast<double> (lookAheadLines[0].getSampleRate());

    // Look-ahead plus compensation is always the latency, so retuning never changes what the chain compensates.
    working.lookAheadDelay = static_cast<int> (std::nearbyint (t * lineRate / 1000.0));
    working.compensationDelay = static_cast<int> (getLatency() - static_cast<float> (working.lookAheadDelay));
}

void StudioLimiterModel::publish()
{
    settings.publish (working);
}

//==============================================================================
void StudioLimiterModel::sampleRateChanged (float newSampleRate)
{
    limiterRate = newSampleRate;
    updateSteps();

    for (auto* follower : { &outputLeft, &outputRight, &inputLeft, &inputRight })
        follower->setSampleRate (newSampleRate);

    const auto latency = latencyAt (newSampleRate);

    for (int c = 0; c < 2; ++c)
    {
        for (auto* line : { &lookAheadLines[c], &compensationLines[c], &bypassLines[c] })
        {
            line->setSampleRate (newSampleRate);
            line->reserve (latency + 1);
        }

        bypassLines[c].setDelay (latency);
    }

    setLookAhead (getParameterPlainValue (Index::lookAhead));
    publish();

    // Called while no block runs, so the lines take the new delays at once.
    adoptSettings();
}

void StudioLimiterModel::maximumBlockSizeChanged (int newMaximumBlockSize)
{
    gainBuffers.allocate (newMaximumBlockSize);
    delayedBuffers.allocate (newMaximumBlockSize);
    drivenBuffers.allocate (newMaximumBlockSize);
}

void StudioLimiterModel::resetState()
{
    for (auto* follower : { &outputLeft, &outputRight, &inputLeft, &inputRight })
        follower->reset();

    for (int c = 0; c < 2; ++c)
    {
        lookAheadLines[c].reset();
        compensationLines[c].reset();
        bypassLines[c].reset();
    }
}

//==============================================================================
void StudioLimiterModel::adoptSettings() noexcept
{
    if (! settings.update())
        return;

    active = settings.getCurrent();

    // The lines are reserved for the whole latency, so moving the read index never reallocates.
    for (int c = 0; c < 2; ++c)
    {
        lookAheadLines[c].setDelay (active.lookAheadDelay);
        compensationLines[c].setDelay (active.compensationDelay);
    }
}

void StudioLimiterModel::driveIntoLookAhead (int channel, const double* in, double* out, int numSamples) noexcept
{
    const double drive = active.drive;
    auto& line = lookAheadLines[channel];
    double* delayed = delayedBuffers.getBuffer (channel);

    BlockArithmetic::scale (out, in, drive, numSamples);
    line.process (out, delayed, numSamples);
}

void StudioLimiterModel::scaleToCeiling (int channel, int numSamples) noexcept
{
    double* delayed = delayedBuffers.getBuffer (channel);
    const double ceiling = active.ceiling;

    // Two samples to a vector, each exactly std::clamp (NaN passes) times the ceiling: max (lowest, v) is
    // "lowest > v ? lowest : v" and min (highest, r) is "highest < r ? highest : r", the second operand where the
    // compare fails (NaN included), which are std::clamp's two tests.
    const __m128d lowest = _mm_set1_pd (-clipLevel), highest = _mm_set1_pd (clipLevel), factor = _mm_set1_pd (ceiling);
    int i = 0;

    for (; i + 2 <= numSamples; i += 2)
    {
        const __m128d clamped = _mm_min_pd (highest, _mm_max_pd (lowest, _mm_loadu_pd (delayed + i)));
        _mm_storeu_pd (delayed + i, _mm_mul_pd (clamped, factor));
    }

    if (i < numSamples)
        delayed[i] = std::clamp (delayed[i], -clipLevel, clipLevel) * ceiling;
}

void StudioLimiterModel::emitThroughCompensation (int channel, double* out, int numSamples) noexcept
{
    const double* delayed = delayedBuffers.getBuffer (channel);
    auto& line = compensationLines[channel];

    line.process (delayed, out, numSamples);
}

void StudioLimiterModel::finish (int channel, LevelFollower& follower, double* out, int numSamples) noexcept
{
    scaleToCeiling (channel, numSamples);
    follower.process (delayedBuffers.getBuffer (channel), numSamples);
    emitThroughCompensation (channel, out, numSamples);
}

void StudioLimiterModel::processMonoChunk (const double* in, double* out, int numSamples) noexcept
{
    inputLeft.process (in, numSamples);
    driveIntoLookAhead (0, in, out, numSamples);

    const auto computer = gainComputer (threshold, ratio, active, usesReferenceKernels);
    double* gains = gainBuffers.getBuffer (0);
    double* delayed = delayedBuffers.getBuffer (0);
    float gain = gainLeft;
    float detector = detectorLeft;
    float g = lastGainLeft;

    for (int i = 0; i < numSamples; ++i)
    {
        g = computer.step (static_cast<float> (out[i]), detector, gain);
        gains[i] = g;
        delayed[i] *= g;
    }

    gainLeft = gain;
    detectorLeft = detector;
    lastGainLeft = g;

    finish (0, outputLeft, out, numSamples);
}

void StudioLimiterModel::processStereoChunk (const double* inL, const double* inR, double* outL, double* outR,
                                             int numSamples) noexcept
{
    // The driven samples go to their own buffers rather than to the output, which may be the input: the input stays
    // as it came until the compensation lines write the output last, and the input meters read it beside the output
    // meters just before.
    double* drivenL = drivenBuffers.getBuffer (0);
    double* drivenR = drivenBuffers.getBuffer (1);
    driveIntoLookAhead (0, inL, drivenL, numSamples);
    driveIntoLookAhead (1, inR, drivenR, numSamples);

    const auto computer = gainComputer (threshold, ratio, active, usesReferenceKernels);
    const float link = active.stereoLink;
    double* gainsL = gainBuffers.getBuffer (0);
    double* gainsR = gainBuffers.getBuffer (1);
    double* delayedL = delayedBuffers.getBuffer (0);
    double* delayedR = delayedBuffers.getBuffer (1);
    float gainL = gainLeft, gainR = gainRight;
    float detectorL = detectorLeft, detectorR = detectorRight;
    float linkedL = lastGainLeft, linkedR = lastGainRight;

    // Mostly the limiter rests: every step would return 1 and leave the gains at 0 dB, so the block needs only the
    // linked gain and the detectors' last values, which are the same steps' results bit for bit.
    if (! usesReferenceKernels && numSamples > 0 && gainL == 0.0f && gainR == 0.0f
        && staysAtRest (computer, drivenL, drivenR, numSamples))
    {
        const float unity = 1.0f;
        const float deeper = std::min (unity, unity);
        linkedL = unity * (1.0f - link) + link * deeper;
        linkedR = linkedL;
        std::fill (gainsL, gainsL + numSamples, (double) linkedL);
        std::fill (gainsR, gainsR + numSamples, (double) linkedR);

        if (linkedL != 1.0f)
        {
            BlockArithmetic::scale (delayedL, static_cast<double> (linkedL), numSamples);
            BlockArithmetic::scale (delayedR, static_cast<double> (linkedR), numSamples);
        }

        // The last step alone gives the detectors' values (the others' weigh exactly 0) and the gains' +0.
        computer.step (static_cast<float> (drivenL[numSamples - 1]), detectorL, gainL);
        computer.step (static_cast<float> (drivenR[numSamples - 1]), detectorR, gainR);
    }
    else
    {
        runGainLoop (computer, link, drivenL, drivenR, gainsL, gainsR, delayedL, delayedR, gainL, gainR, detectorL,
                     detectorR, linkedL, linkedR, numSamples);
    }

    gainLeft = gainL;
    gainRight = gainR;
    detectorLeft = detectorL;
    detectorRight = detectorR;
    lastGainLeft = linkedL;
    lastGainRight = linkedR;

    scaleToCeiling (0, numSamples);
    scaleToCeiling (1, numSamples);
    LevelFollower::processTwoPairs (inputLeft, inL, inputRight, inR, outputLeft, delayedL, outputRight, delayedR,
                                    numSamples);
    emitThroughCompensation (0, outL, numSamples);
    emitThroughCompensation (1, outR, numSamples);
}

// A host that sends more than it announced is served in chunks the buffers can hold; the result is the same
// sample for sample, since every stage carries its state from one chunk to the next.
void StudioLimiterModel::processMono (const double* in, double* out, int numSamples)
{
    adoptSettings();
    const int capacity = std::min (gainBuffers.getCapacity(), delayedBuffers.getCapacity());

    for (int done = 0; done < numSamples;)
    {
        const int count = std::min (capacity, numSamples - done);
        processMonoChunk (in + done, out + done, count);
        done += count;
    }

    publishMeters();
}

void StudioLimiterModel::processStereo (const double* inL, const double* inR, double* outL, double* outR,
                                        int numSamples)
{
    adoptSettings();
    const int capacity =
        std::min ({ gainBuffers.getCapacity(), delayedBuffers.getCapacity(), drivenBuffers.getCapacity() });

    for (int done = 0; done < numSamples;)
    {
        const int count = std::min (capacity, numSamples - done);
        processStereoChunk (inL + done, inR + done, outL + done, outR + done, count);
        done += count;
    }

    publishMeters();
}

void StudioLimiterModel::bypassMono (const double* in, double* out, int numSamples)
{
    inputLeft.process (in, numSamples);
    fillGainBuffers (numSamples);

    bypassLines[0].process (in, out, numSamples);
}

void StudioLimiterModel::bypassStereo (const double* inL, const double* inR, double* outL, double* outR, int numSamples)
{
    LevelFollower::processPair (inputLeft, inL, inputRight, inR, numSamples);
    fillGainBuffers (numSamples);

    bypassLines[0].process (inL, outL, numSamples);
    bypassLines[1].process (inR, outR, numSamples);
}

void StudioLimiterModel::fillGainBuffers (int numSamples) noexcept
{
    const auto count = std::min (numSamples, gainBuffers.getCapacity());

    if (count > 0)
    {
        std::fill (gainBuffers.getBuffer (0), gainBuffers.getBuffer (0) + count, 1.0);
        std::fill (gainBuffers.getBuffer (1), gainBuffers.getBuffer (1) + count, 1.0);
    }
}

void StudioLimiterModel::publishMeters() noexcept
{
    publishedGainLeft.store (lastGainLeft, std::memory_order_relaxed);
    publishedGainRight.store (lastGainRight, std::memory_order_relaxed);
    publishedOutputLeft.store (outputLeft.smoothedPeak, std::memory_order_relaxed);
    publishedOutputRight.store (outputRight.smoothedPeak, std::memory_order_relaxed);
    publishedInputLeft.store (inputLeft.smoothedPeak, std::memory_order_relaxed);
    publishedInputRight.store (inputRight.smoothedPeak, std::memory_order_relaxed);
}
} // namespace Sorvik
