#pragma once

#include "core/containers/HeapBlock.h"

namespace Sorvik
{
/**
    Direct form I state of a second-order section: the input history x[n], x[n-1], x[n-2] and the output
    history y[n], y[n-1], y[n-2], most recent first. The recurrence is y = b0 x + b1 x1 + b2 x2 - a1 y1 - a2 y2
    with a[0] = 1.
*/
template <typename T, int order>
class DFI
{
public:
    static_assert (order == 2, "the framework only builds second-order sections");

    DFI() = default;
    virtual ~DFI() = default;

    void reset() noexcept
    {
        x.clear();
        y.clear();
    }

    T processSample (T in, const T* a, const T* b) noexcept
    {
        x[2] = x[1];
        x[1] = x[0];
        x[0] = in;
        y[2] = y[1];
        y[1] = y[0];
        y[0] = b[0] * in + b[1] * x[1] + b[2] * x[2] - a[1] * y[1] - a[2] * y[2];
        return y[0];
    }

    /** Input and output may be the same array. */
    void processBlock (const T* input, T* output, int numSamples, const T* a, const T* b) noexcept
    {
        // Coefficients and history live in locals so that writing the output cannot force reloads.
        const T b0 = b[0], b1 = b[1], b2 = b[2], a1 = a[1], a2 = a[2];
        T x0 = x[0], x1 = x[1], x2 = x[2];
        T y0 = y[0], y1 = y[1], y2 = y[2];

        for (int i = 0; i < numSamples; ++i)
        {
            x2 = x1;
            x1 = x0;
            x0 = input[i];
            y2 = y1;
            y1 = y0;
            y0 = b0 * x0 + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
            output[i] = y0;
        }

        x[0] = x0;
        x[1] = x1;
        x[2] = x2;
        y[0] = y0;
        y[1] = y1;
        y[2] = y2;
    }

    HeapBlock<T> x { order + 1, true };
    HeapBlock<T> y { order + 1, true };
};
} // namespace Sorvik
