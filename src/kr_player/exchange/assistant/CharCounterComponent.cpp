/*
 * Shows a text's length against a limit and turns the label red past it; the owner has to add the
 * label as a child.
 */
#include "CharCounterComponent.h"

CharCounterComponent::CharCounterComponent()
{
    label.setText (juce::String (count) + "/" + juce::String (limit), juce::dontSendNotification);
}

CharCounterComponent::~CharCounterComponent() = default;

void CharCounterComponent::updateCount (const char* utf8Text)
{
    // Null counts as zero, and a two-byte "é" counts as one.
    count = utf8Text == nullptr ? 0 : juce::CharPointer_UTF8 (utf8Text).length();
    label.setText (juce::String (count) + "/" + juce::String (limit), juce::dontSendNotification);
    label.setColour (juce::Label::textColourId, count > limit ? juce::Colour (overLimitColour) : juce::Colours::white);
    repaint();
}

void CharCounterComponent::resized()
{
    label.setBounds (getLocalBounds());
}
