/*
 * Starts from JUCE's midnight colour scheme, replaces five colours and supplies four embedded
 * Inter faces. Each typeface getter creates its face on first call and keeps it in a static; the
 * font getters wrap that face in a new Font of default height, so callers set the size themselves.
 * getTypefaceForFont brings the same faces to text whose font names just the default sans-serif.
 */
#include "FontsLookAndFeel.h"

#include "BinaryData.h"

namespace Sorvik::juce_ext
{
namespace
{
// Extra kerning is a proportion of the font height: at height 20 this adds 1 unit between
// characters.
constexpr float boldKerning = 0.05f;
}

FontsLookAndFeel::FontsLookAndFeel()
    : juce::LookAndFeel_V4 (juce::LookAndFeel_V4::getMidnightColourScheme())
{
    // The base constructor has already applied its scheme, so these values win.
    setColour (juce::ResizableWindow::backgroundColourId, juce::Colour (0xff161618));
    setColour (juce::Label::textColourId, juce::Colour (0xff9f9fa2));
    setColour (juce::TooltipWindow::backgroundColourId, juce::Colour (0xff2a2a2a));
    setColour (juce::TooltipWindow::textColourId, juce::Colour (0xfffcfcfc));
    setColour (juce::TooltipWindow::outlineColourId, juce::Colour (0xff3f3f3f));
}

juce::Typeface::Ptr FontsLookAndFeel::getBoldTypeface()
{
    static const auto typeface =
        juce::Typeface::createSystemTypefaceFor (BinaryData::InterBold_ttf, BinaryData::InterBold_ttfSize);
    return typeface;
}

juce::Typeface::Ptr FontsLookAndFeel::getSemiBoldTypeface()
{
    static const auto typeface =
        juce::Typeface::createSystemTypefaceFor (BinaryData::InterSemiBold_ttf, BinaryData::InterSemiBold_ttfSize);
    return typeface;
}

juce::Typeface::Ptr FontsLookAndFeel::getRegularTypeface()
{
    static const auto typeface =
        juce::Typeface::createSystemTypefaceFor (BinaryData::InterRegular_ttf, BinaryData::InterRegular_ttfSize);
    return typeface;
}

juce::Typeface::Ptr FontsLookAndFeel::getItalicTypeface()
{
    static const auto typeface =
        juce::Typeface::createSystemTypefaceFor (BinaryData::InterItalic_ttf, BinaryData::InterItalic_ttfSize);
    return typeface;
}

juce::Font FontsLookAndFeel::getBoldFont()
{
    return juce::Font (getBoldTypeface()).withExtraKerningFactor (boldKerning);
}

juce::Font FontsLookAndFeel::getSemiBoldFont()
{
    return juce::Font (getSemiBoldTypeface());
}

juce::Font FontsLookAndFeel::getRegularFont()
{
    return juce::Font (getRegularTypeface());
}

juce::Font FontsLookAndFeel::getItalicFont()
{
    return juce::Font (getItalicTypeface());
}

// Default text that is not bold gets the semi-bold face, not the regular one, and italic is not
// considered. Fonts with another typeface name go on to JUCE's own lookup.
juce::Typeface::Ptr FontsLookAndFeel::getTypefaceForFont (const juce::Font& font)
{
    // Fonts without a face of their own (JUCE's defaults in menus, tooltips, alerts) draw in Inter.
    if (font.getTypefaceName() == juce::Font::getDefaultSansSerifFontName())
        return font.isBold() ? getBoldTypeface() : getSemiBoldTypeface();

    return juce::LookAndFeel_V4::getTypefaceForFont (font);
}
} // namespace Sorvik::juce_ext
