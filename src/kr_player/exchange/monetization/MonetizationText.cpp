/*
 * Supplies the bold and regular fonts at a given height and applies one fixed style to a Markdown
 * display. showMarkdown sets the font, background, margin and colours first and hands over the
 * translated text last.
 */
#include "MonetizationText.h"

#include "extensions/juce/modules/sorvik_gui_basics/looks/FontsLookAndFeel.h"

namespace MonetizationText
{
juce::Font interBold (float height)
{
    return juce::Font (Sorvik::juce_ext::FontsLookAndFeel::getBoldTypeface()).withHeight (height);
}

juce::Font interRegular (float height)
{
    return juce::Font (Sorvik::juce_ext::FontsLookAndFeel::getRegularTypeface()).withHeight (height);
}

void showMarkdown (BarelyMLDisplay& display, const juce::String& markdown)
{
    display.setFont (interRegular (14.0f));
    // Zero alpha, so what lies behind the display shows through.
    display.setBackgroundColour (juce::Colour (0x00000000));
    display.setMargin (10);

    juce::StringPairArray colours;
    colours.set ("default", "#FFF");
    display.setColours (colours);

    display.setMarkupText (BarelyMLDisplay::translateMarkdown (markdown));
}
} // namespace MonetizationText
