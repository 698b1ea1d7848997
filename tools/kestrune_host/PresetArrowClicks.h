#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

/**
    Opens the plug-in's editor in a real window and clicks the header's preset arrows with the X pointer, as a
    user steps through presets, then closes the editor. The arrows sit where the editor's header places them:
    "<-" at (443, 40) and "->" at (479, 40) in its 1600 × 952 design units.
*/
class PresetArrowClicks
{
public:
    /** "next" and "previous", in the order given. Needs an X display with a window manager. */
    static juce::Result click (juce::AudioPluginInstance& instance, const juce::StringArray& arrows);

    /** True for "next" and "previous". */
    static bool isArrow (const juce::String& text);
};
