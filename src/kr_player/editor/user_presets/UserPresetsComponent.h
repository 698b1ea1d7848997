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

    /** The page's questions: "Create New Folder", "Add new preset" (proposing the name in the folder and
        bank given), and saving the current program over its stored copy. Until the page exists they only
        note what was asked, in `requests`. */
    void addBank();
    void addPreset (const std::string& folderName, const std::string& bankName, const std::string& presetName);
    void saveCurrentPreset();
    /** The item menu of a preset or capture, shown by the browsers on a row's popup click. */
    void showPopupMenuForItem (const std::string& folderName, const std::string& bankName,
                               const std::string& presetName, bool, bool);

    void resized() override;
    void paint (juce::Graphics& g) override;

    struct Request
    {
        std::string operation, folderName, bankName, presetName;
        bool operator== (const Request&) const = default;
    };
    std::vector<Request> requests;

    juce::TextButton saveButton { "Save current preset" };
    /** The folder the page shows, a root folder of its tree. */
    std::string currentFolder;
    std::vector<ProgramBankManager*> presetGroups;

private:
    const bool showsTraces;
};
