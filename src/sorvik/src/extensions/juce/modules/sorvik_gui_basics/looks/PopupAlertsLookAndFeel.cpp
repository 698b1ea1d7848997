#include "PopupAlertsLookAndFeel.h"

#include "LookProperties.h"

namespace Sorvik::juce_ext
{
PopupAlertsLookAndFeel::PopupAlertsLookAndFeel()
{
    setColour (juce::AlertWindow::backgroundColourId, juce::Colour (0xff2a2a2a));
    setColour (juce::AlertWindow::outlineColourId, juce::Colour (0xff3f3f3f));
    setColour (juce::AlertWindow::textColourId, juce::Colour (0xfffcfcfc));
    setColour (juce::TextButton::buttonColourId, juce::Colour (0xff3f3f3f));
    setColour (juce::TextButton::buttonOnColourId, juce::Colour (0xfffd9536));
    setColour (juce::TextButton::textColourOffId, juce::Colour (0xfffcfcfc));
}

PopupAlertsLookAndFeel& PopupAlertsLookAndFeel::getInstance()
{
    // Never destroyed: components anywhere may still point at it while the process ends.
    static auto* instance = new PopupAlertsLookAndFeel();
    return *instance;
}

juce::Font PopupAlertsLookAndFeel::getAlertWindowTitleFont()
{
    return getBoldFont().withHeight (17.0f);
}

juce::Font PopupAlertsLookAndFeel::getAlertWindowMessageFont()
{
    return getSemiBoldFont().withHeight (15.0f);
}

juce::Font PopupAlertsLookAndFeel::getTextButtonFont (juce::TextButton& button, int buttonHeight)
{
    // A button may ask for its own proportion, and then it is not capped: the register dialog's buttons grow
    // with the dialog.
    if (const auto proportion = LookProperties::getTextButtonFontProportion (button))
        return getSemiBoldFont().withHeight ((float) *proportion * 0.6f * (float) buttonHeight);

    return getSemiBoldFont().withHeight (juce::jmin (14.0f, (float) buttonHeight * 0.6f));
}
} // namespace Sorvik::juce_ext
