#include "runtime/WaveNetModel.h"

#include "accelerate/Accelerate.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>

namespace
{
// Sample rates the model's fades and output high-pass can be designed for: the 15 Hz corner must lie below
// Nyquist, and the fade length in samples must be a sensible integer.
constexpr double lowestSampleRate = 2.0 * WaveNetModel::highPassFrequency;

bool addTo (std::uint64_t& sum, std::uint64_t value) noexcept
{
    return ! __builtin_add_overflow (sum, value, &sum);
}

bool product (std::uint64_t a, std::uint64_t b, std::uint64_t& result) noexcept
{
    return ! __builtin_mul_overflow (a, b, &result);
}

/*
    Refuses every configuration whose network could not run within its own tensors. The training only writes
    consistent ones; these checks keep a damaged or hand-made document from reading outside a buffer, from asking
    for absurd history buffers, or from loading a model that no block could ever run.
*/
void checkConfiguration (const std::vector<LayerArrayParams>& params, float sampleRate)
{
    if (! (sampleRate > lowestSampleRate && sampleRate <= WaveNetModel::highestSampleRate))
        throw std::runtime_error ("Unsupported sample rate");

    for (std::size_t k = 0; k < params.size(); ++k)
    {
        const auto& array = params[k];

        if (k > 0 && array.channels != params[k - 1].headSize)
            throw std::runtime_error ("layer channels mismatch");

        if (array.dilations.empty())
            throw std::runtime_error ("Layer array has no layers");

        if (array.inputSize == 0 || array.conditionSize == 0 || array.headSize == 0 || array.channels == 0
            || array.kernelSize == 0)
            throw std::runtime_error ("Layer array has a size of zero");

        const auto expectedInput = k == 0 ? array.conditionSize : params[k - 1].channels;

        if (array.inputSize != expectedInput)
            throw std::runtime_error ("layer input size mismatch");

        if (array.conditionSize != params.front().conditionSize)
            throw std::runtime_error ("layer condition size mismatch");

        // No block fits once the receptive field fills the whole history headroom.
        std::uint64_t receptiveField = 0;

        for (const auto dilation : array.dilations)
        {
            std::uint64_t history = 0;

            if (! product (dilation, array.kernelSize - 1, history) || ! addTo (receptiveField, history)
                || receptiveField >= LayerArray::bufferHeadroom)
                throw std::runtime_error ("Asked to accept a buffer that is too large");
        }
    }

    if (params.empty())
        throw std::runtime_error ("Model has no layer arrays");

    if (params.back().headSize != 1)
        throw std::runtime_error ("Model output must have one channel");
}

// Every layer keeps channels x (receptive field + headroom) floats of history, so a small document of thousands of
// layers would ask for gigabytes. Judged on a configuration checkConfiguration has accepted.
void checkMemory (const std::vector<LayerArrayParams>& params)
{
    std::uint64_t historyFloats = 0;

    for (const auto& array : params)
    {
        std::uint64_t receptiveField = 0, arrayFloats = 0;

        for (const auto dilation : array.dilations)
            receptiveField += dilation * (array.kernelSize - 1);

        if (! product (array.dilations.size(), array.channels, arrayFloats)
            || ! product (arrayFloats, receptiveField + LayerArray::bufferHeadroom, arrayFloats)
            || ! addTo (historyFloats, arrayFloats) || historyFloats > WaveNetModel::maximumHistoryFloats)
            throw std::runtime_error ("Model needs too much memory");
    }
}

// The filters' weights are in the training's tap order, tap size - 1 weighting the newest sample; a convolver's
// impulse response starts with the newest sample's weight.
std::unique_ptr<WaveNetModel::FFTConvolver> makeFilter (const float* taps, std::uint64_t tapCount)
{
    auto filter = std::make_unique<WaveNetModel::FFTConvolver>();
    const std::vector<float> response (std::make_reverse_iterator (taps + tapCount), std::make_reverse_iterator (taps));

    // Blocks of half the smallest power of two above the taps, at most 256: 128 taps give 128, 1000 taps 256.
    const int powerOfTwo = WaveNetModel::FFTConvolver::nextPowerOfTwo (static_cast<int> (tapCount) + 1);
    const int filterBlockSize = std::min (powerOfTwo / 2, 256);
    filter->init (response.data(), static_cast<int> (tapCount), filterBlockSize, 0.0f);
    return filter;
}

// Fills a tensor from the weights so that element (i, j, k) takes the next value with k varying fastest, then j,
// then i: the order of "for each output channel, for each input channel, for each tap".
void fill (Tensor3D<float>& tensor, const std::vector<float>& weights, std::size_t& next)
{
    for (std::uint64_t i = 0; i < tensor.size0; ++i)
        for (std::uint64_t j = 0; j < tensor.size1; ++j)
            for (std::uint64_t k = 0; k < tensor.size2; ++k)
                tensor.data[i * tensor.stride0 + j * tensor.stride1 + k * tensor.stride2] = weights[next++];
}
} // namespace

