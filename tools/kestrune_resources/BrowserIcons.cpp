/*
 * Produces browser artwork in two forms: SVG text assembled from fixed shapes, and bitmaps painted
 * with a juce::Graphics. Both come back as lists that pair a file name with its content. The
 * bitmap painters scale their geometry from the requested size, so a change of size keeps the
 * proportions. Nothing is cached or shared between calls; each call builds its result afresh.
 */
#include "BrowserIcons.h"

#include <cmath>

namespace
{
// Wraps shape elements in a 24 by 24 document, so coordinates in the body run from 0 to 24 and a
// stroke must leave half its width inside that range. The result owns its text, so body need only
// live for the call.
juce::String svg (const char* body)
{
    return juce::String ("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"24\" height=\"24\" viewBox=\"0 0 24 24\">")
           + body + "</svg>";
}

// One heart outline; the filled heart is the same path with a fill, so both sit on the same pixels.
constexpr const char* heartPath = "M12 20.5 C11 19.6 3 13.6 3 8.6 C3 5.6 5.3 3.5 8 3.5 C9.8 3.5 11.2 4.5 12 5.8 "
                                  "C12.8 4.5 14.2 3.5 16 3.5 C18.7 3.5 21 5.6 21 8.6 C21 13.6 13 19.6 12 20.5 Z";
} // namespace

std::vector<std::pair<std::string, juce::String>> BrowserIcons::drawings()
{
    // The fill is the one difference between the two hearts. The joined string is a temporary that
    // lives until svg returns, which keeps the pointer from toRawUTF8 valid for the whole call.
    const auto heart = [] (const char* fill)
    {
        return svg ((juce::String ("<path d=\"") + heartPath + "\" fill=\"" + fill
                     + "\" stroke=\"#000000\" stroke-width=\"2\" stroke-linejoin=\"round\"/>")
                        .toRawUTF8());
    };

    // The first of each pair is the file name and the second the complete SVG text. In the reset
    // arrow, the arc runs the long way round a circle of radius 7 about (12, 12), leaving an
    // eighth of a turn open at the upper left, where the filled triangle forms the arrowhead.
    return {
        { "IconDice.svg",
          svg ("<rect x=\"3\" y=\"3\" width=\"18\" height=\"18\" rx=\"3.5\" fill=\"none\" stroke=\"#000000\" "
               "stroke-width=\"2\"/><circle cx=\"8\" cy=\"8\" r=\"1.7\" fill=\"#000000\"/>"
               "<circle cx=\"16\" cy=\"8\" r=\"1.7\" fill=\"#000000\"/><circle cx=\"12\" cy=\"12\" r=\"1.7\" "
               "fill=\"#000000\"/><circle cx=\"8\" cy=\"16\" r=\"1.7\" fill=\"#000000\"/>"
               "<circle cx=\"16\" cy=\"16\" r=\"1.7\" fill=\"#000000\"/>") },
        { "IconBrowserFilter.svg",
          svg ("<path d=\"M3 4 L21 4 L14 12.5 L14 19.5 L10 21 L10 12.5 Z\" fill=\"none\" stroke=\"#000000\" "
               "stroke-width=\"2\" stroke-linejoin=\"round\"/>") },
        { "IconResetArrow.svg",
          svg ("<path d=\"M5 12 A7 7 0 1 0 7.05 7.05\" fill=\"none\" stroke=\"#000000\" stroke-width=\"2.2\" "
               "stroke-linecap=\"round\"/><path d=\"M3.5 3.5 L7.6 7.6 L3.5 9.2 Z\" fill=\"#000000\"/>") },
        { "heart-glyphbank.svg", heart ("none") },
        { "heart-glyphbank-filled.svg", heart ("#000000") },
        { "PresetsIconAddFolder.svg",
          svg ("<path d=\"M2.5 5 L9 5 L11 7 L21.5 7 L21.5 19.5 L2.5 19.5 Z\" fill=\"none\" stroke=\"#000000\" "
               "stroke-width=\"1.8\" stroke-linejoin=\"round\"/><path d=\"M12 10 L12 17 M8.5 13.5 L15.5 13.5\" "
               "stroke=\"#000000\" stroke-width=\"1.8\" stroke-linecap=\"round\"/>") },
        { "PresetsIconAddFile.svg",
          svg ("<path d=\"M5 2.5 L14 2.5 L19 7.5 L19 21.5 L5 21.5 Z\" fill=\"none\" stroke=\"#000000\" "
               "stroke-width=\"1.8\" stroke-linejoin=\"round\"/><path d=\"M12 10.5 L12 17.5 M8.5 14 L15.5 14\" "
               "stroke=\"#000000\" stroke-width=\"1.8\" stroke-linecap=\"round\"/>") },
        { "PresetsIconSave.svg",
          svg ("<path d=\"M3.5 3.5 L17 3.5 L20.5 7 L20.5 20.5 L3.5 20.5 Z\" fill=\"none\" stroke=\"#000000\" "
               "stroke-width=\"1.8\" stroke-linejoin=\"round\"/><rect x=\"7\" y=\"3.5\" width=\"9\" "
               "height=\"5.5\" fill=\"none\" stroke=\"#000000\" stroke-width=\"1.6\"/><rect x=\"7\" "
               "y=\"13\" width=\"10\" height=\"7.5\" fill=\"#000000\"/>") },
        { "PresetsIconFile.svg",
          svg ("<path d=\"M5 2.5 L14 2.5 L19 7.5 L19 21.5 L5 21.5 Z\" fill=\"none\" stroke=\"#000000\" "
               "stroke-width=\"1.8\" stroke-linejoin=\"round\"/><path d=\"M14 2.5 L14 7.5 L19 7.5\" "
               "fill=\"none\" stroke=\"#000000\" stroke-width=\"1.6\" stroke-linejoin=\"round\"/>"
               "<path d=\"M8 11.5 L16 11.5 M8 14.5 L16 14.5 M8 17.5 L13 17.5\" stroke=\"#000000\" "
               "stroke-width=\"1.5\" stroke-linecap=\"round\"/>") },
    };
}

