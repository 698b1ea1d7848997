/*
 * Draws the header's button pictures and pairs them with their file names. The icon buttons go
 * through one template, strip, which makes an image two frames high and calls a drawing lambda for
 * each frame with that frame's area and colour. The lambda places its shapes by that area, so one
 * drawing serves both states. The routing pill differs in its outline rather than in an icon
 * colour, so it runs its own loop over the same blank image. The functions share no changing state
 * and can be called alone and in any order.
 */
#include "HeaderImages.h"

namespace
{
const juce::Colour idleIcon { 0xff9f9fa2 };
const juce::Colour litIcon { 0xffffffff };
const juce::Colour pillFill { 0xff13161b };
const juce::Colour pillOutline { 0xff3f3f3f };
const juce::Colour accentOrange { 0xfffd9536 };

// The image starts fully transparent, so whatever a frame leaves unpainted lets the header show
// through. The software image type keeps drawing off the platform's native renderer.
juce::Image blankStrip (int width, int frameHeight)
{
    return juce::Image (juce::Image::ARGB, width, frameHeight * 2, true, juce::SoftwareImageType());
}

/** Draws each frame's icon with its colour, the frame's area given. */
template <typename Draw>
juce::Image strip (int width, int frameHeight, Draw draw)
{
    auto image = blankStrip (width, frameHeight);
    juce::Graphics g (image);

    // Frame 1 starts one frame height down: with 60 pixel frames it covers y 60 to 120. Nothing
    // clips to the area, so a drawing that leaves it would spill into the other frame.
    for (int frame = 0; frame < 2; ++frame)
        draw (g, juce::Rectangle<float> (0.0f, (float) (frame * frameHeight), (float) width, (float) frameHeight),
              frame == 1 ? litIcon : idleIcon);

    return image;
}
} // namespace

std::vector<InterfaceImages::Named> HeaderImages::renderAll()
{
    // At the 0.47 button scale the 128 × 56 pill shows as about 60 × 26 design units.
    return { { "ButtonUndo.png", renderUndoStrip (60, false) },
             { "ButtonRedo.png", renderUndoStrip (60, true) },
             { "ButtonSaveHeader.png", renderSaveStrip (60) },
             { "ButtonSpectrumSettings.png", renderSettingsStrip (60) },
             { "ButtonRouting.png", renderRoutingStrip (128, 56) } };
}

juce::Image HeaderImages::renderUndoStrip (int frameSize, bool redo)
{
    return strip (
        frameSize, frameSize,
        [redo] (juce::Graphics& g, juce::Rectangle<float> area, juce::Colour colour)
        {
            const auto s = area.getWidth();
            const auto c = area.getCentre();
            const auto stroke = s * 0.085f;

            // A hook: an arc over the top ending in an arrowhead pointing back.
            juce::Path arc;
            // JUCE measures arc angles clockwise from the top, so this runs from 99 degrees left
            // of it to 108 degrees right.
            arc.addCentredArc (c.x, c.y + s * 0.05f, s * 0.24f, s * 0.22f, 0.0f,
                               -juce::MathConstants<float>::halfPi * 1.1f, juce::MathConstants<float>::halfPi * 1.2f,
                               true);
            juce::Path head;
            const auto tip = juce::Point<float> (c.x - s * 0.34f, c.y - s * 0.12f);
            head.addTriangle (tip, tip.translated (s * 0.2f, -s * 0.13f), tip.translated (s * 0.2f, s * 0.13f));

            // Redo is undo flipped about the frame's centre: in a 60 pixel frame the tip moves
            // from x 9.6 to x 50.4. Both paths need the same transform, or the head would leave
            // the arc.
            const auto mirror = redo ? juce::AffineTransform::scale (-1.0f, 1.0f, c.x, c.y) : juce::AffineTransform();
            arc.applyTransform (mirror);
            head.applyTransform (mirror);

            g.setColour (colour);
            g.strokePath (arc,
                          juce::PathStrokeType (stroke, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
            g.fillPath (head);
        });
}

juce::Image HeaderImages::renderSaveStrip (int frameSize)
{
    return strip (frameSize, frameSize,
                  [] (juce::Graphics& g, juce::Rectangle<float> area, juce::Colour colour)
                  {
                      const auto s = area.getWidth();
                      const auto c = area.getCentre();
                      const auto stroke = s * 0.085f;
                      g.setColour (colour);

                      // An arrow down into an open tray.
                      g.drawLine (c.x, area.getY() + s * 0.16f, c.x, c.y + s * 0.08f, stroke);
                      juce::Path head;
                      // The shaft ends below the head's base, 34.8 against 30 in a 60 pixel frame,
                      // so the two overlap without a seam.
                      head.addTriangle (c.x - s * 0.16f, c.y, c.x + s * 0.16f, c.y, c.x, c.y + s * 0.2f);
                      g.fillPath (head);

                      juce::Path tray;
                      tray.startNewSubPath (c.x - s * 0.3f, c.y + s * 0.08f);
                      tray.lineTo (c.x - s * 0.3f, c.y + s * 0.3f);
                      tray.lineTo (c.x + s * 0.3f, c.y + s * 0.3f);
                      tray.lineTo (c.x + s * 0.3f, c.y + s * 0.08f);
                      g.strokePath (tray, juce::PathStrokeType (stroke, juce::PathStrokeType::mitered,
                                                                juce::PathStrokeType::rounded));
                  });
}

juce::Image HeaderImages::renderSettingsStrip (int frameSize)
{
    return strip (frameSize, frameSize,
                  [] (juce::Graphics& g, juce::Rectangle<float> area, juce::Colour colour)
                  {
                      const auto s = area.getWidth();
                      const auto stroke = s * 0.07f;
                      const float knobs[] = { 0.65f, 0.3f, 0.55f };

                      // Three sliders, as the analyser's settings are.
                      for (int row = 0; row < 3; ++row)
                      {
                          // Rows fall at 0.28, 0.5 and 0.72 of the frame, even about its middle.
                          const auto y = area.getY() + s * (0.28f + 0.22f * (float) row);
                          const auto left = area.getX() + s * 0.18f, right = area.getRight() - s * 0.18f;
                          g.setColour (colour.withAlpha (0.7f));
                          g.drawLine (left, y, right, y, stroke);
                          g.setColour (colour);
                          const auto x = left + (right - left) * knobs[row];
                          // The knob goes on after its rail, at full strength, so it covers the
                          // fainter line.
                          g.fillEllipse (juce::Rectangle<float> (s * 0.16f, s * 0.16f).withCentre ({ x, y }));
                      }
                  });
}

juce::Image HeaderImages::renderRoutingStrip (int frameWidth, int frameHeight)
{
    auto image = blankStrip (frameWidth, frameHeight);
    juce::Graphics g (image);

    // An empty pill: the routing label draws the text on it.
    for (int frame = 0; frame < 2; ++frame)
    {
        const auto area =
            juce::Rectangle<float> (0.0f, (float) (frame * frameHeight), (float) frameWidth, (float) frameHeight)
                .reduced (frameHeight * 0.08f);
        // Half the height as radius makes the ends full half circles.
        const auto corner = area.getHeight() * 0.5f;
        g.setColour (pillFill);
        g.fillRoundedRectangle (area, corner);
        g.setColour (frame == 1 ? accentOrange : pillOutline);
        // Pulling a 3 pixel outline in by 1.5 puts its outer edge on the edge of the fill.
        g.drawRoundedRectangle (area.reduced (1.5f), corner, 3.0f);
    }

    return image;
}
