/*
 * Draws one frame of a vertical strip and steps to the next at each timer tick, wrapping to the
 * first. The constructor starts no timer, so frame 0 stays until startTimer is called.
 */
#include "LoadingAnimation.h"

#include "extensions/juce/modules/sorvik_gui_basics/looks/CustomImageCache.h"

LoadingAnimation::LoadingAnimation (const std::string& filmStripName, int frames)
    : frameCount (juce::jmax (1, frames))
    , filmStrip (Sorvik::juce_ext::CustomImageCache::getImage (filmStripName))
{
    if (filmStrip != nullptr && filmStrip->getImage().isValid())
    {
        frameWidth = filmStrip->getWidth();
        // Rounds down: a strip 100 high with 3 frames gives 33, and its last pixel row is not
        // drawn.
        frameHeight = filmStrip->getHeight() / frameCount;
    }

    mUnscaledWidth = frameWidth;
    mUnscaledHeight = frameHeight;
    setSize (scaled (frameWidth), scaled (frameHeight));
}

LoadingAnimation::~LoadingAnimation()
{
    stopTimer();
}

void LoadingAnimation::paint (juce::Graphics& g)
{
    if (filmStrip == nullptr || ! filmStrip->getImage().isValid() || frameHeight <= 0)
        return;

    filmStrip->drawRegion (g, { 0, frameHeight * currentFrame, frameWidth, frameHeight }, getLocalBounds());
}

void LoadingAnimation::timerCallback()
{
    currentFrame = (currentFrame + 1) % frameCount;
    repaint();
}
