#pragma once

#include "tensor/Tensor3D.h"

#include <cstdint>

/**
    A one-by-one convolution: the matrix `weight` (outChannels x inChannels, column-major) applied to every column
    of a block, plus `bias` on every output column when `doBias`.
*/
class Conv1x1
{
public:
    Conv1x1() = default;
    Conv1x1 (std::uint64_t inChannels, std::uint64_t outChannels, bool doBias);

    /** output = weight * input (+ beta * output) over numColumns packed columns, then the bias when there is
        one. Allocates nothing. */
    void process (const float* input, std::uint64_t numColumns, float* output, float beta) const noexcept;

    std::uint64_t inChannels = 0;
    std::uint64_t outChannels = 0;
    Tensor3D<float> weight;
    Tensor3D<float> bias;
    bool doBias = false;
};
