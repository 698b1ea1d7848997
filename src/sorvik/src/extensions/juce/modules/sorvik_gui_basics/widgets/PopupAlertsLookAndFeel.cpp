/*
 * Gives alert windows and their buttons a dark palette and matching fonts. The colours are set
 * once, in the constructor, while JUCE asks for the fonts through the overrides; getInstance hands
 * the same object to its callers.
 */
#include "PopupAlertsLookAndFeel.h"

namespace Sorvik::juce_ext
{
PopupAlertsLookAndFeel::PopupAlertsLookAndFeel()
{
    setColour (juce::AlertWindow::backgroundColourId, juce::Colour (0xff2a2a2a));
    setColour (juce::AlertWindow::outlineColourId, juce::Colour (0xff3f3f3f));
    setColour (juce::AlertWindow::textColourId, juce::Colour (0xfffcfcfc));
    setColour (juce::TextButton::buttonColourId, juce::Colour (0xff3f3f3f));
    // Fills a button whose toggle state is on.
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

juce::Font PopupAlertsLookAndFeel::getTextButtonFont (juce::TextButton&, int buttonHeight)
{
    // The text shrinks with low buttons: 20 pixels give 12, and from 25 pixels up it stays at 15.
    return getSemiBoldFont().withHeight (juce::jmin (15.0f, buttonHeight * 0.6f));
}
} // namespace Sorvik::juce_ext
