#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <string>
#include <vector>

class KestruneProfilerAudioProcessor;
class PresetListBrowserInterface;
class ProgramBankManager;

/** One user-presets page ("My Presets" or "My Traces"); a placeholder showing its name, with the save
    button the editor enables while the current program is modified. */
class UserPresetsComponent final : public juce::Component, public juce::ActionBroadcaster
{
public:
    UserPresetsComponent (bool showsTraces, bool tracesLayout);

    /** The processor, the navigation and the bank groups this page shows (not empty). */
    void setPresetSources (KestruneProfilerAudioProcessor& processor, PresetListBrowserInterface& browser,
                           std::vector<ProgramBankManager*> groups);

    void resized() override;
    void paint (juce::Graphics& g) override;

    juce::TextButton saveButton { "Save current preset" };
    /** The folder the page shows, a root folder of its tree. */
    std::string currentFolder;
    std::vector<ProgramBankManager*> presetGroups;

private:
    const bool showsTraces;
};
