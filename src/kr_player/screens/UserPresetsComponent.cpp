/*
 * Paints one of two page labels, chosen at construction, below a save button pinned to the top
 * right.
 */
#include "UserPresetsComponent.h"

#include "PlaceholderPainting.h"

UserPresetsComponent::UserPresetsComponent (bool traces, bool)
    : showsTraces (traces)
{
    addAndMakeVisible (saveButton);
}

void UserPresetsComponent::setPresetSources (KestruneProfilerAudioProcessor&, PresetListBrowserInterface&,
                                             std::vector<ProgramBankManager*> groups)
{
    // Replaces the earlier list; the pointers are not owned, so the managers must outlive their
    // use here.
    presetGroups = std::move (groups);
}

void UserPresetsComponent::resized()
{
    saveButton.setBounds (getWidth() - 180, 8, 170, 28);
}

void UserPresetsComponent::paint (juce::Graphics& g)
{
    paintPlaceholder (g, getLocalBounds().reduced (16).withTrimmedTop (32), showsTraces ? "My Traces" : "My Presets");
}
