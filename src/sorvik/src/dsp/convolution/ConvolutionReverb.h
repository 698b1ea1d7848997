#pragma once

#include "FFTConvolverDualBlock.h"
#include "FFTConvolverNonUniform.h"
#include "ProcessorCrossfader.h"
#include "core/containers/HeapBlock.h"
#include "dsp/buffers/ConcurrentObject.h"
#include "dsp/buffers/TemporaryBufferHolder.h"
#include "dsp/delay/DelayLine.h"
#include "dsp/delay/DelayMixer.h"
#include "dsp/delay/LfoShape.h"
#include "dsp/filters/BiquadDesign.h"
#include "dsp/processors/SpecializedAudioProcessor.h"
#include "dsp/simd/InstructionSet.h"

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace Sorvik
{
/**
    Stereo convolution reverb: pre-delay, input gain, zero-latency two-stage convolution, a shimmer loop
    (feedback through its own delay, a 700 Hz one-pole high-pass and an octave pitch shifter), high- and low-pass
    filters and a pitch-modulating short delay on the wet signal, then wet, dry and output levels.

    Impulse responses come in through loadKernel on any thread but the audio thread. The loader normalises them,
    builds the convolvers (FFTConvolverNonUniform: partitions growing along the response) and hands them over
    through a lock-free slot (ConcurrentObject); the audio thread takes the newest at the start of its next call,
    and from then on reshapes the kernel (decay envelope and fade-in) while it plays: the first 2 × 2048 samples at
    once, then one 2048-sample stretch of the tail per channel each tail update period (64 samples at 44100 Hz). A new
   kernel starts with an empty history, so the old reverberation stops where the new kernel comes in; kernel changes are
   not crossfaded. Pre-delay and feedback-delay changes are (ProcessorCrossfader, 10 ms).

    Levels: the default normaliser scales a response to a sum of absolute values of 1, which the wet path and the
    loop make up for with a gain of 100.
*/
template <typename T, InstructionSet instructionSet>
class ConvolutionReverb : public SpecializedAudioProcessor<T>
{
public:
    /** Scales the two channels of a freshly loaded response in place, on the loading thread. */
    class KernelNormalizer
    {
    public:
        virtual ~KernelNormalizer() = default;
        virtual void normalize (T* left, int leftLength, T* right, int rightLength, float sampleRate) = 0;
    };

    /** Both channels by 1 / (sum of the left channel's absolute values), which keeps the stereo balance. A silent
        left channel leaves both as they are. */
    class DefaultKernelNormalizer : public KernelNormalizer
    {
    public:
        void normalize (T* left, int leftLength, T* right, int rightLength, float sampleRate) override;
    };

    /** The normalised responses as loaded, and the reshaped versions the audio thread builds from them. */
    struct KernelRequest
    {
        HeapBlock<T> unshapedLeft, unshapedRight, shapedLeft, shapedRight;
    };

    static constexpr int headBlockSize = 64;
    static constexpr int tailBlockSize = 2048;
    static constexpr int subBlockSize = 64;

    ConvolutionReverb();
    ~ConvolutionReverb() override;

    /** Any thread but the audio thread; loaders are serialised. A null pointer or a negative length is an empty
        channel. The audio thread takes the kernel at the start of its next call. */
    void loadKernel (const T* left, int leftLength, const T* right, int rightLength);

    void setInputGain (float gain) noexcept;
    void setOutputLevel (float level) noexcept;
    void setDryLevel (float level) noexcept;
    void setWetLevel (float level) noexcept;

    /** Milliseconds; 0 switches the pre-delay off (the signal passes undelayed), anything else fades to the new
        delay over 10 ms. */
    void setPreDelay (float milliseconds);
    void setFeedbackDelay (float milliseconds);

    /** 0..1; the loop gain is 100 × the amount. */
    void setFeedbackAmount (float amount) noexcept;

    /** Exponent k per sample of the decay envelope e^(−k·i): below 0 lengthens the tail, above 0 shortens it. */
    void setDecay (float k);

    /** Fade-in length as a fraction of 250 ms. */
    void setFadeIn (float fraction);

    /** Delay change per sample of the loop's pitch shifter: −1 an octave up, −2 an octave and a fifth. */
    void setPitchShiftSpeed (int channel, float speed) noexcept;

    /** Depth and offset of both channels' modulated delays. */
    void setModulationDepth (float depth) noexcept;
    void setModulationRate (float hz) noexcept;

    /** Whether stages that cannot reach the output are skipped (the default): the shimmer loop while the feedback
        is 0, which then starts again from silence when the feedback returns, and the modulated delays' oscillator
        values while their depth is 0. Off runs every stage, the reference the skips are held to (the outputs are
        equal sample for sample while those settings stay at 0); for tests and benchmarks. Not while processing. */
    void setSkipsIdleStages (bool shouldSkip) noexcept;

    /** Whether the kernels convolve in the two block sizes of FFTConvolverDualBlock (64 and 2048), the convolver
        this reverb used before its partitions grew along the response: the reference the growing partitions are
        held to (equal within the transforms' rounding). Any thread but the audio thread; the convolvers start
        afresh, as after a load. For tests and benchmarks. */
    void setUsesReferenceConvolver (bool shouldUse);

    void setHighPassFrequency (float hz) noexcept;
    void setLowPassFrequency (float hz) noexcept;

    /** Takes ownership; null skips normalisation. */
    void setKernelNormalizer (std::unique_ptr<KernelNormalizer> normalizer);

    //==============================================================================
    const BiquadDesign& getHighPassDesign (int channel) const noexcept
    {
        return highPass[(std::size_t) channel].design;
    }
    const BiquadDesign& getLowPassDesign (int channel) const noexcept
    {
        return lowPass[(std::size_t) channel].design;
    }

    /** Audio-thread state: 2048-sample stretches of a channel's tail not yet reshaped. */
    int getTailPartitionsToReshape (int channel) const noexcept
    {
        return partitionsToReshape[(std::size_t) channel];
    }
    int getTailUpdatePeriod() const noexcept
    {
        return tailUpdatePeriod;
    }

protected:
    using AudioProcessor::processMono;
    using AudioProcessor::processMonoToStereo;
    using AudioProcessor::processStereo;

    void sampleRateChanged (float newSampleRate) override;
    void maximumBlockSizeChanged (int newMaximumBlockSize) override;
    void resetState() override;
    void processMono (const T* in, T* out, int numSamples) override;
    void processMonoToStereo (const T* in, T* outL, T* outR, int numSamples) override;
    void processStereo (const T* inL, const T* inR, T* outL, T* outR, int numSamples) override;

private:
    using DualBlock = FFTConvolverDualBlock<T, instructionSet>;
    using NonUniform = FFTConvolverNonUniform<T, instructionSet>;
    using Crossfader = ProcessorCrossfader<DelayMixer<T>, T>;

    /** Everything the audio thread needs of one loaded response, handed over together so that it never pairs
        one response's convolvers with another's samples. */
    struct Kernel
    {
        std::array<NonUniform, 2> blocks;
        std::array<DualBlock, 2> referenceBlocks; // in use instead when usesReference
        bool usesReference = false;
        KernelRequest request;

        void process (int channel, T* samples, int count) noexcept;
        void clearState() noexcept;
        /** Re-transforms what covers samples start .. start + count − 1 of the channel's shaped response. */
        void update (int channel, int start, int count) noexcept;
    };

    /** A BiquadDesign with its own direct form I state, run in double precision. */
    struct FilterSection
    {
        BiquadDesign design;
        double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;

        void process (T* samples, int count) noexcept;
        void clear() noexcept;
    };

    struct LoopHighPass
    {
        float a, x1 = 0.0f, y1 = 0.0f, sampleRate = 44100.0f;

        void process (T* samples, int count) noexcept;
    };

    /** Two taps sweeping through a pair of lines at `speed` samples per sample, each faded out as it wraps. */
    struct PitchShifter
    {
        PitchShifter();

        void reset();
        void process (T* samples, int count) noexcept;
        void wrap (float& position) const noexcept;

        DelayLine<T> lineA, lineB;
        float positionA = 0.0f, positionB = 0.0f;
        float gainA = 1.0f, gainB = 0.0f;
        float speed = -1.0f;
        int window = 0, halfWindow = 0;
        int maximum = 88200, minimum = 12;
    };

    /** A short delay whose tap an LFO pulls in, for a slight pitch wobble. */
    struct ModulatedDelay
    {
        ModulatedDelay();

        void reset();
        void process (T* samples, int count) noexcept;

        /** At zero depth and offset the tap stays at the delay; `readIdle` then runs the line without the LFO, and the
            owner advances it. */
        bool isIdle() const noexcept;
        void readIdle (T* samples, int count) noexcept;

        Lfo lfo;
        DelayLine<T> line;
        bool skipsIdleStages = true;
    };

    void prepareBlock (int numSamples) noexcept;
    void startReshaping (Kernel& kernel) noexcept;
    void reshapeNextPartition (Kernel& kernel, int channel) noexcept;
    void shape (const T* source, T* destination, int start, int count) const noexcept;
    void runLoop (int channel, T* wet, const T* incomingFeedback, int offset, int count) noexcept;
    void restartLoop() noexcept;
    void finishChannel (int channel, T* wet, const T* dry, int numSamples) noexcept;
    void finishStereo (T* wetL, T* wetR, const T* dryL, const T* dryR, int numSamples) noexcept;
    void delayAndMix (int channel, T* wet, const T* dry, int numSamples) noexcept;
    void mix (T* wet, const T* dry, int numSamples) const noexcept;

    /** Under the loader lock. */
    void publishKernel (const T* left, int leftLength, const T* right, int rightLength);
    void publishReshapeRequest();

    // Kernels: the audio thread's current one, the latest published and the loader's spare.
    ConcurrentObject<std::unique_ptr<Kernel>> kernels;

    std::array<FilterSection, 2> highPass;
    std::array<FilterSection, 2> lowPass;
    std::array<LoopHighPass, 2> loopHighPass;
    std::array<std::unique_ptr<Crossfader>, 2> preDelays;
    std::array<std::unique_ptr<Crossfader>, 2> feedbackDelays;

    float inputGain = 1.0f;
    float outputLevel = 1.0f;
    float dryLevel = 1.0f;
    float wetLevel = 0.5f;

    TemporaryBufferHolder<T, 2> dryCopy { 512 };
    TemporaryBufferHolder<T, 2> feedback { 1024 };

    ConcurrentObject<bool> reshapeSignal { true };

    // Set from other threads, read by the audio thread when it starts reshaping.
    std::atomic<float> decay { 0.0f };
    std::atomic<float> fadeIn { 0.0f };
    float feedbackAmount = 0.0f;

    // Audio thread: the shaping in progress, with the decay and fade-in it started with.
    double shapingDecay = 0.0;
    int fadeEnd = -1; // fade-in length − 1 in samples
    std::array<int, 2> partitionsToReshape { 0, 0 };
    int tailUpdatePeriod = 64;
    float tailUpdateRate = 44100.0f;
    int accumulatedSamples = 0;

    std::array<PitchShifter, 2> pitchShifters;
    std::array<ModulatedDelay, 2> modulatedDelays;

    // Audio thread: whether the shimmer loop stood still (no feedback) since it last ran.
    bool loopIdle = false;
    bool skipsIdleStages = true;

    // Loader side: the normaliser, and the last normalised response, from which a block-size change rebuilds.
    std::mutex loaderMutex;
    bool usesReferenceConvolver = false;
    std::unique_ptr<KernelNormalizer> normalizer;
    std::vector<T> loadedLeft, loadedRight;
};

extern template class ConvolutionReverb<float, InstructionSet::Vector128>;
} // namespace Sorvik
