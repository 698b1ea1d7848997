/*
 * Converts design units to pixels for child components. A child that is itself an
 * AutoScalingHelper is found by dynamic_cast and given this view's factor before its pixel size,
 * so the factor travels down the tree one level at each layout; plain components just receive
 * pixels.
 */
#include "AutoScalingHelper.h"

void AutoScalingHelper::setBoundsScaled (juce::Component* child, int x, int y, int width, int height)
{
    if (child == nullptr)
        return;

    if (auto* helper = dynamic_cast<AutoScalingHelper*> (child))
    {
        // Fields first: the child's resized() runs inside setSizeInPixels and lays out in these units.
        helper->mUnscaledWidth = width;
        helper->mUnscaledHeight = height;
        helper->mScaleFactor = mScaleFactor;
        // At factor 1.5, x 5 and width 5 each become 7, so the right edge is 14, not 15.
        helper->setSizeInPixels (scaled (width), scaled (height));
        helper->setTopLeftPositionInPixels (scaled (x), scaled (y));
        return;
    }

    child->setBounds (scaled (x), scaled (y), scaled (width), scaled (height));
}

void AutoScalingHelper::setSizeScaled (juce::Component* child, int width, int height)
{
    if (child == nullptr)
        return;

    if (auto* helper = dynamic_cast<AutoScalingHelper*> (child))
    {
        helper->mUnscaledWidth = width;
        helper->mUnscaledHeight = height;
        helper->mScaleFactor = mScaleFactor;
        helper->setSizeInPixels (scaled (width), scaled (height));
        return;
    }

    child->setSize (scaled (width), scaled (height));
}

void AutoScalingHelper::passScaleTo (juce::Component* child)
{
    // A null child also fails the cast, so it is ignored.
    if (auto* helper = dynamic_cast<AutoScalingHelper*> (child))
    {
        helper->mScaleFactor = mScaleFactor;
        helper->setSizeInPixels (helper->scaled (helper->mUnscaledWidth), helper->scaled (helper->mUnscaledHeight));
    }
}

void AutoScalingHelper::setCentreScaled (juce::Component& child, int x, int y)
{
    // The size must be settled first, because centring works out the top left from it.
    passScaleTo (child);
    child.setCentrePosition (scaled (x), scaled (y));
}

void AutoScalingHelper::setTopLeftScaled (juce::Component& child, int x, int y)
{
    passScaleTo (child);
    child.setTopLeftPosition (scaled (x), scaled (y));
}

double getEnclosingScaleFactor (const juce::Component& c)
{
    // The search starts at the parent and stops at the nearest helper, so outer factors are not
    // multiplied in.
    for (auto* ancestor = c.getParentComponent(); ancestor != nullptr; ancestor = ancestor->getParentComponent())
        if (const auto* helper = dynamic_cast<const AutoScalingHelper*> (ancestor))
            return helper->mScaleFactor;

    return 1.0;
}
