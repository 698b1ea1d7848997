#pragma once

#include "Accumulator.h"
#include "CircularBuffer.h"

#include <cstdint>

namespace Sorvik
{
/**
    An accumulator that analyses overlapping windows of a stream: each time `hop` new samples have completed a
    window of `length` samples, the whole window goes to analyseWindow.

    The first analysis therefore needs a full window; after it, every hop samples bring another. Blocks are cut
    at analysis points, so how a stream is split into blocks never changes which windows are analysed.
*/
template <typename T, typename Result>
class BufferedAccumulator : public Accumulator<T, Result>
{
public:
    BufferedAccumulator (int windowLength, int hopLength);
    ~BufferedAccumulator() override;

    void reset() override;

    /** 0 before the first analysis, else the stream position at the end of the last analysed window. */
    std::int64_t getAnalysedSampleCount() const override;

    void process (const T* samples, int n) override;

    int getWindowLength() const noexcept
    {
        return window.getLength();
    }
    int getHop() const noexcept
    {
        return hop;
    }
    std::int64_t getFrameCount() const noexcept
    {
        return frameCount;
    }

protected:
    /** One full window, oldest sample first. Runs inside process, so it must not allocate. */
    virtual void analyseWindow (const T* samples, int count) = 0;

    /** Clears what analyseWindow has gathered. */
    virtual void onReset();

    std::int64_t analysedTotal = 0;
    std::int64_t frameCount = 0;
    CircularBuffer<T> window;
    int hop;
    int fill = 0;
};
} // namespace Sorvik
