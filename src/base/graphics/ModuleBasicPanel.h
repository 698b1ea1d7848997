#pragma once

#include "IdentifiableModule.h"
#include "extensions/juce/modules/sorvik_gui_basics/widgets/ModuleHeaderLabel.h"

/**
    The panel of a module whose own controls are not built yet: its background, its title, the switch bound
    to its status parameter, and the lock and remove buttons of every panel.
*/
class ModuleBasicPanel final : public IdentifiableModule
{
public:
    struct Look
    {
        const char* moduleId;
        const char* title;
        const char* background;
    };

    ModuleBasicPanel (KestruneProfilerAudioProcessor& processor, bool isPreview, ModuleType type, const Look& look);

    ModuleType getModuleType() const override
    {
        return type;
    }

    void layoutComponents() override;
    void paint (juce::Graphics& g) override;

    Sorvik::juce_ext::ModuleHeaderLabel title;
    Sorvik::juce_ext::FilmStripToggleButton statusButton;

private:
    const ModuleType type;
    Sorvik::juce_ext::CachedResampledImage* background;
};
