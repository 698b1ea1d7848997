#pragma once

#include "extensions/juce/AudioApplicationEditor.h"
#include "extensions/juce/modules/sorvik_gui_basics/widgets/AutoResizableLabel.h"

#include <string>

class KestruneProfilerAudioProcessor;
class KestruneProfilerAudioProcessorEditor;

/** Sent by the profile info's arrows to its listeners (the pack browser steps through its pack). */
extern const juce::String NextProfileActionMessage;
extern const juce::String PreviousProfileActionMessage;

/**
    The left end of the header: what is loaded, as a first line (the pack) and a second line (the preset),
    with arrows that ask the pack browser for the previous or next preset of the pack, and an invisible
    button over the lines that opens the pack browser on the pack. The arrows and that button are enabled
    only while the pack is installed and holds a preset of that name.

    Refreshed after every load or reload of the processor's program and after the pack list changes.
    Message thread only.
*/
class ProfileInfoComponent final : public Sorvik::juce_ext::AudioApplicationEditor,
                                   public juce::ChangeListener,
                                   public juce::ActionListener,
                                   public juce::ActionBroadcaster
{
public:
    ProfileInfoComponent (KestruneProfilerAudioProcessor& processor, KestruneProfilerAudioProcessorEditor& editor,
                          const juce::String& name);
    ~ProfileInfoComponent() override;

    void paint (juce::Graphics& g) override;
    void refreshState() override;
    void layoutComponents() override;

    /** Reads what is loaded and sets the lines and the buttons' enablement. */
    void updateInfo();

    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    void actionListenerCallback (const juce::String& message) override;

    std::string packName;
    std::string profileName;

    Sorvik::juce_ext::AutoResizableLabel firstLine;
    Sorvik::juce_ext::AutoResizableLabel secondLine;
    Sorvik::juce_ext::AutoResizableLabel separator { {}, "|" };
    juce::TextButton previousButton { "<-" };
    juce::TextButton nextButton { "->" };
    juce::TextButton packButton;

private:
    void packButtonClicked();

    KestruneProfilerAudioProcessor& processor;
    KestruneProfilerAudioProcessorEditor& editor;
};
