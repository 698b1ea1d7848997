/*
 * Draws combo boxes as outlined pills with optional stroked arrows and sizes their text from the
 * box height. drawComboBox paints the background, then the outline, then the path that
 * createArrows builds from the box's two flags. positionComboBoxText lays out the label with the
 * font from getComboBoxFont, while the popup menu's font has a fixed height.
 */
#include "VexmoorSortLookAndFeel.h"

#include "LookProperties.h"

namespace Sorvik::juce_ext
{
VexmoorSortLookAndFeel::VexmoorSortLookAndFeel()
{
    setColour (juce::ComboBox::backgroundColourId, juce::Colour (0x00000000));
    setColour (juce::ComboBox::textColourId, juce::Colour (0xffffffff));
    setColour (juce::ComboBox::outlineColourId, juce::Colour (0xff4c4c4c));
    setColour (juce::ComboBox::buttonColourId, juce::Colour (0x00000000));
    setColour (juce::ComboBox::focusedOutlineColourId, juce::Colour (0xff4c4c4c));
}

std::shared_ptr<VexmoorSortLookAndFeel> VexmoorSortLookAndFeel::getSharedInstance()
{
    return getSharedLook<VexmoorSortLookAndFeel>();
}

juce::Path VexmoorSortLookAndFeel::createArrows (float width, float height, bool choiceArrows, bool sortArrows)
{
    // The arrows are laid out in units of 1/65 of the height: in a box 32.5 high a unit is half a
    // pixel, and the 12-unit chevrons are 6 pixels wide.
    const auto u = height / 65.0f;
    const auto middle = height / 2.0f;
    juce::Path path;

    if (choiceArrows)
    {
        // Stops at 0, so in a box narrower than 33 units the chevrons start at the left edge
        // instead of outside it.
        const auto x0 = juce::jmax (width - 33.0f * u, 0.0f);
        path.startNewSubPath (x0, middle - 3.5f * u);
        path.lineTo (x0 + 6.0f * u, middle - 9.5f * u);
        path.lineTo (x0 + 12.0f * u, middle - 3.5f * u);
        path.startNewSubPath (x0, middle + 3.5f * u);
        path.lineTo (x0 + 6.0f * u, middle + 9.5f * u);
        path.lineTo (x0 + 12.0f * u, middle + 3.5f * u);
    }
    else if (sortArrows)
    {
        // The up arrow's shaft. Its head reaches 5.5 units to each side, which puts the left tip
        // 40 units from the right end, or at 0 in a narrow box.
        const auto x1 = juce::jmax (width - 40.0f * u, 0.0f) + 5.5f * u;
        path.startNewSubPath (x1, middle + 6.5f * u);
        path.lineTo (x1, middle - 9.5f * u);
        path.startNewSubPath (x1 + 5.5f * u, middle - 3.5f * u);
        path.lineTo (x1, middle - 9.5f * u);
        path.lineTo (x1 - 5.5f * u, middle - 3.5f * u);

        // The down arrow is the first one turned over, 12 units further right; with heads 11 units
        // wide, one unit stays free between them.
        const auto x2 = x1 + 12.0f * u;
        path.startNewSubPath (x2, middle - 6.5f * u);
        path.lineTo (x2, middle + 9.5f * u);
        path.startNewSubPath (x2 + 5.5f * u, middle + 3.5f * u);
        path.lineTo (x2, middle + 9.5f * u);
        path.lineTo (x2 - 5.5f * u, middle + 3.5f * u);
    }

    return path;
}

void VexmoorSortLookAndFeel::drawComboBox (juce::Graphics& g, int width, int height, bool, int, int, int, int,
                                           juce::ComboBox& box)
{
    const auto w = (float) width;
    const auto h = (float) height;
    const auto corner = 0.45f * h;

    g.setColour (box.findColour (juce::ComboBox::backgroundColourId));
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, corner);

    g.setColour (box.findColour (juce::ComboBox::outlineColourId));
    // Inset by half the line width, so the one-pixel stroke stays inside the box; the size stops
    // at 0 for a box less than one pixel wide or high.
    g.drawRoundedRectangle (0.5f, 0.5f, juce::jmax (w - 1.0f, 0.0f), juce::jmax (h - 1.0f, 0.0f), corner, 1.0f);

    const auto arrows = createArrows (w, h, LookProperties::isSet (box, LookProperties::drawChoiceArrows),
                                      LookProperties::isSet (box, LookProperties::drawSortArrows));

    // Without either flag the path is empty, and the box is finished with its outline.
    if (arrows.isEmpty() || g.isClipEmpty())
        return;

    auto colour = box.findColour (juce::ComboBox::arrowColourId);
    const auto alphaFactor = box.isEnabled() ? 1.0f : 0.5f;
    // Disabling the box fades only the arrows here: an alpha of 255 becomes 128.
    colour = colour.withAlpha ((juce::uint8) juce::jmin (255, juce::roundToInt (colour.getAlpha() * alphaFactor)));

    g.setColour (colour);
    g.strokePath (arrows,
                  juce::PathStrokeType (2.0f * h / 65.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
}

juce::Font VexmoorSortLookAndFeel::getComboBoxFont (juce::ComboBox& box)
{
    return getRegularFont().withHeight ((float) box.getHeight() * 13.504f / 36.0f);
}

void VexmoorSortLookAndFeel::positionComboBoxText (juce::ComboBox& box, juce::Label& label)
{
    // The label spans the box's width, arrows included, so the text is centred on the box and not
    // on the space left of the arrows.
    label.setJustificationType (juce::Justification::centred);
    label.setBounds (1, 1, box.getWidth(), box.getHeight() - 2);
    label.setFont (getComboBoxFont (box));
}

juce::Font VexmoorSortLookAndFeel::getPopupMenuFont()
{
    // The menu has no box to follow, so it takes the height that getComboBoxFont gives for a
    // 36-pixel box.
    return getRegularFont().withHeight (13.504f);
}
} // namespace Sorvik::juce_ext
