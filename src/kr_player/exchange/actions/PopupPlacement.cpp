/*
 * Opens a popup at the mouse pointer and pulls it back from the right and bottom edges when it
 * would come too near them.
 */
#include "PopupPlacement.h"

#include <cmath>

juce::Point<int> PopupPlacement::place (juce::Point<float> pointer, juce::Point<int> popupSize,
                                        juce::Point<int> mainSize, double scale)
{
    // std::nearbyint rounds in the default mode, to nearest with halves to even.
    auto x = (int) std::nearbyint (pointer.x);
    auto y = (int) std::nearbyint (pointer.y);

    const auto maxX = (double) mainSize.x - popupSize.x - marginUnits * scale;
    const auto maxY = (double) mainSize.y - popupSize.y - marginUnits * scale;

    // With a main width of 800, a popup width of 200 and a scale of 1.5 the limit is 800 - 200 -
    // 15 = 585, so a pointer at 700 gives 585.
    if (x > maxX)
        x = (int) maxX;
    if (y > maxY)
        y = (int) maxY;

    return { x, y };
}

void PopupPlacement::addAtMouse (juce::Component& main, juce::Component& popup, double scale)
{
    main.addChildComponent (popup);
    const auto pointer =
        main.getLocalPoint (nullptr, juce::Desktop::getInstance().getMainMouseSource().getScreenPosition());
    popup.setTopLeftPosition (
        place (pointer, { popup.getWidth(), popup.getHeight() }, { main.getWidth(), main.getHeight() }, scale));
}
