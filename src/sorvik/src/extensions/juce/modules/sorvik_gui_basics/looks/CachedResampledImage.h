#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace Sorvik::juce_ext
{
/**
    One picture of the image archive with a copy resampled for the size it was last drawn at, so a repaint
    at an unchanged size only copies pixels. Message thread.
*/
class CachedResampledImage
{
public:
    explicit CachedResampledImage (juce::Image original);

    /** Draws the whole picture into the rectangle at the display's physical pixel scale. */
    void drawAt (juce::Graphics& g, juce::Rectangle<int> destination);

    /** Draws one source rectangle of the picture into the destination rectangle; with fillAlphaChannel, the
        picture's alpha channel is filled with the context's current colour instead of its own colours. */
    void drawRegion (juce::Graphics& g, juce::Rectangle<int> source, juce::Rectangle<int> destination,
                     bool fillAlphaChannel = false);

    const juce::Image& getImage() const noexcept
    {
        return original;
    }
    int getWidth() const noexcept
    {
        return original.getWidth();
    }
    int getHeight() const noexcept
    {
        return original.getHeight();
    }

private:
    const juce::Image& resampledFor (int width, int height);

    juce::Image original;
    juce::Image resampled;
};
} // namespace Sorvik::juce_ext
