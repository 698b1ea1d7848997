/*
 * Draws a rounded text button whose sizes follow its height and whose colours follow its pressed,
 * hovered and enabled states.
 */
#include "FancyTextButton.h"

#include "extensions/juce/modules/sorvik_gui_basics/looks/FontsLookAndFeel.h"

namespace Sorvik::juce_ext
{
FancyTextButton::FancyTextButton (const juce::String& text)
    : juce::TextButton (text)
{
}

void FancyTextButton::setTextIfChanged (const juce::String& text)
{
    if (getButtonText() != text)
    {
        setButtonText (text);
        repaint();
    }
}

void FancyTextButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    // The inset of 1 leaves room for the outline, which is centred on the edge. A button 32 high
    // gives bounds of 30, a radius of 6 and an outline 1.2 thick.
    const auto bounds = getLocalBounds().toFloat().reduced (1.0f);
    const auto radius = bounds.getHeight() * 0.2f;
    const auto alpha = isEnabled() ? 1.0f : 0.4f;
    const auto accent = juce::Colour (accentColour);

    g.setColour ((down ? accent : juce::Colour (0xff2a2a2a)).withMultipliedAlpha (alpha));
    g.fillRoundedRectangle (bounds, radius);
    // Hovering recolours the outline only while the button is enabled.
    g.setColour ((highlighted && isEnabled() ? accent : juce::Colour (0xff5a5a5a)).withMultipliedAlpha (alpha));
    g.drawRoundedRectangle (bounds, radius, juce::jmax (1.0f, bounds.getHeight() * 0.04f));

    const bool special = static_cast<bool> (getProperties().getWithDefault ("TextButtonSpecialFont", false));
    const auto height = bounds.getHeight() * 0.42f;
    // The special font is sized from the inset bounds (12.6 for a button 32 high), while the
    // look-and-feel gets the full height.
    g.setFont (special ? FontsLookAndFeel::getBoldFont().withHeight (height)
                       : getLookAndFeel().getTextButtonFont (*this, getHeight()));
    g.setColour (juce::Colour (0xffeeeeee).withMultipliedAlpha (alpha));
    // One line only: long text may be squeezed to 80 % of its width before it is shortened.
    g.drawFittedText (getButtonText(), getLocalBounds().reduced (4, 0), juce::Justification::centred, 1, 0.8f);
}
} // namespace Sorvik::juce_ext
