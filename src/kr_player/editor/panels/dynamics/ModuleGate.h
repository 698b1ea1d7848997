#pragma once

#include "editor/panels/LabelledKnob.h"
#include "editor/panels/TitleClickModule.h"
#include "extensions/juce/modules/sorvik_gui_basics/looks/CachedResampledImage.h"
#include "extensions/juce/modules/sorvik_gui_basics/widgets/ModuleHeaderLabel.h"
#include "extensions/juce/modules/sorvik_gui_basics/widgets/VectorVerticalMeter.h"

#include <memory>
#include <vector>

/**
    The gate's panel: six knobs whose values show while handled, the output level on two meters, and a title
    that points the analyser's waveform view at the gate. Message thread only.
*/
class ModuleGate final : public TitleClickModule
{
public:
    static constexpr int statusParameter = 226;
    /** The knobs' parameters follow in list order: attack, hold, release, threshold, range, sidechain. */
    static constexpr int firstKnobParameter = 227;

    ModuleGate (KestruneProfilerAudioProcessor& processor, bool isPreview, const std::string& moduleId);
    ~ModuleGate() override;

    ModuleType getModuleType() const override
    {
        return 14;
    }

    void paint (juce::Graphics& g) override;
    void buttonClicked (juce::Button* button) override;
    void refreshState() override;
    void refreshMeters() override;
    void layoutComponents() override;

    Sorvik::juce_ext::FilmStripToggleButton statusButton;
    Sorvik::juce_ext::CustomModuleGUILabel outputCaption { "OUTPUT" };
    Sorvik::juce_ext::VectorVerticalMeter outputLeft;
    Sorvik::juce_ext::VectorVerticalMeter outputRight;
    /** Attack, hold, release, threshold, range, sidechain high-pass. */
    std::vector<std::unique_ptr<LabelledKnob>> knobs;

private:
    bool isModuleOn() const override;
    void titleClicked() override;
    bool gateIsFollowed() const;

    Sorvik::juce_ext::CachedResampledImage* background;
};
