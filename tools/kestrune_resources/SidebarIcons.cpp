/*
 * Draws the sidebar pictures from vector shapes and supplies two icons as SVG text. renderAll
 * walks a table that pairs a name with a drawing function, and renderIcon runs that function on a
 * fresh transparent image, once for each of the two colours. The colour is set on the Graphics
 * beforehand, so a drawing function needs only a square and a stroke width, and it gives its
 * coordinates as fractions of that square.
 */
#include "SidebarIcons.h"

#include <cmath>

namespace
{
const juce::Colour offColour { 0xff959595 };
const juce::Colour onColour { 0xfffd9536 };

using Draw = void (*) (juce::Graphics&, juce::Rectangle<float>, float stroke);

juce::PathStrokeType strokeOf (float width)
{
    return juce::PathStrokeType (width, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
}

void drawDiscover (juce::Graphics& g, juce::Rectangle<float> a, float w)
{
    g.drawEllipse (a, w);
    const auto c = a.getCentre();
    // Both triangles share a base through the centre and point to opposite corners. A tip lies
    // 0.32 * 1.41, or about 0.45 of the width, from the centre, which just reaches the inner edge
    // of the ring.
    const auto r = a.getWidth() * 0.32f;
    juce::Path needle;
    needle.addTriangle (c.x + r, c.y - r, c.x - r * 0.3f, c.y - r * 0.3f, c.x + r * 0.3f, c.y + r * 0.3f);
    needle.addTriangle (c.x - r, c.y + r, c.x - r * 0.3f, c.y - r * 0.3f, c.x + r * 0.3f, c.y + r * 0.3f);
    g.fillPath (needle);
}

void drawLibrary (juce::Graphics& g, juce::Rectangle<float> a, float w)
{
    for (int i = 0; i < 3; ++i)
    {
        // The three rows fill the height exactly: the last starts at 2 * 0.39 = 0.78 and is 0.22
        // high. Insetting by half the stroke below keeps the outline inside its row.
        const auto row = a.withHeight (a.getHeight() * 0.22f).translated (0.0f, a.getHeight() * 0.39f * (float) i);
        g.drawRoundedRectangle (row.reduced (w * 0.5f), w, w);
    }
}

void drawFavourites (juce::Graphics& g, juce::Rectangle<float> a, float w)
{
    juce::Path star;
    star.addStar (a.getCentre(), 5, a.getWidth() * 0.2f, a.getWidth() * 0.5f);
    g.strokePath (star, strokeOf (w));
}

void drawCapture (juce::Graphics& g, juce::Rectangle<float> a, float w)
{
    // A waveform running through a ring: gear played and taken back.
    g.drawEllipse (a, w);
    juce::Path wave;
    const auto y = a.getCentreY();

    // Two full sine periods in 40 straight segments, 20 to a period. x runs from 0.15 to 0.85 of
    // the width, so the ends stay clear of the ring; the sine is subtracted because y grows
    // downwards.
    for (int i = 0; i <= 40; ++i)
    {
        const auto t = (float) i / 40.0f;
        const auto x = a.getX() + a.getWidth() * (0.15f + 0.7f * t);
        const auto v = y - std::sin (t * juce::MathConstants<float>::twoPi * 2.0f) * a.getHeight() * 0.22f;
        if (i == 0)
            wave.startNewSubPath (x, v);
        else
            wave.lineTo (x, v);
    }

    g.strokePath (wave, strokeOf (w));
}

void drawAssistant (juce::Graphics& g, juce::Rectangle<float> a, float w)
{
    const auto bubble = a.withHeight (a.getHeight() * 0.75f);
    juce::Path path;
    path.addRoundedRectangle (bubble, a.getWidth() * 0.18f);
    // The tail is a separate open line, so the bubble's bottom edge stays visible across it. Its
    // tip is the only part that uses the lower quarter of the square.
    path.startNewSubPath (bubble.getX() + bubble.getWidth() * 0.25f, bubble.getBottom());
    path.lineTo (bubble.getX() + bubble.getWidth() * 0.18f, a.getBottom());
    path.lineTo (bubble.getX() + bubble.getWidth() * 0.45f, bubble.getBottom());
    g.strokePath (path, strokeOf (w));

    for (int i = 0; i < 3; ++i)
        g.fillEllipse (
            juce::Rectangle<float> (w * 1.4f, w * 1.4f)
                .withCentre ({ bubble.getX() + bubble.getWidth() * (0.3f + 0.2f * (float) i), bubble.getCentreY() }));
}

void drawAccount (juce::Graphics& g, juce::Rectangle<float> a, float w)
{
    const auto head = a.withSizeKeepingCentre (a.getWidth() * 0.4f, a.getHeight() * 0.4f).withY (a.getY());
    g.drawEllipse (head, w);
    juce::Path shoulders;
    // JUCE measures arc angles clockwise from twelve o'clock, so minus to plus half pi is the
    // upper half of the ellipse. It peaks at 0.55 of the height, below the head, which ends at
    // 0.4.
    shoulders.addCentredArc (a.getCentreX(), a.getBottom(), a.getWidth() * 0.45f, a.getHeight() * 0.45f, 0.0f,
                             -juce::MathConstants<float>::halfPi, juce::MathConstants<float>::halfPi, true);
    g.strokePath (shoulders, strokeOf (w));
}

void drawUpdate (juce::Graphics& g, juce::Rectangle<float> a, float w)
{
    juce::Path arc;
    const auto c = a.getCentre();
    const auto r = a.getWidth() * 0.5f;
    // Starting at 0.5 and stopping 0.2 short of a full turn leaves a gap of 0.7 radians, about 40
    // degrees, lying mostly to the right of the top.
    arc.addCentredArc (c.x, c.y, r, r, 0.0f, 0.5f, juce::MathConstants<float>::twoPi - 0.2f, true);
    g.strokePath (arc, strokeOf (w));

    // The arrow's head at the arc's open end, and a downward arrow inside: a new version to fetch.
    juce::Path arrow;
    arrow.startNewSubPath (c.x, c.y - r * 0.45f);
    arrow.lineTo (c.x, c.y + r * 0.4f);
    // The head is one line through the shaft's lower end, so its two barbs meet in a rounded
    // joint.
    arrow.startNewSubPath (c.x - r * 0.3f, c.y + r * 0.1f);
    arrow.lineTo (c.x, c.y + r * 0.4f);
    arrow.lineTo (c.x + r * 0.3f, c.y + r * 0.1f);
    g.strokePath (arrow, strokeOf (w));
}

juce::Image renderIcon (Draw draw, juce::Colour colour)
{
    constexpr auto size = SidebarIcons::iconSize;
    // A software image is drawn by JUCE's own renderer instead of the platform's, which keeps the
    // pixels independent of native graphics. With 70 pixels, the inset of 18.9 on each side leaves
    // a square of 32.2, and the stroke is 3.15 wide.
    juce::Image image (juce::Image::ARGB, size, size, true, juce::SoftwareImageType());
    juce::Graphics g (image);
    g.setColour (colour);
    // Drawn in the middle half of the picture: the header shows it at 35 units beside a 16-unit title.
    draw (g, juce::Rectangle<float> ((float) size, (float) size).reduced (size * 0.27f), size * 0.045f);
    return image;
}
} // namespace

std::vector<std::pair<std::string, juce::Image>> SidebarIcons::renderAll()
{
    // The strings, not the function names, end up in the file names: drawLibrary produces
    // "IconSidebarPresetsOff.png" and "IconSidebarPresetsOn.png". Row order is also the order of
    // the returned images.
    const std::pair<const char*, Draw> entries[] = {
        { "Discover", drawDiscover }, { "Presets", drawLibrary },        { "Favorites", drawFavourites },
        { "Captra", drawCapture },    { "MixAssistant", drawAssistant }, { "Account", drawAccount },
        { "Update", drawUpdate },
    };

    std::vector<std::pair<std::string, juce::Image>> images;

    for (const auto& [name, draw] : entries)
    {
        images.emplace_back ("IconSidebar" + std::string (name) + "Off.png", renderIcon (draw, offColour));
        images.emplace_back ("IconSidebar" + std::string (name) + "On.png", renderIcon (draw, onColour));
    }

    return images;
}

std::vector<std::pair<std::string, juce::String>> SidebarIcons::drawings()
{
    // The handle starts about 7.07 units from the lens centre, inside the ring's outer edge at 6.5
    // + 1.25 = 7.75, so the two strokes join without a gap.
    return {
        { "IconSearch.svg",
          "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"24\" height=\"24\" viewBox=\"0 0 24 24\">"
          "<circle cx=\"10\" cy=\"10\" r=\"6.5\" fill=\"none\" stroke=\"#000000\" stroke-width=\"2.5\"/>"
          "<path d=\"M15 15 L21 21\" fill=\"none\" stroke=\"#000000\" stroke-width=\"2.5\" "
          "stroke-linecap=\"round\"/></svg>" },
        { "IconReset.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"24\" height=\"24\" viewBox=\"0 0 24 24\">"
                           "<path d=\"M6 6 L18 18 M18 6 L6 18\" fill=\"none\" stroke=\"#000000\" stroke-width=\"2.5\" "
                           "stroke-linecap=\"round\"/></svg>" },
    };
}
