#include "UserPresetsComponent.h"

#include "editor/PlaceholderPainting.h"

UserPresetsComponent::UserPresetsComponent (bool traces, bool)
    : showsTraces (traces)
{
    addAndMakeVisible (saveButton);
}

void UserPresetsComponent::setPresetSources (KestruneProfilerAudioProcessor&, PresetListBrowserInterface&,
                                             std::vector<ProgramBankManager*> groups)
{
    presetGroups = std::move (groups);
}

void UserPresetsComponent::addBank()
{
    requests.push_back ({ "addBank", {}, {}, {} });
}

void UserPresetsComponent::addPreset (const std::string& folderName, const std::string& bankName,
                                      const std::string& presetName)
{
    requests.push_back ({ "addPreset", folderName, bankName, presetName });
}

void UserPresetsComponent::showPopupMenuForItem (const std::string& folderName, const std::string& bankName,
                                                 const std::string& presetName, bool, bool)
{
    requests.push_back ({ "showPopupMenuForItem", folderName, bankName, presetName });
}

void UserPresetsComponent::saveCurrentPreset()
{
    requests.push_back ({ "saveCurrentPreset", {}, {}, {} });
}

void UserPresetsComponent::resized()
{
    saveButton.setBounds (getWidth() - 180, 8, 170, 28);
}

void UserPresetsComponent::paint (juce::Graphics& g)
{
    paintPlaceholder (g, getLocalBounds().reduced (16).withTrimmedTop (32), showsTraces ? "My Traces" : "My Presets");
}
