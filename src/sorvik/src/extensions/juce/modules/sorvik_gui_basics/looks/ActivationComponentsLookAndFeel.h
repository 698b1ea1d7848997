#pragma once

#include "FontsLookAndFeel.h"

#include <memory>

namespace Sorvik::juce_ext
{
/** The process-wide look of the small popups (the update view): white link text, grey version labels. The
    exchange's looks build on it (VexmoorLookAndFeelImpl). */
class ActivationComponentsLookAndFeel : public FontsLookAndFeel
{
public:
    static constexpr juce::uint32 linkTextColour = 0xffffffff;
    static constexpr juce::uint32 versionTextColour = 0xff959595;
    /** A text button's plate under a hovering mouse while the dark-text option is on. */
    static constexpr juce::uint32 hoveredPlateColour = 0xffe6e6e6;

    ActivationComponentsLookAndFeel();

    static ActivationComponentsLookAndFeel& getInstance();

    /** The look the creator popups share: one live instance at a time, made when none is held and gone with
        its last holder. Any thread. */
    static std::shared_ptr<ActivationComponentsLookAndFeel> getSharedInstance();

    /** With the option, text buttons draw dark text (0xff272727) on a light plate under a hovering mouse and
        white text otherwise; without it they draw as JUCE does. Off after construction; the creator popups
        switch it on for their shared instance. */
    void setDarkText (bool shouldUseDarkText) noexcept
    {
        darkText = shouldUseDarkText;
    }
    bool hasDarkText() const noexcept
    {
        return darkText;
    }

    /** With dark text, a button under a hovering mouse is drawn light, so that its dark text reads. */
    void drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour& backgroundColour,
                               bool highlighted, bool down) override;
    void drawButtonText (juce::Graphics& g, juce::TextButton& button, bool highlighted, bool down) override;
    /** With the option, the semi-bold face at 0.6 × the height, at most 14; a button whose
        "TextButtonFontProportion" holds a floating-point p gets p × 0.6 × the height, uncapped. Without it,
        JUCE's button font. */
    juce::Font getTextButtonFont (juce::TextButton& button, int buttonHeight) override;

private:
    bool darkText = false;
};
} // namespace Sorvik::juce_ext
