#pragma once

#include "editor/IdentifiableModule.h"
#include "editor/panels/ModulePanelHelpers.h"
#include "extensions/juce/modules/sorvik_gui_basics/looks/CachedResampledImage.h"
#include "extensions/juce/modules/sorvik_gui_basics/widgets/CustomModuleGUILabel.h"
#include "extensions/juce/modules/sorvik_gui_basics/widgets/ModuleHeaderLabel.h"
#include "extensions/juce/modules/sorvik_gui_basics/widgets/ModuleTextButton.h"

#include <array>

/**
    The de-esser's panel: frequency, output gain, threshold and mix, the sidechain filter type and audio mode
    as text buttons over transparent selectors, and the gain reduction on two meters. While listening, a dark
    veil with three clear windows (frequency, filter type, listen switch) lies over the panel; it is built on
    layout, never while painting. Message thread only.
*/
class ModuleDeesser final : public IdentifiableModule
{
public:
    static constexpr int statusParameter = 5;
    static constexpr int outputGainParameter = 61;
    static constexpr int thresholdParameter = 62;
    static constexpr int mixParameter = 63;
    static constexpr int frequencyParameter = 64;
    static constexpr int listenParameter = 65;
    static constexpr int wideBandParameter = 66;
    static constexpr int bandPassParameter = 67;

    ModuleDeesser (KestruneProfilerAudioProcessor& processor, bool isPreview, const std::string& moduleId);
    ~ModuleDeesser() override;

    ModuleType getModuleType() const override
    {
        return 4;
    }

    void paint (juce::Graphics& g) override;
    void paintOverChildren (juce::Graphics& g) override;
    void comboBoxChanged (juce::ComboBox* box) override;
    void refreshState() override;
    void refreshMeters() override;
    void layoutComponents() override;

    /** The veil as built by the last layout, at four times the panel's size; invalid before the first. */
    const juce::Image& getListenOverlay() const noexcept
    {
        return listenOverlay;
    }
    /** Its clear windows in panel pixels: frequency, filter type, listen switch. */
    std::array<juce::Rectangle<int>, 3> getOverlayWindows() const;

    Sorvik::juce_ext::FilmStripToggleButton statusButton;
    Sorvik::juce_ext::FilmStripToggleButton listenButton;
    juce::ComboBox filterSelector;
    Sorvik::juce_ext::ModuleTextButton filterButton;
    juce::ComboBox modeSelector;
    Sorvik::juce_ext::ModuleTextButton modeButton;
    Sorvik::juce_ext::FilmStripKnob outputGainKnob;
    Sorvik::juce_ext::FilmStripKnob thresholdKnob;
    Sorvik::juce_ext::FilmStripKnob mixKnob;
    Sorvik::juce_ext::FilmStripKnob frequencyKnob;
    Sorvik::juce_ext::KnobListeningValueLabel outputGainValue;
    Sorvik::juce_ext::KnobListeningValueLabel thresholdValue;
    Sorvik::juce_ext::KnobListeningValueLabel mixValue;
    Sorvik::juce_ext::KnobListeningValueLabel frequencyValue;
    Sorvik::juce_ext::VectorVerticalMeter reductionLeft;
    Sorvik::juce_ext::VectorVerticalMeter reductionRight;
    Sorvik::juce_ext::CustomModuleGUILabel outputCaption { "OUTPUT" };
    Sorvik::juce_ext::CustomModuleGUILabel thresholdCaption { "THRESHOLD" };
    Sorvik::juce_ext::CustomModuleGUILabel mixCaption { "MIX" };
    Sorvik::juce_ext::CustomModuleGUILabel frequencyCaption { "FREQUENCY" };
    Sorvik::juce_ext::CustomModuleGUILabel audioCaption { "AUDIO" };
    Sorvik::juce_ext::CustomModuleGUILabel sidechainCaption { "SIDECHAIN" };
    Sorvik::juce_ext::ModuleHeaderLabel title { "DEESSER" };

private:
    void rebuildListenOverlay();

    ModulePanelHelpers::SelectorFollower filterFollower { filterSelector };
    ModulePanelHelpers::SelectorFollower modeFollower { modeSelector };
    juce::Image listenOverlay;
    Sorvik::juce_ext::CachedResampledImage* background;
};
