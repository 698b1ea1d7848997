#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

/**
    Opens the plug-in's editor in a real window while audio runs on another thread, takes screenshots at
    the editor's first size, at its smallest and at its largest (reached by dragging its resize corner),
    saves them as PNG files and checks their sizes and that the editor's areas are drawn.
*/
class EditorScreenshots
{
public:
    struct Shot
    {
        juce::String name;
        int expectedWidth, expectedHeight;
    };

    /** Needs an X display with a window manager; the instance is prepared for the rate and block size. */
    static juce::Result take (juce::AudioPluginInstance& instance, const juce::File& folder, double sampleRate,
                              int blockSize);
};
