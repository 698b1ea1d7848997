/*
 * Paints the exchange's button artwork as bitmaps and supplies two further icons as SVG text.
 * Toggle buttons get a strip of two frames, off above on: renderStrip sets the colour and the
 * drawing area, then hands over to one of several interchangeable draw functions. Those functions
 * place their points as fractions of the area they are given, so they know neither the frame size
 * nor which half of the strip they paint. The remaining painters build single images or strips
 * with their own layout.
 */
#include "ExchangeIcons.h"

namespace
{
// The two states differ in brightness even where a drawing has the same shape for both.
const juce::Colour offColour { 0xffd6d6d6 };
const juce::Colour onColour { 0xffffffff };
const juce::Colour accent { 0xfffd9536 };

using Draw = void (*) (juce::Graphics&, juce::Rectangle<float>, float stroke, bool on);

// Rounded ends let separate strokes that share an end point, such as an arrow's shaft and head,
// merge without a notch.
juce::PathStrokeType strokeOf (float width)
{
    return juce::PathStrokeType (width, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
}

// The two states are different shapes, both stroked in the colour the caller has set.
void drawDownload (juce::Graphics& g, juce::Rectangle<float> a, float w, bool on)
{
    juce::Path path;

    if (on)
    {
        // Saved: a tick.
        path.startNewSubPath (a.getX() + a.getWidth() * 0.12f, a.getCentreY());
        path.lineTo (a.getX() + a.getWidth() * 0.4f, a.getBottom() - a.getHeight() * 0.2f);
        path.lineTo (a.getRight() - a.getWidth() * 0.1f, a.getY() + a.getHeight() * 0.18f);
    }
    else
    {
        const auto x = a.getCentreX();
        // An arrow into a tray, as three separate strokes in one path. In an area 100 wide and
        // high the shaft runs from (50, 0) to (50, 70), the arms start at (22, 45) and (78, 45)
        // and meet at that same tip, and the tray's sides rise from 100 to 88.
        path.startNewSubPath (x, a.getY());
        path.lineTo (x, a.getBottom() - a.getHeight() * 0.3f);
        path.startNewSubPath (x - a.getWidth() * 0.28f, a.getCentreY() - a.getHeight() * 0.05f);
        path.lineTo (x, a.getBottom() - a.getHeight() * 0.3f);
        path.lineTo (x + a.getWidth() * 0.28f, a.getCentreY() - a.getHeight() * 0.05f);
        path.startNewSubPath (a.getX(), a.getBottom() - a.getHeight() * 0.12f);
        path.lineTo (a.getX(), a.getBottom());
        path.lineTo (a.getRight(), a.getBottom());
        path.lineTo (a.getRight(), a.getBottom() - a.getHeight() * 0.12f);
    }

    g.strokePath (path, strokeOf (w));
}

// The shape is filled, so the stroke width goes unused. The on state replaces the caller's white
// with the accent, the one drawing here that picks its own colour.
void drawAudition (juce::Graphics& g, juce::Rectangle<float> a, float, bool on)
{
    juce::Path play;
    // The left edge is set in by 20% to balance the pointed side: the triangle's centre of mass
    // falls at about 47% of the width.
    play.addTriangle (a.getX() + a.getWidth() * 0.2f, a.getY(), a.getX() + a.getWidth() * 0.2f, a.getBottom(),
                      a.getRight(), a.getCentreY());
    if (on)
        g.setColour (accent);
    g.fillPath (play);
}

void drawBookmark (juce::Graphics& g, juce::Rectangle<float> a, float w, bool on)
{
    juce::Path ribbon;
    // Narrows the area by 15% on each side, so the ribbon takes 70% of the width and the full
    // height.
    const auto r = a.reduced (a.getWidth() * 0.15f, 0.0f);
    ribbon.startNewSubPath (r.getX(), r.getY());
    ribbon.lineTo (r.getRight(), r.getY());
    ribbon.lineTo (r.getRight(), r.getBottom());
    // The notch at the bottom, cut upwards by 28% of the height.
    ribbon.lineTo (r.getCentreX(), r.getBottom() - r.getHeight() * 0.28f);
    ribbon.lineTo (r.getX(), r.getBottom());
    ribbon.closeSubPath();

    // The state shows as outline against solid. The fill stops at the path itself, so the solid
    // ribbon is half a stroke smaller all round than the outlined one.
    if (on)
        g.fillPath (ribbon);
    else
        g.strokePath (ribbon, strokeOf (w));
}

void drawFolder (juce::Graphics& g, juce::Rectangle<float> a, float w, bool on)
{
    juce::Path folder;
    // The tab's top lies at 12% of the height and the body's at 26%, joined by a slope between 38%
    // and 48% of the width; the bottom edge is at 92%, which leaves a little room above and below.
    const auto top = a.getY() + a.getHeight() * 0.12f;
    folder.startNewSubPath (a.getX(), top);
    folder.lineTo (a.getX() + a.getWidth() * 0.38f, top);
    folder.lineTo (a.getX() + a.getWidth() * 0.48f, top + a.getHeight() * 0.14f);
    folder.lineTo (a.getRight(), top + a.getHeight() * 0.14f);
    folder.lineTo (a.getRight(), a.getBottom() - a.getHeight() * 0.08f);
    folder.lineTo (a.getX(), a.getBottom() - a.getHeight() * 0.08f);
    folder.closeSubPath();

    if (on)
        g.fillPath (folder);
    else
        g.strokePath (folder, strokeOf (w));
}

// Draws a head and shoulders on the left and a small mark on the right: a plus to offer following,
// a tick once it is on.
void drawFollow (juce::Graphics& g, juce::Rectangle<float> a, float w, bool on)
{
    // The figure takes the left 66% of the width; the mark below is centred at 85% and 30% wide,
    // so it spans 70% to 100%.
    const auto person = a.withWidth (a.getWidth() * 0.66f);
    g.drawEllipse (juce::Rectangle<float> (person.getWidth() * 0.5f, person.getWidth() * 0.5f)
                       .withCentre ({ person.getCentreX(), a.getY() + a.getHeight() * 0.25f }),
                   w);
    juce::Path body;
    body.startNewSubPath (person.getX(), a.getBottom());
    // With both control points at 55% of the height, the shoulders rise only to about 66%, below
    // the head, which ends near 42% in a square area. The curve is left open at the bottom.
    body.cubicTo (person.getX(), a.getCentreY() + a.getHeight() * 0.05f, person.getRight(),
                  a.getCentreY() + a.getHeight() * 0.05f, person.getRight(), a.getBottom());

    juce::Path mark;
    const auto markArea = juce::Rectangle<float> (a.getWidth() * 0.3f, a.getWidth() * 0.3f)
                              .withCentre ({ a.getRight() - a.getWidth() * 0.15f, a.getCentreY() });
    if (on)
    {
        mark.startNewSubPath (markArea.getX(), markArea.getCentreY());
        mark.lineTo (markArea.getCentreX() - markArea.getWidth() * 0.1f, markArea.getBottom());
        mark.lineTo (markArea.getRight(), markArea.getY());
    }
    else
    {
        mark.startNewSubPath (markArea.getCentreX(), markArea.getY());
        mark.lineTo (markArea.getCentreX(), markArea.getBottom());
        mark.startNewSubPath (markArea.getX(), markArea.getCentreY());
        mark.lineTo (markArea.getRight(), markArea.getCentreY());
    }

    g.strokePath (body, strokeOf (w));
    g.strokePath (mark, strokeOf (w));
}

// The state is ignored, so both frames have the same shape and differ only in the colour set by
// the caller.
void drawTrash (juce::Graphics& g, juce::Rectangle<float> a, float w, bool)
{
    juce::Path can;
    const auto lid = a.getY() + a.getHeight() * 0.15f;
    can.startNewSubPath (a.getX(), lid);
    can.lineTo (a.getRight(), lid);
    can.startNewSubPath (a.getX() + a.getWidth() * 0.35f, lid);
    can.lineTo (a.getX() + a.getWidth() * 0.35f, a.getY());
    can.lineTo (a.getRight() - a.getWidth() * 0.35f, a.getY());
    can.lineTo (a.getRight() - a.getWidth() * 0.35f, lid);
    // The sides lean inwards, from 12% in at the lid to 20% in at the base.
    can.startNewSubPath (a.getX() + a.getWidth() * 0.12f, lid);
    can.lineTo (a.getX() + a.getWidth() * 0.2f, a.getBottom());
    can.lineTo (a.getRight() - a.getWidth() * 0.2f, a.getBottom());
    can.lineTo (a.getRight() - a.getWidth() * 0.12f, lid);

    // Two ribs inside the can, starting below the lid and ending above the base so they touch
    // neither.
    for (const auto x : { 0.4f, 0.6f })
    {
        can.startNewSubPath (a.getX() + a.getWidth() * x, lid + a.getHeight() * 0.2f);
        can.lineTo (a.getX() + a.getWidth() * x, a.getBottom() - a.getHeight() * 0.15f);
    }

    g.strokePath (can, strokeOf (w));
}

/** Two square frames, off above on; the drawing fills the middle half of each frame. */
juce::Image renderStrip (Draw draw)
{
    constexpr int size = ExchangeIcons::frameSize;
    juce::Image strip (juce::Image::ARGB, size, size * 2, true, juce::SoftwareImageType());
    juce::Graphics g (strip);

    // The off frame is painted first, at the top; the on frame is moved down by one frame size.
    for (const auto on : { false, true })
    {
        const auto frame = juce::Rectangle<float> (0.0f, on ? (float) size : 0.0f, (float) size, (float) size);
        g.setColour (on ? onColour : offColour);
        // Taking 28% off each side leaves a drawing area of 44% of the frame, and the margin holds
        // the half stroke that spills over its edge. For a frame of 100 pixels the area runs from
        // 28 to 72 with a stroke of 6.
        draw (g, frame.reduced ((float) size * 0.28f), (float) size * 0.06f, on);
    }

    return strip;
}

/** A light "<" filling the middle of a square, for a dark round button. */
juce::Image renderBackIcon (int size)
{
    juce::Image image (juce::Image::ARGB, size, size, true, juce::SoftwareImageType());
    juce::Graphics g (image);
    const auto s = (float) size;
    juce::Path chevron;
    // On a 100 pixel square the points are (56, 30), (38, 50) and (56, 70), level with the middle
    // vertically and a little left of it horizontally.
    chevron.startNewSubPath (s * 0.56f, s * 0.3f);
    chevron.lineTo (s * 0.38f, s * 0.5f);
    chevron.lineTo (s * 0.56f, s * 0.7f);
    g.setColour (juce::Colour (0xffe3e3e3));
    g.strokePath (chevron, strokeOf (s * 0.07f));
    return image;
}

/** A dark coin with a rising line, for the green monetization pill. */
juce::Image renderMonetizationIcon (int size)
{
    juce::Image image (juce::Image::ARGB, size, size, true, juce::SoftwareImageType());
    juce::Graphics g (image);
    const auto s = (float) size;
    g.setColour (juce::Colour (0xff0a0a0a));
    // The ring's line is centred on an edge 8% in and is 8% thick, so its outer side stays 4%
    // inside the image.
    g.drawEllipse (juce::Rectangle<float> (s, s).reduced (s * 0.08f), s * 0.08f);
    juce::Path rise;
    rise.startNewSubPath (s * 0.28f, s * 0.64f);
    rise.lineTo (s * 0.44f, s * 0.48f);
    rise.lineTo (s * 0.54f, s * 0.58f);
    rise.lineTo (s * 0.72f, s * 0.36f);
    g.strokePath (rise, strokeOf (s * 0.08f));
    juce::Path head;
    // The arrowhead covers the end of the rising line: its tip, at (76, 30) on a 100 pixel square,
    // lies beyond the line's last point at (72, 36).
    head.addTriangle (s * 0.76f, s * 0.3f, s * 0.62f, s * 0.34f, s * 0.74f, s * 0.46f);
    g.fillPath (head);
    return image;
}
/** The assistant's send button: a blue disc with a white arrow pointing up, the same in both frames (the button
    never toggles). */
juce::Image renderSendStrip (int size)
{
    juce::Image strip (juce::Image::ARGB, size, size * 2, true, juce::SoftwareImageType());
    juce::Graphics g (strip);
    const auto s = (float) size;

    // Both passes paint the same thing, with top moving the second down by one frame. The blue has
    // to be set again each time because the arrow leaves white behind.
    for (int frame = 0; frame < 2; ++frame)
    {
        const auto top = s * (float) frame;
        g.setColour (juce::Colour (0xff3399ff));
        g.fillEllipse (s * 0.04f, top + s * 0.04f, s * 0.92f, s * 0.92f);
        juce::Path arrow;
        arrow.startNewSubPath (s * 0.5f, top + s * 0.72f);
        arrow.lineTo (s * 0.5f, top + s * 0.28f);
        // The head is a second stroke whose middle point is the shaft's upper end, so the two join
        // at the tip.
        arrow.startNewSubPath (s * 0.32f, top + s * 0.45f);
        arrow.lineTo (s * 0.5f, top + s * 0.28f);
        arrow.lineTo (s * 0.68f, top + s * 0.45f);
        g.setColour (juce::Colours::white);
        g.strokePath (arrow, strokeOf (s * 0.08f));
    }

    return strip;
}

/** The assistant's "typing" dots: three frames, each with one dot lit, the frames stacked vertically. */
juce::Image renderRespondingStrip (int width, int height)
{
    juce::Image strip (juce::Image::ARGB, width, height * 3, true, juce::SoftwareImageType());
    juce::Graphics g (strip);
    // Dots are sized by the height but spaced by the width, so the proportions of a frame decide
    // whether they touch. At 96 by 48 they are about 17 pixels wide and 24 apart.
    const auto d = (float) height * 0.36f;

    for (int frame = 0; frame < 3; ++frame)
        for (int dot = 0; dot < 3; ++dot)
        {
            // The lit dot has the frame's own number, so playing the frames in order moves the
            // light from left to right.
            g.setColour (juce::Colours::white.withAlpha (dot == frame ? 1.0f : 0.35f));
            // Centres at a quarter, half and three quarters of the width: 24, 48 and 72 for a
            // width of 96.
            const auto cx = (float) width * (0.25f + 0.25f * (float) dot);
            const auto cy = (float) height * ((float) frame + 0.5f);
            g.fillEllipse (cx - d / 2.0f, cy - d / 2.0f, d, d);
        }

    return strip;
}
} // namespace

std::vector<InterfaceImages::Named> ExchangeIcons::renderAll()
{
    // The first two entries are single squares. Those from renderStrip are twice as high as wide,
    // including Trash_Icon.png, whose name doesn't say so. The send strip is 56 by 112 and the
    // responding strip 96 by 144.
    return {
        { "VX_Browser_Back_Icon.png", renderBackIcon (frameSize) },
        { "VX_Monetization_Icon.png", renderMonetizationIcon (frameSize) },
        { "VX_Download_Icon_Filmstrip.png", renderStrip (drawDownload) },
        { "VX_Audition_Icon_Filmstrip.png", renderStrip (drawAudition) },
        { "VX_Bookmark_Icon_Filmstrip.png", renderStrip (drawBookmark) },
        { "VX_Folder_Icon_Filmstrip.png", renderStrip (drawFolder) },
        { "VX_Follow_Icon_Filmstrip.png", renderStrip (drawFollow) },
        { "Trash_Icon.png", renderStrip (drawTrash) },
        { "Assistant_Send_Filmstrip.png", renderSendStrip (56) },
        { "Assistant_Responding_Filmstrip.png", renderRespondingStrip (96, 48) },
    };
}

std::vector<std::pair<std::string, juce::String>> ExchangeIcons::drawings()
{
    // Later elements cover earlier ones, so the order matters: in the pack icon the disc comes
    // first and the sleeve, which ends at x = 34, hides its left part and leaves the right side
    // showing.
    return {
        { "Artist Pack Icon.svg",
          "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"52\" height=\"52\" viewBox=\"0 0 52 52\">"
          "<circle cx=\"31\" cy=\"26\" r=\"17\" fill=\"#5c5c5c\"/>"
          "<circle cx=\"31\" cy=\"26\" r=\"11\" fill=\"none\" stroke=\"#707070\" stroke-width=\"1\"/>"
          "<circle cx=\"31\" cy=\"26\" r=\"4.5\" fill=\"#9a9a9a\"/>"
          "<circle cx=\"31\" cy=\"26\" r=\"1.5\" fill=\"#222222\"/>"
          "<rect x=\"4\" y=\"8\" width=\"30\" height=\"36\" rx=\"2\" fill=\"#8a8a8a\"/>"
          "<rect x=\"10\" y=\"16\" width=\"18\" height=\"3\" rx=\"1.5\" fill=\"#5c5c5c\"/>"
          "<rect x=\"10\" y=\"23\" width=\"12\" height=\"3\" rx=\"1.5\" fill=\"#5c5c5c\"/>"
          "</svg>" },
        // The verified-user badge: a black rosette with a white tick; views swap the black for their own colour.
        { "checked.svg",
          "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"24\" height=\"24\" viewBox=\"0 0 24 24\">"
          "<path d=\"M12 1.5 L14.6 3.7 L18 3.4 L18.9 6.7 L21.9 8.4 L20.8 11.6 L22.2 14.8 L19.3 16.6 L18.6 20 "
          "L15.2 19.9 L12.4 22.1 L9.6 20 L6.2 20.2 L5.3 16.9 L2.3 15.2 L3.5 12 L2.1 8.8 L5 7 L5.7 3.6 L9.1 3.7 Z\" "
          "fill=\"#000000\"/>"
          "<path d=\"M7.4 12.2 L10.6 15.3 L16.8 8.9\" fill=\"none\" stroke=\"#ffffff\" stroke-width=\"2.2\" "
          "stroke-linecap=\"round\" stroke-linejoin=\"round\"/>"
          "</svg>" },
    };
}
