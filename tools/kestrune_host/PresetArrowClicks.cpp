/*
 * Finds the preset arrows of an open plug-in editor on the screen and clicks them one after
 * another. The position is worked out from the editor's width, checked against the pixels on the
 * screen, and then passed to XDisplayAccess.
 */
#include "PresetArrowClicks.h"

#include "EditorWindow.h"
#include "ScreenImage.h"
#include "XDisplayAccess.h"

#include <iostream>

namespace
{
/** The header's arrow in editor pixels at the editor's width. */
juce::Point<int> arrowCentre (const juce::String& arrow, int editorWidth)
{
    // At an editor width of 1200 the scale is 0.75, so "next" at design point (479, 40) lands on
    // (359, 30). Text other than "next" counts as previous, so names must have passed isArrow.
    const auto scale = editorWidth / 1600.0;
    const auto designX = arrow == "next" ? 198 + 281 : 198 + 245;
    return { juce::roundToInt (designX * scale), juce::roundToInt (40 * scale) };
}
} // namespace

bool PresetArrowClicks::isArrow (const juce::String& text)
{
    return text == "next" || text == "previous";
}

juce::Result PresetArrowClicks::click (juce::AudioPluginInstance& instance, const juce::StringArray& arrows)
{
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        return juce::Result::fail ("no X display: set DISPLAY (scripts/run-tests.sh starts Xvfb)");

    std::unique_ptr<juce::AudioProcessorEditor> editor (instance.createEditorIfNeeded());

    if (editor == nullptr)
        return juce::Result::fail ("the plug-in made no editor");

    // Declared after editor, so the window is destroyed before the editor it shows.
    const EditorWindow window (editor);
    pumpMessages (2000);

    juce::StringArray failures;

    for (const auto& arrow : arrows)
    {
        // Worked out anew for each click, so a moved or resized editor is still hit.
        const auto point = editor->getScreenPosition() + arrowCentre (arrow, editor->getWidth());

        // The arrow's text must be drawn where the click lands, or the click would step nothing.
        const auto target = grabScreenImage (juce::Rectangle<int> (15, 15).withCentre (point));
        // A failed grab counts as nothing drawn and so becomes a failure below.
        const auto drawn = target.isValid() ? countPixelsUnlikeFirst (target, target.getBounds()) : 0;

        if (drawn < 4 || ! XDisplayAccess::clickPointer (point.x, point.y))
        {
            // A miss is noted and the remaining arrows are still tried; the final message joins
            // the misses.
            failures.add ("could not click " + arrow + " at " + point.toString());
            continue;
        }

        std::cout << "clicked " << arrow << " at " << point.toString() << "\n";
        pumpMessages (1000);
    }

    return failures.isEmpty() ? juce::Result::ok() : juce::Result::fail (failures.joinIntoString ("; "));
}
