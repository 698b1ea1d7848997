#pragma once

#include "ModuleTitleClick.h"
#include "editor/IdentifiableModule.h"
#include "extensions/juce/modules/sorvik_gui_basics/widgets/CustomModuleGUILabel.h"
#include "extensions/juce/modules/sorvik_gui_basics/widgets/FilmStripKnob.h"
#include "extensions/juce/modules/sorvik_gui_basics/widgets/KnobListeningValueLabel.h"
#include "extensions/juce/modules/sorvik_gui_basics/widgets/ModuleHeaderLabel.h"
#include "extensions/juce/modules/sorvik_gui_basics/widgets/ModuleTextButton.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>

/**
    The panel of each of the three parametric EQ modules: module switch, high- and low-pass sections (switch,
    frequency, slope) and three peak bands (switch, gain, Q, frequency). Touching a control of a switched-on
    EQ, or clicking its title, points the analyser's EQ control points at it.
    Turning a section's frequency (high- and low-pass) or a band's gain by hand switches that section on;
    automation, preset loads and undo reach the knobs through their attachments and switch nothing.
    Message thread.
*/
class ModuleCommonEq final : public IdentifiableModule
{
public:
    /** What tells the three EQs apart; the factory fills it. */
    struct EqParamsAndMetadata
    {
        EqParamsAndMetadata (const std::array<std::int32_t, 30>& indices, std::string positionKey, std::string lockKey,
                             std::int32_t moduleType, std::int32_t eqIndex, std::string title);

        /** The record of EQ 0, 1 or 2 as the factory builds it. */
        static EqParamsAndMetadata forEq (int eqIndex);

        std::array<std::int32_t, 30> parameterIndices;
        std::string positionKey;
        std::string lockKey;
        std::int32_t moduleType;
        std::int32_t eqIndex;
        std::string title;
    };

    static constexpr int numSlopes = 9;

    ModuleCommonEq (KestruneProfilerAudioProcessor& processor, bool isPreview, const std::string& moduleId,
                    const EqParamsAndMetadata& params);
    ~ModuleCommonEq() override;

    ModuleType getModuleType() const override
    {
        return params.moduleType;
    }

    void refreshState() override;
    void layoutComponents() override;
    void paint (juce::Graphics& g) override;

    void mouseMove (const juce::MouseEvent& event) override;
    void mouseEnter (const juce::MouseEvent& event) override;
    void mouseExit (const juce::MouseEvent& event) override;
    void mouseDown (const juce::MouseEvent& event) override;
    void mouseDrag (const juce::MouseEvent& event) override;
    void mouseUp (const juce::MouseEvent& event) override;

    void sliderValueChanged (juce::Slider* slider) override;
    void buttonClicked (juce::Button* button) override;
    void comboBoxChanged (juce::ComboBox* comboBox) override;

    /** The slope parameter's value for a selector index, and the index shown for a parameter value. */
    static float slopeValueForIndex (int index);
    static int slopeIndexForValue (float value);

    /** The click on the title: the analyser's spectrum shows, and it edits this EQ. */
    void titleClicked();

    const EqParamsAndMetadata params;

    enum Switch
    {
        moduleSwitch,
        hpSwitch,
        band1Switch,
        band2Switch,
        band3Switch,
        lpSwitch,
        numSwitches
    };
    enum Knob
    {
        hpFrequency,
        band1Frequency,
        band1Gain,
        band1Q,
        band2Frequency,
        band2Gain,
        band2Q,
        band3Frequency,
        band3Gain,
        band3Q,
        lpFrequency,
        numKnobs
    };

    std::array<std::unique_ptr<Sorvik::juce_ext::FilmStripToggleButton>, numSwitches> switches;
    std::array<std::unique_ptr<Sorvik::juce_ext::FilmStripKnob>, numKnobs> knobs;
    /** One per frequency and gain knob, indexed like the knobs (null for the Q knobs). */
    std::array<std::unique_ptr<Sorvik::juce_ext::KnobListeningValueLabel>, numKnobs> valueLabels;
    std::array<std::unique_ptr<Sorvik::juce_ext::CustomModuleGUILabel>, 11> captions;
    Sorvik::juce_ext::ModuleHeaderLabel title;
    juce::ComboBox hpSlopeSelector, lpSlopeSelector;
    Sorvik::juce_ext::ModuleTextButton hpSlopeButton, lpSlopeButton;
    ModuleTitleClick titleClick;

private:
    void selectForAnalyzer();
    bool moduleIsOn() const;
    int readAnalyzerEq() const;
    bool readShowSpectrum() const;
    void writeParameter (int slot, float value);

    // The selectors' indices as last shown or picked; a pick still on its way differs from both.
    int hpShownIndex = 1, lpShownIndex = 1;
};
