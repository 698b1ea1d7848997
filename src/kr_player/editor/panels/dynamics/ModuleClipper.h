#pragma once

#include "editor/panels/TitleClickModule.h"
#include "extensions/juce/modules/sorvik_gui_basics/looks/CachedResampledImage.h"
#include "extensions/juce/modules/sorvik_gui_basics/widgets/CustomModuleGUILabel.h"
#include "extensions/juce/modules/sorvik_gui_basics/widgets/FilmStripKnob.h"
#include "extensions/juce/modules/sorvik_gui_basics/widgets/KnobListeningValueLabel.h"
#include "extensions/juce/modules/sorvik_gui_basics/widgets/ModuleHeaderLabel.h"
#include "extensions/juce/modules/sorvik_gui_basics/widgets/VectorVerticalMeter.h"

#include <array>

/**
    The clipper's panel: ceiling, softness and output gain, gain reduction and output meters (the output is not
    capped: a peak above 0 dB fills its meter red), and a title that points the analyser's waveform view at the
    clipper. Message thread only.
*/
class ModuleClipper final : public TitleClickModule
{
public:
    static constexpr int statusParameter = 140;
    static constexpr int ceilingParameter = 141;
    static constexpr int softnessParameter = 142;
    static constexpr int outputParameter = 143;

    ModuleClipper (KestruneProfilerAudioProcessor& processor, bool isPreview);
    ~ModuleClipper() override;

    ModuleType getModuleType() const override
    {
        return 9;
    }

    /** A gain reduction in dB over a 30 dB scale from the top, never above 1. */
    static float reductionMeterValue (double reductionDecibels) noexcept;

    void paint (juce::Graphics& g) override;
    void buttonClicked (juce::Button* button) override;
    void refreshState() override;
    void refreshMeters() override;
    void layoutComponents() override;

    Sorvik::juce_ext::FilmStripToggleButton statusButton;
    Sorvik::juce_ext::FilmStripKnob ceilingKnob;
    Sorvik::juce_ext::FilmStripKnob softnessKnob;
    Sorvik::juce_ext::FilmStripKnob outputKnob;
    /** Gain reduction 1, 2 (from the top); output 1, 2. */
    std::array<Sorvik::juce_ext::VectorVerticalMeter, 4> meters;
    Sorvik::juce_ext::KnobListeningValueLabel ceilingValue;
    Sorvik::juce_ext::KnobListeningValueLabel softnessValue;
    Sorvik::juce_ext::KnobListeningValueLabel outputValue;
    Sorvik::juce_ext::CustomModuleGUILabel clipCaption { "CLIP" };
    Sorvik::juce_ext::CustomModuleGUILabel shapeCaption { "SHAPE" };
    Sorvik::juce_ext::CustomModuleGUILabel outputKnobCaption { "OUTPUT" };
    Sorvik::juce_ext::CustomModuleGUILabel reductionCaption { "GR" };
    Sorvik::juce_ext::CustomModuleGUILabel outputMeterCaption { "OUTPUT" };

private:
    bool isModuleOn() const override;
    void titleClicked() override;
    bool clipperIsFollowed() const;

    Sorvik::juce_ext::CachedResampledImage* background;
};
