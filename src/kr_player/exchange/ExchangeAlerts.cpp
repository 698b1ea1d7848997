/*
 * Puts modal alerts over the plug-in editor found by climbing from a given component. showNotice
 * and askQuestion look for that editor through alertHostFor and stop when it returns null, while
 * showNoticeOn and showErrorOn take a host the caller already has. Each window is built in the
 * popup look, given its buttons and then passed to AlertManager; an outcome comes back through a
 * callback, not a return value.
 */
#include "ExchangeAlerts.h"

#include "editor/PluginEditor.h"
#include "extensions/juce/modules/sorvik_gui_basics/looks/PopupAlertsLookAndFeel.h"
#include "extensions/juce/modules/sorvik_gui_basics/widgets/AlertManager.h"

#include <iostream>

juce::LookAndFeel* ExchangeAlerts::popupLook()
{
    return &Sorvik::juce_ext::PopupAlertsLookAndFeel::getInstance();
}

KestruneProfilerAudioProcessorEditor* ExchangeAlerts::findEditor (juce::Component* component)
{
    // The search starts at the component itself, so passing the editor returns it at once, and a
    // null component falls straight through to the null result.
    for (; component != nullptr; component = component->getParentComponent())
        if (auto* editor = dynamic_cast<KestruneProfilerAudioProcessorEditor*> (component))
            return editor;

    return nullptr;
}

juce::Component* ExchangeAlerts::alertHostFor (juce::Component& component, const juce::String& title)
{
    auto* editor = findEditor (&component);
    if (editor == nullptr)
        std::cerr << "Exchange: no plug-in editor above the view to show \"" << title << "\" on" << std::endl;
    return editor;
}

void ExchangeAlerts::showNoticeOn (juce::Component& host, const juce::String& title, const juce::String& text,
                                   std::function<void()> onClosed)
{
    auto* window = AlertManager::createAlertWindow (juce::MessageBoxIconType::NoIcon, title, text, &host, popupLook());
    window->addButton ("OK", 0, juce::KeyPress (juce::KeyPress::escapeKey), juce::KeyPress (juce::KeyPress::returnKey));

    juce::ModalComponentManager::Callback* callback = nullptr;
    // An empty onClosed leaves the callback null, since calling an empty std::function would
    // throw. The result number is ignored because the notice has a single button.
    if (onClosed)
        callback = juce::ModalCallbackFunction::create ([closed = std::move (onClosed)] (int) { closed(); });

    AlertManager::showAlert (window, callback, false, nullptr, 8);
}

void ExchangeAlerts::showErrorOn (juce::Component& host, const juce::String& text)
{
    auto* window =
        AlertManager::createAlertWindow (juce::MessageBoxIconType::WarningIcon, "Error", text, &host, popupLook());
    window->addButton ("Close", 0, juce::KeyPress (juce::KeyPress::escapeKey),
                       juce::KeyPress (juce::KeyPress::returnKey));
    AlertManager::showAlert (window, nullptr, false, nullptr, 8);
}

void ExchangeAlerts::showNotice (juce::Component& component, const juce::String& title, const juce::String& text,
                                 std::function<void()> onClosed)
{
    // Without an editor onClosed is dropped and does not run, so a caller must not count on it to
    // finish its work.
    if (auto* host = alertHostFor (component, title))
        showNoticeOn (*host, title, text, std::move (onClosed));
}

void ExchangeAlerts::askQuestion (juce::Component& component, const juce::String& title, const juce::String& text,
                                  const juce::String& first, const juce::String& second,
                                  std::function<void (int)> answered)
{
    auto* host = alertHostFor (component, title);
    if (host == nullptr)
        return;

    auto* window = AlertManager::createAlertWindow (juce::MessageBoxIconType::NoIcon, title, text, host, popupLook());
    // The second argument is the value answered receives, so swapping the two numbers would turn
    // Return into the second choice.
    window->addButton (first, 1, juce::KeyPress (juce::KeyPress::returnKey));
    window->addButton (second, 0, juce::KeyPress (juce::KeyPress::escapeKey));
    AlertManager::showAlert (window, juce::ModalCallbackFunction::create (std::move (answered)), false, nullptr, 8);
}
