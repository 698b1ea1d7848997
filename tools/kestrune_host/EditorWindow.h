#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

/** Runs the message loop for the given time, so that the editor paints and its timers fire. */
void pumpMessages (int milliseconds);

/**
    A desktop window of the size the editor screenshots are taken at, holding a plug-in's editor at its top left.
    The editor keeps the size the plug-in asks for, whatever the window manager does to the window.
*/
class EditorWindow
{
public:
    explicit EditorWindow (std::unique_ptr<juce::AudioProcessorEditor>& editorToShow);

    /** Closes the editor, then the window. */
    ~EditorWindow();

private:
    std::unique_ptr<juce::AudioProcessorEditor>& editor;
    juce::Component window;
};
