#include "ScreenImage.h"

#include "XDisplayAccess.h"

juce::Image grabScreenImage (juce::Rectangle<int> screenArea)
{
    std::vector<std::uint32_t> pixels;

    if (! XDisplayAccess::grabScreen (screenArea.getX(), screenArea.getY(), screenArea.getWidth(),
                                      screenArea.getHeight(), pixels))
        return {};

    juce::Image image (juce::Image::RGB, screenArea.getWidth(), screenArea.getHeight(), false,
                       juce::SoftwareImageType());

    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            image.setPixelAt (x, y, juce::Colour (pixels[(std::size_t) (y * image.getWidth() + x)]));

    return image;
}
