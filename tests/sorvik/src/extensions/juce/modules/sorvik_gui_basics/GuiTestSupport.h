#pragma once

// What the widget kit's suites share: JUCE's GUI started for the process with the pictures the build draws, and
// painting a component or a look's drawing into an image to probe its pixels.

#include "extensions/juce/modules/sorvik_gui_basics/looks/CustomImageCache.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace kestrune::test
{
class GuiEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        initialiser = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
        Sorvik::juce_ext::CustomImageCache::setArchive (
            juce::File (KESTRUNE_RESOURCE_ARCHIVES_DIR).getChildFile ("Kestrune.rsc"));
    }
    void TearDown() override
    {
        initialiser.reset();
    }

private:
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> initialiser;
};

/** A transparent image of that size with whatever the function draws into it. */
inline juce::Image drawn (int width, int height, const std::function<void (juce::Graphics&)>& draw)
{
    juce::Image image (juce::Image::ARGB, juce::jmax (1, width), juce::jmax (1, height), true,
                       juce::SoftwareImageType());
    juce::Graphics g (image);
    draw (g);
    return image;
}

/** The component and its children as they paint themselves, over transparency. */
inline juce::Image paintOf (juce::Component& component)
{
    return drawn (component.getWidth(), component.getHeight(),
                  [&] (juce::Graphics& g) { component.paintEntireComponent (g, true); });
}

/** Pixels of the area whose colour is close to the given one (each channel within the tolerance). */
inline int countNear (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour, int tolerance = 8)
{
    int count = 0;
    area = area.getIntersection (image.getBounds());

    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto p = image.getPixelAt (x, y);
            count += std::abs (p.getRed() - colour.getRed()) <= tolerance
                             && std::abs (p.getGreen() - colour.getGreen()) <= tolerance
                             && std::abs (p.getBlue() - colour.getBlue()) <= tolerance
                             && std::abs (p.getAlpha() - colour.getAlpha()) <= tolerance
                         ? 1
                         : 0;
        }

    return count;
}

/** Runs the message loop for a moment, delivering what components posted (text-change notices, clicks). */
inline void pumpMessages (int milliseconds = 20)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}
} // namespace kestrune::test
