#pragma once

#include "extensions/juce/AudioApplicationEditor.h"

class KestruneProfilerAudioProcessor;
class KestruneProfilerAudioProcessorEditor;

/**
    What the four preset browsers share as the editor sees them: a search field with its clear button, the
    stored search text, and filters that can be reset and applied. The tables are placeholders showing the
    browser's name until the browsers exist.
*/
class PresetBrowserComponent : public Sorvik::juce_ext::AudioApplicationEditor,
                               public juce::ActionBroadcaster,
                               public juce::ActionListener
{
public:
    PresetBrowserComponent (KestruneProfilerAudioProcessor& processor, KestruneProfilerAudioProcessorEditor& editor,
                            const juce::String& name);

    /** Clears the search text and the filter selections and filters again. */
    virtual void resetSearchAndFilters();
    virtual void applyFilters (bool keepSelection = false);

    /** Shows the clear button exactly while the field holds text. */
    void updateClearButtonVisibility();

    void layoutComponents() override;
    void paint (juce::Graphics& g) override;
    void actionListenerCallback (const juce::String& message) override;

    juce::TextEditor searchField;
    juce::TextButton clearButton { "x" };
    juce::String storedSearchText;
    int filterPasses = 0;

protected:
    KestruneProfilerAudioProcessor& processor;
    KestruneProfilerAudioProcessorEditor& editor;
};
