#pragma once

#include "runtime/Conv1x1.h"
#include "tensor/Tensor3D.h"

#include <cstdint>

/**
    One layer of a layer array: a dilated causal convolution of the layer's input history, the conditioning input
    mixed in, a tanh, and a one-by-one mix of that activation back onto the residual path. The layer's output is
    x + W1x1 * tanh (conv (x) + bConv + Wmix * c) + b1x1; the head receives the activation before the one-by-one mix.
*/
class DilatedLayer
{
public:
    DilatedLayer (std::uint64_t conditionSize, std::uint64_t channels, std::uint64_t kernelSize,
                  std::uint64_t dilation);

    /** One block of N columns, N being the column count of `condition`. Reads input columns
        [a - dilation * (kernelSize - 1), a + N), adds the activation into headAccumulator (channels x N) and, when
        an output is given, writes the layer's output into its columns [b, b + N). `activation` must have room for
        N columns (the fused kernel keeps the activation in registers and leaves it alone). Allocates nothing;
        throws only the tensor errors of an inconsistent configuration. */
    void process (Tensor3D<float>& input, Tensor3D<float>& condition, Tensor3D<float>& headAccumulator,
                  Tensor3D<float>* output, std::int64_t a, std::int64_t b);

    /** Whether blocks run on the fused kernel (AVX2 with FMA, 4, 8 or 16 channels; see FusedLayerKernel.h), which
        the constructor chooses where the CPU and the channel count allow. False runs the matrix-product path of
        every machine, the reference the fused kernel is held to. */
    bool fused = false;

    /** Columns of history the layer needs before the first column of a block. */
    std::uint64_t historyLength() const noexcept
    {
        return dilation * (kernelSize - 1);
    }

    Tensor3D<float> convWeight;
    Tensor3D<float> convBias;
    std::uint64_t inChannels = 0;
    std::uint64_t outChannels = 0;
    std::uint64_t kernelSize = 0;
    std::uint64_t dilation = 0;
    Conv1x1 inputMixer;
    Conv1x1 oneByOne;
    Tensor3D<float> activation;
};
