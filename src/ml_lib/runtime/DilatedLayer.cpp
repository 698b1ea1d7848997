#include "runtime/DilatedLayer.h"

#include "runtime/FastTanh.h"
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
    convWeight.resize (channels, channels, kernelSize);
    convBias.resize (channels, 1, 1);
}

void DilatedLayer::process (Tensor3D<float>& input, Tensor3D<float>& condition, Tensor3D<float>& headAccumulator,
                            Tensor3D<float>* output, std::int64_t a, std::int64_t b)
{
    const auto N = static_cast<std::int64_t> (condition.size1);
    const std::uint64_t channels = outChannels;
    auto z = Tensor3D<float>::view (activation, 0, N);

    for (std::int64_t j = 0; j < N; ++j)
        std::copy (convBias.data, convBias.data + channels, z.data + static_cast<std::uint64_t> (j) * z.stride1);

    // Tap kernelSize - 1 reads the current sample, tap 0 the oldest.
    for (std::uint64_t t = 0; t < kernelSize; ++t)
    {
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
    residual.copyFrom (Tensor3D<float>::view (input, a, a + N));
    oneByOne.process (z.data, static_cast<std::uint64_t> (N), residual.data, 1.0f);
}
