#pragma once

#include "editor/IdentifiableModule.h"
#include "editor/panels/ModulePanelHelpers.h"
#include "extensions/juce/modules/sorvik_gui_basics/looks/CachedResampledImage.h"
#include "extensions/juce/modules/sorvik_gui_basics/widgets/CustomModuleGUILabel.h"
#include "extensions/juce/modules/sorvik_gui_basics/widgets/ModuleHeaderLabel.h"
#include "extensions/juce/modules/sorvik_gui_basics/widgets/ModuleTextButton.h"

#include <array>

/**
    The transient shaper's panel: output, attack, sustain and sidechain frequency, the limiter and sidechain
    switches, the sidechain filter type as a text button over a transparent selector, and the gain the shaper
    applies on four small meters, boost upwards and cut downwards. Turning the sidechain frequency by hand
    switches the sidechain on. Message thread only.
*/
class ModuleTransientDesigner final : public IdentifiableModule
{
public:
    static constexpr int statusParameter = 4;
    static constexpr int outputParameter = 54;
    static constexpr int attackParameter = 55;
    static constexpr int sustainParameter = 56;
    static constexpr int sidechainOnParameter = 57;
    static constexpr int sidechainFrequencyParameter = 58;
    static constexpr int limiterParameter = 59;
    static constexpr int bandPassParameter = 60;

    ModuleTransientDesigner (KestruneProfilerAudioProcessor& processor, bool isPreview, const std::string& moduleId);
    ~ModuleTransientDesigner() override;

    ModuleType getModuleType() const override
    {
        return 2;
    }

    void paint (juce::Graphics& g) override;
    void sliderValueChanged (juce::Slider* slider) override;
    void comboBoxChanged (juce::ComboBox* box) override;
    void refreshState() override;
    void refreshMeters() override;
    void layoutComponents() override;

    /** The shaper's gain in dB as the meters read it: held attack envelope x attack amount + sustain term,
        limited to -20..20. */
    static float meteredGain (double heldAttackEnvelope, double attackAmount, double sustainTerm) noexcept;

    Sorvik::juce_ext::FilmStripToggleButton statusButton;
    Sorvik::juce_ext::FilmStripToggleButton limiterButton;
    Sorvik::juce_ext::FilmStripToggleButton sidechainButton;
    juce::ComboBox filterSelector;
    Sorvik::juce_ext::ModuleTextButton filterButton;
    Sorvik::juce_ext::FilmStripKnob outputKnob;
    Sorvik::juce_ext::FilmStripKnob attackKnob;
    Sorvik::juce_ext::FilmStripKnob sustainKnob;
    Sorvik::juce_ext::FilmStripKnob sidechainFrequencyKnob;
    Sorvik::juce_ext::KnobListeningValueLabel outputValue;
    Sorvik::juce_ext::KnobListeningValueLabel attackValue;
    Sorvik::juce_ext::KnobListeningValueLabel sustainValue;
    Sorvik::juce_ext::KnobListeningValueLabel sidechainFrequencyValue;
    /** Boost left, right (from the bottom); cut left, right (from the top). */
    std::array<Sorvik::juce_ext::VectorVerticalMeter, 4> meters;
    Sorvik::juce_ext::CustomModuleGUILabel outputCaption { "OUTPUT" };
    Sorvik::juce_ext::CustomModuleGUILabel attackCaption { "ATTACK" };
    Sorvik::juce_ext::CustomModuleGUILabel sustainCaption { "SUSTAIN" };
    Sorvik::juce_ext::CustomModuleGUILabel sidechainFrequencyCaption { "SIDECHAIN" };
    Sorvik::juce_ext::CustomModuleGUILabel limiterCaption { "LIMITER" };
    Sorvik::juce_ext::CustomModuleGUILabel filterCaption { "SIDECHAIN" };
    Sorvik::juce_ext::ModuleHeaderLabel title { "SHAPER" };

private:
    ModulePanelHelpers::SelectorFollower filterFollower { filterSelector };
    Sorvik::juce_ext::CachedResampledImage* background;
};
