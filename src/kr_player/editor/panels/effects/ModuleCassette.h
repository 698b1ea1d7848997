/*
 * Declares the cassette panel as one IdentifiableModule that holds its controls directly as
 * members. KnobIndex gives a knob its position, and its last entry sizes both the knob array and
 * the value label array, so one index finds a knob and the label that belongs to it.
 */
#pragma once

#include "ModuleCassetteAnalyzerComponent.h"
#include "editor/IdentifiableModule.h"
#include "extensions/juce/modules/sorvik_gui_basics/widgets/CustomModuleGUILabel.h"
#include "extensions/juce/modules/sorvik_gui_basics/widgets/FilmStripKnob.h"
#include "extensions/juce/modules/sorvik_gui_basics/widgets/KnobListeningValueLabel.h"
#include "extensions/juce/modules/sorvik_gui_basics/widgets/ModuleHeaderLabel.h"

#include <array>
#include <string>
#include <vector>

/** The cassette module's panel: drive, tension, wow, flutter, age and hiss, the warble switch and the live
    picture of what they do to a signal. Message thread. */
class ModuleCassette final : public IdentifiableModule
{
public:
    /* numKnobs has to stay last: it counts the six entries before it, and a knob added after it
       would fall outside both arrays. */
    enum KnobIndex
    {
        drive,
        tension,
        wow,
        flutter,
        age,
        hiss,
        numKnobs
    };

    ModuleCassette (KestruneProfilerAudioProcessor& processor, bool isPreview, const std::string& moduleId);
    ~ModuleCassette() override;

    ModuleType getModuleType() const override
    {
        return 13;
    }

    void paint (juce::Graphics& g) override;
    void layoutComponents() override;

    Sorvik::juce_ext::FilmStripToggleButton onOffButton, warbleButton;
    std::array<Sorvik::juce_ext::FilmStripKnob, numKnobs> knobs;
    std::array<Sorvik::juce_ext::KnobListeningValueLabel, numKnobs> valueLabels;
    /* Seven captions against six knobs: index 6, equal to numKnobs, is valid here but lies past
       the end of knobs and valueLabels. */
    std::array<Sorvik::juce_ext::CustomModuleGUILabel, 7> captions;
    Sorvik::juce_ext::ModuleHeaderLabel title { "CASSETTE" };
    ModuleCassetteAnalyzerComponent display;
    const std::vector<std::string> ageTexts { "1960s", "1970s", "1980s", "1990s", "2000s" };
};
