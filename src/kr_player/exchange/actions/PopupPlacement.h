#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** Where the exchange's detail popups open: at the mouse pointer in the browser's coordinates (rounded to the
    nearest pixel, halves to even), but never closer than 10 scaled units to its right or bottom edge. There is no
    lower bound: a pointer near the left or top edge puts the popup's corner at the pointer. */
class PopupPlacement
{
public:
    PopupPlacement() = delete;

    static constexpr double marginUnits = 10.0;

    /** The popup's top-left for a pointer at pointer (browser coordinates), a popup of that size, a browser of
        that size and the scale. */
    static juce::Point<int> place (juce::Point<float> pointer, juce::Point<int> popupSize, juce::Point<int> mainSize,
                                   double scale);

    /** Adds the sized popup to the browser and places it at the current mouse position. */
    static void addAtMouse (juce::Component& main, juce::Component& popup, double scale);
};
