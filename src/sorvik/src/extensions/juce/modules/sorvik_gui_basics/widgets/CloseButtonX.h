#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace Sorvik::juce_ext
{
/** The round "X" that closes popups, dialogs and the exchange browser: a light disc (the TextButton button colour,
    fainter under the mouse) with a dark cross (the text-off colour). The Escape key clicks it while its window has
    the focus. */
class CloseButtonX final : public juce::Button
{
public:
    explicit CloseButtonX (const juce::String& name);

    void paintButton (juce::Graphics& g, bool highlighted, bool down) override;
};

/** The disc both round buttons draw under their strokes: the button colour, at alpha 0xb2 when hovered. */
void paintRoundButtonDisc (juce::Graphics& g, juce::Button& button, bool hovered);
/** One stroke of a round button, between two points given in 46ths of its size, 4/46 of its height thick. */
void paintRoundButtonStroke (juce::Graphics& g, juce::Button& button, juce::Point<float> from, juce::Point<float> to);
} // namespace Sorvik::juce_ext
