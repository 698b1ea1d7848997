#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/**
    The title of a module panel used as a button that points the analyser at the module. The title label takes
    no mouse clicks, so the panel gets the events over it and forwards all six here.

    A press that starts in the title area counts as a click when it is released within the time limit or close
    to where it started, unless the mouse library reported a drag in between: that drag belongs to the module
    strip, which moves the panel. Every release returns to idle. Message thread only.
*/
class ModuleTitleClick
{
public:
    static constexpr int clickTimeLimitMs = 250;
    static constexpr int clickDistanceLimit = 4;

    ModuleTitleClick (juce::Component& panel, const juce::Component& title);

    /** The rule for a press that started in the title area and saw no drag: released in under the time limit
        (whole milliseconds), or at most the distance limit (whole pixels, rounded down) from the press. */
    static bool isClick (juce::int64 pressTimeMs, juce::Point<int> pressPosition, juce::int64 releaseTimeMs,
                         juce::Point<int> releasePosition);

    /** The title's current bounds grown by 4 pixels left and right and 2 up and down, in panel coordinates. */
    juce::Rectangle<int> getArea() const;

    /** Hover follows the pointer; a change repaints the title area. */
    void mouseMove (const juce::MouseEvent& event);
    void mouseEnter (const juce::MouseEvent& event);
    void mouseExit (const juce::MouseEvent& event);

    void mouseDown (const juce::MouseEvent& event);
    void mouseDrag (const juce::MouseEvent& event);
    /** Whether this release ends a click on the title. */
    bool mouseUp (const juce::MouseEvent& event);

    bool isHovered() const
    {
        return hovered;
    }
    bool isPressed() const
    {
        return pressed;
    }
    bool wasDragged() const
    {
        return dragged;
    }

    /** The grey hover highlight: the title area less `horizontalInset` x scale left and right and 4 x scale at
        the top and bottom (never below zero size), with corners of 8 x scale. */
    void paintHighlight (juce::Graphics& g, float horizontalInset, float scale) const;

private:
    void setHovered (bool isOver);

    juce::Component& panel;
    const juce::Component& title;
    juce::Point<int> pressPosition;
    juce::int64 pressTimeMs = 0;
    bool pressed = false;
    bool dragged = false;
    bool hovered = false;
};
