/*
 * Opens or closes a gate sample by sample: the input, high-passed if wanted, is compared with a
 * threshold, and the gain glides towards 1 or towards a closed value, waiting out a hold time
 * before it falls. Settings are designed separately and passed in with each block. Processing
 * copies the channel's running state into a Lane, steps it through the block and writes it back at
 * the end. Each block's input and output are also copied into buffers, which must be allocated
 * first for the longest block.
 */
#include "GateChannel.h"

#include <algorithm>
#include <cmath>

namespace Sorvik
{
namespace
{
// ln 9 in single precision.
constexpr float tenToNinetyPercent = 2.1972246f;
constexpr float lowestSidechainHz = 10.0f;
constexpr float outputLevelReleaseMs = 200.0f;
} // namespace

// The factor by which the distance to the target shrinks per sample, chosen so that it shrinks to
// a ninth, from 90% to 10%, in the given time. At 48000 Hz, 10 ms is 480 samples and the factor
// about 0.99543. A time of 0 gives exp of minus infinity, a factor of 0, so the gain jumps at
// once.
float GateChannel::coefficientFor (float milliseconds, float sampleRate) noexcept
{
    return std::exp (-tenToNinetyPercent / (sampleRate * milliseconds * 0.001f));
}

GateChannel::Settings GateChannel::designSettings (float sampleRate, float attackMs, float holdMs, float releaseMs,
                                                   float thresholdDb, float rangePercent, float sidechainHz) noexcept
{
    Settings s;
    s.attackCoefficient = coefficientFor (attackMs, sampleRate);
    s.releaseCoefficient = coefficientFor (releaseMs, sampleRate);
    s.holdSeconds = holdMs / 1000.0f;
    // At -100 dB and below the threshold becomes exactly 0, which no magnitude is below, so the
    // gate never closes. -40 dB gives 0.01.
    s.linearThreshold = thresholdDb > -100.0f ? std::pow (10.0f, thresholdDb / 20.0f) : 0.0f;
    // The range is how much of the gain is taken away: 100 closes to silence, 25 closes to a gain
    // of 0.75.
    s.closedGain = 1.0f - rangePercent * 0.01f;
    // Below the lowest frequency the filter is bypassed and the coefficients keep their defaults,
    // which step then does not use.
    s.sidechainOn = sidechainHz >= lowestSidechainHz;

    if (s.sidechainOn)
    {
        MatchedBiquad highPass;
        highPass.type = MatchedBiquadType::HighPass;
        highPass.sampleRate = sampleRate;
        highPass.frequency = sidechainHz;
        computeMatchedBiquad (highPass);
        s.a1 = highPass.a1;
        s.a2 = highPass.a2;
        s.b0 = highPass.b0;
        s.b1 = highPass.b1;
        s.b2 = highPass.b2;
    }

    return s;
}

GateChannel::GateChannel()
{
    sidechain.type = MatchedBiquadType::HighPass;
    // Passing the member to its own setter derives the sample period, the level's release and the
    // filter's rate from the initial rate.
    setSampleRate (sampleRate);
}

void GateChannel::setSampleRate (double newSampleRate) noexcept
{
    sampleRate = newSampleRate;
    samplePeriod = 1.0 / newSampleRate;
    // One-pole release with a 200 ms time constant: at 48000 Hz that is 9600 samples, a
    // coefficient of about 0.000104.
    levelReleaseCoefficient = 1.0 - std::exp (-1000.0 / (outputLevelReleaseMs * newSampleRate));
    sidechain.sampleRate = static_cast<float> (newSampleRate);
}

void GateChannel::setMaximumBlockSize (int n)
{
    // Processing writes to these copies without checking the length, so no block may be longer
    // than n.
    inputCopy.allocate (n);
    outputCopy.allocate (n);
}

void GateChannel::reset() noexcept
{
    for (auto* copy : { &inputCopy, &outputCopy })
        std::fill (copy->getBuffer (0), copy->getBuffer (0) + copy->getCapacity(), 0.0);
}

/** One channel's running state for a block, in locals: as fields the detector filter's history, the gain, the hold
    timer and the level would be stored and reloaded around every sample, since the output arrays hold doubles too. */
struct GateChannel::Lane
{
    GateChannel& channel;
    MatchedBiquad filter;
    double g;
    float timer;
    double level;

