/*
 * Sets four default colours on top of the fonts look and draws text buttons in one of two ways,
 * chosen by the darkText flag. With the flag off, the drawing methods pass straight on to the base
 * class; with it on, plate, text colour and font are decided here. Both draw methods test for the
 * same hovering-but-not-pressed state, so plate and text change together. The flag belongs to the
 * instance, so the permanent instance and the shared one can differ.
 */
#include "ActivationComponentsLookAndFeel.h"

#include "LookProperties.h"

namespace Sorvik::juce_ext
{
ActivationComponentsLookAndFeel::ActivationComponentsLookAndFeel()
{
    setColour (juce::AlertWindow::backgroundColourId, juce::Colour (0xff2a2a2a));
    setColour (juce::AlertWindow::outlineColourId, juce::Colour (0xff3f3f3f));
    setColour (juce::HyperlinkButton::textColourId, juce::Colour (linkTextColour));
    setColour (juce::Label::textColourId, juce::Colour (versionTextColour));
}

ActivationComponentsLookAndFeel& ActivationComponentsLookAndFeel::getInstance()
{
    // Never destroyed: components anywhere may still point at it while the process ends.
    static auto* instance = new ActivationComponentsLookAndFeel();
    return *instance;
}

std::shared_ptr<ActivationComponentsLookAndFeel> ActivationComponentsLookAndFeel::getSharedInstance()
{
    // Only a weak pointer is kept between requests, so once the last holder lets go, the next
    // instance starts with darkText off again.
    return getSharedLook<ActivationComponentsLookAndFeel>();
}

void ActivationComponentsLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button,
                                                            const juce::Colour& backgroundColour, bool highlighted,
                                                            bool down)
{
    // Both state flags go in as false because the base would otherwise shift the plate colour
    // again for the hover.
    if (darkText && highlighted && ! down)
        FontsLookAndFeel::drawButtonBackground (g, button, juce::Colour (hoveredPlateColour), false, false);
    else
        FontsLookAndFeel::drawButtonBackground (g, button, backgroundColour, highlighted, down);
}

void ActivationComponentsLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool highlighted,
                                                      bool down)
{
    // The looks built on this one draw as JUCE does; only the creator popups' shared instance sets the option.
    if (! darkText)
    {
        FontsLookAndFeel::drawButtonText (g, button, highlighted, down);
        return;
    }

    const auto font = getTextButtonFont (button, button.getHeight());
    g.setFont (font);
    g.setColour (juce::Colour (highlighted && ! down ? 0xff272727 : 0xffffffff)
                     .withMultipliedAlpha (button.isEnabled() ? 1.0f : 0.5f));

    // JUCE's own placement of button text.
    const auto yIndent = juce::jmin (4, button.proportionOfHeight (0.3f));
    // For a 100 x 30 button at font height 14, cornerSize is 15 and fontHeight 8; an unconnected
    // side gets min (8, 2 + 7) = 8, leaving 84 for the text.
    const auto cornerSize = juce::jmin (button.getHeight(), button.getWidth()) / 2;
    const auto fontHeight = juce::roundToInt (font.getHeight() * 0.6f);
    const auto leftIndent = juce::jmin (fontHeight, 2 + cornerSize / (button.isConnectedOnLeft() ? 4 : 2));
    const auto rightIndent = juce::jmin (fontHeight, 2 + cornerSize / (button.isConnectedOnRight() ? 4 : 2));
    const auto textWidth = button.getWidth() - leftIndent - rightIndent;

    if (textWidth > 0)
        g.drawFittedText (button.getButtonText(), leftIndent, yIndent, textWidth, button.getHeight() - yIndent * 2,
                          juce::Justification::centred, 2);
}

juce::Font ActivationComponentsLookAndFeel::getTextButtonFont (juce::TextButton& button, int buttonHeight)
{
    // Without the option this look and the exchange's looks built on it keep JUCE's button font.
    if (! darkText)
        return FontsLookAndFeel::getTextButtonFont (button, buttonHeight);

    // A proportion of 1.0 on a button 30 high gives 18, where the default below stops at 14.
    if (const auto proportion = LookProperties::getTextButtonFontProportion (button))
        return getSemiBoldFont().withHeight ((float) *proportion * 0.6f * (float) buttonHeight);

    return getSemiBoldFont().withHeight (juce::jmin (14.0f, (float) buttonHeight * 0.6f));
}
} // namespace Sorvik::juce_ext