bool WaveNetModel::countWeights (const std::vector<LayerArrayParams>& params, std::uint64_t postIrSize,
                                 std::uint64_t preIrSize, std::uint64_t& count) noexcept
{
    std::uint64_t total = preIrSize;

    for (const auto& array : params)
    {
        const auto C = array.channels;
        std::uint64_t rechannelCount = 0, convCount = 0, mixerCount = 0, oneByOneCount = 0, headCount = 0;
        std::uint64_t perLayer = 0, layersCount = 0;

        if (! product (C, array.inputSize, rechannelCount) || ! product (C, C, convCount)
            || ! product (convCount, array.kernelSize, convCount) || ! product (C, array.conditionSize, mixerCount)
            || ! product (C, C, oneByOneCount) || ! product (array.headSize, C, headCount))
            return false;

        if (! addTo (perLayer, convCount) || ! addTo (perLayer, C) || ! addTo (perLayer, mixerCount)
            || ! addTo (perLayer, oneByOneCount) || ! addTo (perLayer, C)
            || ! product (perLayer, array.dilations.size(), layersCount))
            return false;

        if (! addTo (total, rechannelCount) || ! addTo (total, layersCount) || ! addTo (total, headCount)
            || (array.headBias && ! addTo (total, array.headSize)))
            return false;
    }

    if (! addTo (total, 1) || ! addTo (total, postIrSize))
        return false;

    count = total;
    return true;
}

