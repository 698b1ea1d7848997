#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace Sorvik::juce_ext
{
/** The round "<" that returns a popup to its previous page: drawn like CloseButtonX (a light disc, fainter under
    the mouse, and two dark strokes), with a back arrow and no shortcut. */
class BackButton final : public juce::Button
{
public:
    explicit BackButton (const juce::String& name);

    void paintButton (juce::Graphics& g, bool highlighted, bool down) override;
};
} // namespace Sorvik::juce_ext
