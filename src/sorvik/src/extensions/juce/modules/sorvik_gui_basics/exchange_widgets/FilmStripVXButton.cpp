/*
 * Draws a toggle button from one half of a two-frame image. The constructor fixes the frame size
 * from the strip, paintFrame picks and draws the half for the current state, and paintHoverOverlay
 * adds the highlight; paintButton runs them in that order, and subclasses can call them separately
 * around their own drawing.
 */
#include "FilmStripVXButton.h"

#include "extensions/juce/modules/sorvik_gui_basics/looks/CachedResampledImage.h"

namespace Sorvik::juce_ext
{
FilmStripVXButton::FilmStripVXButton (CachedResampledImage* filmStrip, bool invertFrames, const juce::String& name)
    : juce::ToggleButton (name)
    , mFilmStrip (filmStrip)
    , mInvertFrames (invertFrames)
{
    const auto valid = filmStrip != nullptr && filmStrip->getImage().isValid();
    jassert (valid);

    if (valid)
    {
        mFrameWidth = filmStrip->getWidth();
        mFrameHeight = filmStrip->getHeight() / 2;
    }

    setSize (mFrameWidth, mFrameHeight);
}

float FilmStripVXButton::getPaintOpacity() const
{
    return isEnabled() ? 1.0f : 0.4f;
}

void FilmStripVXButton::paintFrame (juce::Graphics& g, bool down, float opacity)
{
    if (mFilmStrip == nullptr || ! mFilmStrip->getImage().isValid())
        return;

    const auto state = mFollowsButtonDown ? down : getToggleState();
    // With mInvertFrames set, an on state compares equal and picks frame 0, the top half; an off
    // state picks frame 1.
    const auto frame = (state != mInvertFrames) ? 1 : 0;

    g.setOpacity (opacity);
    mFilmStrip->drawRegion (g, { 0, frame * mFrameHeight, mFrameWidth, mFrameHeight }, getLocalBounds());
}

void FilmStripVXButton::paintHoverOverlay (juce::Graphics& g, bool down, int shape, float opacity)
{
    if (! mDrawHoverOverlay || ! isMouseOver (false))
        return;

    // White at 102 of 255 while pressed and 61 otherwise, then scaled by the opacity.
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) (down ? 0x66 : 0x3d)).withMultipliedAlpha (opacity));
    const auto width = getWidth();
    const auto height = getHeight();

    if (shape == 0)
        g.fillEllipse (2.0f, 2.0f, (float) juce::jmax (width - 4, 0), (float) juce::jmax (height - 4, 0));
    else if (shape == 1)
        g.fillRoundedRectangle (0.0f, 0.0f, (float) width, (float) height, (float) juce::jmin (width / 6, height / 6));
}

void FilmStripVXButton::paintButton (juce::Graphics& g, bool, bool down)
{
    const auto opacity = getPaintOpacity();
    paintFrame (g, down, opacity);
    paintHoverOverlay (g, down, mOverlayShape, opacity);
}

bool FilmStripVXButton::hitTest (int x, int y)
{
    const auto standard = juce::ToggleButton::hitTest (x, y);

    if (mHitArea.getWidth() < 1 || ! standard)
        return standard;

    // A hit area with a width but no height restricts nothing.
    return mHitArea.getHeight() < 1 || mHitArea.contains (x, y);
}

void FilmStripVXButton::mouseExit (const juce::MouseEvent& event)
{
    juce::ToggleButton::mouseExit (event);
    // The highlight depends on the live mouse position, so the button has to be redrawn without
    // it.
    repaint();
}
} // namespace Sorvik::juce_ext
