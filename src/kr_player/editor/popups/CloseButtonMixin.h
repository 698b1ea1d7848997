#pragma once

#include "extensions/juce/modules/sorvik_gui_basics/widgets/CloseButtonX.h"

#include <utility>

/**
    Adds a close button to a popup over B. The popup adds, places and wires the button itself; a mouse click
    that moves the focus, or a click outside the modal popup, posts a click to it, so the popup closes
    silently after the current event.
*/
template <class B>
class CloseButtonMixin : public B
{
public:
    template <typename... Args>
    explicit CloseButtonMixin (Args&&... args)
        : B (std::forward<Args> (args)...)
    {
    }

    void focusOfChildComponentChanged (juce::Component::FocusChangeType cause) override
    {
        if (cause == juce::Component::focusChangedByMouseClick)
            mCloseButton.triggerClick();
    }

    void inputAttemptWhenModal() override
    {
        mCloseButton.triggerClick();
    }

    Sorvik::juce_ext::CloseButtonX mCloseButton { juce::String() };
};
