/*
 * Snaps a normalised value to whole numbers of a separate range, both for dragging and for
 * drawing.
 */
#include "FilmStripDetentKnob.h"

#include <cmath>

namespace Sorvik::juce_ext
{
FilmStripDetentKnob::FilmStripDetentKnob (CachedResampledImage* image, int numFrames, const juce::String& name)
    : FilmStripKnob (image, numFrames, false, name)
{
}

void FilmStripDetentKnob::setSnapRange (double minimum, double maximum)
{
    snapMinimum = minimum;
    snapMaximum = maximum;
    repaint();
}

// For 2..16, 0.3 becomes 6.2, rounds to 6 and returns 4 / 14, about 0.286. An empty range returns
// the input, which avoids dividing by zero.
double FilmStripDetentKnob::snapNormalised (double normalised) const
{
    const auto span = snapMaximum - snapMinimum;

    if (span <= 0.0)
        return normalised;

    return (std::round (snapMinimum + span * normalised) - snapMinimum) / span;
}

double FilmStripDetentKnob::snapValue (double attemptedValue, juce::Slider::DragMode)
{
    return snapNormalised (attemptedValue);
}

// Snaps for drawing only; the stored value stays as set.
double FilmStripDetentKnob::getDrawnValue() const
{
    return snapNormalised (getValue());
}
} // namespace Sorvik::juce_ext
