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
    The limiter's panel: threshold, ceiling and release with the threshold-to-ceiling link, input, gain
    reduction and output meters, and a title that points the analyser's waveform view at the limiter. When the
    limiter is the chain's last module the meters show the capture host's final limiter, which then does the
    limiting. Message thread only.
*/
class ModuleLimiterComponent final : public TitleClickModule
{
public:
    static constexpr int statusParameter = 12;
    static constexpr int thresholdParameter = 108;
    static constexpr int releaseParameter = 109;
    static constexpr int ceilingParameter = 111;
    /** Program attribute: threshold minus ceiling (normalised) while linked, below -1 while not. */
    static constexpr const char* linkKey = "LinkThresholdCeiling";
    static constexpr double unlinked = -2.0;

    ModuleLimiterComponent (KestruneProfilerAudioProcessor& processor, bool isPreview, const std::string& moduleId);
    ~ModuleLimiterComponent() override;

    ModuleType getModuleType() const override
    {
        return 8;
    }

    void paint (juce::Graphics& g) override;
    void sliderValueChanged (juce::Slider* slider) override;
    void buttonClicked (juce::Button* button) override;
    void refreshState() override;
    void refreshMeters() override;
    void layoutComponents() override;

    Sorvik::juce_ext::FilmStripToggleButton statusButton;
    Sorvik::juce_ext::FilmStripToggleButton linkButton;
    Sorvik::juce_ext::FilmStripKnob thresholdKnob;
    Sorvik::juce_ext::FilmStripKnob ceilingKnob;
    Sorvik::juce_ext::FilmStripKnob releaseKnob;
    Sorvik::juce_ext::KnobListeningValueLabel thresholdValue;
    Sorvik::juce_ext::KnobListeningValueLabel releaseValue;
    Sorvik::juce_ext::KnobListeningValueLabel ceilingValue;
    /** Input left, right; gain reduction left, right; output left, right. */
    std::array<Sorvik::juce_ext::VectorVerticalMeter, 6> meters;
    Sorvik::juce_ext::CustomModuleGUILabel thresholdCaption { "THRESHOLD" };
    Sorvik::juce_ext::CustomModuleGUILabel ceilingCaption { "CEILING" };
    Sorvik::juce_ext::CustomModuleGUILabel releaseCaption { "RELEASE" };
    Sorvik::juce_ext::CustomModuleGUILabel reductionCaption { "GR" };
    Sorvik::juce_ext::CustomModuleGUILabel inputCaption { "INPUT" };
    Sorvik::juce_ext::CustomModuleGUILabel outputCaption { "OUTPUT" };

private:
    bool isModuleOn() const override;
    void titleClicked() override;
    void toggleLink();

    Sorvik::juce_ext::CachedResampledImage* background;
};