    Lane (GateChannel& owner, const Settings& s) noexcept
        : channel (owner)
        , filter (owner.sidechain)
        , g (owner.gain)
        , timer (owner.holdTimer)
        , level (owner.outputLevel)
    {
        // Only the coefficients come from the settings; the filter's history continues from the
        // copied channel state, so blocks join without a break.
        filter.a1 = s.a1;
        filter.a2 = s.a2;
        filter.b0 = s.b0;
        filter.b1 = s.b1;
        filter.b2 = s.b2;
    }

    double step (const Settings& s, double x) noexcept
    {
        const double detected = s.sidechainOn ? tickMatchedBiquad (filter, x) : x;
        // The comparison is strict, so a sample exactly at the threshold counts as open.
        const float target = s.linearThreshold > std::abs (detected) ? s.closedGain : 1.0f;

        // The gain falls only after the timer has passed the hold time, and every rising step sets
        // the timer back to 0. A 10 ms hold at 48000 Hz thus keeps the gain for about 480 samples.
        // Even a hold of 0 keeps it for one sample after a reset, because 0 is not greater than 0.
        if (g >= target)
        {
            if (timer > s.holdSeconds)
                g = s.releaseCoefficient * g + target * (1.0f - s.releaseCoefficient);
            else
                timer = static_cast<float> (timer + channel.samplePeriod);
        }
        else
        {
            g = s.attackCoefficient * g + target * (1.0f - s.attackCoefficient);
            timer = 0.0f;
        }

        const double y = x * g;
        const double magnitude = std::abs (y);
        // A peak follower on the gated output: it jumps up to a larger magnitude at once and
        // otherwise decays towards the current one.
        level = magnitude > level ? magnitude : level + (magnitude - level) * channel.levelReleaseCoefficient;
        return y;
    }

    // Must run after the last step of a block, or the next block would start again from the old
    // state.
    void keep() noexcept
    {
        channel.sidechain = filter;
        channel.gain = g;
        channel.holdTimer = timer;
        channel.outputLevel = level;
    }
};

void GateChannel::process (const Settings& s, const double* in, double* out, int numSamples) noexcept
{
    Lane lane (*this, s);
    double* inputs = inputCopy.getBuffer (0);
    double* outputs = outputCopy.getBuffer (0);

    for (int i = 0; i < numSamples; ++i)
    {
        // Read before anything is written, so in and out may be the same array.
        const double x = in[i];
        inputs[i] = x;
        const double y = lane.step (s, x);
        out[i] = y;
        outputs[i] = y;
    }

    lane.keep();
}

// The two channels share nothing but the settings, so one loop runs both: one channel's chain of dependent steps
// fills the other's waits.
void GateChannel::processPair (const Settings& s, GateChannel& left, GateChannel& right, const double* inL,
                               const double* inR, double* outL, double* outR, int numSamples) noexcept
{
    // Left and right must be different channels: with the same one twice, both lanes would start
    // from one state and the second keep would overwrite the first.
    Lane l (left, s), r (right, s);
    double* inputsL = left.inputCopy.getBuffer (0);
    double* inputsR = right.inputCopy.getBuffer (0);
    double* outputsL = left.outputCopy.getBuffer (0);
    double* outputsR = right.outputCopy.getBuffer (0);

    for (int i = 0; i < numSamples; ++i)
    {
        const double xl = inL[i];
        const double xr = inR[i];
        inputsL[i] = xl;
        inputsR[i] = xr;
        const double yl = l.step (s, xl);
        const double yr = r.step (s, xr);
        outL[i] = yl;
        outR[i] = yr;
        outputsL[i] = yl;
        outputsR[i] = yr;
    }

    l.keep();
    r.keep();
}
} // namespace Sorvik
