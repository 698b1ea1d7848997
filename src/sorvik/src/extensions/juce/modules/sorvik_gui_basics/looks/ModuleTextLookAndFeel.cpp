/*
 * Draws the labels of text buttons at a size taken from the button's height. JUCE's font query and
 * the text painting both go through getFont, so they start from the same face and size; only the
 * painting then shrinks a text that is too wide.
 */
#include "ModuleTextLookAndFeel.h"

#include "FontsLookAndFeel.h"
#include "LookProperties.h"

namespace Sorvik::juce_ext
{
juce::Font ModuleTextLookAndFeel::getFont (const juce::TextButton& button)
{
    const auto proportion = LookProperties::getTextButtonFontProportion (button).value_or (defaultFontProportion);
    // A 40-pixel-high button without its own proportion gets 0.45 × 40 = 18.
    const auto height = static_cast<float> (proportion * button.getHeight());
    const auto special = LookProperties::isSet (button, "TextButtonSpecialFont");
    return (special ? FontsLookAndFeel::getBoldFont() : juce::Font()).withHeight (height);
}

juce::Font ModuleTextLookAndFeel::getTextButtonFont (juce::TextButton& button, int)
{
    return getFont (button);
}

void ModuleTextLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    const auto text = button.getButtonText();
    // One pixel stays free at each side: a 100-pixel-wide button holds 98 pixels of text, and a
    // text measuring 196 is drawn at half size.
    const auto area = button.getLocalBounds().toFloat().reduced (1.0f, 0.0f);
    auto font = getFont (button);

    // A text wider than its button at the button's size is the only one made smaller: cut or wrapped, it
    // would say something else.
    if (const auto width = font.getStringWidthFloat (text); width > area.getWidth() && width > 0.0f)
        font = font.withHeight (font.getHeight() * area.getWidth() / width);

    const auto colourId =
        button.getToggleState() ? juce::TextButton::textColourOnId : juce::TextButton::textColourOffId;
    g.setColour (button.findColour (colourId).withMultipliedAlpha (button.isEnabled() ? 1.0f : 0.5f));
    g.setFont (font);
    g.drawText (text, area, juce::Justification::centred, false);
}
} // namespace Sorvik::juce_ext
