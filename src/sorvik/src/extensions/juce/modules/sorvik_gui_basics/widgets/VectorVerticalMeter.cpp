/*
 * Turns levels into a lit strip snapped to whole steps and paints it over the background. The raw
 * level is kept beside the snapped one, because only the raw one tells when the range is exceeded.
 * Both setters store the two values and ask for a repaint, and stripFor supplies the geometry for
 * painting and for partial repaints alike.
 */
#include "VectorVerticalMeter.h"

#include <cmath>

namespace Sorvik::juce_ext
{
VectorVerticalMeter::VectorVerticalMeter (juce::Colour backgroundColour, int numberOfSteps, const juce::String& name)
    : juce::Component (name)
    , background (backgroundColour)
    , step (1.0f / (float) juce::jmax (1, numberOfSteps))
{
}

void VectorVerticalMeter::setNumberOfSteps (int numberOfSteps)
{
    // At least one step, so the division never meets zero.
    step = 1.0f / (float) juce::jmax (1, numberOfSteps);
    repaint();
}

// The proportion is not limited here; callers pass 0..1.
juce::Rectangle<int> VectorVerticalMeter::stripFor (float proportion) const
{
    const auto height = juce::roundToInt (proportion * (float) getHeight());
    const auto width = juce::roundToInt ((float) getWidth() * juce::jlimit (0.0f, 1.0f, barWidthProportion));
    const auto x = (getWidth() - width) / 2;
    return topDown ? juce::Rectangle<int> (x, 0, width, height)
                   : juce::Rectangle<int> (x, getHeight() - height, width, height);
}

void VectorVerticalMeter::setLevels (float newBandEnd, float newPeak, float newLevel)
{
    bandEnd = newBandEnd;
    peak = newPeak;
    level = newLevel;
    // With 20 steps a level of 0.33 is 6.6 steps, rounded to 7, so 0.35 is lit.
    lit = juce::jlimit (0.0f, 1.0f, std::round (newLevel / step) * step);
    repaint();
}

void VectorVerticalMeter::setLevel (float newLevel)
{
    const auto wasOver = level > 1.0f;
    level = newLevel;
    const auto snapped = juce::jlimit (0.0f, 1.0f, std::round (newLevel / step) * step);

    // Crossing 1 recolours the whole bar, even where the snapped value stays put: 0.99 and 1.2
    // both light 1.0 with 20 steps.
    if (wasOver != (level > 1.0f))
    {
        lit = snapped;
        repaint();
        return;
    }

    if (snapped == lit)
        return;

    // Both strips start at the same edge, so the union is the longer one and covers growth as well
    // as shrinking.
    const auto changed = stripFor (juce::jmax (snapped, lit)).getUnion (stripFor (juce::jmin (snapped, lit)));
    lit = snapped;
    repaint (changed);
}

void VectorVerticalMeter::paint (juce::Graphics& g)
{
    const auto bar = stripFor (1.0f);
    g.setColour (background);
    g.fillRect (bar);

    if (level > 1.0f)
    {
        g.setColour (overRangeColour);
        g.fillRect (bar);
        return;
    }

    // At zero or below, the band and the marker are left out too.
    if (level <= 0.0f)
        return;

    g.setColour (litColour);
    g.fillRect (stripFor (lit));

    if (showPeakBand && bandEnd > level)
    {
        const auto band = stripFor (juce::jlimit (0.0f, 1.0f, bandEnd)).getUnion (stripFor (lit));
        g.setColour (litColour.withAlpha (0.3f));
        // On a bar growing upwards, 100 pixels high with 0.5 lit and a band end of 0.8, the union
        // spans 20 to 100 and the trim leaves 20 to 50.
        g.fillRect (band.withTrimmedBottom (stripFor (lit).getHeight()));
    }

    if (showPeakMarker && peakMarkerImage != nullptr && peak >= 0.0f)
    {
        const auto y = juce::roundToInt ((1.0f - juce::jmin (1.0f, peak)) * (float) getHeight());
        // Keeps the picture's proportions, but at least 2 pixels: a 40 x 8 picture across 20
        // pixels is 4 high.
        const auto height =
            juce::jmax (2, getWidth() * peakMarkerImage->getHeight() / juce::jmax (1, peakMarkerImage->getWidth()));
        peakMarkerImage->drawAt (g, { 0, y - height / 2, getWidth(), height });
    }
}
} // namespace Sorvik::juce_ext
