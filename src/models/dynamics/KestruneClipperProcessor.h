#pragma once

#include "KestruneLimiterModel.h"
#include "dsp/buffers/ConcurrentObject.h"
#include "dsp/buffers/TemporaryBufferHolder.h"
#include "dsp/processors/ProgrammableSpecializedAudioProcessor.h"

#include <atomic>

namespace Sorvik
{
/**
    "Clipper": a memoryless clipper, two per stereo wrapper in the chain. 4 parameters: 0 Status, then 1-3
    Ceiling (stored as "Celing"), Softness and OutputGain as the chain addresses them.

    Every sample is held at or below the ceiling C (-36 to 0 dB); with a knee K = 2 · softness · |C| the transfer
    curve bends quadratically into the ceiling between C - K/2 and C + K/2. The output gain (-12 to +36 dB)
    follows the clipping, so the output may exceed the ceiling.

    Threads: a parameter change publishes the whole law (ceiling, knee, output gain) as one value that the audio
    thread takes at the start of its next block, so a block never mixes an old ceiling with a new knee. The
    followers and the three display buffers are written by the audio thread only; the panel reads the followers'
    smoothed levels through values published at the end of each block.
*/
class KestruneClipperProcessor : public ProgrammableSpecializedAudioProcessor<double>
{
public:
    /** The two models of a stereo pair on their own channels, each exactly as its processStereo entry would run
        it alone, with the four meters (each model's gain reduction and output) running in one loop. For a caller
        that has checked both models would process this block. */
    static void processPair (KestruneClipperProcessor& left, KestruneClipperProcessor& right, const double* inL,
                             const double* inR, double* outL, double* outR, int numSamples) noexcept;

    static constexpr int numParameters = 4;

    KestruneClipperProcessor();
    ~KestruneClipperProcessor() override;

    void parameterChanged (int index, float normalisedValue) override;

    /** The law of one block, derived from the normalised parameters. */
    struct Settings
    {
        float ceiling = 0.0f;            // C, dB
        float knee = 0.0f;               // K, dB
        float outputGain = 0.0f;         // G, dB
        double kneeLow = 0.0;            // C - K/2
        double kneeHigh = 0.0;           // C + K/2
        float outputFactor = 1.0f;       // 10^(G/20)
        float untouchedMagnitude = 0.0f; // below this no sample is reduced, so its logarithm is skipped
    };

    static Settings settingsFor (float ceilingValue, float softnessValue, float outputGainValue) noexcept;

    /** True: every sample takes the per-sample law, as the pairs of untouched samples' shortcut is checked
        against. Audio thread, or before processing starts. */
    void setUsesReferenceKernels (bool shouldUseReference) noexcept
    {
        usesReferenceKernels = shouldUseReference;
    }

    //==============================================================================
    // Audio-thread views, valid right after a block (the waveform feed reads them there).
    const LevelFollower& getGainReductionFollower() const noexcept
    {
        return gainReductionFollower;
    }
    const LevelFollower& getOutputFollower() const noexcept
    {
        return outputFollower;
    }
    const double* getGainBuffer() const noexcept
    {
        return gainBuffer.getBuffer (0);
    }
    const double* getDryBuffer() const noexcept
    {
        return dryBuffer.getBuffer (0);
    }
    const double* getClippedBuffer() const noexcept
    {
        return clippedBuffer.getBuffer (0);
    }

    /** The followers' smoothed levels as of the last block: gain reduction in dB and the output peak; any
        thread. */
    double getGainReductionLevel() const noexcept
    {
        return publishedGainReduction.load (std::memory_order_relaxed);
    }
    double getOutputLevel() const noexcept
    {
        return publishedOutput.load (std::memory_order_relaxed);
    }

protected:
    using AudioProcessor::bypassMono;
    using AudioProcessor::bypassStereo;
    using AudioProcessor::processMono;
    using AudioProcessor::processStereo;

    void sampleRateChanged (float newSampleRate) override;
    void maximumBlockSizeChanged (int newMaximumBlockSize) override;
    void resetState() override;
    void processMono (const double* in, double* out, int numSamples) override;
    /** A lone clipper given a stereo block clips both channels with one law; its meters and buffers see the
        left channel, then the right. The chain runs one clipper per channel. */
    void processStereo (const double* inL, const double* inR, double* outL, double* outR, int numSamples) override;
    void bypassMono (const double* in, double* out, int numSamples) override;
    void bypassStereo (const double* inL, const double* inR, double* outL, double* outR, int numSamples) override;

private:
    void publishSettings();
    void processChunk (const double* in, double* out, int numSamples) noexcept;

    /** processChunk without the meters: the samples, the buffers and the gain reduction it meters. */
    void clipChunk (const double* in, double* out, int numSamples) noexcept;
    void clipInChunks (const double* in, double* out, int numSamples) noexcept;
    void publishMeters() noexcept;

    ConcurrentObject<Settings> settings;

    // Audio thread only.
    LevelFollower gainReductionFollower;
    LevelFollower outputFollower;
    TemporaryBufferHolder<double, 1> gainBuffer { 512 };
    TemporaryBufferHolder<double, 1> dryBuffer { 512 };
    TemporaryBufferHolder<double, 1> clippedBuffer { 512 };
    TemporaryBufferHolder<double, 1> reductionBuffer { 512 };

    bool usesReferenceKernels = false;

    std::atomic<double> publishedGainReduction { 0.0 };
    std::atomic<double> publishedOutput { 0.0 };
};
} // namespace Sorvik
