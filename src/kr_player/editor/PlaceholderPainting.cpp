/*
 * Draws a one-pixel frame with the name inside. The text height is 0.3 of the area's, held between
 * 9 and 18: 40 pixels give 12.
 */
#include "PlaceholderPainting.h"

#include "extensions/juce/modules/sorvik_gui_basics/looks/FontsLookAndFeel.h"

void paintPlaceholder (juce::Graphics& g, juce::Rectangle<int> area, const juce::String& name)
{
    if (area.isEmpty())
        return;

    g.setColour (juce::Colour (0xff3f3f3f));
    g.drawRect (area, 1);
    g.setColour (juce::Colour (0xff9f9fa2));
    g.setFont (Sorvik::juce_ext::FontsLookAndFeel::getBoldFont().withHeight (
        juce::jlimit (9.0f, 18.0f, (float) area.getHeight() * 0.3f)));
    g.drawFittedText (name, area.reduced (4), juce::Justification::centred, 2);
}
