#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace Sorvik::juce_ext
{
/** The wizards' text button: a rounded outline that fills with the accent while pressed, its text in Inter Bold
    when the component property "TextButtonSpecialFont" is true (else the look-and-feel's font). A disabled button
    draws at half strength, so the user sees what cannot be pressed yet. */
class FancyTextButton : public juce::TextButton
{
public:
    explicit FancyTextButton (const juce::String& text = {});

    /** Sets and repaints only when the text differs. */
    void setTextIfChanged (const juce::String& text);

    void paintButton (juce::Graphics& g, bool highlighted, bool down) override;

    static constexpr juce::uint32 accentColour = 0xfffd9536;
};
} // namespace Sorvik::juce_ext
