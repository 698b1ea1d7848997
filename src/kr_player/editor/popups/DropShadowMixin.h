#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <utility>

/** Owns the drop shadow of a popup over B, made once from the popup's look-and-feel when it is first
    shown and released before anything of B. */
template <class B>
class DropShadowMixin : public B
{
public:
    template <typename... Args>
    explicit DropShadowMixin (Args&&... args)
        : B (std::forward<Args> (args)...)
    {
    }

    ~DropShadowMixin() override
    {
        dropShadower.reset();
    }

    /** Creates the shadow on first use and attaches it to the popup. */
    void ensureDropShadow()
    {
        if (dropShadower != nullptr)
            return;

        dropShadower = B::getLookAndFeel().createDropShadowerForComponent (*this);

        if (dropShadower != nullptr)
            dropShadower->setOwner (this);
    }

    std::unique_ptr<juce::DropShadower> dropShadower;
};
