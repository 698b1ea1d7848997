/*
 * Builds alert windows as children of a component and runs them modally without blocking the
 * caller. createAlertWindow makes the hidden window, the caller may add to it, and showAlert
 * sizes, centres and starts it, with the callback and the extra components wrapped in an
 * AlertCompletion. On dismissal JUCE's modal manager calls that object, which runs the callback,
 * detaches a kept window and frees what it owns. showMessage goes through the same two steps in
 * one call.
 */
#include "AlertManager.h"

#include <memory>

namespace
{
/** Runs when the alert is dismissed: the caller's callback (only while the parent lives), then the
    window's removal (keep flag) and the deletion of everything the alert was handed. */
class AlertCompletion final : public juce::ModalComponentManager::Callback
{
public:
    // Takes over the callback and the extra components. The window and the parent are only
    // watched, because either may be deleted while the alert is open.
    AlertCompletion (juce::AlertWindow& window, juce::Component& parent,
                     std::unique_ptr<juce::ModalComponentManager::Callback> callback, bool keepWindow,
                     std::vector<juce::Component*> extraComponents)
        : window (&window)
        , parent (&parent)
        , callback (std::move (callback))
        , keepWindow (keepWindow)
    {
        // Each component may be listed only once: two entries for one pointer would delete it
        // twice.
        for (auto* component : extraComponents)
            extras.emplace_back (component);
    }

    void modalStateFinished (int returnValue) override
    {
        // Deletes its window when the function ends, so after the extra components and the
        // callback are gone.
        std::unique_ptr<juce::Component> orphan;

        if (parent != nullptr)
        {
            if (callback != nullptr)
                callback->modalStateFinished (returnValue);

            // The callback may have deleted the window or taken it out of its parent, so both are
            // looked up again here.
            if (keepWindow && window != nullptr)
                if (auto* owner = window->getParentComponent())
                    owner->removeChildComponent (window.getComponent());
        }
        else if (! keepWindow && window != nullptr)
        {
            // JUCE's modal manager gives up a component whose parent is deleted instead of deleting it, and
            // nobody else holds this one.
            orphan.reset (window.getComponent());
        }

        // Popping fixes the order, last to first; clearing the vector would leave the order to the
        // library.
        while (! extras.empty())
            extras.pop_back();

        callback.reset();
    }

private:
    // Safe pointers turn null when their component is deleted, which is how modalStateFinished
    // learns what still exists.
    juce::Component::SafePointer<juce::AlertWindow> window;
    juce::Component::SafePointer<juce::Component> parent;
    std::unique_ptr<juce::ModalComponentManager::Callback> callback;
    bool keepWindow;
    std::vector<std::unique_ptr<juce::Component>> extras;
};
} // namespace

juce::AlertWindow* AlertManager::createAlertWindow (juce::MessageBoxIconType iconType, const juce::String& title,
                                                    const juce::String& message, juce::Component* parent,
                                                    juce::LookAndFeel* lookAndFeel)
{
    jassert (parent != nullptr);

    auto* topLevel = parent != nullptr ? parent->getTopLevelComponent() : nullptr;
    auto* window = new juce::AlertWindow (title, message, iconType, topLevel);
    // JUCE keeps the message to itself; screen readers and tests find it here.
    window->setDescription (message);

    // addChildComponent leaves the window hidden, so the caller can fill it first; entering the
    // modal state makes it visible.
    if (parent != nullptr)
        parent->addChildComponent (window);

    auto& look = lookAndFeel != nullptr ? *lookAndFeel
                                        : (parent != nullptr ? parent->getLookAndFeel() : window->getLookAndFeel());

    // A child without a look of its own uses its parent's, so the look is set only where the
    // window would otherwise resolve to another one.
    if (&window->getLookAndFeel() != &look)
        window->setLookAndFeel (&look);

    window->setDropShadowEnabled (true);
    window->setAlwaysOnTop (true);
    window->setOpaque (false);
    return window;
}

void AlertManager::showAlert (juce::AlertWindow* window, juce::ModalComponentManager::Callback* callback,
                              bool keepWindow, juce::Component* extraComponent, int extraHeight)
{
    std::vector<juce::Component*> extras;

    if (extraComponent != nullptr)
        extras.push_back (extraComponent);

    showAlert (window, callback, keepWindow, std::move (extras), extraHeight);
}

void AlertManager::showAlert (juce::AlertWindow* window, juce::ModalComponentManager::Callback* callback,
                              bool keepWindow, std::vector<juce::Component*> extraComponents, int extraHeight)
{
    // Owned from the first line on, so the early return below frees the callback too, without
    // calling it.
    std::unique_ptr<juce::ModalComponentManager::Callback> ownedCallback (callback);
    auto* parent = window != nullptr ? window->getParentComponent() : nullptr;

    if (parent == nullptr)
    {
        // Not made by createAlertWindow: nothing to show it in. What was handed over is still ours to free.
        jassertfalse;

        // Last to first, as after a normal dismissal, and before the window, which the caller
        // keeps if it asked to.
        for (auto it = extraComponents.rbegin(); it != extraComponents.rend(); ++it)
            delete *it;

        if (! keepWindow)
            delete window;

        return;
    }

    // The size must be final before centring: a window 120 high with an extraHeight of 8 is
    // centred as 128.
    window->setSize (window->getWidth(), window->getHeight() + extraHeight);
    window->centreAroundComponent (parent, window->getWidth(), window->getHeight());

    // Returns at once, with the alert still open. The first argument takes the keyboard focus, the
    // modal manager owns the completion object, and the last argument tells it to delete the
    // window on dismissal, so it must be the opposite of keepWindow.
    window->enterModalState (
        true,
        new AlertCompletion (*window, *parent, std::move (ownedCallback), keepWindow, std::move (extraComponents)),
        ! keepWindow);
}

juce::AlertWindow* AlertManager::showMessage (juce::MessageBoxIconType iconType, const juce::String& title,
                                              const juce::String& message, const juce::String& buttonText,
                                              juce::Component* parent, juce::ModalComponentManager::Callback* callback,
                                              juce::LookAndFeel* lookAndFeel, bool keepWindow, int extraHeight)
{
    auto* window = createAlertWindow (iconType, title, message, parent, lookAndFeel);
    window->addButton (buttonText, 0, juce::KeyPress (juce::KeyPress::escapeKey),
                       juce::KeyPress (juce::KeyPress::returnKey));
    showAlert (window, callback, keepWindow, nullptr, extraHeight);
    // The alert is still open here; without keepWindow the pointer must not be used once the alert
    // is dismissed.
    return window;
}
