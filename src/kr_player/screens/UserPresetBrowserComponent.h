#pragma once

#include "PresetBrowserComponent.h"

/** The browser of the user's own presets. */
class UserPresetBrowserComponent final : public PresetBrowserComponent
{
public:
    UserPresetBrowserComponent (KestruneProfilerAudioProcessor& processor,
                                KestruneProfilerAudioProcessorEditor& editor);
};
