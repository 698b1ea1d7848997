#pragma once

#include "EditorWithAudio.h"
#include "ScreenImage.h"
#include "XDisplayAccess.h"

#include <gtest/gtest.h>

namespace kestrune::test
{
/**
    The screen's pixels over a component once its repaints have landed and the message loop has run that long,
    saved as "<name>.png" in the build folder's screenshot folder of that name; the pixels are returned so that
    the test can look at what the user sees.
*/
inline juce::Image shootExchangeView (juce::Component& component, const juce::String& folderName,
                                      const juce::String& name, int settleMs)
{
    if (auto* peer = component.getPeer())
        peer->performAnyPendingRepaintsNow();
    EditorWithAudio::pump (settleMs);
    auto image = grabScreenImage (component.getScreenBounds());
    EXPECT_TRUE (image.isValid()) << name;
    const auto folder = juce::File (KESTRUNE_RESOURCE_ARCHIVES_DIR).getSiblingFile (folderName);
    folder.createDirectory();
    const auto file = folder.getChildFile (name + ".png");
    file.deleteFile();
    juce::FileOutputStream out (file);
    EXPECT_TRUE (out.openedOk() && juce::PNGImageFormat().writeImageToStream (image, out)) << name;
    return image;
}

/** Runs the message loop until the component has gone, at most about five seconds. */
inline bool waitUntilGone (const juce::Component::SafePointer<juce::Component>& component)
{
    for (int slice = 0; slice < 500 && component != nullptr; ++slice)
        EditorWithAudio::pump (10);
    return component == nullptr;
}

/** Clicks the left button with the X pointer at the screen point, then lets the click's work run. */
inline void clickAt (juce::Point<int> screenPoint)
{
    ASSERT_TRUE (XDisplayAccess::clickPointer (screenPoint.x, screenPoint.y));
    EditorWithAudio::pump (80);
}
} // namespace kestrune::test
