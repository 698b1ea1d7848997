#include "ActivationComponentsLookAndFeel.h"

namespace Sorvik::juce_ext
{
ActivationComponentsLookAndFeel::ActivationComponentsLookAndFeel()
{
    setColour (juce::AlertWindow::backgroundColourId, juce::Colour (0xff2a2a2a));
    setColour (juce::AlertWindow::outlineColourId, juce::Colour (0xff3f3f3f));
    setColour (juce::HyperlinkButton::textColourId, juce::Colour (linkTextColour));
    setColour (juce::Label::textColourId, juce::Colour (versionTextColour));
}

ActivationComponentsLookAndFeel& ActivationComponentsLookAndFeel::getInstance()
{
    // Never destroyed: components anywhere may still point at it while the process ends.
    static auto* instance = new ActivationComponentsLookAndFeel();
    return *instance;
}
} // namespace Sorvik::juce_ext
