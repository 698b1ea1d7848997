/*
 * Switches the browser to a listed pack, keeping the choice in both the component and the session
 * metadata.
 */
#include "PackBrowserComponent.h"

#include "PluginProcessor.h"

PackBrowserComponent::PackBrowserComponent (KestruneProfilerAudioProcessor& processor,
                                            KestruneProfilerAudioProcessorEditor& editor)
    : PresetBrowserComponent (processor, editor, "PackBrowserComponent")
{
}

void PackBrowserComponent::setActivePack (const juce::String& packId)
{
    // Returning before any assignment leaves the previous pack, metadata and search untouched.
    if (processor.getProfilesManager().findProductIndex (packId.toStdString()) < 0)
        return;

    activePack = packId;
    processor.setSessionMetadata ("PackBrowserActivePack", packId.toStdString());
    // Comes last so the filter pass it starts finds the new pack in place.
    resetSearchAndFilters();
}
