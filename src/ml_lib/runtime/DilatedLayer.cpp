/*
 * Computes one block of a layer on one of two paths, picked by fused. The fused path only checks
 * ranges through views and hands raw pointers to the kernel. The other path builds the activation
 * in place in z, a view of the scratch tensor activation: bias, taps, condition, then tanh. Both
 * add the activation to the head and, given an output, form the residual sum there.
 */
#include "runtime/DilatedLayer.h"

#include "runtime/FastTanh.h"
#include "runtime/FusedLayerKernel.h"
#include "runtime/MatMul.h"

#include <algorithm>

DilatedLayer::DilatedLayer (std::uint64_t conditionSize, std::uint64_t channels, std::uint64_t newKernelSize,
                            std::uint64_t newDilation)
    : inChannels (channels)
    , outChannels (channels)
    , kernelSize (newKernelSize)
    , dilation (newDilation)
    , inputMixer (conditionSize, channels, false)
    , oneByOne (channels, channels, true)
{
    // One channels x channels matrix per tap, which is why process steps through the data by
    // channels * channels.
    convWeight.resize (channels, channels, kernelSize);
    convBias.resize (channels, 1, 1);
    fused = fusedLayerKernelAvailable (channels);
}

void DilatedLayer::process (Tensor3D<float>& input, Tensor3D<float>& condition, Tensor3D<float>& headAccumulator,
                            Tensor3D<float>* output, std::int64_t a, std::int64_t b)
{
    const auto N = static_cast<std::int64_t> (condition.size1);
    const std::uint64_t channels = outChannels;

    if (fused)
    {
        // The same bounds as the views below would check.
        const auto first = a - static_cast<std::int64_t> (historyLength());
        // With kernelSize 3, dilation 4, a = 10 and N = 64, history is 8 columns and this view
        // covers [2, 74).
        const auto x = Tensor3D<float>::view (input, first, a + N);
        const auto head = Tensor3D<float>::view (headAccumulator, 0, N);
        Tensor3D<float>* residual = nullptr;
        Tensor3D<float> outputColumns;

        if (output != nullptr)
        {
            outputColumns = Tensor3D<float>::view (*output, b, b + N);
            residual = &outputColumns;
        }

        FusedLayerOperands operands;
        operands.channels = channels;
        operands.columns = static_cast<std::size_t> (N);
        operands.kernelSize = kernelSize;
        operands.dilation = dilation;
        operands.conditionSize = condition.size0;
        // The view starts at the oldest history column, so this moves forward to column a; the
        // kernel then reaches back from there for older taps.
        operands.input = x.data + historyLength() * channels;
        operands.condition = condition.data;
        operands.head = head.data;
        operands.output = residual != nullptr ? residual->data : nullptr;
        operands.convWeight = convWeight.data;
        operands.convBias = convBias.data;
        operands.mixWeight = inputMixer.weight.data;
        operands.oneByOneWeight = oneByOne.weight.data;
        operands.oneByOneBias = oneByOne.bias.data;
        runFusedLayerAvx2 (operands);
        return;
    }
    auto z = Tensor3D<float>::view (activation, 0, N);

    // Seeding z with the bias overwrites the previous block's activation; everything after it
    // accumulates with beta 1.
    for (std::int64_t j = 0; j < N; ++j)
        std::copy (convBias.data, convBias.data + channels, z.data + static_cast<std::uint64_t> (j) * z.stride1);

    // Tap kernelSize - 1 reads the current sample, tap 0 the oldest.
    for (std::uint64_t t = 0; t < kernelSize; ++t)
    {
        // With kernelSize 3 and dilation 4, taps 0, 1 and 2 start at a - 8, a - 4 and a.
        const auto offset = a - static_cast<std::int64_t> ((kernelSize - 1 - t) * dilation);
        const auto x = Tensor3D<float>::view (input, offset, offset + N);
        matMul (channels, static_cast<std::uint64_t> (N), channels, convWeight.data + t * channels * channels, channels,
                x.data, channels, 1.0f, z.data, channels);
    }

    inputMixer.process (condition.data, static_cast<std::uint64_t> (N), z.data, 1.0f);
    fastTanh (z);
    headAccumulator.addFrom (z);

    if (output == nullptr)
        return;

    auto residual = Tensor3D<float>::view (*output, b, b + N);
    // The input must be in place first, because oneByOne adds onto it with beta 1.
    residual.copyFrom (Tensor3D<float>::view (input, a, a + N));
    oneByOne.process (z.data, static_cast<std::uint64_t> (N), residual.data, 1.0f);
}
