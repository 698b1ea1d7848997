/*
 * Runs onClick before the base class opens the popup, so the callback can still change the items.
 */
#include "ComboBoxWithClickCallback.h"

namespace Sorvik::juce_ext
{
ComboBoxWithClickCallback::ComboBoxWithClickCallback (const juce::String& name)
    : juce::ComboBox (name)
{
}

void ComboBoxWithClickCallback::showPopup()
{
    if (onClick)
        onClick();

    juce::ComboBox::showPopup();
}
} // namespace Sorvik::juce_ext
