/*
 * Paints the wizard's mode pictures as bitmaps and supplies its glyphs as SVG text, each set
 * returned as a list of file name and content. The pictures share a light line colour and one
 * orange accent, and are laid out in fixed pixel coordinates for a 240 pixel square. A change of
 * pictureSize therefore alters the canvas but not the drawing on it.
 */
#include "CaptureImages.h"

#include <cmath>

namespace
{
const juce::Colour lineColour { 0xffeeeeee };
const juce::Colour accent { 0xfffd9536 };

// Curved joints and rounded ends, so bends and line ends show no sharp corners.
juce::PathStrokeType strokeOf (float width)
{
    return juce::PathStrokeType (width, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
}

/** A rack unit's front: a rounded box with two knobs and a meter slot. */
void drawUnit (juce::Graphics& g, juce::Rectangle<float> box, float w, int knobs)
{
    g.setColour (lineColour);
    g.drawRoundedRectangle (box, w * 1.5f, w);
    // Knob size follows the box height, while knob positions follow its width: centres at 22% and
    // 48%, then 26% further for each one more. A third would land at 74%, where the meter slot
    // begins, so two is the most that fits.
    const auto d = box.getHeight() * 0.42f;
    for (int i = 0; i < knobs; ++i)
    {
        const auto centre =
            juce::Point<float> (box.getX() + box.getWidth() * (0.22f + 0.26f * (float) i), box.getCentreY());
        g.drawEllipse (juce::Rectangle<float> (d, d).withCentre (centre), w * 0.8f);
        g.drawLine (centre.x, centre.y, centre.x + d * 0.3f, centre.y - d * 0.3f, w * 0.8f);
    }
    // The accent stays set on return, so a caller must choose its own colour before it draws
    // anything else.
    g.setColour (accent);
    g.fillRoundedRectangle (box.getX() + box.getWidth() * 0.74f, box.getCentreY() - w, box.getWidth() * 0.16f, w * 2.0f,
                            w);
}

juce::Image signalChain()
{
    juce::Image image (juce::Image::ARGB, CaptureImages::pictureSize, CaptureImages::pictureSize, true);
    juce::Graphics g (image);
    const float w = 9.0f;
    // The boxes start at 36, 98 and 160 and are 46 high, which leaves gaps of 16 pixels between
    // them.
    for (int i = 0; i < 3; ++i)
        drawUnit (g, { 30.0f, 36.0f + 62.0f * (float) i, 180.0f, 46.0f }, w, 2);
    // Needed because drawUnit left the accent colour active.
    g.setColour (lineColour);
    // Each arrow fits a gap between boxes: the first runs from 84 to 97, between the box ending at
    // 82 and the one starting at 98.
    for (int i = 0; i < 2; ++i)
        g.drawArrow ({ 120.0f, 84.0f + 62.0f * (float) i, 120.0f, 97.0f + 62.0f * (float) i }, w * 0.6f, 12.0f, 10.0f);
    return image;
}

juce::Image compressor()
{
    juce::Image image (juce::Image::ARGB, CaptureImages::pictureSize, CaptureImages::pictureSize, true);
    juce::Graphics g (image);
    const float w = 16.0f;
    // The static curve: straight, then bent over at the threshold.
    g.setColour (lineColour.withAlpha (0.5f));
    g.drawRect (juce::Rectangle<float> (40.0f, 40.0f, 160.0f, 160.0f), w * 0.4f);
    juce::Path curve;
    // The straight part climbs at 45 degrees, output equal to input, to the middle of the frame.
    // The control point (140, 100) lies on the same diagonal, so the bend starts without a kink;
    // the curve then ends at y = 88 where the diagonal would have reached 40.
    curve.startNewSubPath (40.0f, 200.0f);
    curve.lineTo (120.0f, 120.0f);
    curve.quadraticTo (140.0f, 100.0f, 200.0f, 88.0f);
    g.setColour (accent);
    g.strokePath (curve, strokeOf (w));
    return image;
}

juce::Image model()
{
    juce::Image image (juce::Image::ARGB, CaptureImages::pictureSize, CaptureImages::pictureSize, true);
    juce::Graphics g (image);
    const float w = 14.0f;
    // A small network: three layers of nodes joined by lines.
    const int counts[] = { 2, 4, 2 };
    std::vector<std::vector<juce::Point<float>>> layers;
    for (int l = 0; l < 3; ++l)
    {
        layers.emplace_back();
        // Each layer is centred on y = 120 whatever its count: four nodes fall at 54, 98, 142 and
        // 186, two at 98 and 142. The spacing of 44 leaves 4 pixels between discs 40 wide.
        for (int n = 0; n < counts[l]; ++n)
            layers.back().push_back (
                { 50.0f + 70.0f * (float) l, 120.0f + 44.0f * ((float) n - (float) (counts[l] - 1) * 0.5f) });
    }
    // Lines go first so that the opaque discs cover their ends. Every node joins every node of the
    // next layer, 2 * 4 + 4 * 2 = 16 lines.
    g.setColour (lineColour.withAlpha (0.6f));
    for (int l = 0; l < 2; ++l)
        for (auto a : layers[(size_t) l])
            for (auto b : layers[(size_t) l + 1])
                g.drawLine ({ a, b }, w * 0.4f);
    for (int l = 0; l < 3; ++l)
        for (auto p : layers[(size_t) l])
        {
            g.setColour (l == 1 ? accent : lineColour);
            g.fillEllipse (juce::Rectangle<float> (40.0f, 40.0f).withCentre (p));
        }
    return image;
}
} // namespace

std::vector<std::pair<std::string, juce::Image>> CaptureImages::renderAll()
{
    return { { "Full Signal Chain Icon 2.0.png", signalChain() },
             { "Compressor Icon 2.0.png", compressor() },
             { "Individual model Icon 2.0.png", model() } };
}

std::vector<std::pair<std::string, juce::String>> CaptureImages::drawings()
{
    // Only the opening tag is shared, so each entry must close the document itself. As a
    // juce::String it also lets + join it to the literals. The circles reach 28 + 2.5 = 30.5 from
    // the centre, inside the 32 available.
    const juce::String open =
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"64\" height=\"64\" viewBox=\"0 0 64 64\">";
    return {
        { "check-mark-glyphbank.svg",
          open
              + "<circle cx=\"32\" cy=\"32\" r=\"28\" fill=\"none\" stroke=\"#000000\" stroke-width=\"5\"/>"
                "<path d=\"M18 33 L28 43 L46 22\" fill=\"none\" stroke=\"#000000\" stroke-width=\"6\" "
                "stroke-linecap=\"round\" stroke-linejoin=\"round\"/></svg>" },
        { "caution-sign-glyphbank-lomeda.svg",
          open
              + "<path d=\"M32 5 L60 57 L4 57 Z\" fill=\"none\" stroke=\"#000000\" stroke-width=\"5\" "
                "stroke-linejoin=\"round\"/><path d=\"M32 23 L32 40\" fill=\"none\" stroke=\"#000000\" "
                "stroke-width=\"6\" stroke-linecap=\"round\"/><circle cx=\"32\" cy=\"49\" r=\"3.5\" "
                "fill=\"#000000\"/></svg>" },
        { "cancel-button-glyphbank.svg",
          open
              + "<circle cx=\"32\" cy=\"32\" r=\"28\" fill=\"none\" stroke=\"#000000\" stroke-width=\"5\"/>"
                "<path d=\"M21 21 L43 43 M43 21 L21 43\" fill=\"none\" stroke=\"#000000\" stroke-width=\"6\" "
                "stroke-linecap=\"round\"/></svg>" },
        { "IconInfo.svg",
          open
              + "<circle cx=\"32\" cy=\"32\" r=\"28\" fill=\"none\" stroke=\"#000000\" stroke-width=\"5\"/>"
                "<path d=\"M32 28 L32 46\" fill=\"none\" stroke=\"#000000\" stroke-width=\"6\" "
                "stroke-linecap=\"round\"/><circle cx=\"32\" cy=\"18\" r=\"4\" fill=\"#000000\"/></svg>" },
    };
}
