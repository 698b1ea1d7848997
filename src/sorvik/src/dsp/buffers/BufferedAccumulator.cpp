#include "BufferedAccumulator.h"

#include <algorithm>

namespace Sorvik
{
template <typename T, typename Result>
BufferedAccumulator<T, Result>::BufferedAccumulator (int windowLength, int hopLength)
    : window (windowLength)
    , hop (hopLength)
{
}

template <typename T, typename Result>
BufferedAccumulator<T, Result>::~BufferedAccumulator() = default;

template <typename T, typename Result>
void BufferedAccumulator<T, Result>::reset()
{
    analysedTotal = 0;
    onReset();
    window.clear();
    frameCount = 0;
    fill = 0;
}

template <typename T, typename Result>
std::int64_t BufferedAccumulator<T, Result>::getAnalysedSampleCount() const
{
    if (frameCount == 0)
        return 0;

    return frameCount * hop + window.getLength() - hop;
}

template <typename T, typename Result>
void BufferedAccumulator<T, Result>::process (const T* samples, int n)
{
    const int length = window.getLength();

    // Chunks never cross an analysis point and never exceed a hop, so the window shift stays one move of at most
    // a window per hop of input, whatever the block size.
    while (n > 0)
    {
        const int m = std::min ({ n, hop, length - fill });
        window.pushBlock (samples, m);
        fill += m;
        samples += m;
        n -= m;

        if (fill == length)
        {
            analyseWindow (window.getData(), length);
            analysedTotal += length;
            ++frameCount;
            fill -= hop;
        }
    }
}

template <typename T, typename Result>
void BufferedAccumulator<T, Result>::onReset()
{
}

template class BufferedAccumulator<float, float*>;
template class BufferedAccumulator<double, double*>;
} // namespace Sorvik
