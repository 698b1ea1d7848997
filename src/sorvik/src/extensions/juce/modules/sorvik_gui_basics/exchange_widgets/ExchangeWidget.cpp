/*
 * Paints in three layers, disc, film-strip frame and hover highlight, all at the opacity the base
 * class gives for the enabled state.
 */
#include "ExchangeWidget.h"

namespace Sorvik::juce_ext
{
ExchangeWidget::ExchangeWidget (CachedResampledImage* filmStrip, bool greenWhenOn, bool invertFrames,
                                const juce::String& name)
    : FilmStripVXButton (filmStrip, invertFrames, name)
    , mGreenWhenOn (greenWhenOn)
{
}

void ExchangeWidget::paintButton (juce::Graphics& g, bool, bool down)
{
    const auto opacity = getPaintOpacity();
    const auto disc = mGreenWhenOn && getToggleState() ? greenDiscColour : discColour;

    g.setColour (juce::Colour (disc).withMultipliedAlpha (opacity));
    // A 30 pixel button gets a 28.4 pixel disc, and one under 1.6 pixels gets 0 instead of a
    // negative size.
    g.fillEllipse (0.8f, 0.8f, juce::jmax ((float) getWidth() - 1.6f, 0.0f),
                   juce::jmax ((float) getHeight() - 1.6f, 0.0f));

    paintFrame (g, down, opacity);
    paintHoverOverlay (g, down, 0, opacity);
}
} // namespace Sorvik::juce_ext
