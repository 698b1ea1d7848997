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
        mShadower.reset();
    }

    /** Creates the shadow on first use and attaches it to the popup. */
    void ensureDropShadow()
    {
        if (mShadower != nullptr)
            return;

        mShadower = B::getLookAndFeel().createDropShadowerForComponent (*this);

        if (mShadower != nullptr)
            mShadower->setOwner (this);
    }

    std::unique_ptr<juce::DropShadower> mShadower;
};
