/*
 * Applies the weights to a packed block with one matMul call, then adds the bias in a second pass,
 * so beta scales only what output already held and not the bias.
 */
#include "runtime/Conv1x1.h"

#include "runtime/MatMul.h"

Conv1x1::Conv1x1 (std::uint64_t newInChannels, std::uint64_t newOutChannels, bool newDoBias)
    : inChannels (newInChannels)
    , outChannels (newOutChannels)
    , doBias (newDoBias)
{
    weight.resize (outChannels, inChannels, 1);

    // Without a bias the tensor is not sized here, so process returns before reading it.
    if (doBias)
        bias.resize (outChannels, 1, 1);
}

void Conv1x1::process (const float* input, std::uint64_t numColumns, float* output, float beta) const noexcept
{
    matMul (outChannels, numColumns, inChannels, weight.data, outChannels, input, inChannels, beta, output,
            outChannels);

    if (! doBias)
        return;

    for (std::uint64_t j = 0; j < numColumns; ++j)
    {
        float* column = output + j * outChannels;

        for (std::uint64_t o = 0; o < outChannels; ++o)
            column[o] += bias.data[o];
    }
}
