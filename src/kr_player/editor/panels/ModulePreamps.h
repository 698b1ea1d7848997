#pragma once

#include "ModulePreampDefaultComponent.h"
#include "ModulePreampTracedComponent.h"
#include "editor/IdentifiableModule.h"
#include "extensions/juce/modules/sorvik_gui_basics/widgets/ComboBoxWithButton.h"

#include <string>

/**
    The preamp ("COLOR") slot's panel: the stock view, or a captured-model view while "SaturationModel" is
    "Captra" or a "Ref|pack|model" reference to a saved capture, and a chooser whose button names the model.
    The chooser writes "SaturationModel" with undo (the processor then loads the model off the message thread)
    or opens the capture browser on the user's individual models. Message thread.
*/
class ModulePreamps final : public IdentifiableModule
{
public:
    enum ChooserItem
    {
        defaultItem = 1,
        captraItem = 2,
        browserItem = 3
    };

    ModulePreamps (KestruneProfilerAudioProcessor& processor, bool isPreview, const std::string& id);
    ~ModulePreamps() override;

    ModuleType getModuleType() const override
    {
        return 1;
    }

    void refreshState() override;
    void refreshMeters() override;
    void layoutComponents() override;
    void paint (juce::Graphics& g) override;

    /** Fills the chooser's list for what the program and the capture library hold now. */
    void rebuildChooserItems();
    /** Carries out the chooser's choice. */
    void chooseItem (int id);

    ModulePreampDefaultComponent defaultView;
    ModulePreampTracedComponent captraView;
    ModulePreampTracedComponent referenceView;
    Sorvik::juce_ext::ComboBoxWithButton modelChooser;
    std::string referencePack, referenceModel;

private:
    std::string readText (const char* key) const;
    bool libraryHasModel (const std::string& pack, const std::string& model) const;
};
