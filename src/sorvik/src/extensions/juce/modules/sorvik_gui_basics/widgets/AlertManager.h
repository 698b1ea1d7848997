#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

/** The one way the plug-in shows a modal message or question. Every alert is a child component of the
    component that raised it (never a desktop window of its own), centred over it, with the look-and-feel
    the caller passes (normally PopupAlertsLookAndFeel) or, when none is passed, the parent's.

    Ownership: callbacks and extra components handed over are owned from then on and deleted when the alert
    is dismissed, whether or not the parent still exists. The window itself belongs to JUCE's modal manager,
    which deletes it on dismissal, unless keepWindow is set: then the caller owns it and gets it back removed
    from its parent. Message thread only. */
class AlertManager
{
public:
    AlertManager() = delete;

    /** A hidden alert inside parent, with no buttons yet. Add buttons, texts or components, then showAlert. */
    static juce::AlertWindow* createAlertWindow (juce::MessageBoxIconType iconType, const juce::String& title,
                                                 const juce::String& message, juce::Component* parent,
                                                 juce::LookAndFeel* lookAndFeel = nullptr);

    /** Makes the window extraHeight taller, centres it over its parent and runs it modally. When a button
        dismisses it and the parent still exists, callback receives the button's return value. */
    static void showAlert (juce::AlertWindow* window, juce::ModalComponentManager::Callback* callback = nullptr,
                           bool keepWindow = false, juce::Component* extraComponent = nullptr, int extraHeight = 8);

    /** As above with several extra components, deleted last first after the callback. */
    static void showAlert (juce::AlertWindow* window, juce::ModalComponentManager::Callback* callback, bool keepWindow,
                           std::vector<juce::Component*> extraComponents, int extraHeight);

    /** One message with one button (return value 0; Escape and Return press it). */
    static juce::AlertWindow* showMessage (juce::MessageBoxIconType iconType, const juce::String& title,
                                           const juce::String& message, const juce::String& buttonText,
                                           juce::Component* parent,
                                           juce::ModalComponentManager::Callback* callback = nullptr,
                                           juce::LookAndFeel* lookAndFeel = nullptr, bool keepWindow = false,
                                           int extraHeight = 8);
};
