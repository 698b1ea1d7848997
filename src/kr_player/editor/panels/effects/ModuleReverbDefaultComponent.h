#pragma once

#include "editor/IdentifiableModule.h"
#include "editor/panels/TransparentButton.h"
#include "extensions/juce/modules/sorvik_gui_basics/widgets/ComboBoxWithClickCallback.h"
#include "extensions/juce/modules/sorvik_gui_basics/widgets/CustomModuleGUILabel.h"
#include "extensions/juce/modules/sorvik_gui_basics/widgets/FilmStripKnob.h"
#include "extensions/juce/modules/sorvik_gui_basics/widgets/KnobListeningValueLabel.h"
#include "extensions/juce/modules/sorvik_gui_basics/widgets/LabelWithClickCallback.h"
#include "extensions/juce/modules/sorvik_gui_basics/widgets/ModuleHeaderLabel.h"

#include <map>
#include <set>
#include <string>

namespace Sorvik
{
class ResourceIndex;
}

/**
    The convolution reverb's panel: its knobs and switch, and a segment display of the impulse response it
    plays (the "ReverbModel" attribute's path in "Reverb.rsc": UNIT the category, TYPE the name, TIME the
    variant). Arrows step cyclically through categories, names and variants, a click on the unit or type opens
    a menu of every category's impulses; a new impulse keeps the variant the old one had when it has it. Each
    change is one undo step; the display always shows the stored path. Message thread.
*/
class ModuleReverbDefaultComponent final : public IdentifiableModule
{
public:
    ModuleReverbDefaultComponent (KestruneProfilerAudioProcessor& processor, bool isPreview,
                                  const std::string& moduleId);
    ~ModuleReverbDefaultComponent() override;

    ModuleType getModuleType() const override
    {
        return 7;
    }

    void paint (juce::Graphics& g) override;
    void layoutComponents() override;
    void refreshState() override;
    void comboBoxChanged (juce::ComboBox* comboBox) override;

    void rebuildModelMenu();
    void refreshModelVariants();
    void updateModelLabels();
    void stepModelVariant (bool forward);
    void previousUnit();
    void nextUnit();
    void stepType (bool forward);

    /** The "Reverb.rsc" index the reverb module plays from. */
    const Sorvik::ResourceIndex& getModelIndex() const;

    Sorvik::juce_ext::FilmStripToggleButton onOffButton;
    Sorvik::juce_ext::FilmStripKnob mixKnob, preDelayKnob, lengthKnob, hiPassKnob, loPassKnob, depthKnob, rateKnob;
    Sorvik::juce_ext::KnobListeningValueLabel mixLabel, preDelayLabel, lengthLabel, hiPassLabel, loPassLabel,
        depthLabel, rateLabel;
    Sorvik::juce_ext::ComboBoxWithClickCallback modelMenu;
    juce::Label unitCaption, typeCaption, timeCaption, unitValue, typeValue, timeValue;
    TransparentButton unitMenuButton, typeMenuButton;
    Sorvik::juce_ext::LabelWithClickCallback unitPrevious, unitNext, typePrevious, typeNext, timePrevious, timeNext;
    std::map<int, std::string> modelPathById, previousModelPathById, nextModelPathById;
    const std::set<std::string>* currentVariants = nullptr;
    std::string lastShownModel;
    Sorvik::juce_ext::CustomModuleGUILabel mixCaption { "MIX" }, preDelayCaption { "PREDELAY" },
        lengthCaption { "LENGTH" }, hiPassCaption { "HIPASS" }, loPassCaption { "LOPASS" }, depthCaption { "DEPTH" },
        rateCaption { "RATE" };
    Sorvik::juce_ext::ModuleHeaderLabel title { "REVERB" };

private:
    std::string readModel() const;
    /** The path of the impulse with the variant rule: the stored path's variant when it has one and the
        impulse has it, else the impulse's first variant. */
    std::string pathWithVariant (const std::string& category, const std::string& name,
                                 const std::set<std::string>& variants) const;
    void storeImpulse (const std::string& categoryAndName);
};