std::unique_ptr<WaveNetModel> WaveNetModel::build (const std::vector<LayerArrayParams>& params,
                                                   std::uint64_t newPostIrSize, const std::vector<float>& weights,
                                                   std::uint64_t newPreIrSize, bool newPrecomp, float newHeadScale,
                                                   float newSampleRate)
{
    // Everything is judged before anything is allocated, so a damaged document cannot ask for huge tensors.
    checkConfiguration (params, newSampleRate);

    std::uint64_t needed = 0;

    if (! countWeights (params, newPostIrSize, newPreIrSize, needed) || needed != weights.size())
        throw std::runtime_error ("Parameter weights mismatch");

    checkMemory (params);

    std::unique_ptr<WaveNetModel> model (new WaveNetModel());
    model->blockSize = 0;
    model->postIrSize = newPostIrSize;
    model->preIrSize = newPreIrSize;
    model->precomp = newPrecomp;
    model->headScale = newHeadScale;
    model->sampleRate = newSampleRate;

    const double fs = newSampleRate;
    model->inputGain.reset (fs, fadeSeconds);
    model->inputGain.setCurrentAndTargetValue (fadeStartGain);
    model->outputGain.reset (fs, fadeSeconds);
    model->outputGain.setCurrentAndTargetValue (fadeStartGain);

    // Second-order Butterworth high-pass at 15 Hz (bilinear transform).
    const double K = std::tan (highPassFrequency * std::numbers::pi / fs);
    const double Q = 0.7071067811865475;
    const double norm = K * K * Q + K + Q;
    model->highPass.b0 = Q / norm;
    model->highPass.b1 = -2.0 * model->highPass.b0;
    model->highPass.b2 = model->highPass.b0;
    model->highPass.a1 = (K * K - 1.0) * 1.414213562373095 / norm;
    model->highPass.a2 = (K * K * Q - K + Q) / norm;
    model->highPassState = {};

    // Block tensors start at a placeholder length; the first setMaximumBlockSize sizes them.
    constexpr std::uint64_t placeholderColumns = 512;
    model->input.resize (params.front().conditionSize, placeholderColumns, 1);
    model->layerArrays.reserve (params.size());
    model->heads.reserve (params.size() + 1);

    for (std::size_t k = 0; k < params.size(); ++k)
    {
        model->layerArrays.emplace_back (params[k]);

        if (k + 1 < params.size())
        {
            model->arrayOutputs.emplace_back();
            model->arrayOutputs.back().resize (params[k].channels, placeholderColumns, 1);
        }

        if (k == 0)
        {
            model->heads.emplace_back();
            model->heads.back().resize (params[k].channels, placeholderColumns, 1);
        }

        model->heads.emplace_back();
        model->heads.back().resize (params[k].headSize, placeholderColumns, 1);
    }

    model->inputCopy.resize (1, placeholderColumns, 1);
    model->postFilterOutput.resize (placeholderColumns, 1, 1);

    std::size_t next = 0;
    const std::size_t preTaps = next;
    next += static_cast<std::size_t> (newPreIrSize);

    for (auto& array : model->layerArrays)
    {
        fill (array.rechannel.weight, weights, next);

        for (auto& layer : array.layers)
        {
            fill (layer.convWeight, weights, next);
            fill (layer.convBias, weights, next);
            fill (layer.inputMixer.weight, weights, next);
            fill (layer.oneByOne.weight, weights, next);
            fill (layer.oneByOne.bias, weights, next);
        }

        fill (array.headRechannel.weight, weights, next);

        if (array.headRechannel.doBias)
            fill (array.headRechannel.bias, weights, next);
    }

    model->headScale = weights[next++];
    const std::size_t postTaps = next;

    // The head scale is folded into the last head, so the network's output is headScale * (W * acc + b).
    auto& lastHead = model->layerArrays.back().headRechannel;
    const auto scaleAll = [scale = model->headScale] (Tensor3D<float>& tensor)
    {
        for (std::uint64_t n = 0; n < tensor.size0 * tensor.size1 * tensor.size2; ++n)
            tensor.data[n] *= scale;
    };
    scaleAll (lastHead.weight);

    if (lastHead.doBias)
        scaleAll (lastHead.bias);

    if (newPostIrSize > 0)
        model->postFilter = makeFilter (weights.data() + postTaps, newPostIrSize);

    if (newPreIrSize > 0)
        model->preFilter = makeFilter (weights.data() + preTaps, newPreIrSize);

    return model;
}

std::size_t WaveNetModel::getLargestBlockSize() const noexcept
{
    std::uint64_t largestField = 0;

    for (const auto& array : layerArrays)
        largestField = std::max (largestField, array.getReceptiveField());

    return static_cast<std::size_t> (LayerArray::bufferHeadroom - largestField);
}

void WaveNetModel::setMaximumBlockSize (std::size_t n)
{
    if (n == blockSize)
        return;

    // Judged before anything is resized, so a refused size leaves a model that still runs at its old size.
    if (n > getLargestBlockSize())
        throw std::runtime_error ("Asked to accept a buffer that is too large");

    input.resize (input.size0, n);
    input.setZero();
    inputCopy.resize (1, n);
    inputCopy.setZero();

    for (auto& head : heads)
    {
        head.resize (head.size0, n);
        head.setZero();
    }

    for (auto& output : arrayOutputs)
    {
        output.resize (output.size0, n);
        output.setZero();
    }

    postFilterOutput.resize (n, 1, 1);
    postFilterOutput.setZero();

    for (auto& array : layerArrays)
        for (auto& layer : array.layers)
            layer.activation.resize (layer.outChannels, n);

    blockSize = n;
}

void WaveNetModel::setGainTargets (float inputTarget, float outputTarget) noexcept
{
    inputGain.setTargetValue (inputTarget);
    outputGain.setTargetValue (outputTarget);
}

void WaveNetModel::process (const float* source, const float* condition, float* destination)
{
    setGainTargets (1.0f, 1.0f);
    setMaximumBlockSize (processBlockLength);
    processBlock (source, condition, destination, processBlockLength);
}

