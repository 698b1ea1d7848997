#pragma once

// What the browsers' real-window tests share: the editor in a top-level window at one of three sizes, and shots
// of the screen saved to build/browser-screenshots.

#include "BrowserTestSupport.h"

#include "kr_player/editor/WindowTestSupport.h"

#include <functional>

namespace kestrune::test
{
/** The editor widths the shots are taken at. */
inline const std::pair<const char*, int> browserWindowSizes[] = { { "smallest", 800 },
                                                                  { "default", 1200 },
                                                                  { "largest", 1600 } };

/** A top-level window holding the editor at that width, its height in the editor's proportion. */
struct EditorWindow
{
    EditorWindow (juce::Component& editorToShow, int editorWidth)
        : editor (editorToShow)
    {
        window.setBounds (0, 0, 1600, 952);
        window.setOpaque (true);
        window.addAndMakeVisible (editor);
        editor.setSize (editorWidth, editorWidth * 952 / 1600);
        editor.setTopLeftPosition (0, 0);
        window.addToDesktop (0);
        window.setVisible (true);
    }

    ~EditorWindow()
    {
        window.removeChildComponent (&editor);
        window.removeFromDesktop();
    }

    juce::Component& editor;
    juce::Component window;
};

/** Runs the body at each of the window sizes with its name, the editor's width and the shots' name suffix, each
    from an empty Documents folder in the test home; skipped without a display. A fatal failure ends the runs, as
    it would end the test. */
inline void forEachBrowserWindowSize (
    const std::function<void (const char* sizeName, int editorWidth, const juce::String& suffix)>& body)
{
    if (! hasDisplay())
        GTEST_SKIP() << "needs a display";

    for (const auto& [sizeName, editorWidth] : browserWindowSizes)
    {
        SCOPED_TRACE (sizeName);
        BrowserEnvironment::home.getChildFile ("Documents").deleteRecursively();
        body (sizeName, editorWidth, juce::String ("-") + sizeName);
        if (::testing::Test::HasFatalFailure())
            return;
    }
}

/** Runs the message loop in short slices until the condition holds, at most the given time: events sent
    through the X server arrive when it delivers them, later on a busy machine. */
inline bool pumpUntil (const std::function<bool()>& done, int maxMilliseconds = 3000)
{
    for (int waited = 0; waited < maxMilliseconds; waited += 20)
    {
        if (done())
            return true;
        pump (20);
    }
    return done();
}

inline void saveShot (const juce::Image& image, const juce::String& name)
{
    auto folder = juce::File (KESTRUNE_RESOURCE_ARCHIVES_DIR).getParentDirectory().getChildFile ("browser-screenshots");
    folder.createDirectory();
    const auto file = folder.getChildFile (name + ".png");
    file.deleteFile();
    juce::FileOutputStream out (file);
    ASSERT_TRUE (out.openedOk() && juce::PNGImageFormat().writeImageToStream (image, out)) << name;
}

/** A shot of the screen area (the browser's own when empty) once the window has drawn everything pending. */
inline juce::Image shoot (juce::Component& browser, const juce::String& name, juce::Rectangle<int> area = {})
{
    browser.repaint();
    if (auto* peer = browser.getPeer())
        peer->performAnyPendingRepaintsNow();
    pump (200);
    auto image = grab (area.isEmpty() ? browser.getScreenBounds() : area);
    saveShot (image, name);
    return image;
}
} // namespace kestrune::test
