#pragma once

#include "ModuleLoFiAnalyzerComponent.h"
#include "editor/IdentifiableModule.h"
#include "extensions/juce/modules/sorvik_gui_basics/widgets/CustomModuleGUILabel.h"
#include "extensions/juce/modules/sorvik_gui_basics/widgets/FilmStripDetentKnob.h"
#include "extensions/juce/modules/sorvik_gui_basics/widgets/KnobListeningValueLabel.h"
#include "extensions/juce/modules/sorvik_gui_basics/widgets/ModuleHeaderLabel.h"
#include "extensions/juce/modules/sorvik_gui_basics/widgets/ModuleTextButton.h"

#include <array>
#include <string>

/**
    The lo-fi module's panel: quality, anti-aliasing, bits (whole bits 2 to 16), resolution and mix, the noise
    type chooser and the live picture of the quantised signal. The noise type is stored as choice / 2 on its
    parameter and shown from it at every refresh, so a preset load shows its own type. Message thread.
*/
class ModuleLoFi final : public IdentifiableModule
{
public:
    ModuleLoFi (KestruneProfilerAudioProcessor& processor, bool isPreview, const std::string& moduleId);
    ~ModuleLoFi() override;

    ModuleType getModuleType() const override
    {
        return 12;
    }

    void paint (juce::Graphics& g) override;
    void comboBoxChanged (juce::ComboBox* comboBox) override;
    void refreshState() override;
    void layoutComponents() override;

    /** The selector's item index (0 rectangular, 1 triangular, 2 Gaussian) for a stored value, and back. */
    static int typeIndexForValue (float value);
    static float valueForTypeIndex (int index);

    Sorvik::juce_ext::FilmStripToggleButton onOffButton;
    Sorvik::juce_ext::FilmStripKnob qualityKnob, antiAliasKnob;
    Sorvik::juce_ext::FilmStripDetentKnob bitsKnob;
    Sorvik::juce_ext::FilmStripKnob resolutionKnob, mixKnob;
    std::array<Sorvik::juce_ext::KnobListeningValueLabel, 5> valueLabels;
    Sorvik::juce_ext::CustomModuleGUILabel qualityCaption { "QUALITY" }, antiAliasCaption { "ANTI-ALIAS" },
        bitsCaption { "BITS" }, resolutionCaption { "RESOLUTION" }, mixCaption { "MIX" }, typeCaption { "TYPE" };
    Sorvik::juce_ext::ModuleHeaderLabel title { "LOFI" };
    ModuleLoFiAnalyzerComponent display;
    juce::ComboBox typeSelector;
    Sorvik::juce_ext::ModuleTextButton typeButton;
};
