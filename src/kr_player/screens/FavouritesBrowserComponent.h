#pragma once

#include "PresetBrowserComponent.h"

/** The browser of the presets the user marked as favourites. */
class FavouritesBrowserComponent final : public PresetBrowserComponent
{
public:
    FavouritesBrowserComponent (KestruneProfilerAudioProcessor& processor,
                                KestruneProfilerAudioProcessorEditor& editor);
};
