#pragma once

#include "FilmStripKnob.h"

namespace Sorvik::juce_ext
{
/** A filmstrip knob whose value snaps to the whole numbers of its own range (the lo-fi's 2..16): a
    normalised v becomes (round(min + (max − min) · v) − min) / (max − min), halves away from zero. */
class FilmStripDetentKnob final : public FilmStripKnob
{
public:
    FilmStripDetentKnob (CachedResampledImage* image, int numFrames, const juce::String& name);

    void setSnapRange (double minimum, double maximum);
    double snapNormalised (double normalised) const;
    double snapValue (double attemptedValue, juce::Slider::DragMode dragMode) override;

protected:
    double getDrawnValue() const override;

private:
    double snapMinimum = 0.0, snapMaximum = 1.0;
};
} // namespace Sorvik::juce_ext
