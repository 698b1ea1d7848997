#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace Sorvik::juce_ext
{
class CachedResampledImage;

/**
    A toggle button drawn from a film strip of two equal frames stacked vertically, off on top and on below,
    with a soft white highlight under the mouse. It sizes itself to one frame; an odd last image row is never
    shown. The frame follows the toggle state, or the pressed state when mFollowsButtonDown is set, either one
    inverted by mInvertFrames. A disabled button draws at 0.4 opacity. mHitArea, when it has a size, is the only
    place that takes clicks.
*/
class FilmStripVXButton : public juce::ToggleButton
{
public:
    /** The film strip stays owned by the image cache. An invalid picture is a programming error; the button is
        then 0 x 0 and draws no frame. */
    FilmStripVXButton (CachedResampledImage* filmStrip, bool invertFrames, const juce::String& name);

    void paintButton (juce::Graphics& g, bool hovered, bool down) override;
    bool hitTest (int x, int y) override;
    void mouseExit (const juce::MouseEvent& event) override;

    CachedResampledImage* mFilmStrip = nullptr;
    int mFrameWidth = 0;
    int mFrameHeight = 0;
    bool mInvertFrames = false;
    bool mFollowsButtonDown = false;
    bool mDrawHoverOverlay = true;
    juce::Rectangle<int> mHitArea;
    /** 0 an ellipse, 1 a rounded rectangle; any other value draws no highlight. */
    int mOverlayShape = 0;

protected:
    /** 0.4 while the button or an ancestor is disabled, else 1. */
    float getPaintOpacity() const;
    /** The frame for the current state, over the whole button. */
    void paintFrame (juce::Graphics& g, bool down, float opacity);
    /** The hover highlight in the given shape. */
    void paintHoverOverlay (juce::Graphics& g, bool down, int shape, float opacity);
};
} // namespace Sorvik::juce_ext
