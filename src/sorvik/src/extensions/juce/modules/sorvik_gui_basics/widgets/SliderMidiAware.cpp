#include "SliderMidiAware.h"

namespace Sorvik::juce_ext
{
SliderMidiAware::SliderMidiAware (juce::Slider::SliderStyle style, const juce::String& name)
    : juce::Slider (style, juce::Slider::NoTextBox)
{
    setName (name);
    setRange (0.0, 1.0);
}
} // namespace Sorvik::juce_ext
