#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** What the capture screens share: the steps drawn at their top, their colours and their fonts. */
namespace CaptureScreens
{
constexpr int designWidth = 1154;
constexpr int designHeight = 438;
constexpr juce::uint32 accentColour = 0xfffd9536;
constexpr juce::uint32 textColour = 0xffeeeeee;
constexpr juce::uint32 pendingColour = 0xffeeeeee;
/** The colour the resource generator draws the glyphs in, which the screens replace with their own. */
constexpr juce::uint32 glyphColour = 0xff000000;

/** The step names of the wizard, in order. */
const juce::StringArray& stepNames();

/** The steps along the top: centres 154 × scale apart around the middle, bars between them, a circle on each and
    its name above; every part up to the current step in the accent colour. */
void paintStepHeader (juce::Graphics& g, const juce::StringArray& names, int current, int width, float scale);

/** Inter Bold and Inter Regular at a height. */
juce::Font boldFont (float height);
juce::Font regularFont (float height);

/** Text in a box whose baseline sits at y, left-aligned, wrapped within the width, one line per line break. */
void drawTextAtBaseline (juce::Graphics& g, const juce::String& text, const juce::Font& font, juce::Colour colour,
                         float x, float baseline, float width,
                         juce::Justification justification = juce::Justification::left);
} // namespace CaptureScreens
