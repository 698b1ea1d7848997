/*
 * Paints the search field's background and the triangles of its result tree. The field's shape
 * follows a component property read at each paint, so a change shows at the next repaint. The
 * colours for the line and the triangles are plain members that the owner fills in.
 */
#include "GlobalSearchComponentTextEditorLookAndFeel.h"

#include "LookProperties.h"

namespace Sorvik::juce_ext
{
void GlobalSearchComponentTextEditorLookAndFeel::fillTextEditorBackground (juce::Graphics& g, int width, int height,
                                                                           juce::TextEditor& editor)
{
    const auto menuOpen = LookProperties::isSet (editor, LookProperties::menuIsOpen);
    const auto w = (float) width;
    const auto h = (float) height;

    g.setColour (editor.findColour (juce::TextEditor::backgroundColourId));
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, 0.45f * h);

    if (! menuOpen)
        return;

    // The list hangs below: square lower corners and a line between the field and the list.
    const auto half = (int) (0.5f * h);
    // Covers the rounded lower corners in the same colour; at height 31 it runs from 15 to 31, so
    // the odd row is included.
    g.fillRect (0, half, width, height - half);

    if (0.95f * w > 0.05f * w)
    {
        g.setColour (mSeparatorColour);
        g.fillRect (0.05f * w, (float) (int) (0.9f * h), 0.9f * w, 1.0f);
    }
}

void GlobalSearchComponentTextEditorLookAndFeel::drawTreeviewPlusMinusBox (juce::Graphics& g,
                                                                           const juce::Rectangle<float>& area,
                                                                           juce::Colour, bool isOpen, bool isMouseOver)
{
    // Drawn in unit coordinates, pointing down when open and right when closed; the transform
    // below gives it its size.
    juce::Path triangle;

    if (isOpen)
        triangle.addTriangle (0.0f, 0.0f, 1.0f, 0.0f, 0.5f, 0.5f);
    else
        triangle.addTriangle (0.0f, 0.0f, 0.5f, 0.5f, 0.0f, 1.0f);

    // The alpha replaces the colour's own: about 70% under the mouse, opaque otherwise.
    g.setColour (mArrowColour.withAlpha ((juce::uint8) (isMouseOver ? 0xb2 : 0xff)));

    // A 20 x 20 area allows 15 in height and 16 in width, so side is 15 and the square starts at
    // (2.5, 2.5).
    const auto side = juce::jmin (juce::jmax (area.getHeight() - 0.25f * area.getHeight(), 0.0f),
                                  juce::jmax (area.getWidth() - 0.2f * area.getWidth(), 0.0f));
    const juce::Rectangle<float> target (
        area.getX() + area.getWidth() / 10.0f + (juce::jmax (0.8f * area.getWidth(), 0.0f) - side) / 2.0f,
        area.getY() + area.getHeight() / 8.0f + (juce::jmax (0.75f * area.getHeight(), 0.0f) - side) / 2.0f, side,
        side);

    if (side > 0.0f)
        triangle.applyTransform (triangle.getTransformToScaleToFit (target, true, juce::Justification::centred));

    g.fillPath (triangle);
}
} // namespace Sorvik::juce_ext
