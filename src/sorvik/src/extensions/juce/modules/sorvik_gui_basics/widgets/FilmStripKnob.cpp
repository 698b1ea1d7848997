/*
 * Turns a slider value into a filmstrip frame and shows or hides the linked label as the mouse
 * acts on the knob. Painting goes from getDrawnValue through getFrameIndex, both of which
 * subclasses can override.
 */
#include "FilmStripKnob.h"

#include "KnobListeningValueLabel.h"

namespace Sorvik::juce_ext
{
FilmStripKnob::FilmStripKnob (CachedResampledImage* imageToUse, int frames, bool reverse, const juce::String& name)
    : SliderMidiAware (juce::Slider::RotaryVerticalDrag, name)
    , image (imageToUse)
    , numFrames (juce::jmax (1, frames))
    , reverseOrder (reverse)
{
    if (image != nullptr)
    {
        frameWidth = image->getWidth();
        // numFrames is at least 1, so the division is valid. Without an image the knob's size
        // stays 0 by 0.
        frameHeight = image->getHeight() / numFrames;
    }

    setSize (frameWidth, frameHeight);
}

// The base class keeps its own pointer to the label, so both must be set together.
void FilmStripKnob::setValueLabel (KnobListeningValueLabel* label) noexcept
{
    valueLabel = label;
    SliderMidiAware::valueLabel = label;
}

// With 101 frames, 0.25 gives frame 25, or 75 when reversed. Values outside 0 to 1 are held at the
// end frames.
int FilmStripKnob::getFrameIndex (double normalisedValue) const noexcept
{
    const auto frame = juce::jlimit (0, numFrames - 1, juce::roundToInt (normalisedValue * (numFrames - 1)));
    return reverseOrder ? numFrames - 1 - frame : frame;
}

void FilmStripKnob::paint (juce::Graphics& g)
{
    if (image == nullptr || frameHeight == 0)
        return;

    const auto range = getRange();
    // An empty range draws as 0 instead of dividing by zero.
    const auto normalised = range.getLength() > 0.0 ? (getDrawnValue() - range.getStart()) / range.getLength() : 0.0;
    const auto frame = getFrameIndex (normalised);
    image->drawRegion (g, { 0, frame * frameHeight, frameWidth, frameHeight }, getLocalBounds());
}

void FilmStripKnob::showValueLabel()
{
    if (valueLabel != nullptr)
    {
        valueLabel->setVisible (true);
        // Passing false raises the label without taking the keyboard focus.
        valueLabel->toFront (false);
    }
}

void FilmStripKnob::mouseDown (const juce::MouseEvent& event)
{
    showValueLabel();
    SliderMidiAware::mouseDown (event);
}

void FilmStripKnob::mouseWheelMove (const juce::MouseEvent& event, const juce::MouseWheelDetails& wheel)
{
    showValueLabel();
    SliderMidiAware::mouseWheelMove (event, wheel);
}

void FilmStripKnob::mouseExit (const juce::MouseEvent& event)
{
    SliderMidiAware::mouseExit (event);

    // The button check keeps the label up when a drag leaves the knob.
    if (valueLabel != nullptr && ! valueLabel->isBeingEdited() && ! valueLabel->isAlwaysVisible()
        && ! isMouseButtonDown())
        valueLabel->setVisible (false);
}
} // namespace Sorvik::juce_ext
