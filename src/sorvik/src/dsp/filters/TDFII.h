#pragma once

#include "core/containers/HeapBlock.h"

namespace Sorvik
{
/**
    Transposed direct form II state of a second-order section: y = b0 x + s1; s1 = b1 x + s2 - a1 y;
    s2 = b2 x - a2 y, with a[0] = 1. A reset copies `initialState` into `state`.
*/
template <typename T, int order>
class TDFII
{
public:
    static_assert (order == 2, "the framework only builds second-order sections");

    TDFII() = default;
    virtual ~TDFII() = default;

    void reset() noexcept
    {
        for (int i = 0; i < order; ++i)
            state[i] = initialState[i];
    }

    T processSample (T in, const T* a, const T* b) noexcept
    {
        const T out = b[0] * in + state[0];
        state[0] = b[1] * in + state[1] - a[1] * out;
        state[1] = b[2] * in - a[2] * out;
        return out;
    }

    /** Input and output may be the same array. */
    void processBlock (const T* input, T* output, int numSamples, const T* a, const T* b) noexcept
    {
        // Coefficients and state live in locals so that writing the output cannot force reloads.
        const T b0 = b[0], b1 = b[1], b2 = b[2], a1 = a[1], a2 = a[2];
        T s1 = state[0], s2 = state[1];

        for (int i = 0; i < numSamples; ++i)
        {
            const T in = input[i];
            const T out = b0 * in + s1;
            s1 = b1 * in + s2 - a1 * out;
            s2 = b2 * in - a2 * out;
            output[i] = out;
        }

        state[0] = s1;
        state[1] = s2;
    }

    HeapBlock<T> state { order, true };
    HeapBlock<T> initialState { order, true };
};
} // namespace Sorvik
