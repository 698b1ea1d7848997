#pragma once

#include "KestruneLimiterModel.h"
#include "dsp/buffers/ConcurrentObject.h"
#include "dsp/buffers/TemporaryBufferHolder.h"
#include "dsp/delay/DelayLine.h"

#include <atomic>

namespace Sorvik
{
/**
    "Studio Limiter": a look-ahead peak limiter with 6 parameters: 0 Status, then 1-5 Threshold, Release,
    LookAhead, Ceiling and StereoLink as the chain addresses them.

    "Threshold" drives the signal into a gain computer that holds it at about -0.2 dBFS (100:1) with a gain that
    falls at most 10 dB per ms and rises at most 10 dB per release time; a safety clip just below full scale
    follows and "Ceiling" scales the result, so the output never exceeds the ceiling. The gain is computed from
    the undelayed signal and applied after the look-ahead delay, so it is already down when a peak arrives.

    Its latency is a fixed 5 ms whatever the look-ahead (a compensation delay makes up the rest) and the bypass
    delays by the same 5 ms, so the chain's latency compensation never changes when it is switched or retuned.

    Threads: parameter changes publish a complete set of settings that the audio thread takes at the start of its
    next block, so a look-ahead change never moves the delay lines under a running block. Meter values are
    published by the audio thread at the end of each block.
*/
class StudioLimiterModel : public KestruneLimiterModel
{
public:
    static constexpr int numParameters = 6;
    static constexpr double lookAheadMs = 5.0;

    /** The rate is the processor's initial rate (the chain passes 96000). Until the owner sets the running rate
        the limiter's own timing is that of 44100 Hz. */
    explicit StudioLimiterModel (float maximumSampleRate);
    ~StudioLimiterModel() override;

    double getGainLeft() override;
    double getGainRight() override;
    double getOutputLevelLeft() override;
    double getOutputLevelRight() override;
    double getInputLevelLeft() override;
    double getInputLevelRight() override;
    double* getGainBufferLeft() override;
    double* getGainBufferRight() override;

    /** The 5 ms latency in whole samples (nearest, halves to even) at the lines' rate, in either mode. */
    float getProcessingLatency() override;
    float getBypassLatency() override;

    void parameterChanged (int index, float normalisedValue) override;

    /** Runs the gain computer's steps on every block, even where it rests throughout (where they would all return 1
        and the block skips them, bit for bit), and takes the logarithm for every sample, even below the level where
        it is known to give a target of 0 dB. */
    void setUsesReferenceKernels (bool useReference) noexcept
    {
        usesReferenceKernels = useReference;
    }

    /** What the audio thread needs of the parameters, published as one value. */
    struct Settings
    {
        double drive = 1.0;
        double ceiling = 1.0;
        float attackStep = 0.0f;  // dB per sample, negative
        float releaseStep = 0.0f; // dB per sample
        float detectorCoefficient = 1.0f;
        float stereoLink = 0.0f;
        int lookAheadDelay = 0;
        int compensationDelay = 0;
    };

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
    // Designer side.
    void updateSteps();
    void setLookAhead (double milliseconds);
    void publish();

    // Audio side.
    void adoptSettings() noexcept;
    void driveIntoLookAhead (int channel, const double* in, double* out, int numSamples) noexcept;
    void scaleToCeiling (int channel, int numSamples) noexcept;
    void emitThroughCompensation (int channel, double* out, int numSamples) noexcept;
    void finish (int channel, LevelFollower& follower, double* out, int numSamples) noexcept;
    void processMonoChunk (const double* in, double* out, int numSamples) noexcept;
    void processStereoChunk (const double* inL, const double* inR, double* outL, double* outR, int numSamples) noexcept;
    void fillGainBuffers (int numSamples) noexcept;
    void publishMeters() noexcept;

    float limiterRate = 44100.0f;
    float threshold = -0.2f;
    float ratio = 100.0f;
    float attack = 1.0f;
    float release = 20.0f;
    double maximumLookAhead = lookAheadMs;
    Settings working;
    ConcurrentObject<Settings> settings;

    // Audio thread only.
    bool usesReferenceKernels = false;
    Settings active;
    float gainLeft = 0.0f; // dB, <= 0
    float gainRight = 0.0f;
    float detectorLeft = 0.0f;
    float detectorRight = 0.0f;
    float lastGainLeft = 1.0f;
    float lastGainRight = 1.0f;
    DelayLine<double> lookAheadLines[2];
    DelayLine<double> compensationLines[2];
    DelayLine<double> bypassLines[2];
    TemporaryBufferHolder<double, 2> gainBuffers { 512 };
    TemporaryBufferHolder<double, 2> delayedBuffers { 512 };
    TemporaryBufferHolder<double, 2> drivenBuffers { 512 }; // the stereo blocks' samples times the drive

    // Meter values for the editor.
    std::atomic<double> publishedGainLeft { 1.0 };
    std::atomic<double> publishedGainRight { 1.0 };
    std::atomic<double> publishedOutputLeft { 0.0 };
    std::atomic<double> publishedOutputRight { 0.0 };
    std::atomic<double> publishedInputLeft { 0.0 };
    std::atomic<double> publishedInputRight { 0.0 };
};
} // namespace Sorvik
