#pragma once

#include "FilmStripKnob.h"

#include <cstdint>
#include <functional>

namespace Sorvik::juce_ext
{
/**
    A filmstrip that plays itself: its owner calls advanceFrame on its own refresh, and once one frame interval
    (the period over the frame count) has passed since construction, every call shows the next frame, wrapping
    after the last. The value is the frame's place in the strip (0 to 1); the frame drawn for a value v is
    min (floor (frames · v), frames − 1), counted from the end of the strip when the order is reversed.

    Message thread.
*/
class FilmStripAnimation : public FilmStripKnob
{
public:
    /** Milliseconds on the wall clock. */
    using Clock = std::function<std::int64_t()>;

    FilmStripAnimation (CachedResampledImage* image, int numFrames, bool reverseOrder, const juce::String& name,
                        float periodMilliseconds, Clock clock = wallClock);

    /** Steps the value by one frame, without notification, when more than one frame interval has passed since
        construction; past 1 it starts again at 0. */
    void advanceFrame();

    int getFrameIndex (double normalisedValue) const noexcept override;

    static std::int64_t wallClock();

    const float periodMilliseconds;
    /** The clock's time at construction; never moved. */
    std::int64_t startTimeMilliseconds;
    const float frameIntervalMilliseconds;
    Clock clock;
};
} // namespace Sorvik::juce_ext