void WaveNetModel::processBlock (const float* source, const float* condition, float* destination,
                                 std::size_t numSamples) noexcept
{
    if (blockSize == 0)
    {
        std::fill (destination, destination + numSamples, 0.0f);
        return;
    }

    // Each step reads all of its input before writing its output, so an output that is the input works step by
    // step as well.
    while (numSamples > 0)
    {
        const auto n = std::min<std::uint64_t> (numSamples, blockSize);
        processSteps (source, condition, destination, n);
        source += n;
        destination += n;
        numSamples -= n;

        if (condition != nullptr)
            condition += n;
    }
}

void WaveNetModel::processSteps (const float* source, const float* condition, float* destination, std::uint64_t n)
{
    const auto columns = static_cast<std::int64_t> (n);

    for (auto& array : layerArrays)
        if (array.buffers.front().size1 < array.position + n)
            array.rewind();

    std::copy (source, source + n, inputCopy.data);

    const std::uint64_t rows = input.size0;

    for (std::uint64_t j = 0; j < n; ++j)
        input.data[j * rows] = inputCopy.data[j] * inputGain.getNextValue();

    applyPreFilter (n);

    if (rows >= 2 && condition != nullptr)
    {
        for (std::uint64_t j = 0; j < n; ++j)
        {
            float* column = input.data + j * rows;
            column[1] = precomp ? column[0] / condition[j] : condition[j];
        }
    }

    auto conditioning = Tensor3D<float>::view (input, 0, columns);
    Tensor3D<float>::view (heads.front(), 0, columns).setZero();

    for (std::size_t k = 0; k < layerArrays.size(); ++k)
    {
        const float* arrayInput = k == 0 ? input.data : arrayOutputs[k - 1].data;
        Tensor3D<float>* arrayOutput = k + 1 < layerArrays.size() ? &arrayOutputs[k] : nullptr;
        auto accumulator = Tensor3D<float>::view (heads[k], 0, columns);
        auto headOutput = Tensor3D<float>::view (heads[k + 1], 0, columns);
        layerArrays[k].process (arrayInput, conditioning, accumulator, arrayOutput, headOutput);
    }

    float* y = heads.back().data;

    if (outputGain.isSmoothing())
    {
        for (std::uint64_t j = 0; j < n; ++j)
            y[j] *= outputGain.getNextValue();
    }
    else
    {
        const float gain = outputGain.getTargetValue();
        vDSP_vsmul (y, 1, &gain, y, 1, n);
    }

    if (postFilter != nullptr)
    {
        postFilter->process (y, postFilterOutput.data, static_cast<int> (n));
        std::copy (postFilterOutput.data, postFilterOutput.data + n, destination);
    }
    else
    {
        std::copy (y, y + n, destination);
    }

    for (auto& array : layerArrays)
        array.position += n;

    applyHighPass (destination, n);
}

void WaveNetModel::applyPreFilter (std::uint64_t n) noexcept
{
    // The training filters the network's input with the pre-filter before the first layer array and conditions
    // every layer on that filtered input, so the gained input row is filtered in place here.
    if (preFilter == nullptr)
        return;

    const std::uint64_t rows = input.size0;

    if (rows == 1)
    {
        preFilter->process (input.data, input.data, static_cast<int> (n));
        return;
    }

    // Row 0 is strided when there is a conditioning row; the post-filter's output block is free until step 10.
    float* scratch = postFilterOutput.data;

    for (std::uint64_t j = 0; j < n; ++j)
        scratch[j] = input.data[j * rows];

    preFilter->process (scratch, scratch, static_cast<int> (n));

    for (std::uint64_t j = 0; j < n; ++j)
        input.data[j * rows] = scratch[j];
}

void WaveNetModel::applyHighPass (float* samples, std::uint64_t n) noexcept
{
    const auto& c = highPass;
    double w1 = highPassState.w1;
    double w2 = highPassState.w2;

    for (std::uint64_t j = 0; j < n; ++j)
    {
        const double w = static_cast<double> (samples[j]) - c.a1 * w1 - c.a2 * w2;
        samples[j] = static_cast<float> (c.b0 * w + c.b1 * w1 + c.b2 * w2);
        w2 = w1;
        w1 = w;
    }

    highPassState.w1 = w1;
    highPassState.w2 = w2;
}

void WaveNetModel::useReferenceKernels() noexcept
{
    for (auto& array : layerArrays)
        for (auto& layer : array.layers)
            layer.fused = false;
}
