#pragma once

#include "extensions/juce/modules/sorvik_gui_basics/looks/CachedResampledImage.h"

namespace Sorvik::juce_ext
{
/**
    A toggle button drawing one of the two frames of a vertical filmstrip (off on top, on below), sized to
    one frame. Clicking toggles it.
*/
class FilmStripToggleButton : public juce::Button
{
public:
    FilmStripToggleButton (CachedResampledImage* image, bool inverted, const juce::String& name);

    /** Draws the second frame while held down instead of by the toggle state. */
    bool showPressedFrame = false;

    /** When both sides are at least 1, only points inside it hit the button. */
    juce::Rectangle<int> hitRectangle;

    /** 1 for the lower frame, 0 for the upper. */
    int getDrawnFrame() const noexcept;

    bool hitTest (int x, int y) override;
    void paintButton (juce::Graphics& g, bool highlighted, bool down) override;

private:
    CachedResampledImage* image;
    const bool inverted;
};
} // namespace Sorvik::juce_ext
