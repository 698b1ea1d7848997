#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace Sorvik::juce_ext
{
class KnobListeningValueLabel;

/** An invisible drag area (vertical drag, 0..1) laid over a value label: it marks the label hovered while
    the pointer is over it, runs its enter and exit callbacks, and can hand a double-click to the label's
    editor. */
class HiddenSlider final : public juce::Slider
{
public:
    explicit HiddenSlider (const juce::String& name);

    void paint (juce::Graphics&) override
    {
    }
    void mouseEnter (const juce::MouseEvent& event) override;
    void mouseExit (const juce::MouseEvent& event) override;
    void mouseDoubleClick (const juce::MouseEvent& event) override;

    juce::Label* valueLabel = nullptr;
    bool doubleClickEditsLabel = false;
    std::function<void()> onMouseEnter, onMouseExit;
};
} // namespace Sorvik::juce_ext
