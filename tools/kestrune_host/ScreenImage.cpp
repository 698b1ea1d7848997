/*
 * Copies screen pixels into a JUCE image and counts the pixels that stand out from a background.
 * The two counters clip their area to the image and differ in what they take as background: the
 * most frequent colour or the first pixel.
 */
#include "ScreenImage.h"

#include "XDisplayAccess.h"

#include <cstdlib>
#include <map>

juce::Image grabScreenImage (juce::Rectangle<int> screenArea)
{
    std::vector<std::uint32_t> pixels;

    if (! XDisplayAccess::grabScreen (screenArea.getX(), screenArea.getY(), screenArea.getWidth(),
                                      screenArea.getHeight(), pixels))
        return {};

    // The image is left uncleared because the loop below sets each of its pixels.
    juce::Image image (juce::Image::RGB, screenArea.getWidth(), screenArea.getHeight(), false,
                       juce::SoftwareImageType());

    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            image.setPixelAt (x, y, juce::Colour (pixels[(std::size_t) (y * image.getWidth() + x)]));

    return image;
}

int countNonBackgroundPixels (const juce::Image& image, juce::Rectangle<int> area)
{
    area = area.getIntersection (image.getBounds());
    std::map<juce::uint32, int> counts;

    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            ++counts[image.getPixelAt (x, y).getARGB()];

    int most = 0;

    for (const auto& [colour, count] : counts)
        most = juce::jmax (most, count);

    // In a 10 by 10 area where the commonest colour covers 90 pixels, the result is 10. Colours
    // must match exactly, so slight shading counts as drawn.
    return area.getWidth() * area.getHeight() - most;
}

int countPixelsUnlikeFirst (const juce::Image& image, juce::Rectangle<int> area)
{
    area = area.getIntersection (image.getBounds());
    const auto ground = image.getPixelAt (area.getX(), area.getY());
    int drawn = 0;

    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto pixel = image.getPixelAt (x, y);
            // Adds the comparison's result, 0 or 1. Channel differences of 8, 8 and 8 sum to 24
            // and do not count; 9, 8 and 8 do.
            drawn += std::abs (pixel.getRed() - ground.getRed()) + std::abs (pixel.getGreen() - ground.getGreen())
                         + std::abs (pixel.getBlue() - ground.getBlue())
                     > 24;
        }

    return drawn;
}
