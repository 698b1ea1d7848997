/*
 * Steps a filmstrip through a slider value from 0 to 1: advanceFrame moves the value and
 * getFrameIndex turns it into the frame the base class paints.
 */
#include "FilmStripAnimation.h"

#include <cmath>

namespace Sorvik::juce_ext
{
// The clock is read for the start time before it is moved into its member; the members'
// declaration order guarantees this, so keep it.
FilmStripAnimation::FilmStripAnimation (CachedResampledImage* image, int frames, bool reverse, const juce::String& name,
                                        float period, Clock clockToUse)
    : FilmStripKnob (image, frames, reverse, name)
    , periodMilliseconds (period)
    , startTimeMilliseconds (clockToUse())
    , frameIntervalMilliseconds (period / static_cast<float> (juce::jmax (1, frames)))
    , clock (std::move (clockToUse))
{
    // No interval is given, so steps of 1 / frames are not rounded.
    setRange (0.0, 1.0);
}

std::int64_t FilmStripAnimation::wallClock()
{
    return juce::Time::currentTimeMillis();
}

void FilmStripAnimation::advanceFrame()
{
    const auto elapsed = clock() - startTimeMilliseconds;

    if (static_cast<float> (elapsed) <= frameIntervalMilliseconds)
        return;

    auto value = getValue() + 1.0 / getNumFrames();

    if (value > 1.0)
        value = 0.0;

    setValue (value, juce::dontSendNotification);
}

int FilmStripAnimation::getFrameIndex (double normalisedValue) const noexcept
{
    // With 4 frames, 0.5 gives frame 2, and 1.0 gives 4, which is clamped to 3.
    const auto frames = getNumFrames();
    // The value grows in steps of 1 / frames; a step summed to just under its frame still shows that frame.
    const auto frame = juce::jlimit (0, frames - 1, static_cast<int> (std::floor (frames * normalisedValue + 1.0e-9)));
    return isReversed() ? frames - 1 - frame : frame;
}
} // namespace Sorvik::juce_ext
