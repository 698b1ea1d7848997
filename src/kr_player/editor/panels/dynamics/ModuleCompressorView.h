#pragma once

#include "editor/panels/ModulePanelHelpers.h"
#include "extensions/juce/AudioApplicationEditor.h"
#include "extensions/juce/modules/sorvik_gui_basics/widgets/ComboBoxWithButton.h"
#include "extensions/juce/modules/sorvik_gui_basics/widgets/CustomModuleGUILabel.h"
#include "extensions/juce/modules/sorvik_gui_basics/widgets/FilmStripKnob.h"
#include "extensions/juce/modules/sorvik_gui_basics/widgets/FilmStripToggleButton.h"
#include "extensions/juce/modules/sorvik_gui_basics/widgets/KnobListeningValueLabel.h"
#include "extensions/juce/modules/sorvik_gui_basics/widgets/ModuleHeaderLabel.h"
#include "extensions/juce/modules/sorvik_gui_basics/widgets/VectorVerticalMeter.h"

#include <array>
#include <initializer_list>
#include <string>

class KestruneProfilerAudioProcessor;

/**
    What the three views of a compressor slot share: the on/off and auto-makeup switches, the release-mode
    selector, the knobs with their value labels and captions, two gain-reduction meters of the slot's playing
    model, the title, and one layout. The FET view has no knee knob; the VCA and captured views have one. Only
    one of the makeup and auto-makeup offset knobs shows, as the auto-makeup switch says. The views are ticked
    by the compressor panel. Message thread only.
*/
class ModuleCompressorView : public Sorvik::juce_ext::AudioApplicationEditor
{
public:
    enum class Kind
    {
        fet,
        vca,
        captured
    };

    /** The host parameters a view binds, by slot and, for a captured view, by parameter set. */
    struct Parameters
    {
        int status, autoMakeup, releaseMode;
        int input, threshold, ratio, attack, release, mix, sidechain, makeup, knee, offset;

        static Parameters of (Kind kind, bool isSecondCompressor, bool useTraceModelParameters);
    };

    static constexpr juce::uint32 selectorTextColour = 0xff956a53;

    /** The VCA and captured ratio of a knob position, r = 1 / (1 - 2v): two decimals, "inf" above 50 and "-inf"
        below -50; the middle is never divided by 0. */
    static juce::String ratioText (float position);
    /** The knob position of a typed ratio, v = (1 - 1/r) / 2; a ratio between -1 and 1 (or no number at all)
        leaves the knob where it is. */
    static float ratioPosition (const juce::String& text, const juce::Slider& ratioKnob);

    ModuleCompressorView (KestruneProfilerAudioProcessor& processor, Kind kind, bool isPreview, bool isSecondCompressor,
                          bool useTraceModelParameters, const std::string& name);
    ~ModuleCompressorView() override;

    void refreshMeters() override;
    void layoutComponents() override;

    const Kind kind;
    const bool isSecondCompressor;
    const Parameters parameters;

    Sorvik::juce_ext::FilmStripToggleButton statusButton;
    Sorvik::juce_ext::FilmStripToggleButton autoMakeupButton;
    Sorvik::juce_ext::ComboBoxWithButton releaseSelector;
    Sorvik::juce_ext::FilmStripKnob inputKnob, thresholdKnob, ratioKnob, attackKnob, releaseKnob, mixKnob,
        sidechainKnob, makeupKnob, kneeKnob, offsetKnob;
    std::array<Sorvik::juce_ext::VectorVerticalMeter, 2> meters;
    Sorvik::juce_ext::KnobListeningValueLabel inputValue, thresholdValue, ratioValue, attackValue, releaseValue,
        mixValue, sidechainValue, makeupValue, kneeValue, offsetValue;
    Sorvik::juce_ext::CustomModuleGUILabel thresholdCaption { "THRESHOLD" }, autoCaption { "AUTO" },
        releaseModeCaption { "AUTO" }, makeupCaption { "MAKEUP" }, attackCaption { "ATTACK" },
        releaseCaption { "RELEASE" }, ratioCaption { "RATIO" }, sidechainCaption { "SIDECHAIN" },
        inputCaption { "INPUT" }, kneeCaption { "KNEE" }, mixCaption { "MIX" };
    Sorvik::juce_ext::ModuleHeaderLabel title;

protected:
    /** Fills the release-mode selector with ids from 1; a pick writes valueOf (item index) to the slot's mode
        without a gesture. */
    void offerReleaseModes (std::initializer_list<const char*> modes, float (*valueOf) (int itemIndex));
    /** The auto-makeup switch's parameter at 0.5 or more shows the offset knob in the makeup knob's place. */
    void showMakeupOrOffset();
    /** The selector's button shows the selected item's text (empty with none). */
    void showSelectedReleaseMode();
    /** The rounded bracket from the "RELEASE" caption down to the release-mode selector. */
    void paintReleaseBracket (juce::Graphics& g) const;

    KestruneProfilerAudioProcessor& processor;
    ModulePanelHelpers::SelectorFollower releaseFollower { releaseSelector.comboBox };

private:
    bool hasKnee() const noexcept
    {
        return kind != Kind::fet;
    }
};
