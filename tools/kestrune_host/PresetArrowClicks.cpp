#include "PresetArrowClicks.h"

#include "ScreenImage.h"
#include "XDisplayAccess.h"

#include <iostream>

namespace
{
void pump (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

/** The header's arrow in editor pixels at the editor's width. */
juce::Point<int> arrowCentre (const juce::String& arrow, int editorWidth)
{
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

    juce::Component window;
    window.setBounds (0, 0, 1600, 952);
    window.setOpaque (true);
    window.addAndMakeVisible (*editor);
    editor->setTopLeftPosition (0, 0);
    window.addToDesktop (0);
    window.setVisible (true);
    pump (2000);

    juce::StringArray failures;

    for (const auto& arrow : arrows)
    {
        const auto point = editor->getScreenPosition() + arrowCentre (arrow, editor->getWidth());

        // The arrow's text must be drawn where the click lands, or the click would step nothing.
        const auto target = grabScreenImage (juce::Rectangle<int> (15, 15).withCentre (point));
        const auto drawn = target.isValid() ? countPixelsUnlikeFirst (target, target.getBounds()) : 0;

        if (drawn < 4 || ! XDisplayAccess::clickPointer (point.x, point.y))
        {
            failures.add ("could not click " + arrow + " at " + point.toString());
            continue;
        }

        std::cout << "clicked " << arrow << " at " << point.toString() << "\n";
        pump (1000);
    }

    // The plug-in's view lives in a window of its own inside ours: close it before ours goes.
    window.removeChildComponent (editor.get());
    editor.reset();
    pump (200);
    window.removeFromDesktop();
    return failures.isEmpty() ? juce::Result::ok() : juce::Result::fail (failures.joinIntoString ("; "));
}
