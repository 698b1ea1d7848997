#pragma once

#include "extensions/juce/modules/sorvik_gui_basics/widgets/CustomModuleGUILabel.h"
#include "extensions/juce/modules/sorvik_gui_basics/widgets/FilmStripKnob.h"
#include "extensions/juce/modules/sorvik_gui_basics/widgets/KnobListeningValueLabel.h"

#include <string>

/** A knob with its caption and its value label, which the owning panel binds to the knob. */
struct LabelledKnob
{
    LabelledKnob (const std::string& imageName, const std::string& captionText);

    Sorvik::juce_ext::FilmStripKnob knob;
    Sorvik::juce_ext::CustomModuleGUILabel caption;
    Sorvik::juce_ext::KnobListeningValueLabel valueLabel;
};
