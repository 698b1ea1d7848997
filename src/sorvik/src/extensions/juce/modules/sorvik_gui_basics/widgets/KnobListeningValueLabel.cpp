/*
 * Keeps a label's text and one slider's value in step, in both directions. Slider changes arrive
 * through the listener and end in updateText, which writes without notification so that showing a
 * value never counts as an edit. Typed text arrives in textWasEdited, is turned into a number and
 * goes to the slider through setSliderValue. The drag callbacks show and hide the label, and
 * visibilityChanged hides and restores the captions beneath it.
 */
#include "KnobListeningValueLabel.h"

#include "CustomModuleGUILabel.h"
#include "SliderMidiAware.h"
#include "extensions/juce/modules/sorvik_gui_basics/looks/FontsLookAndFeel.h"

#include <cmath>

namespace Sorvik::juce_ext
{
KnobListeningValueLabel::KnobListeningValueLabel()
    : AutoResizableLabel ("KnobListeningValueLabel", {})
{
    setJustificationType (juce::Justification::centred);
    // A single click opens the editor, and losing the focus keeps the typed text instead of
    // discarding it.
    setEditable (true, false, false);
    setSize (48, 20);
    setFontWithHeightProportion (FontsLookAndFeel::getBoldFont(), 0.5f);
}

KnobListeningValueLabel::~KnobListeningValueLabel()
{
    linkSlider (nullptr);
}

void KnobListeningValueLabel::linkSlider (juce::Slider* newSlider)
{
    // The safe pointer is null once the slider has been deleted, so a dead slider is not touched
    // here, nor from the destructor.
    if (slider != nullptr)
        slider->removeListener (this);

    slider = newSlider;

    if (slider != nullptr)
    {
        slider->addListener (this);
        updateText (*slider);
    }
}

void KnobListeningValueLabel::setTextToValueMapper (const ParameterTextToValueMapper& newMapper)
{
    mapper = newMapper;

    if (slider != nullptr)
        updateText (*slider);
}

// The value is not stepped here: a slider over -12..12 standing at 6 gives 18 / 24 = 0.75.
float KnobListeningValueLabel::getSnappedSliderValue (const juce::Slider& slider)
{
    const juce::NormalisableRange<float> range (static_cast<float> (slider.getMinimum()),
                                                static_cast<float> (slider.getMaximum()));
    return juce::jlimit (0.0f, 1.0f, range.convertTo0to1 (static_cast<float> (slider.getValue())));
}

void KnobListeningValueLabel::updateText (juce::Slider& source)
{
    const auto exact = static_cast<float> (source.getValue());

    // The function receives the proportion of the range, the mapper the slider's own value. With
    // steps, 0.3 becomes 38 / 128 = 0.296875 before the mapper sees it.
    if (valueToText)
        setText (valueToText (getSnappedSliderValue (source)), juce::dontSendNotification);
    else
        // The mapper's texts name the knob's 128 steps.
        setText (mapper.getTextWithUnitForNormalised (snapsToSteps ? std::round (exact * 128.0f) / 128.0f : exact),
                 juce::dontSendNotification);
}

void KnobListeningValueLabel::setAlwaysVisible (bool shouldStayVisible)
{
    alwaysVisible = shouldStayVisible;

    if (alwaysVisible)
        setVisible (true);
}

void KnobListeningValueLabel::sliderValueChanged (juce::Slider* changed)
{
    updateText (*changed);
}

void KnobListeningValueLabel::sliderDragStarted (juce::Slider*)
{
    setVisible (true);
    toFront (false);
}

void KnobListeningValueLabel::sliderDragEnded (juce::Slider*)
{
    // An open editor is a child of the label and would vanish with it.
    if (! alwaysVisible && ! isBeingEdited())
        setVisible (false);
}

void KnobListeningValueLabel::visibilityChanged()
{
    AutoResizableLabel::visibilityChanged();

    // A label marked always visible has a place of its own; one that shows for a drag may stand where a caption
    // is, and the two texts drawn one over the other would read as neither.
    if (isVisible() && ! alwaysVisible && coveredCaptions.empty())
    {
        if (auto* parent = getParentComponent())
            for (auto* sibling : parent->getChildren())
                if (sibling != this && sibling->isVisible() && dynamic_cast<CustomModuleGUILabel*> (sibling) != nullptr
                    && sibling->getBounds().intersects (getBounds()))
                {
                    // Only captions visible now are noted, so those hidden for another reason stay
                    // hidden afterwards.
                    coveredCaptions.emplace_back (sibling);
                    sibling->setVisible (false);
                }
    }
    else if (! isVisible())
    {
        for (auto& caption : coveredCaptions)
            if (caption != nullptr)
                caption->setVisible (true);

        coveredCaptions.clear();
    }
}

// Needs a linked slider, which textWasEdited checks first.
void KnobListeningValueLabel::setSliderValue (double value)
{
    // Typed values are the user's: the knob says so to its listeners while they hear of the change.
    if (auto* knob = dynamic_cast<SliderMidiAware*> (slider.getComponent()))
        knob->setValueFromUser (value);
    else
        slider->setValue (value, juce::sendNotificationAsync);
}

void KnobListeningValueLabel::textWasEdited()
{
    const auto text = getText().trim();

    if (slider == nullptr || text.isEmpty())
        return;

    if (textToValue)
    {
        setSliderValue (textToValue (text));
        return;
    }

    float normalised = 0.0f;

    // A decimal comma is accepted: "0,5" is read as "0.5". Text the mapper can't read leaves the
    // slider alone, and the label returns to the current value.
    if (mapper.getNormalisedValueForText (text.replaceCharacter (',', '.').toStdString(), normalised))
        setSliderValue (normalised);
    else
        updateText (*slider);
}

void KnobListeningValueLabel::editorAboutToBeHidden (juce::TextEditor* editor)
{
    AutoResizableLabel::editorAboutToBeHidden (editor);

    // Runs after the base class, so the label ends up visible whatever that did.
    if (alwaysVisible)
        setVisible (true);
}
} // namespace Sorvik::juce_ext
