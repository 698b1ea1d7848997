/*
 * Paints buttons and text fields for the profile views. A button's fill starts from the background
 * handed in: keyboard focus sets its saturation, and the enabled, hovered and pressed states set
 * its alpha; an optional plate goes on top of the fill. A text field's fill and outline are
 * separate steps that look up the same enclosing scale, so their corners match at each zoom.
 */
#include "VexmoorUserProfileLookAndFeel.h"

#include "FontsLookAndFeel.h"
#include "LookProperties.h"
#include "VexmoorLookAndFeel.h"
#include "extensions/juce/modules/sorvik_gui_basics/layout/AutoScalingHelper.h"

namespace Sorvik::juce_ext
{
namespace
{
// The radius at scale 1. Fill and outline share it; with different values the fill's corners would
// not follow the line.
constexpr float textEditorCorner = 9.0f;

// Clamps before the cast: 300 becomes 255, where a bare conversion to eight bits would wrap to 44.
juce::uint8 cappedAlpha (float alpha)
{
    return (juce::uint8) juce::jlimit (0, 255, juce::roundToInt (alpha));
}
} // namespace

VexmoorUserProfileLookAndFeel::VexmoorUserProfileLookAndFeel()
{
    setColour (juce::TextButton::buttonColourId, juce::Colour (0x0bffffff));
    setColour (juce::TextButton::buttonOnColourId, juce::Colour (0x00000000));
    setColour (juce::ComboBox::outlineColourId, juce::Colour (0x00000000));
    // Copied once, at construction: a later change of the thumb colour in the exchange look does
    // not arrive here.
    setColour (juce::ScrollBar::thumbColourId,
               VexmoorLookAndFeel::getInstance().findColour (juce::ScrollBar::thumbColourId));
}

std::shared_ptr<VexmoorUserProfileLookAndFeel> VexmoorUserProfileLookAndFeel::getSharedInstance()
{
    return getSharedLook<VexmoorUserProfileLookAndFeel>();
}

void VexmoorUserProfileLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button,
                                                          const juce::Colour& background, bool hovered, bool down)
{
    // Focus on a child of the button counts too. A saturation of 0.8 becomes 0.72 without focus,
    // and 1.04, capped to 1, with it; white or grey has saturation 0 and stays as it is.
    const auto saturation = background.getSaturation() * (button.hasKeyboardFocus (true) ? 1.3f : 0.9f);
    const auto colour = background.withSaturation (juce::jmin (1.0f, saturation));

    auto alpha = (float) cappedAlpha ((float) colour.getAlpha() * (button.isEnabled() ? 1.0f : 0.5f));

    // Pressed wins over hovered. An alpha of 11 becomes 22 under the mouse, while 100 pressed
    // gives 350 and is capped at 255.
    if (hovered || down)
        alpha = (float) cappedAlpha (alpha * (down ? 3.5f : 2.0f));

    const auto width = (float) button.getWidth();
    const auto height = (float) button.getHeight();
    g.setColour (colour.withAlpha ((juce::uint8) alpha));
    g.fillRoundedRectangle (0.0f, 0.0f, width, height, 0.45f * height);

    if (const auto plate = LookProperties::getFillTextBackgroundColour (button))
    {
        // On a button of 100 by 40 without its own proportion the plate is 90 by 32, and its
        // corner of 0.45 × 32 = 14.4 keeps it a pill.
        const auto proportion = 0.8f * (float) LookProperties::getTextButtonFontProportion (button).value_or (1.0);
        const auto area =
            juce::Rectangle<float> (0.9f * width, proportion * height).withCentre ({ width / 2.0f, height / 2.0f });
        // Replaces the plate colour's own alpha; the lower value lets more of the button show
        // through while it is hovered or pressed.
        g.setColour (plate->withAlpha ((juce::uint8) (hovered || down ? 0x73 : 0xcc)));
        g.fillRoundedRectangle (area, 0.45f * height * proportion);
    }
}

juce::Font VexmoorUserProfileLookAndFeel::getTextButtonFont (juce::TextButton& button, int buttonHeight)
{
    // The plate's height uses this proportion as well, so plate and text grow together.
    const auto proportion = LookProperties::getTextButtonFontProportion (button).value_or (1.0);
    return FontsLookAndFeel::getRegularFont().withHeight ((float) (buttonHeight * 0.6 * proportion));
}

void VexmoorUserProfileLookAndFeel::fillTextEditorBackground (juce::Graphics& g, int width, int height,
                                                              juce::TextEditor& editor)
{
    const auto scale = (float) getEnclosingScaleFactor (editor);
    g.setColour (editor.findColour (juce::TextEditor::backgroundColourId));
    g.fillRoundedRectangle (0.0f, 0.0f, (float) width, (float) height, textEditorCorner * scale);
}

void VexmoorUserProfileLookAndFeel::drawTextEditorOutline (juce::Graphics& g, int width, int height,
                                                           juce::TextEditor& editor)
{
    // A disabled field gets no outline at all, only its fill.
    if (! editor.isEnabled())
        return;

    const auto scale = (float) getEnclosingScaleFactor (editor);
    // A read-only field keeps the ordinary outline even while it has the focus, since nothing can
    // be typed there.
    const auto focused = editor.hasKeyboardFocus (true) && ! editor.isReadOnly();
    g.setColour (
        editor.findColour (focused ? juce::TextEditor::focusedOutlineColourId : juce::TextEditor::outlineColourId));
    // At scale 2 the line is 2 pixels thick and runs 1 pixel inside the edge, so its outer side
    // meets the field's edge without being cut.
    g.drawRoundedRectangle (0.5f * scale, 0.5f * scale, juce::jmax ((float) width - scale, 0.0f),
                            juce::jmax ((float) height - scale, 0.0f), textEditorCorner * scale, scale);
}
} // namespace Sorvik::juce_ext
