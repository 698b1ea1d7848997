#pragma once

#include "editor/IdentifiableModule.h"
#include "editor/panels/TransparentButton.h"
#include "extensions/juce/modules/sorvik_gui_basics/widgets/ComboBoxWithClickCallback.h"
#include "extensions/juce/modules/sorvik_gui_basics/widgets/CustomModuleGUILabel.h"
#include "extensions/juce/modules/sorvik_gui_basics/widgets/FilmStripKnob.h"
#include "extensions/juce/modules/sorvik_gui_basics/widgets/KnobListeningValueLabel.h"
#include "extensions/juce/modules/sorvik_gui_basics/widgets/LabelWithClickCallback.h"
#include "extensions/juce/modules/sorvik_gui_basics/widgets/ModuleHeaderLabel.h"

#include <array>
#include <map>
#include <string>
#include <utility>

namespace Sorvik
{
class ResourceIndex;
}

/** The unit (the text between the first two '/') and the type (the stem of the last part) of a delay model
    path "Default/Unit/Type.wav". */
std::pair<std::string, std::string> splitDelayModelPath (const std::string& path);

/**
    The delay module's panel: its knobs and switches, and a segment display of the impulse response that
    colours the echoes (UNIT and TYPE, the "DelayModel" attribute's path in "Delay.rsc") and of the delay time
    in milliseconds or, with BPM sync, as a note value. The arrows step through units and types, a click on the
    unit or type opens a menu of every unit's types; each change is one undo step. Message thread.
*/
class ModuleDelayDefaultComponent final : public IdentifiableModule
{
public:
    static constexpr int numNoteValues = 21;
    static const std::array<const char*, numNoteValues> noteValueNames;

    ModuleDelayDefaultComponent (KestruneProfilerAudioProcessor& processor, bool isPreview,
                                 const std::string& moduleId);
    ~ModuleDelayDefaultComponent() override;

    ModuleType getModuleType() const override
    {
        return 6;
    }

    void paint (juce::Graphics& g) override;
    void layoutComponents() override;
    void refreshState() override;
    void comboBoxChanged (juce::ComboBox* comboBox) override;

    /** The note text for a "Delay Tempo" value, and the millisecond text for a "Delay Time" value. */
    static juce::String noteTextFor (float tempo);
    static juce::String millisecondTextFor (float time);

    void updateModelLabels();
    void rebuildModelMenu();
    void previousUnit();
    void nextUnit();
    void previousType();
    void nextType();
    /** With sync on, the next note value (after the last the first). */
    void timeClicked();

    /** The "Delay.rsc" index the delay module plays from. */
    const Sorvik::ResourceIndex& getModelIndex() const;

    Sorvik::juce_ext::FilmStripToggleButton onOffButton, bpmSyncButton, pingPongButton;
    Sorvik::juce_ext::FilmStripKnob mixKnob, timeKnob, tempoKnob, feedbackKnob, hiPassKnob, loPassKnob, depthKnob,
        rateKnob;
    Sorvik::juce_ext::KnobListeningValueLabel mixLabel, feedbackLabel, hiPassLabel, loPassLabel, depthLabel, rateLabel;
    Sorvik::juce_ext::ComboBoxWithClickCallback modelMenu;
    juce::Label unitCaption, typeCaption, timeCaption, unitValue, typeValue, timeMsText, timeNoteText;
    Sorvik::juce_ext::LabelWithClickCallback unitPrevious, unitNext, typePrevious, typeNext;
    TransparentButton unitMenuButton, typeMenuButton, timeButton;
    std::map<int, std::string> modelPathById, previousModelPathById, nextModelPathById;
    std::string lastShownModel;
    Sorvik::juce_ext::CustomModuleGUILabel mixCaption { "MIX" }, timeKnobCaption { "TIME" },
        feedbackCaption { "FEEDBACK" }, hiPassCaption { "HIPASS" }, loPassCaption { "LOPASS" },
        depthCaption { "DEPTH" }, rateCaption { "RATE" }, bpmSyncCaption { "BPM SYNC" },
        pingPongCaption { "PING-PONG" };
    Sorvik::juce_ext::ModuleHeaderLabel title { "DELAY" };

private:
    std::string readModel() const;
    void writeModel (const std::string& path);
    float parameterValue (int index) const;
};
