#pragma once

#include "UserPresetsComponent.h"
#include "extensions/juce/modules/sorvik_gui_basics/layout/AutoScalingMixin.h"
#include "extensions/juce/modules/sorvik_gui_basics/widgets/CloseButtonX.h"

#include <functional>

/** The tabbed holder of the two user-presets pages, "My Presets" (tab 0) and "My Traces" (tab 1). */
class PresetTabsComponent final : public AutoScalingMixin<juce::TabbedComponent>
{
public:
    PresetTabsComponent();
    ~PresetTabsComponent() override;

    void resized() override;

    UserPresetsComponent myPresets { false, false };
    UserPresetsComponent myTraces { true, true };
    /** Run by "Exit Presets" before the tabs hide; the editor sets none. */
    std::function<void()> onExit;
    Sorvik::juce_ext::CloseButtonX exitButton { "Exit Presets" };
};
