/*
 * Draws the step bar at the top of the capture screens and supplies their fonts and
 * baseline-aligned text. The painter takes names, current step, width and scale from its caller,
 * so every position follows from the arguments. The name list and the regular typeface are
 * function statics, built on first use and kept from then on.
 */
#include "CaptureStepHeader.h"

#include "BinaryData.h"
#include "extensions/juce/modules/sorvik_gui_basics/looks/FontsLookAndFeel.h"

namespace CaptureScreens
{
const juce::StringArray& stepNames()
{
    static const juce::StringArray names { "Welcome", "Setup", "Tracing", "Save" };
    return names;
}

void paintStepHeader (juce::Graphics& g, const juce::StringArray& names, int current, int width, float scale)
{
    const int n = names.size();
    // For four names, width 1154 and scale 1 the centres fall at 346, 500, 654 and 808.
    const auto centreOf = [&] (int i)
    { return (float) width / 2.0f + ((float) i - (float) (n - 1) / 2.0f) * 154.0f * scale; };
    const auto colourOf = [current] (int i) { return juce::Colour (i <= current ? accentColour : pendingColour); };
    const auto y = 51.0f * scale;

    // The bars go down first so that the circles cover their ends; the bar leading to step i takes
    // that step's colour.
    for (int i = 1; i < n; ++i)
    {
        g.setColour (colourOf (i));
        g.fillRect (juce::Rectangle<float> (centreOf (i - 1), y - scale, 154.0f * scale, 2.0f * scale));
    }

    g.setFont (boldFont (14.0f * scale));
    for (int i = 0; i < n; ++i)
    {
        g.setColour (colourOf (i));
        g.fillEllipse (juce::Rectangle<float> (17.0f * scale, 17.0f * scale).withCentre ({ centreOf (i), y }));
        const auto box =
            juce::Rectangle<float> (60.0f * scale, 20.0f * scale).withCentre ({ centreOf (i), 27.0f * scale });
        g.drawText (names[i], box, juce::Justification::centred, true);
    }
}

juce::Font boldFont (float height)
{
    return Sorvik::juce_ext::FontsLookAndFeel::getBoldFont().withHeight (height);
}

juce::Font regularFont (float height)
{
    static const auto typeface =
        juce::Typeface::createSystemTypefaceFor (BinaryData::InterRegular_ttf, BinaryData::InterRegular_ttfSize);
    return juce::Font (typeface).withHeight (height);
}

void drawTextAtBaseline (juce::Graphics& g, const juce::String& text, const juce::Font& font, juce::Colour colour,
                         float x, float baseline, float width, juce::Justification justification)
{
    juce::AttributedString attributed;
    attributed.append (text, font, colour);
    attributed.setJustification (justification);
    attributed.setWordWrap (juce::AttributedString::byWord);
    juce::TextLayout layout;
    layout.createLayout (attributed, width);
    // The first line's baseline at the given height.
    const auto ascent = layout.getNumLines() > 0 ? layout.getLine (0).ascent : font.getAscent();
    // An empty text has no line to measure, so the font's own ascent stands in. The area is as
    // high as the layout, which leaves a vertical justification nothing to shift.
    layout.draw (g, { x, baseline - ascent, width, layout.getHeight() });
}
} // namespace CaptureScreens
