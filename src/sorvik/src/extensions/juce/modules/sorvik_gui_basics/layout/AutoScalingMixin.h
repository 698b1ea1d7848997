#pragma once

#include "AutoScalingHelper.h"

#include <utility>

/** A component (T: juce::Component or juce::TabbedComponent) that its parent places in design units at a scale
    factor. It adds nothing to T's constructor; size 0 x 0 and factor 1.0 until it is placed. */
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
        return *this;
    }
    void setSizeInPixels (int width, int height) override
    {
        T::setBounds (T::getX(), T::getY(), width, height);
    }
    void setBoundsInPixels (int x, int y, int width, int height) override
    {
        T::setBounds (x, y, width, height);
    }
    void setTopLeftPositionInPixels (int x, int y) override
    {
        T::setBounds (x, y, T::getWidth(), T::getHeight());
    }
};
