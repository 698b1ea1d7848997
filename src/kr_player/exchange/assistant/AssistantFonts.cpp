/*
 * Makes fonts of a requested height from shared typefaces: three come from FontsLookAndFeel and
 * the counter's from font data built into the binary.
 */
#include "AssistantFonts.h"

#include "extensions/juce/modules/sorvik_gui_basics/looks/FontsLookAndFeel.h"

#include <BinaryData.h>

using Sorvik::juce_ext::FontsLookAndFeel;

juce::Font makeInterRegularFont (float height)
{
    return juce::Font (FontsLookAndFeel::getRegularTypeface()).withHeight (height);
}

juce::Font makeInterSemiBoldFont (float height)
{
    return juce::Font (FontsLookAndFeel::getSemiBoldTypeface()).withHeight (height);
}

juce::Font makeInterBoldFont (float height)
{
    return juce::Font (FontsLookAndFeel::getBoldTypeface()).withHeight (height);
}

juce::Font makeCounterFont (float height)
{
    // The static keeps one typeface for later calls, so only the height differs between the fonts
    // returned.
    static const juce::Typeface::Ptr face =
        juce::Typeface::createSystemTypefaceFor (BinaryData::DejaVuSansMono_ttf, BinaryData::DejaVuSansMono_ttfSize);
    return juce::Font (face).withHeight (height);
}
