#pragma once

#include "editor/MyThreadWithProgressWindow.h"

class CaptraComponent;

/** Analyses an imported recording on its own thread behind the "Analyzing audio" progress window: reads it, checks
    its length, builds the tracing manager's dataset from the product profile's capture settings and aligns the
    recording in it. Leaves an empty verdict on success, else the text the user reads under "File Import Failed". */
class ImportAudioTask final : public MyThreadWithProgressWindow
{
public:
    ImportAudioTask (CaptraComponent& captraComponent, const juce::String& recordingPath, juce::Component* parent);
    ~ImportAudioTask() override;

    void run() override;

    juce::String mResultMessage;
    CaptraComponent& mCaptraComponent;
    juce::String mRecordingPath;

    static constexpr int shortestSeconds = 197;
};
