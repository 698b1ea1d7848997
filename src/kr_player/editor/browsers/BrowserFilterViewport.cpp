/*
 * Turns a sideways wheel into whole-pixel scrolling of the filter pane and hands other wheels to
 * the base component.
 */
#include "BrowserFilterViewport.h"

#include <cmath>

BrowserFilterViewport::BrowserFilterViewport() = default;

BrowserFilterViewport::~BrowserFilterViewport() = default;

void BrowserFilterViewport::mouseWheelMove (const juce::MouseEvent& event, const juce::MouseWheelDetails& wheel)
{
    if (event.eventComponent != this)
        return;

    if (event.mods.isCtrlDown() || event.mods.isAltDown() || event.mods.isCommandDown() || wheel.deltaX == 0.0f)
    {
        juce::Component::mouseWheelMove (event, wheel);
        return;
    }

    auto d = (double) wheel.deltaX * wheelStep * 14.0;

    // At wheelStep 16, a deltaX of 0.001 gives 0.224, raised to 1 pixel; 0.1 gives 22.4, rounded
    // to 22.
    if (std::abs (d) < 1.0)
        d = d < 0.0 ? -1.0 : 1.0;

    const auto step = static_cast<int> (std::nearbyint (d));
    setViewPosition (getViewPositionX() - step, getViewPositionY());
}
