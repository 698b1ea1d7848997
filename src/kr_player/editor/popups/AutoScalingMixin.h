/*
 * Joins a component with the scaling helper by forwarding the helper's size, bounds and position
 * hooks to T, so a parent can reach them through a dynamic_cast from a plain component reference.
 */
#pragma once

#include "AutoScalingHelper.h"

#include <utility>

/** A component (T: juce::Component or juce::TabbedComponent) that its parent places at a scale factor. */
template <class T>
class AutoScalingMixin : public T, public AutoScalingHelper
{
public:
    template <typename... Args>
    explicit AutoScalingMixin (Args&&... args)
        : T (std::forward<Args> (args)...)
    {
    }

    juce::Component& getComponent() override
    {
        /* The object is itself the component, so no separate pointer is kept. */
        return *this;
    }
    void setComponentSize (int width, int height) override
    {
        T::setSize (width, height);
    }
    void setComponentBounds (int x, int y, int width, int height) override
    {
        T::setBounds (x, y, width, height);
    }
    void setComponentPosition (int x, int y) override
    {
        T::setTopLeftPosition (x, y);
    }
};
