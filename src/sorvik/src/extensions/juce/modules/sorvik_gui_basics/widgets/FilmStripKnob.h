#pragma once

#include "SliderMidiAware.h"
#include "extensions/juce/modules/sorvik_gui_basics/looks/CachedResampledImage.h"

namespace Sorvik::juce_ext
{
class KnobListeningValueLabel;

/**
    A rotary knob (vertical drag) that draws the frame of a vertical filmstrip matching its value, sized to
    one frame. It shows its linked value label while it is handled or the wheel turns it, and hides it
    when the pointer leaves, unless the label is being edited or always visible.
*/
class FilmStripKnob : public SliderMidiAware
{
public:
    FilmStripKnob (CachedResampledImage* image, int numFrames, bool reverseOrder, const juce::String& name);

    /** Also the label a value-edit press opens. */
    void setValueLabel (KnobListeningValueLabel* label) noexcept;
    KnobListeningValueLabel* getValueLabel() const noexcept
    {
        return valueLabel;
    }

    /** The frame drawn for a normalised value. */
    virtual int getFrameIndex (double normalisedValue) const noexcept;
    int getNumFrames() const noexcept
    {
        return numFrames;
    }
    bool isReversed() const noexcept
    {
        return reverseOrder;
    }

    void paint (juce::Graphics& g) override;
    void mouseDown (const juce::MouseEvent& event) override;
    void mouseWheelMove (const juce::MouseEvent& event, const juce::MouseWheelDetails& wheel) override;
    void mouseExit (const juce::MouseEvent& event) override;

protected:
    /** The value whose frame is drawn; detent knobs snap it first. */
    virtual double getDrawnValue() const
    {
        return getValue();
    }

private:
    void showValueLabel();

    CachedResampledImage* image;
    const int numFrames;
    const bool reverseOrder;
    int frameWidth = 0, frameHeight = 0;
    KnobListeningValueLabel* valueLabel = nullptr;
};
} // namespace Sorvik::juce_ext
