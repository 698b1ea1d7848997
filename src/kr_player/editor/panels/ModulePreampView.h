#pragma once

#include "extensions/juce/AudioApplicationEditor.h"
#include "extensions/juce/modules/sorvik_gui_basics/widgets/CustomModuleGUILabel.h"
#include "extensions/juce/modules/sorvik_gui_basics/widgets/FilmStripKnob.h"
#include "extensions/juce/modules/sorvik_gui_basics/widgets/FilmStripToggleButton.h"
#include "extensions/juce/modules/sorvik_gui_basics/widgets/KnobListeningValueLabel.h"
#include "extensions/juce/modules/sorvik_gui_basics/widgets/ModuleHeaderLabel.h"

#include <string>

class KestruneProfilerAudioProcessor;

/**
    What the two preamp views share: power, level, bass, treble, drive and the drive/level link, and in the
    stock view the tape and tube amounts of the "COLOR" section. While the link is on, turning drive moves
    level so that their sum stays (the level knob's range caps it, and the sum then follows the capped level);
    moving level sets a new sum. Message thread.
*/
class ModulePreampView : public Sorvik::juce_ext::AudioApplicationEditor
{
public:
    ModulePreampView (KestruneProfilerAudioProcessor& processor, bool isPreview, const std::string& id,
                      bool withColourSection);
    ~ModulePreampView() override;

    void layoutComponents() override;
    void sliderValueChanged (juce::Slider* slider) override;
    void buttonClicked (juce::Button* button) override;

    const bool withColourSection;
    Sorvik::juce_ext::FilmStripToggleButton powerButton;
    Sorvik::juce_ext::FilmStripToggleButton linkButton;
    Sorvik::juce_ext::FilmStripKnob driveKnob, bassKnob, trebleKnob, tubeKnob, tapeKnob, levelKnob;
    Sorvik::juce_ext::KnobListeningValueLabel driveLabel, bassLabel, trebleLabel, tubeLabel, tapeLabel, levelLabel;
    Sorvik::juce_ext::ModuleHeaderLabel title { "COLOR" };
    Sorvik::juce_ext::CustomModuleGUILabel linkVolumeCaption { "VOLUME" }, linkCaption { "LINK" };
    Sorvik::juce_ext::CustomModuleGUILabel levelCaption { "VOLUME" }, bassCaption { "BASS" },
        trebleCaption { "TREBLE" }, driveCaption { "DRIVE" };
    Sorvik::juce_ext::CustomModuleGUILabel preampCaption { "PREAMP" };
    Sorvik::juce_ext::CustomModuleGUILabel tapeCaption { "TAPE" }, tubeCaption { "TUBE" };
    Sorvik::juce_ext::CustomModuleGUILabel sectionCaption;

    /** Drive + level, kept while the link is on. */
    float linkSum = 0.0f;

private:
    KestruneProfilerAudioProcessor& processor;
};
