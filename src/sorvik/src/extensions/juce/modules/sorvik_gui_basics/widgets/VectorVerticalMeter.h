#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace Sorvik::juce_ext
{
/**
    A segmented vertical meter over 0..1 in steps of 1 / number of steps. The unlit part is filled with the
    background colour; a level above 1 fills the whole bar with the over-range colour; topDown grows the lit
    part from the top edge (gain reduction). setLevel repaints only the strip that changed.
*/
class VectorVerticalMeter final : public juce::Component
{
public:
    VectorVerticalMeter (juce::Colour background, int numberOfSteps, const juce::String& name);

    void setLevel (float level);
    void setNumberOfSteps (int numberOfSteps);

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

    void paint (juce::Graphics& g) override;

private:
    juce::Rectangle<int> stripFor (float proportion) const;

    juce::Colour background;
    float step;
    float level = 0.0f;
    float lit = 0.0f;
};
} // namespace Sorvik::juce_ext
