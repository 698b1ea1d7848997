#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace Sorvik::juce_ext
{
/** A label that runs its click callback on the mouse release that follows a press on it. */
class LabelWithClickCallback final : public juce::Label
{
public:
    LabelWithClickCallback (const juce::String& name = {}, const juce::String& text = {});

    void mouseUp (const juce::MouseEvent& event) override;

    std::function<void()> onClick;
};
} // namespace Sorvik::juce_ext
