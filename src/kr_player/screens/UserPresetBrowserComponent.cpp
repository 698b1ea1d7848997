/*
 * Adds no behaviour to the shared preset browser and only supplies the component name that the
 * base paints.
 */
#include "UserPresetBrowserComponent.h"

UserPresetBrowserComponent::UserPresetBrowserComponent (KestruneProfilerAudioProcessor& processor,
                                                        KestruneProfilerAudioProcessorEditor& editor)
    : PresetBrowserComponent (processor, editor, "UserPresetBrowserComponent")
{
}
