#pragma once

#include "dsp/buffers/ConcurrentObject.h"
#include "dsp/buffers/TemporaryBufferHolder.h"
#include "dsp/convolution/FFTConvolver.h"
#include "dsp/processors/ProgrammableSpecializedAudioProcessor.h"
#include "dsp/simd/InstructionSet.h"

#include <atomic>
#include <mutex>
#include <vector>

namespace Sorvik
{
/**
    "KestruneMatchingEqIRConvolver": one channel of the chain's matching EQ, a curve delivered as an impulse
    response and convolved without latency. Mono only; the chain runs two in a stereo wrapper.

    The curve is stored as delivered, with the rate it was made at, and re-derived for the running rate on every
    rate change, so a curve measured at one rate plays at another with the same magnitude response.

    Kernel changes run on any thread but the audio thread and serialise on the kernel lock; they never touch the
    engine the audio thread runs. Three engines circulate: the one in use, the latest published and the loader's
    spare. A loader builds its spare and publishes it; the audio thread adopts the latest at the start of its
    next block and gives back the one it leaves, which becomes a later spare. With only two, a second change
    arriving before the audio thread took the first would have to rebuild the very engine it is about to adopt.
*/
template <typename T>
class KestruneMatchingEqIRConvolver : public ProgrammableSpecializedAudioProcessor<T>
{
public:
    using Convolver = FFTConvolver<T, InstructionSet::Vector128>;

    static constexpr int defaultCurveLength = 4096;
    static constexpr float defaultCurveRate = 96000.0f;
    static constexpr int unitImpulseLength = 64;

    /** The longest curve taken, before and after re-deriving it for the running rate (about 11 s at 96 kHz). */
    static constexpr int maximumCurveLength = 1 << 20;

    /** The largest sum of a curve's sample magnitudes, which bounds its gain at every frequency: +120 dB, far
        beyond any matching curve, and small enough that the kernel's transforms and the output stay finite. */
    static constexpr double maximumCurveGain = 1.0e6;

    KestruneMatchingEqIRConvolver();
    ~KestruneMatchingEqIRConvolver() override;

    /** Back to the 64-sample unit impulse: the convolver passes its input through unchanged. */
    void resetToDefaultKernel();

    /** A curve of count samples made at dataRate. At the running rate it is used sample for sample; at any
        other rate it is rebuilt as a minimum-phase response of the same magnitude and the same gain at 440 Hz.
        The curve is kept as given. A curve that isCurveLoadable refuses, or one whose re-derived length would
        exceed maximumCurveLength, changes nothing and gives false. */
    bool loadCurve (const float* data, int count, float dataRate);

    /** Whether loadCurve can take a curve at all: data present, 1 to maximumCurveLength samples, every sample
        finite with magnitudes summing to at most maximumCurveGain, and a positive, finite rate. For validating
        delivered data before it reaches a convolver. */
    static bool isCurveLoadable (const float* data, int count, float dataRate) noexcept;

    /**
        The windowed ideal half-band low-pass of n taps (cut-off at a quarter of the rate): h[c] = 0.5 at the
        centre c = (n - 1) / 2, sin((i - c) pi / 2) / ((i - c) pi) elsewhere, exactly 0 at every even distance from
        the centre, times the window of the given type (WindowFunction; 11 is Kaiser with beta = 3 pi, the
        undersampling wrappers' 129-tap filters). Designed in double precision. Allocates; not for the audio
        thread.
    */
    static void designHalfBandKernel (float* out, int n, int windowType);

    /** Gain applied to every output sample; any thread. */
    void setOutputGain (float gain) noexcept
    {
        outputGain.store (gain, std::memory_order_relaxed);
    }
    float getOutputGain() const noexcept
    {
        return outputGain.load (std::memory_order_relaxed);
    }

    //==============================================================================
    /** The stored curve as delivered; read under the kernel lock. */
    std::recursive_mutex& getKernelLock() noexcept
    {
        return kernelLock;
    }
    const float* getStoredCurve() const noexcept
    {
        return storedCurve.getBuffer (0);
    }
    int getStoredCurveLength() const noexcept
    {
        return storedLength;
    }
    int getStoredCurveCapacity() const noexcept
    {
        return storedCurve.getCapacity();
    }
    float getStoredCurveRate() const noexcept
    {
        return storedRate;
    }

    /** The engine the audio thread runs. Only meaningful between processing calls. */
    const Convolver& getEngineInUse() const noexcept
    {
        return engines.getCurrent();
    }

    /** Whether a published engine waits for the next block. */
    bool hasPendingEngine() const noexcept
    {
        return engines.hasPending();
    }

protected:
    using AudioProcessor::processMono;

    void sampleRateChanged (float newSampleRate) override;
    void maximumBlockSizeChanged (int newMaximumBlockSize) override;
    void resetState() override;
    void processMono (const T* in, T* out, int numSamples) override;

private:
    /** Under the kernel lock: builds the spare from a kernel and publishes it. */
    void publishKernel (const T* kernel, int length, T threshold);

    /** Under the kernel lock: a curve rebuilt for the running rate, then published. False when the rebuilt
        curve would be too long. */
    bool publishDerivedKernel (const float* data, int count, float dataRate);

    void storeCurve (const float* data, int count, float dataRate);

    ConcurrentObject<Convolver> engines;

    // Audio side: whether the engine in use convolves with the unit impulse, and whether that has been looked at.
    bool engineInUseIsFlat = false;
    bool engineInUseLooked = false;

    // Loader side, under the kernel lock: the block size every engine is built with, and the kernel published
    // last, from which a block-size change rebuilds.
    int engineBlockSize = 64;
    std::vector<T> publishedKernel;

    std::recursive_mutex kernelLock;
    TemporaryBufferHolder<float, 1> storedCurve { defaultCurveLength };
    int storedLength = defaultCurveLength;
    float storedRate = defaultCurveRate;

    std::atomic<float> outputGain { 1.0f };
};

extern template class KestruneMatchingEqIRConvolver<float>;
} // namespace Sorvik
