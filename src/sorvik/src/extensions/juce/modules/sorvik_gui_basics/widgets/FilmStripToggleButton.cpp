/*
 * Draws one half of a two-frame strip, picked by getDrawnFrame from the pressed or the toggle
 * state, and can limit clicks to a rectangle.
 */
#include "FilmStripToggleButton.h"

namespace Sorvik::juce_ext
{
FilmStripToggleButton::FilmStripToggleButton (CachedResampledImage* imageToUse, bool invertedFrames,
                                              const juce::String& name)
    : juce::Button (name)
    , image (imageToUse)
    , inverted (invertedFrames)
{
    setClickingTogglesState (true);

    if (image != nullptr)
        setSize (image->getWidth(), image->getHeight() / 2);
}

// In pressed mode the inverted flag has no effect. Otherwise the two flags are compared: off and
// inverted gives frame 1, on and inverted gives frame 0.
int FilmStripToggleButton::getDrawnFrame() const noexcept
{
    if (showPressedFrame)
        return isDown() ? 1 : 0;

    return getToggleState() != inverted ? 1 : 0;
}

// The rectangle is in the button's own coordinates; an empty one leaves the choice to the base
// class.
bool FilmStripToggleButton::hitTest (int x, int y)
{
    if (hitRectangle.getWidth() >= 1 && hitRectangle.getHeight() >= 1)
        return hitRectangle.contains (x, y);

    return juce::Button::hitTest (x, y);
}

void FilmStripToggleButton::paintButton (juce::Graphics& g, bool, bool)
{
    if (image == nullptr || image->getHeight() < 2)
        return;

    const auto frameHeight = image->getHeight() / 2;
    image->drawRegion (g, { 0, getDrawnFrame() * frameHeight, image->getWidth(), frameHeight }, getLocalBounds());
}
} // namespace Sorvik::juce_ext
