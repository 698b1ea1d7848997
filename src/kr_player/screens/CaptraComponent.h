#pragma once

#include "extensions/juce/AudioApplicationEditor.h"

#include <functional>

class KestruneProfilerAudioProcessor;
class KestruneProfilerAudioProcessorEditor;

/** The capture screens; a placeholder showing its name until they exist. It already guards what would
    end a running capture. */
class CaptraComponent final : public Sorvik::juce_ext::AudioApplicationEditor
{
public:
    CaptraComponent (KestruneProfilerAudioProcessorEditor& editor, KestruneProfilerAudioProcessor& processor,
                     const juce::String& name);

    /** Runs the operation at once when no capture is running; otherwise asks first and runs it only on
        "Yes". Returns before the operation runs while the question is open. */
    void attemptToCloseCaptra (std::function<void()> operation);

    void paint (juce::Graphics& g) override;

    /** Set by the capture workflow while a capture is being recorded. */
    bool captureRunning = false;
};
