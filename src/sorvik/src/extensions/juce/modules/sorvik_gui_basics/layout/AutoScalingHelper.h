#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/**
    The design-unit part of a view: its size in unscaled units (the pixel sizes of the design at the editor's base
    size) as its parent last gave it, and the factor of pixels per unit. A parent places its children with the
    *Scaled operations in its own units; an auto-scaling child gets its unscaled size and the factor first, so
    its own resized() already lays out in design units. Each product is truncated toward zero, coordinate by
    coordinate, so a right edge may differ by a pixel from the scaled sum; neighbours accept that.

    A fresh view has factor 1.0 and size 0 x 0 until its parent places it. Message thread.
*/
class AutoScalingHelper
{
public:
    virtual ~AutoScalingHelper() = default;

    /** The component this object is part of. */
    virtual juce::Component& getComponent() = 0;
    /** Pixels: keeps the component's x and y. */
    virtual void setSizeInPixels (int width, int height) = 0;
    /** Pixels. */
    virtual void setBoundsInPixels (int x, int y, int width, int height) = 0;
    /** Pixels: keeps the component's width and height. */
    virtual void setTopLeftPositionInPixels (int x, int y) = 0;

    /** Places a child at a rectangle of this view's design units. An auto-scaling child stores the size and this
        factor, then takes its pixel size (running its resized()), then its position; any other child just takes
        the pixel bounds. A null child is ignored. */
    void setBoundsScaled (juce::Component* child, int x, int y, int width, int height);
    /** Sizes a child in design units and keeps its position. */
    void setSizeScaled (juce::Component* child, int width, int height);
    /** Hands this factor to an auto-scaling child and re-applies its recorded unscaled size, for a parent that
        positions the child itself; other children are left alone. */
    void passScaleTo (juce::Component* child);

    void setBoundsScaled (juce::Component& child, int x, int y, int width, int height)
    {
        setBoundsScaled (&child, x, y, width, height);
    }
    void setSizeScaled (juce::Component& child, int width, int height)
    {
        setSizeScaled (&child, width, height);
    }
    void passScaleTo (juce::Component& child)
    {
        passScaleTo (&child);
    }

    /** passScaleTo, then the child's centre at a design point. */
    void setCentreScaled (juce::Component& child, int x, int y);
    /** passScaleTo, then the child's top left at a design point. */
    void setTopLeftScaled (juce::Component& child, int x, int y);

    /** A design length of this view in pixels, truncated toward zero. */
    int scaled (int designUnits) const noexcept
    {
        return static_cast<int> (designUnits * mScaleFactor);
    }

    int mUnscaledWidth = 0;
    int mUnscaledHeight = 0;
    double mScaleFactor = 1.0;
};

/** The factor of the nearest auto-scaling ancestor of c (c itself not examined), or 1.0 when there is none. */
double getEnclosingScaleFactor (const juce::Component& c);
