/*
 * Paints a button from the bottom layer up: the rounded body, its outline, the picture in the top
 * share and the text in what remains. Sizes derive from the current height and the component
 * properties, which are read again at each paint, so a changed property shows at the next repaint.
 */
#include "TextAndImageButton.h"

#include "FancyTextButton.h"
#include "extensions/juce/modules/sorvik_gui_basics/looks/CachedResampledImage.h"
#include "extensions/juce/modules/sorvik_gui_basics/looks/FontsLookAndFeel.h"

namespace Sorvik::juce_ext
{
TextAndImageButton::TextAndImageButton (CachedResampledImage* picture, const juce::String& text)
    : juce::Button (text)
    , image (picture)
{
    setButtonText (text);
}

// Returns the fallback when the property is not set.
float TextAndImageButton::property (const char* name, float fallback) const
{
    return static_cast<float> (static_cast<double> (getProperties().getWithDefault (name, fallback)));
}

void TextAndImageButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const auto height = static_cast<float> (getHeight());
    // A height of 100 gives a line of 1.87 pixels; below about 53 the minimum of 1 applies.
    const auto thickness = juce::jmax (1.0f, height * property ("TextButtonBorderThicknessHeightProportion", 0.0187f));
    // A stroke is centred on its path, so half the thickness is taken off to keep the outline
    // inside the component.
    const auto bounds = getLocalBounds().toFloat().reduced (thickness * 0.5f);
    const auto radius = height * property ("TextButtonBorderRadiusHeightProportion", 0.11f);

    g.setColour (down ? juce::Colour (0xff262626) : juce::Colour (0xff1d1d1d));
    g.fillRoundedRectangle (bounds, radius);
    g.setColour (highlighted || down ? juce::Colour (FancyTextButton::accentColour) : juce::Colour (0xff4a4a4a));
    g.drawRoundedRectangle (bounds, radius, thickness);

    // A share of 0 leaves out the picture and gives the text the whole height.
    const auto top = juce::roundToInt (height * property ("TextButtonUseTopProportionOnly", 0.5f));
    if (image != nullptr && top > 0)
    {
        // The picture keeps its proportions, centred in the top share with a margin.
        auto area = getLocalBounds().withHeight (top).reduced (juce::roundToInt (height * 0.03f));
        // The tighter side decides: a 200 x 160 picture in a 100 x 40 area is scaled by 0.25 to 50
        // x 40.
        const auto scale =
            juce::jmin (area.getWidth() / (float) image->getWidth(), area.getHeight() / (float) image->getHeight());
        const auto w = juce::roundToInt (image->getWidth() * scale), h = juce::roundToInt (image->getHeight() * scale);
        image->drawAt (g, juce::Rectangle<int> (w, h).withCentre (area.getCentre()));
    }

    const auto textArea = getLocalBounds().withTrimmedTop (top).reduced (juce::roundToInt (height * 0.05f), 0);
    const bool special = static_cast<bool> (getProperties().getWithDefault ("TextButtonSpecialFont", false));
    // With a height of 100 and a top of 50, the default gives 50 * 0.287 = 14.35.
    const auto fontHeight = (height - (float) top) * property ("TextButtonFontProportion", 0.287f);
    auto font = special ? FontsLookAndFeel::getBoldFont() : juce::Font();
    g.setFont (font.withHeight (juce::jmax (1.0f, fontHeight)));
    g.setColour (juce::Colour (0xffeeeeee));
    // Runs of spaces in the text mark where it wraps.
    const auto text = getButtonText().trim().replace ("   ", "\n").replace ("\n ", "\n");
    // Three spaces have become a line break, while one or two stay as they are. Longer runs can
    // leave blanks or empty lines, which the next two calls remove.
    auto lines = juce::StringArray::fromLines (text);
    lines.trim();
    lines.removeEmptyStrings();
    // Text that is too wide may be squeezed to 80 % of its width before it is cut short.
    g.drawFittedText (lines.joinIntoString ("\n"), textArea, juce::Justification::centred, 2, 0.8f);
}
} // namespace Sorvik::juce_ext
