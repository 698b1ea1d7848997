/*
 * Decides whether a mouse event opens a control's menu, and shows that menu after its provider has
 * refreshed it.
 */
#include "ConfigurableControl.h"

namespace Sorvik::juce_ext
{
bool ConfigurableControl::rightClickOpensMenu = true;

// With the flag off the trigger is 0, which no mouse press matches, since a press carries a button
// flag.
ConfigurableControl::ConfigurableControl()
    : popupTriggerModifiers (rightClickOpensMenu ? juce::ModifierKeys::rightButtonModifier : 0)
{
}

void ConfigurableControl::setPopupTriggerModifiers (const juce::ModifierKeys& modifiers)
{
    popupTriggerModifiers = modifiers;
}

// Shift with a right-click fails against the plain right-button trigger. The menu is judged as it
// stands, before menuStateProvider updates it.
bool ConfigurableControl::shouldShowMenu (const juce::ModifierKeys& eventModifiers) const
{
    if (eventModifiers.getRawFlags() != popupTriggerModifiers.getRawFlags())
        return false;

    for (juce::PopupMenu::MenuItemIterator items (menu); items.next();)
        if (! items.getItem().isSeparator)
            return true;

    return false;
}

void ConfigurableControl::showMenuAt (const juce::Rectangle<int>& screenArea)
{
    if (menuStateProvider != nullptr)
        menuStateProvider->updateMenuState (menu);

    menu.showMenuAsync (juce::PopupMenu::Options().withTargetScreenArea (screenArea));
}
} // namespace Sorvik::juce_ext
