#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/**
    Lets a component be laid out in unscaled units and placed by its parent at a scale factor. Products
    are truncated towards zero.
*/
class AutoScalingHelper
{
public:
    virtual ~AutoScalingHelper() = default;

    virtual juce::Component& getComponent() = 0;
    virtual void setComponentSize (int width, int height) = 0;
    virtual void setComponentBounds (int x, int y, int width, int height) = 0;
    virtual void setComponentPosition (int x, int y) = 0;

    /** An auto-scaling child records the unscaled size and the factor, then takes the scaled size and
        position; any other child takes the scaled bounds. */
    void setBoundsScaled (juce::Component& child, int x, int y, int width, int height);
    void setSizeScaled (juce::Component& child, int width, int height);
    void setCentreScaled (juce::Component& child, int x, int y);
    void setTopLeftScaled (juce::Component& child, int x, int y);

    int unscaledWidth = 0;
    int unscaledHeight = 0;
    double scaleFactor = 1.0;

private:
    int scaled (int value) const noexcept
    {
        return static_cast<int> (value * scaleFactor);
    }
    /** Gives an auto-scaling child this helper's factor and re-applies its recorded size. */
    void rescaleChild (juce::Component& child);
};
