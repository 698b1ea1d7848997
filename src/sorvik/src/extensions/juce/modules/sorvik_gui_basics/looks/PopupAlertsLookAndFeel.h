#pragma once

#include "VexmoorLookAndFeelImpl.h"
#include "core/containers/Singleton.h"

namespace Sorvik::juce_ext
{
/** The look of alerts and popups: their background and outline colours, fonts and buttons, over the exchange's
    common look. One shared instance, alive for the process. */
class PopupAlertsLookAndFeel final : public VexmoorLookAndFeelImpl, public Sorvik::Singleton<PopupAlertsLookAndFeel>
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
