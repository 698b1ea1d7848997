#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <map>

namespace Sorvik::juce_ext
{
/**
    Places an owner's children at design coordinates, scaled by the owner's current width over its design
    width. Each child is registered on first use with its current size as its design size; a child that is
    deleted is forgotten.
*/
class ComponentResizeHelper final : private juce::ComponentListener
{
public:
    ComponentResizeHelper (juce::Component& owner, int designWidth, int designHeight);
    ~ComponentResizeHelper() override;

    /** Top-left corner at (x · W / dw, y · H / dh), truncated; size = design size · W / dw, rounded. */
    void setTopLeftPosition (juce::Component& child, int x, int y);

    /** Size = design size · s, centre (after the child's transform) at (x · s, y · s), both rounded, with
        s = W / dw. With updateDesignSize a registered child's design size becomes its current size. */
    void setBounds (juce::Component& child, int x, int y, bool updateDesignSize = false);

    /** Stores a new design size for the child and resizes it to that size · W / dw, keeping its position. */
    void setSize (juce::Component& child, int width, int height);

    int getDesignWidth() const noexcept
    {
        return designWidth;
    }
    int getDesignHeight() const noexcept
    {
        return designHeight;
    }

    /** The owner's current width over its design width. */
    double getScale() const noexcept;

    /** The child's registered design size; empty when it is not registered. */
    juce::Rectangle<int> getDesignSize (const juce::Component& child) const;

private:
    juce::Rectangle<int>& registerChild (juce::Component& child, bool updateDesignSize);
    juce::Rectangle<int> scaledSize (juce::Rectangle<int> designSize) const;
    void componentBeingDeleted (juce::Component& component) override;

    juce::Component& owner;
    const int designWidth;
    const int designHeight;
    std::map<juce::Component*, juce::Rectangle<int>> designSizes;

    JUCE_DECLARE_NON_COPYABLE (ComponentResizeHelper)
};
} // namespace Sorvik::juce_ext
