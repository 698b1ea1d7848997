#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace Sorvik::juce_ext
{
/**
    The profile widgets, the profile editor and the monetization button: faint white pills whose saturation
    follows the keyboard focus, with an optional tinted plate behind the text (the button's
    "FillTextBackgroundColour"), Inter Regular buttons, and text fields with rounded corners and outlines at the
    scale of the view around them. Shared by its users.
*/
class VexmoorUserProfileLookAndFeel : public juce::LookAndFeel_V4
{
public:
    VexmoorUserProfileLookAndFeel();

    static std::shared_ptr<VexmoorUserProfileLookAndFeel> getSharedInstance();

    void drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour& background, bool hovered,
                               bool down) override;
    /** Inter Regular at 0.6 × the button height × its "TextButtonFontProportion" (1 when it has none). */
    juce::Font getTextButtonFont (juce::TextButton& button, int buttonHeight) override;
    void fillTextEditorBackground (juce::Graphics& g, int width, int height, juce::TextEditor& editor) override;
    void drawTextEditorOutline (juce::Graphics& g, int width, int height, juce::TextEditor& editor) override;
};
} // namespace Sorvik::juce_ext
