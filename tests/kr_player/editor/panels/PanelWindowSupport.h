#pragma once

// What the module panels' real-window cases share: screenshots in the build folder's "panel-screenshots" and a
// count of drawn pixels.

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace kestrune::test
{
/** Pixels (every second one each way) that differ from the top-left corner's. */
inline int drawnPixels (const juce::Image& image)
{
    int drawn = 0;
    const auto corner = image.getPixelAt (0, 0);
    for (int y = 0; y < image.getHeight(); y += 2)
        for (int x = 0; x < image.getWidth(); x += 2)
            drawn += image.getPixelAt (x, y) != corner ? 1 : 0;
    return drawn;
}

inline void savePanelShot (const juce::Image& image, const juce::String& name)
{
    const auto folder = juce::File (KESTRUNE_RESOURCE_ARCHIVES_DIR).getSiblingFile ("panel-screenshots");
    folder.createDirectory();
    const auto file = folder.getChildFile (name);
    file.deleteFile();
    juce::FileOutputStream out (file);
    ASSERT_TRUE (out.openedOk() && juce::PNGImageFormat().writeImageToStream (image, out)) << name;
}
} // namespace kestrune::test
