#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace Sorvik::juce_ext
{
/**
    A control with a configuration menu that one exact mouse-and-key combination opens (a plain right-click
    unless changed). The menu is empty until its owner fills it; an empty menu never opens.
*/
class ConfigurableControl
{
public:
    /** Whether new controls open their menu on a plain right-click; read once, when a control is built. */
    static bool rightClickOpensMenu;

    /** Refreshes the menu items' enabled and ticked states just before the menu shows. */
    struct MenuStateProvider
    {
        virtual ~MenuStateProvider() = default;
        virtual void updateMenuState (juce::PopupMenu& menu) = 0;
    };

    ConfigurableControl();
    virtual ~ConfigurableControl() = default;

    virtual void setPopupTriggerModifiers (const juce::ModifierKeys& modifiers);
    /** True only for a menu holding an item that is not a separator, and flags equal to the trigger in every
        bit, buttons and keys alike. */
    virtual bool shouldShowMenu (const juce::ModifierKeys& eventModifiers) const;
    /** Shows the menu asynchronously at that screen area, without a result callback. */
    virtual void showMenuAt (const juce::Rectangle<int>& screenArea);

    juce::ModifierKeys popupTriggerModifiers;
    juce::PopupMenu menu;
    MenuStateProvider* menuStateProvider = nullptr;
};

/** A configurable control that can also follow a MIDI controller: none (-1) over 0..1 until learnt. */
class MidiConfigurableControl : public ConfigurableControl
{
public:
    MidiConfigurableControl() = default;

    int midiControllerNumber = -1;
    double midiRangeStart = 0.0;
    double midiRangeEnd = 1.0;
};
} // namespace Sorvik::juce_ext