std::vector<InterfaceImages::Named> BrowserIcons::renderAll()
{
    // The loading strip comes out 128 pixels wide and 128 * 24 = 3072 high; the folders are 64
    // pixels square.
    return { { "AnimationLoading.png", renderLoadingAnimation (128, loadingAnimationFrames) },
             { "IconFolder.png", renderFolderIcon (folderIconSize, false) },
             { "IconFolderOpen.png", renderFolderIcon (folderIconSize, true) } };
}

juce::Image BrowserIcons::renderFolderIcon (int size, bool open)
{
    // The image is cleared on creation, so whatever the paths don't cover stays transparent.
    juce::Image icon (juce::Image::ARGB, size, size, true, juce::SoftwareImageType());
    juce::Graphics g (icon);
    const auto u = static_cast<float> (size) / 24.0f; // drawn on a 24-unit grid
    const juce::Colour back (0xffb4b4b4), front (0xffdcdcdc);

    // The back panel with its tab, in the darker grey so the open front stands out against it.
    juce::Path body;
    body.startNewSubPath (2.0f * u, 5.5f * u);
    body.lineTo (9.0f * u, 5.5f * u);
    body.lineTo (11.0f * u, 7.5f * u);
    body.lineTo (22.0f * u, 7.5f * u);
    body.lineTo (22.0f * u, 19.5f * u);
    body.lineTo (2.0f * u, 19.5f * u);
    body.closeSubPath();
    // A closed folder is this one shape in the light grey. An open one darkens it, since the flap
    // painted next takes the light grey.
    g.setColour (open ? back : front);
    g.fillPath (body.createPathWithRoundedCorners (1.5f * u));

    if (open)
    {
        juce::Path flap;
        // The flap's top edge sits three units to the right of its bottom edge, which gives the
        // tilt. It starts at 10.5, below the panel's top at 7.5, so a band of the darker back
        // stays visible, and both shapes end at 19.5 to share a base line.
        flap.startNewSubPath (5.0f * u, 10.5f * u);
        flap.lineTo (23.5f * u, 10.5f * u);
        flap.lineTo (20.5f * u, 19.5f * u);
        flap.lineTo (2.0f * u, 19.5f * u);
        flap.closeSubPath();
        g.setColour (front);
        g.fillPath (flap.createPathWithRoundedCorners (1.5f * u));
    }

    return icon;
}

juce::Image BrowserIcons::renderLoadingAnimation (int frameSize, int frames)
{
    constexpr int dashes = 12;
    juce::Image strip (juce::Image::ARGB, frameSize, frameSize * frames, true, juce::SoftwareImageType());
    juce::Graphics g (strip);
    const auto centre = static_cast<float> (frameSize) * 0.5f;
    // A dash ends at 0.42 of the frame from the centre, short of the 0.5 where the next frame in
    // the strip begins, so no dash bleeds into a neighbour. At 128 pixels the dashes run from
    // about 31 to 54 pixels out.
    const auto outer = static_cast<float> (frameSize) * 0.42f, inner = static_cast<float> (frameSize) * 0.24f;
    const auto thickness = static_cast<float> (frameSize) * 0.075f;

    for (int frame = 0; frame < frames; ++frame)
    {
        const auto top = static_cast<float> (frame * frameSize);
        // Dividing by frames, not frames - 1, makes the last frame stop one step short of a full
        // turn, so the loop doesn't show the same position twice. With 24 frames a step is 15
        // degrees, half the distance between two dashes.
        const auto head = juce::MathConstants<float>::twoPi * static_cast<float> (frame) / static_cast<float> (frames);

        for (int d = 0; d < dashes; ++d)
        {
            // Dash d sits d twelfths of a turn behind the head; the ones further back are fainter.
            const auto angle = head - juce::MathConstants<float>::twoPi * static_cast<float> (d) / dashes;
            // Dividing by dashes - 1 makes the range exact: the head (d = 0) is opaque and the
            // last dash (d = 11) has an alpha of 0.2.
            const auto alpha = 1.0f - 0.8f * static_cast<float> (d) / (dashes - 1);
            // Angle 0 points straight up, and since y grows downwards, the negated cosine makes
            // growing angles turn clockwise.
            const auto dx = std::sin (angle), dy = -std::cos (angle);
            g.setColour (juce::Colour (0xfffd9536).withAlpha (alpha));
            g.drawLine (centre + dx * inner, top + centre + dy * inner, centre + dx * outer, top + centre + dy * outer,
                        thickness);
        }
    }

    return strip;
}
