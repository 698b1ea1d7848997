#pragma once

#include "MatchedBiquad.h"
#include "dsp/buffers/TemporaryBufferHolder.h"

namespace Sorvik
{
/**
    One channel of the gate: its side-chain high-pass, its gain and hold timer, copies of its last input and
    output block for the waveform view, and a peak follower of its output for the gate panel's meter.

    Whenever the magnitude of the (optionally high-passed) sample is below the threshold the gain moves toward the
    closed value 1 - range/100, otherwise toward 1. Opening follows the attack coefficient at once; closing waits
    until the hold timer, which counts from the moment the gain stopped rising, exceeds the hold time, then follows
    the release coefficient. Coefficients cover 10 % to 90 % of a step in the attack or release time.

    The settings are built off the audio thread (`designSettings`) and handed to `process` whole; the channel
    keeps only its running state, so a new setting never lands in the middle of a block.
*/
class GateChannel
{
public:
    /** What a block needs of the parameters; the same for both channels. */
    struct Settings
    {
        float attackCoefficient = 0.0f;
        float releaseCoefficient = 0.0f;
        float holdSeconds = 0.0f;
        float linearThreshold = 0.0f; // 0 when the threshold is at or below -100 dB
        float closedGain = 0.0f;      // 1 - range / 100
        bool sidechainOn = false;
        /** Side-chain high-pass coefficients; its state stays with each channel. */
        double a1 = 0.0, a2 = 0.0, b0 = 0.0, b1 = 0.0, b2 = 0.0;
    };

    /** Times in ms, threshold in dB, range in percent, side-chain cutoff in Hz (on from 10 Hz). */
    static Settings designSettings (float sampleRate, float attackMs, float holdMs, float releaseMs, float thresholdDb,
                                    float rangePercent, float sidechainHz) noexcept;

    /** e^(-ln 9 / (rate · ms / 1000)) in single precision: 10 % to 90 % of a step in ms milliseconds. */
    static float coefficientFor (float milliseconds, float sampleRate) noexcept;

    GateChannel();

    /** Rate, sample period and the output follower's 200 ms release. Not while a block runs. */
    void setSampleRate (double newSampleRate) noexcept;

    /** Grows the input and output copies to at least n samples. Not while a block runs. */
    void setMaximumBlockSize (int n);

    /** Zero-fills the copies; gain, hold timer, output level and filter state carry on. */
    void reset() noexcept;

    /** Gates n samples (in place allowed). At most the copies' capacity. */
    void process (const Settings& settings, const double* in, double* out, int numSamples) noexcept;

    /** Two channels of one stereo block at once, each exactly as `process` would run it. Both must hold the block
        (see getCapacity). In place allowed per channel. */
    static void processPair (const Settings& settings, GateChannel& left, GateChannel& right, const double* inL,
                             const double* inR, double* outL, double* outR, int numSamples) noexcept;

    int getCapacity() const noexcept
    {
        return inputCopy.getCapacity();
    }
    const double* getInputCopy() const noexcept
    {
        return inputCopy.getBuffer (0);
    }
    const double* getOutputCopy() const noexcept
    {
        return outputCopy.getBuffer (0);
    }
    double getOutputLevel() const noexcept
    {
        return outputLevel;
    }
    double getGain() const noexcept
    {
        return gain;
    }
    double getSampleRate() const noexcept
    {
        return sampleRate;
    }

private:
    double sampleRate = 44100.0;
    double samplePeriod = 1.0 / 44100.0;
    MatchedBiquad sidechain;
    struct Lane;

    TemporaryBufferHolder<double, 1> inputCopy { 512 };
    TemporaryBufferHolder<double, 1> outputCopy { 512 };
    double outputLevel = 0.0;
    double levelReleaseCoefficient = 0.0;
    float holdTimer = 0.0f; // seconds
    double gain = 1.0;
};
} // namespace Sorvik
