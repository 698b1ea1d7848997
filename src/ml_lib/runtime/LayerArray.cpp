/*
 * Runs a block through a stack of dilated layers, each reading history and input from its own
 * buffer and writing into the next layer's. All buffers share one column position, so they have
 * one common length. The caller must rewind before a block that would not fit and advance position
 * after each block.
 */
#include "runtime/LayerArray.h"

LayerArray::LayerArray (const LayerArrayParams& params)
    : rechannel (params.inputSize, params.channels, false)
    , headRechannel (params.channels, params.headSize, params.headBias)
{
    layers.reserve (params.dilations.size());

    for (const auto dilation : params.dilations)
    {
        layers.emplace_back (params.conditionSize, params.channels, params.kernelSize, dilation);
        // With kernel size 3 and dilations 1, 2 and 4 this adds 2, 4 and 8, giving a field of 14.
        receptiveField += layers.back().historyLength();
    }

    buffers.resize (layers.size());

    for (auto& buffer : buffers)
        buffer.resize (params.channels, receptiveField + bufferHeadroom);

    position = receptiveField;
}

void LayerArray::process (const float* input, Tensor3D<float>& condition, Tensor3D<float>& headAccumulator,
                          Tensor3D<float>* output, Tensor3D<float>& headOutput)
{
    const auto N = static_cast<std::int64_t> (condition.size1);
    const auto p = static_cast<std::int64_t> (position);
    const auto first = Tensor3D<float>::view (buffers.front(), p, p + N);
    rechannel.process (input, condition.size1, first.data, 0.0f);

    const auto last = layers.size() - 1;

    for (std::size_t l = 0; l < last; ++l)
        layers[l].process (buffers[l], condition, headAccumulator, &buffers[l + 1], p, p);

    // The last output starts at column 0, not p, because the next array reads it as packed input.
    layers[last].process (buffers[last], condition, headAccumulator, output, p, 0);
    headRechannel.process (headAccumulator.data, condition.size1, headOutput.data, 0.0f);
}

void LayerArray::rewind()
{
    const auto p = static_cast<std::int64_t> (position);
    const auto R = static_cast<std::int64_t> (receptiveField);

    for (std::size_t l = 0; l < layers.size(); ++l)
    {
        const auto h = static_cast<std::int64_t> (layers[l].historyLength());

        // With kernel size 1 a layer looks back at nothing.
        if (h == 0)
            continue;

        // R + block <= R + 65536 keeps the two ranges apart.
        Tensor3D<float>::view (buffers[l], R - h, R).copyFrom (Tensor3D<float>::view (buffers[l], p - h, p));
    }

    position = receptiveField;
}
