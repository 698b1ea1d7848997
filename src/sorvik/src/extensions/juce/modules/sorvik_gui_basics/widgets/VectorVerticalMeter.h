#pragma once

#include "extensions/juce/modules/sorvik_gui_basics/looks/CachedResampledImage.h"

namespace Sorvik::juce_ext
{
/**
    A segmented vertical meter over 0..1 in steps of 1 / number of steps. The unlit part is filled with the
    background colour; a level above 1 fills the whole bar with the over-range colour; topDown grows the lit
    part from the top edge (gain reduction). setLevel repaints only the strip that changed.
    The level meters also take a peak band and a peak marker (setLevels): the bar up to the level, a
    translucent band from there up to the band end, and the marker picture centred at the peak.
*/
class VectorVerticalMeter final : public juce::Component
{
public:
    VectorVerticalMeter (juce::Colour background, int numberOfSteps, const juce::String& name);

    void setLevel (float level);
    void setNumberOfSteps (int numberOfSteps);

    /** Bar level, peak marker and peak band end (0..1 each; the level may pass 1), then a repaint. */
    void setLevels (float bandEnd, float peak, float level);

    float getLevel() const noexcept
    {
        return level;
    }
    /** The lit part, snapped to the steps and clamped to 0..1. */
    float getLitProportion() const noexcept
    {
        return lit;
    }

    juce::Colour overRangeColour { juce::Colours::red };
    juce::Colour litColour { 0xfffd9536 };
    bool topDown = false;
    bool showPeakMarker = false;
    bool showPeakBand = false;
    /** Drawn centred at the peak's height, across the component; hidden below the bottom. */
    CachedResampledImage* peakMarkerImage = nullptr;
    /** The bar's width as a proportion of the component's, centred. */
    float barWidthProportion = 1.0f;

    float getPeak() const noexcept
    {
        return peak;
    }
    float getBandEnd() const noexcept
    {
        return bandEnd;
    }

    void paint (juce::Graphics& g) override;

private:
    juce::Rectangle<int> stripFor (float proportion) const;

    juce::Colour background;
    float step;
    float level = 0.0f;
    float lit = 0.0f;
    float peak = 0.0f;
    float bandEnd = 0.0f;
};
} // namespace Sorvik::juce_ext
