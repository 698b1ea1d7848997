#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace Sorvik::juce_ext
{
/** The small "X" that closes popups; the Escape key is its shortcut. */
class CloseButtonX final : public juce::Button
{
public:
    explicit CloseButtonX (const juce::String& name);

    void paintButton (juce::Graphics& g, bool highlighted, bool down) override;
};
} // namespace Sorvik::juce_ext
