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

    /** The source rectangle of the picture (clipped to it) as a new ARGB picture of exactly width x height,
        resampled with a Lanczos kernel of three lobes, widened by the reduction factor when shrinking so that
        detail finer than the new pixels is averaged away rather than aliased. Each axis is filtered apart,
        in floating point on premultiplied pixels. An empty source or size gives an invalid picture. */
    juce::Image getResampled (juce::Rectangle<int> source, int width, int height) const;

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
