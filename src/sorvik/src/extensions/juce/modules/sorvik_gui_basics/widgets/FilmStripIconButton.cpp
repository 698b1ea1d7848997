/*
 * Paints a two-frame icon chosen by the toggle state, then the hover overlay on top.
 */
#include "FilmStripIconButton.h"

namespace Sorvik::juce_ext
{
FilmStripIconButton::FilmStripIconButton (CachedResampledImage* imageToUse, const juce::String& text)
    : juce::TextButton (text)
    , image (imageToUse)
{
}

void FilmStripIconButton::paintButton (juce::Graphics& g, bool highlighted, bool)
{
    if (image != nullptr && image->getHeight() >= 2)
    {
        // An image under 2 rows high has no whole frame and is not drawn.
        const auto frameHeight = image->getHeight() / 2;
        image->drawRegion (g, { 0, getToggleState() ? frameHeight : 0, image->getWidth(), frameHeight },
                           getLocalBounds());
    }

    // The property must read as the text "true", in any letter case; a bool would read as "1" and
    // leave the overlay on.
    if (highlighted && ! getProperties()["DisableMouseOverlay"].toString().equalsIgnoreCase ("true"))
    {
        g.setColour (juce::Colours::white.withAlpha (static_cast<juce::uint8> (0x20)));
        g.fillRect (getLocalBounds());
    }
}
} // namespace Sorvik::juce_ext
