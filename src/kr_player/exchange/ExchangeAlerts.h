#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class KestruneProfilerAudioProcessorEditor;

/**
    Where the exchange's flows show what the user must know: modal alerts in the shared popup look, on the
    plug-in editor above the view that started the flow. A view with no editor above it (a view being built or
    already taken out) ends its flow with one line on standard error naming what was not shown. Message thread.
*/
class ExchangeAlerts
{
public:
    ExchangeAlerts() = delete;

    /** The plug-in editor at or above the component, or null. */
    static KestruneProfilerAudioProcessorEditor* findEditor (juce::Component* component);

    /** The editor above the component; without one, the line on standard error and null. */
    static juce::Component* alertHostFor (juce::Component& component, const juce::String& title);

    /** A notice with one "OK" (Escape and Return) on the host; onClosed runs when it is dismissed while its host
        lives. */
    static void showNoticeOn (juce::Component& host, const juce::String& title, const juce::String& text,
                              std::function<void()> onClosed = {});

    /** An "Error" with the warning icon, the text and one "Close" (Escape and Return) on the host. */
    static void showErrorOn (juce::Component& host, const juce::String& text);

    /** The notice on the editor above the component. */
    static void showNotice (juce::Component& component, const juce::String& title, const juce::String& text,
                            std::function<void()> onClosed = {});

    /** A question: the first button answers 1 (Return), the second 0 (Escape). The answer comes only while the
        host lives; answered is dropped unanswered otherwise. */
    static void askQuestion (juce::Component& component, const juce::String& title, const juce::String& text,
                             const juce::String& first, const juce::String& second, std::function<void (int)> answered);

    /** The shared look of every alert and popup of the exchange. */
    static juce::LookAndFeel* popupLook();
};
