/*
 * Places children in unscaled units multiplied by this helper's factor. A child that is itself a
 * helper also receives the factor and, where a size is given, records it, so it can be sized again
 * later; a dynamic_cast tells the two kinds apart.
 */
#include "AutoScalingHelper.h"

void AutoScalingHelper::setBoundsScaled (juce::Component& child, int x, int y, int width, int height)
{
    if (auto* helper = dynamic_cast<AutoScalingHelper*> (&child))
    {
        helper->unscaledWidth = width;
        helper->unscaledHeight = height;
        helper->scaleFactor = scaleFactor;
        helper->setComponentSize (scaled (width), scaled (height));
        helper->setComponentPosition (scaled (x), scaled (y));
        return;
    }

    child.setBounds (scaled (x), scaled (y), scaled (width), scaled (height));
}

void AutoScalingHelper::setSizeScaled (juce::Component& child, int width, int height)
{
    if (auto* helper = dynamic_cast<AutoScalingHelper*> (&child))
    {
        helper->unscaledWidth = width;
        helper->unscaledHeight = height;
        helper->scaleFactor = scaleFactor;
        helper->setComponentSize (scaled (width), scaled (height));
        return;
    }

    child.setSize (scaled (width), scaled (height));
}

// Uses the recorded size, not the current one, so repeated calls do not add up truncation: 15 at
// 1.5 is 22 each time. Other children keep their size.
void AutoScalingHelper::rescaleChild (juce::Component& child)
{
    if (auto* helper = dynamic_cast<AutoScalingHelper*> (&child))
    {
        helper->scaleFactor = scaleFactor;
        helper->setComponentSize (scaled (helper->unscaledWidth), scaled (helper->unscaledHeight));
    }
}

void AutoScalingHelper::setCentreScaled (juce::Component& child, int x, int y)
{
    // The size must be settled first, since setCentrePosition derives the top left from it.
    rescaleChild (child);
    child.setCentrePosition (scaled (x), scaled (y));
}

void AutoScalingHelper::setTopLeftScaled (juce::Component& child, int x, int y)
{
    rescaleChild (child);
    child.setBounds (scaled (x), scaled (y), child.getWidth(), child.getHeight());
}
