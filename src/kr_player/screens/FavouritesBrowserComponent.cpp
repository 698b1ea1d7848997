/*
 * Adds no behaviour to the shared preset browser and only passes on its component name, which the
 * base also paints.
 */
#include "FavouritesBrowserComponent.h"

FavouritesBrowserComponent::FavouritesBrowserComponent (KestruneProfilerAudioProcessor& processor,
                                                        KestruneProfilerAudioProcessorEditor& editor)
    : PresetBrowserComponent (processor, editor, "FavouritesBrowserComponent")
{
}
