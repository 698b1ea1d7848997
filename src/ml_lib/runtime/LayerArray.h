#pragma once

#include "runtime/Conv1x1.h"
#include "runtime/DilatedLayer.h"
#include "tensor/Tensor3D.h"

#include <cstdint>
#include <vector>

/** The sizes of one layer array, one entry of the captured model's "layers" list. */
struct LayerArrayParams
{
    std::uint64_t inputSize = 0;
    std::uint64_t conditionSize = 0;
    std::uint64_t headSize = 0;
    std::uint64_t channels = 0;
    std::uint64_t kernelSize = 0;
    std::vector<std::uint64_t> dilations;
    bool headBias = false;
};

/**
    A stack of dilated layers with a common channel count. Each layer keeps its input history in its own buffer of
    R + 65536 columns, R being the array's receptive field; blocks are written at `position` and the history is
    moved back to the start (`rewind`) only when a block would run past the end of the buffers.
*/
class LayerArray
{
public:
    /** Columns every history buffer holds beyond the receptive field: the longest block plus the room that lets
        rewinds happen only once every so many samples. */
    static constexpr std::uint64_t bufferHeadroom = 65536;

    explicit LayerArray (const LayerArrayParams& params);

    /** One block of N columns, N being the column count of `condition`. input: inputSize rows by N packed columns.
        Adds every layer's activation into headAccumulator, writes the last layer's output into columns [0, N) of
        output (none for the last array) and headRechannel * headAccumulator (+ bias) into headOutput. Writes the
        block at `position` but leaves advancing it to the block process. */
    void process (const float* input, Tensor3D<float>& condition, Tensor3D<float>& headAccumulator,
                  Tensor3D<float>* output, Tensor3D<float>& headOutput);

    /** Moves each layer's needed history to just before column R and sets `position` to R. */
    void rewind();

    /** Sum over the layers of dilation * (kernelSize - 1). */
    std::uint64_t getReceptiveField() const noexcept
    {
        return receptiveField;
    }

    std::uint64_t position = 0;
    Conv1x1 rechannel;
    std::vector<Tensor3D<float>> buffers;
    std::vector<DilatedLayer> layers;
    Conv1x1 headRechannel;

private:
    std::uint64_t receptiveField = 0;
};
