#pragma once

#include "KestruneLimiterModel.h"
#include "dsp/DelayLine.h"
#include "dsp/TemporaryBufferHolder.h"

namespace Sorvik
{
/**
    "Studio Limiter": a look-ahead limiter with 6 parameters: 0 Status, then 1-5 Threshold, Release, LookAhead,
    Ceiling and StereoLink as the chain addresses them.

    Its latency is a fixed look-ahead of 5 ms, and the signal is delayed by exactly that much whether the
    limiter processes or is bypassed, so the chain's latency compensation never changes when it is switched.
*/
class StudioLimiterModel : public KestruneLimiterModel
{
public:
    static constexpr int numParameters = 6;
    static constexpr double lookAheadMs = 5.0;

    /** The rate is the processor's initial rate (the chain passes 96000). */
    explicit StudioLimiterModel (float maximumSampleRate);
    ~StudioLimiterModel() override;

    double getGainLeft() override;
    double getGainRight() override;
    double getOutputLevelLeft() override;
    double getOutputLevelRight() override;
    double* getGainBufferLeft() override;
    double* getGainBufferRight() override;

    /** The 5 ms look-ahead in whole samples (nearest, halves to even) at the lines' rate. */
    float getProcessingLatency() override;
    float getBypassLatency() override;

    void parameterChanged (int index, float normalisedValue) override;

protected:
    using AudioProcessor::bypassMono;
    using AudioProcessor::bypassStereo;
    using AudioProcessor::processMono;
    using AudioProcessor::processStereo;

    void sampleRateChanged (float newSampleRate) override;
    void maximumBlockSizeChanged (int newMaximumBlockSize) override;
    void resetState() override;
    void processMono (const double* in, double* out, int numSamples) override;
    void processStereo (const double* inL, const double* inR, double* outL, double* outR, int numSamples) override;
    void bypassMono (const double* in, double* out, int numSamples) override;
    void bypassStereo (const double* inL, const double* inR, double* outL, double* outR, int numSamples) override;

private:
    void delayThroughLatency (const double* in, double* out, DelayLine<double>& line, int numSamples) noexcept;
    void fillGainBuffers (int numSamples) noexcept;

    // The fixed latency lines, one per channel: built at 44100 Hz like every line of the limiter, so the latency
    // reads 220 samples until the owner sets the running rate.
    DelayLine<double> latencyLines[2];
    TemporaryBufferHolder<double, 2> gainBuffers { 512 };
};
} // namespace Sorvik
