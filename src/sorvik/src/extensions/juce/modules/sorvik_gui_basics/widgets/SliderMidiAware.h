#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace Sorvik::juce_ext
{
/** The base of the filmstrip knobs: a slider over the normalised range 0..1. */
class SliderMidiAware : public juce::Slider
{
public:
    SliderMidiAware (juce::Slider::SliderStyle style, const juce::String& name);
};
} // namespace Sorvik::juce_ext
