#pragma once

#include "FontsLookAndFeel.h"

namespace Sorvik::juce_ext
{
/** The look of alerts and popups: their background and outline colours, fonts and buttons. One shared
    instance, alive for the process. */
class PopupAlertsLookAndFeel final : public FontsLookAndFeel
{
public:
    PopupAlertsLookAndFeel();

    static PopupAlertsLookAndFeel& getInstance();

    juce::Font getAlertWindowTitleFont() override;
    juce::Font getAlertWindowMessageFont() override;
    /** 0.6 × the height, at most 14; a button whose "TextButtonFontProportion" holds a floating-point p gets
        p × 0.6 × the height, uncapped. */
    juce::Font getTextButtonFont (juce::TextButton& button, int buttonHeight) override;
};
} // namespace Sorvik::juce_ext
