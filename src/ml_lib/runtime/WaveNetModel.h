#pragma once

#include "runtime/LayerArray.h"
#include "tensor/Tensor3D.h"

#include "dsp/convolution/FFTConvolver.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

/**
    One captured model of the user's gear: a stack of layer arrays of dilated convolutions, framed by optional pre-
    and post-filters, with start-up fades on its input and output and a fixed 15 Hz high-pass on its output. It runs
    at the sample rate of its document; nothing here resamples.

    Life cycle: `build` (or `loadWaveNetModel`) makes it on a loading thread; `setMaximumBlockSize` sizes every block
    tensor, also off the audio thread; from then on `processBlock` (and `process` when the block size is 4096)
    allocates nothing, frees nothing, takes no lock and throws nothing. A model is used by one thread at a time.

    The fields are public because the block process is spelled out step by step for its callers; only the runtime
    writes them.
*/
class WaveNetModel
{
public:
    using FFTConvolver = Sorvik::FFTConvolver<float, Sorvik::InstructionSet::Vector128>;
    using Gain = juce::SmoothedValue<float, juce::ValueSmoothingTypes::Multiplicative>;

    /** The block length of `process`. */
    static constexpr std::size_t processBlockLength = 4096;

    /** Start value of both fades, -60 dB. */
    static constexpr float fadeStartGain = 0.001f;

    /** Length of both fades. */
    static constexpr double fadeSeconds = 0.05;

    /** Corner of the output high-pass. */
    static constexpr double highPassFrequency = 15.0;

    /** The highest model rate accepted. Captures are trained at 48 kHz; this leaves every studio rate up to
        192 kHz, and keeps the delay measurement, which plays one second at the model rate, to a bounded time. */
    static constexpr double highestSampleRate = 192000.0;

    /** The most floats the layers' history buffers may hold together (256 MiB), each layer keeping channels ×
        (receptive field + LayerArray::bufferHeadroom). The largest configuration the capture workflow trains
        (24 and 12 channels, 11 layers each, dilations up to 1024) needs about 27.6 million; the block tensors
        that setMaximumBlockSize sizes add at most as much again. */
    static constexpr std::uint64_t maximumHistoryFloats = std::uint64_t (1) << 26;

    /** Second-order high-pass in direct form II, run in double precision. */
    struct HighPass
    {
        double b0 = 0.0;
        double b1 = 0.0;
        double b2 = 0.0;
        double a1 = 0.0;
        double a2 = 0.0;
    };

    struct HighPassState
    {
        double w1 = 0.0;
        double w2 = 0.0;
    };

    /**
        Makes a complete model from the per-array sizes and the flat weights in the training's order (pre-filter
        taps, then per array: rechannel, per layer conv weight, conv bias, input mixer, one-by-one weight and bias,
        then head rechannel weight and bias; then the head scale, then the post-filter taps). headScale is the
        configuration's value; the one in the weights replaces it. Throws std::runtime_error with
        "layer channels mismatch", "Parameter weights mismatch", "Unsupported sample rate" (not above 30 Hz, or
        above highestSampleRate), "Model needs too much memory" (see maximumHistoryFloats) or another refusal of
        a configuration that the network cannot run (see the .cpp); nothing is allocated then.
    */
    static std::unique_ptr<WaveNetModel> build (const std::vector<LayerArrayParams>& params, std::uint64_t postIrSize,
                                                const std::vector<float>& weights, std::uint64_t preIrSize,
                                                bool precomp, float headScale, float sampleRate);

    /** Stores in count the number of weights the configuration needs; false (count untouched) when that number
        does not fit in 64 bits, which no weights array can match. */
    static bool countWeights (const std::vector<LayerArrayParams>& params, std::uint64_t postIrSize,
                              std::uint64_t preIrSize, std::uint64_t& count) noexcept;

    /**
        The capture workflow's entry: sets both fade targets to 1, sizes the block tensors for 4096 samples (which
        allocates on the first call and throws "Asked to accept a buffer that is too large" for a receptive field
        above 61440) and processes exactly 4096 samples. output may be input itself; condition may be null.
    */
    void process (const float* input, const float* condition, float* output);

    /**
        Sizes the block tensors for blocks of up to n samples; the histories, fades and filter states stay. Does
        nothing when n is the current size. Throws "Asked to accept a buffer that is too large" when n plus some
        array's receptive field exceeds the history buffers (see getLargestBlockSize), changing nothing then.
    */
    void setMaximumBlockSize (std::size_t n);

    /** The largest n setMaximumBlockSize accepts: 65536 minus the largest receptive field of an array. */
    std::size_t getLargestBlockSize() const noexcept;

    /** Targets of the input and output gains (linear, above 0), reached by a multiplicative glide over the fade
        length. process sets both to 1; a caller of processBlock sets its own (its drive and level) before its
        blocks: until then both stay at the -60 dB the fades start from. */
    void setGainTargets (float inputTarget, float outputTarget) noexcept;

    /**
        The block steps for any length: numSamples samples of input (and of condition, which may be null) become
        numSamples samples of output, which may be input itself. Blocks longer than the size set with
        setMaximumBlockSize run in several steps of at most that size. Before any size is set the output is silence.
        Allocates nothing, takes no lock, throws nothing.
    */
    void processBlock (const float* input, const float* condition, float* output, std::size_t numSamples) noexcept;

    /** Runs every layer on the matrix-product path of every machine (the fused AVX2 kernel's reference), as on a
        CPU without AVX2; for tests and benchmarks that set the two side by side. */
    void useReferenceKernels() noexcept;

    float getSampleRate() const noexcept
    {
        return sampleRate;
    }

    std::uint64_t blockSize = 0;
    std::uint64_t postIrSize = 0;
    std::uint64_t preIrSize = 0;
    std::vector<LayerArray> layerArrays;
    std::unique_ptr<FFTConvolver> postFilter;
    std::unique_ptr<FFTConvolver> preFilter;
    std::vector<Tensor3D<float>> arrayOutputs;
    Tensor3D<float> input;
    Tensor3D<float> inputCopy;
    std::vector<Tensor3D<float>> heads;
    float headScale = 1.0f;
    Tensor3D<float> postFilterOutput;
    bool precomp = false;
    HighPass highPass;
    HighPassState highPassState;
    Gain inputGain;
    Gain outputGain;
    float sampleRate = 48000.0f;

private:
    WaveNetModel() = default;

    void processSteps (const float* source, const float* condition, float* destination, std::uint64_t n);
    void applyPreFilter (std::uint64_t n) noexcept;
    void applyHighPass (float* samples, std::uint64_t n) noexcept;
};
