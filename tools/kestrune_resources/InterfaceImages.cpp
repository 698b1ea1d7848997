/*
 * Paints the editor's pictures from plain shapes and gradients and returns them with the names
 * they are saved under. renderAll holds the list: it picks each picture's name, pixel size and
 * accent and calls one render function for it. Those functions start from a transparent image and
 * stack their frames downwards, moving a frame by adding its top to the y positions. Later shapes
 * cover earlier ones, so the order of the drawing calls is part of each picture. The render
 * functions keep no state between calls, so a picture can be made alone.
 */
#include "InterfaceImages.h"

#include <cmath>

namespace
{
// The palette of the dark look.
const juce::Colour windowTop { 0xff1b1b1e };
const juce::Colour windowBottom { 0xff121214 };
const juce::Colour sidebarFill { 0xff0e0e10 };
const juce::Colour panelFill { 0xff232326 };
const juce::Colour panelFillDark { 0xff1a1a1d };
const juce::Colour engraving { 0xff2a2a2a };
const juce::Colour outline { 0xff3f3f3f };
const juce::Colour frontOutline { 0xff4d4d4d };
const juce::Colour labelGrey { 0xff9f9fa2 };
const juce::Colour accentOrange { 0xfffd9536 };

// JUCE arc angles are radians, clockwise from the top. These limits are 135 degrees to either
// side, a sweep of 270 degrees with the gap at the bottom.
constexpr float knobStartAngle = -0.75f * juce::MathConstants<float>::pi;
constexpr float knobEndAngle = 0.75f * juce::MathConstants<float>::pi;

// Clearing matters: the strips paint just their shapes, and the rest has to stay transparent.
juce::Image blank (int width, int height)
{
    return juce::Image (juce::Image::ARGB, width, height, true, juce::SoftwareImageType());
}

// Draws one knob position into the given square, scaled from its width. The proportion must lie
// within 0 to 1, as nothing here limits it. The track's outer edge lies 0.4675 of the width from
// the centre, so it stays inside the frame and off its neighbours in the strip.
void drawKnobFrame (juce::Graphics& g, juce::Rectangle<float> area, float proportion, juce::Colour accent)
{
    const auto size = area.getWidth();
    const auto centre = area.getCentre();
    const auto trackRadius = size * 0.44f;
    const auto trackWidth = size * 0.055f;
    // A proportion of 0 gives -135 degrees, 0.5 gives 0, which is straight up, and 1 gives +135.
    // The value arc and the pointer share this angle, so they end at the same place.
    const auto angle = knobStartAngle + proportion * (knobEndAngle - knobStartAngle);

    juce::Path track;
    track.addCentredArc (centre.x, centre.y, trackRadius, trackRadius, 0.0f, knobStartAngle, knobEndAngle, true);
    g.setColour (engraving);
    g.strokePath (track,
                  juce::PathStrokeType (trackWidth, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

    // At 0 the arc would have no length, so the first frame shows the bare track.
    if (proportion > 0.0f)
    {
        juce::Path value;
        value.addCentredArc (centre.x, centre.y, trackRadius, trackRadius, 0.0f, knobStartAngle, angle, true);
        g.setColour (accent);
        g.strokePath (value,
                      juce::PathStrokeType (trackWidth, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }

    const auto bodyRadius = size * 0.34f;
    const auto body = juce::Rectangle<float> (bodyRadius * 2.0f, bodyRadius * 2.0f).withCentre (centre);
    g.setColour (juce::Colours::black.withAlpha (0.45f));
    // The shadow must come before the body, which hides all but its lower rim. In a 128 pixel
    // frame it reaches 3.84 pixels below the body, while its top stays hidden 1.28 pixels inside.
    g.fillEllipse (body.translated (0.0f, size * 0.02f).expanded (size * 0.01f));
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff3d3d42), centre.x, body.getY(),
                                             juce::Colour (0xff1d1d20), centre.x, body.getBottom(), false));
    g.fillEllipse (body);
    g.setColour (frontOutline);
    // The floor of one pixel acts on frames under 100 pixels: at 80 the scaled width would be 0.8.
    g.drawEllipse (body.reduced (0.5f), juce::jmax (1.0f, size * 0.01f));

    // The pointer, from near the centre to near the rim.
    const auto direction = juce::Point<float> (std::sin (angle), -std::cos (angle));
    g.setColour (juce::Colour (0xffe3e3e3));
    g.drawLine ({ centre + direction * (bodyRadius * 0.35f), centre + direction * (bodyRadius * 0.85f) },
                juce::jmax (1.5f, size * 0.035f));
}

// Draws one switch state, with the dot at the left for off and at the right for on. The dot's
// inset is the same above, below and at the end it rests against. For a 150 × 80 frame the pill is
// 67.2 high, the dot 41.7 wide and the inset 12.8, so the dot's left edge moves from x 19.2 to
// 89.2.
void drawPill (juce::Graphics& g, juce::Rectangle<float> area, bool on)
{
    const auto corner = area.getHeight() * 0.5f;
    g.setColour (on ? accentOrange.withMultipliedBrightness (0.35f) : panelFillDark);
    g.fillRoundedRectangle (area, corner);
    g.setColour (on ? accentOrange : outline);
    g.drawRoundedRectangle (area.reduced (1.0f), corner, juce::jmax (1.5f, area.getHeight() * 0.05f));

    const auto dot = area.getHeight() * 0.62f;
    const auto inset = (area.getHeight() - dot) * 0.5f;
    const auto x = on ? area.getRight() - inset - dot : area.getX() + inset;
    g.setColour (on ? accentOrange : labelGrey.withAlpha (0.6f));
    g.fillEllipse (x, area.getY() + inset, dot, dot);
}
} // namespace

// The order of the calls is the order of the result, so a new picture put in the middle shifts
// those after it. Names and sizes belong together: a strip's frame size is chosen for the scale it
// is shown at.
std::vector<InterfaceImages::Named> InterfaceImages::renderAll()
{
    std::vector<Named> images;
    images.push_back ({ "Background Dark Mode Long.png", renderWindowBackground (false) });
    images.push_back ({ "Background Dark Mode Short.png", renderWindowBackground (true) });

    // One background per module family; the accent tells them apart at a glance.
    const std::pair<const char*, juce::uint32> modules[] = {
        { "ModuleEqDark.png", 0xff4fa3d9 },         { "ModuleColorDark.png", 0xffd96b4f },
        { "ModuleColorCaptra.png", 0xffd94f8a },    { "ModuleTransientDark.png", 0xffd9c54f },
        { "ModuleCompressorDark.png", 0xfffd9536 }, { "ModuleDeesserDark.png", 0xff8ad94f },
        { "ModuleDelayDark.png", 0xff4fd9c5 },      { "ModuleReverbDark.png", 0xff7a6cf0 },
        { "ModuleLimiterDark.png", 0xfff04f4f },    { "ModuleClipperDark.png", 0xfff06c2f },
        { "ModuleLoFiDark.png", 0xffb08ad9 },       { "ModuleCassetteDark.png", 0xffc9a27a },
        { "ModuleGateDark.png", 0xff4fd98a },
    };

    for (const auto& [name, accent] : modules)
        images.push_back ({ name, renderModuleBackground (juce::Colour (accent)) });

    // Frames for the panels' 0.4693 knob scale: 60, 52.6, 45 and 37.5 design units.
    const std::pair<const char*, int> knobs[] = { { "KnobModuleRow1.png", 128 },
                                                  { "KnobModuleRow2.png", 112 },
                                                  { "KnobModuleRow3.png", 96 },
                                                  { "KnobModuleRow4.png", 80 } };

    // A strip holds 111 square frames, so the 128 pixel knob makes an image 14208 pixels high.
    for (const auto& [name, frame] : knobs)
        images.push_back ({ name, renderKnobStrip (frame, accentOrange) });

    // Frames for the panels' 0.2 switch scale: 30 × 16 and 20 × 11 design units.
    images.push_back ({ "ButtonOnOff.png", renderSwitchStrip (150, 80) });
    // Divided by five, 100 × 56 pixels come to 20 × 11.2 design units.
    images.push_back ({ "ButtonOnOffSmall.png", renderSwitchStrip (100, 56) });
    images.push_back ({ "ButtonLock.png", renderLockStrip (80) });
    images.push_back ({ "ButtonRemove.png", renderRemoveStrip (80) });
    // The analyser's selector buttons: 47 design units square at twice the resolution.
    images.push_back ({ "ButtonEQSelect.png", renderSelectStrip (94) });

    // The meters strip: switches for its 0.5 scale (20 × 20 and 36 × 14 design units), the clip light drawn
    // into 10 × 10 and the peak marker laid across a 10 unit wide meter.
    images.push_back ({ "ButtonPhaseInvert.png", renderPhaseInvertStrip (40) });
    images.push_back ({ "ButtonArrows.png", renderArrowsStrip (72, 28) });
    images.push_back ({ "IndicatorClipping.png", renderClipLight (40) });
    images.push_back ({ "IndicatorMeters.png", renderPeakMarker (40, 8) });

    // The EQ band popup (175 × 119 design units, drawn at twice that) and its shape menu (152 × 18).
    images.push_back ({ "BackgroundEQPopup.png", renderPanelPlate (350, 170) });
    images.push_back ({ "BackgroundEqShapeMenu.png", renderPanelPlate (304, 36) });

    for (const auto* name :
         { "ButtonEQOnOff.png", "ButtonEQListen.png", "ButtonEQClose.png", "IconUpArrow.png", "IconDownArrow.png" })
        images.push_back ({ name, renderPopupIconStrip (name, 40) });

    // The number in the name is the shape number that selects the curve in renderShapeIconStrip,
    // so the two have to stay in step.
    for (int shape = 0; shape < 7; ++shape)
        images.push_back ({ "IconEQShape" + std::to_string (shape) + ".png", renderShapeIconStrip (shape, 42) });

    // The limiter's link switch at scale 0.5: 18 design units.
    images.push_back ({ "ButtonLink.png", renderLinkStrip (36) });

    return images;
}

// Both variants share one layout in window pixels, and the flag changes just the lower right.
// Without the controls the strip's bed runs to x 1593, level with the well above it. With them it
// stops at 1360, and a separate panel fills 1368 to 1593, which leaves a gap of 8 pixels.
juce::Image InterfaceImages::renderWindowBackground (bool withGlobalControls)
{
    constexpr int width = 1600, height = 952;
    constexpr float sidebarWidth = 197.0f, headerHeight = 61.0f, stripTop = 522.0f;
    auto image = blank (width, height);
    juce::Graphics g (image);

    // The gradient covers the whole image, so unlike the strips this picture has no transparent
    // parts. The sidebar is then painted over it.
    g.setGradientFill (juce::ColourGradient (windowTop, 0.0f, 0.0f, windowBottom, 0.0f, (float) height, false));
    g.fillAll();

    g.setColour (sidebarFill);
    g.fillRect (0.0f, 0.0f, sidebarWidth, (float) height);
    g.setColour (engraving);
    g.fillRect (sidebarWidth, 0.0f, 1.0f, (float) height);
    g.fillRect (sidebarWidth, headerHeight, (float) width - sidebarWidth, 1.0f);

    // The analyser's well and the module strip's bed.
    const auto well = juce::Rectangle<float> (204.0f, 71.0f, 1389.0f, stripTop - 71.0f - 10.0f);
    g.setColour (juce::Colour (0xff0f0f11));
    g.fillRoundedRectangle (well, 6.0f);
    g.setColour (engraving);
    // Half a pixel inwards, a line one pixel wide fills the outermost pixel row instead of
    // straddling the edge and blurring over two.
    g.drawRoundedRectangle (well.reduced (0.5f), 6.0f, 1.0f);

    const auto stripRight = withGlobalControls ? 1360.0f : (float) width - 7.0f;
    const auto bed = juce::Rectangle<float> (204.0f, stripTop, stripRight - 204.0f, (float) height - stripTop - 8.0f);
    g.setColour (panelFillDark);
    g.fillRoundedRectangle (bed, 6.0f);
    g.setColour (engraving);
    g.drawRoundedRectangle (bed.reduced (0.5f), 6.0f, 1.0f);

    if (withGlobalControls)
    {
        const auto controls =
            juce::Rectangle<float> (1368.0f, stripTop, (float) width - 1375.0f, (float) height - stripTop - 8.0f);
        g.setColour (panelFill);
        g.fillRoundedRectangle (controls, 6.0f);
        g.setColour (outline);
        g.drawRoundedRectangle (controls.reduced (0.5f), 6.0f, 1.0f);
    }

    return image;
}

// The layout is in fixed pixels of the 458 × 830 picture, at twice the design size. A margin of 4
// pixels stays transparent around the panel.
juce::Image InterfaceImages::renderModuleBackground (juce::Colour accent)
{
    constexpr int width = 458, height = 830;
    auto image = blank (width, height);
    juce::Graphics g (image);
    const auto area = image.getBounds().toFloat().reduced (4.0f);

    g.setGradientFill (juce::ColourGradient (panelFill, 0.0f, 0.0f, panelFillDark, 0.0f, (float) height, false));
    g.fillRoundedRectangle (area, 14.0f);
    g.setColour (outline);
    g.drawRoundedRectangle (area.reduced (1.0f), 14.0f, 2.0f);

    // The title band with the family's accent under it.
    g.setColour (panelFillDark);
    // The band is cut from the top 84 pixels of the panel and drawn in by 10, so it covers y 14 to
    // 78. The accent bar at y 80 follows 2 pixels below; changing one means moving the other.
    g.fillRoundedRectangle (area.withHeight (84.0f).reduced (10.0f, 10.0f), 10.0f);
    g.setColour (accent);
    g.fillRoundedRectangle (juce::Rectangle<float> (area.getCentreX() - 60.0f, 80.0f, 120.0f, 5.0f), 2.5f);

    // Engraved rows where the knobs sit.
    g.setColour (engraving);

    // These heights count from the top of the image, not of the panel. At half size, 300 lies at
    // 150 design units.
    for (const auto y : { 300.0f, 480.0f, 650.0f })
        g.fillRect (area.getX() + 24.0f, y, area.getWidth() - 48.0f, 2.0f);

    return image;
}

// Lays the knob positions out from lowest on top to highest at the bottom.
juce::Image InterfaceImages::renderKnobStrip (int frameSize, juce::Colour accent)
{
    auto image = blank (frameSize, frameSize * knobFrames);
    juce::Graphics g (image);

    for (int frame = 0; frame < knobFrames; ++frame)
    {
        const auto area =
            juce::Rectangle<float> (0.0f, (float) (frame * frameSize), (float) frameSize, (float) frameSize);
        // Dividing by one less than the frame count lets the last frame reach exactly 1: frame 55
        // of 0 to 110 gives 0.5. The casts keep the division from being a whole number one, which
        // would give 0 for all frames but the last.
        drawKnobFrame (g, area, (float) frame / (float) (knobFrames - 1), accent);
    }

    return image;
}

juce::Image InterfaceImages::renderSwitchStrip (int frameWidth, int frameHeight)
{
    auto image = blank (frameWidth, frameHeight * 2);
    juce::Graphics g (image);
    // The margin is taken off before the pill is copied down by a full frame height. For 80 pixel
    // frames the pills cover y 6.4 to 73.6 and 86.4 to 153.6, so both sit alike in their frames.
    const auto pill = juce::Rectangle<float> ((float) frameWidth, (float) frameHeight).reduced (frameHeight * 0.08f);
    drawPill (g, pill, false);
    drawPill (g, pill.translated (0.0f, (float) frameHeight), true);
    return image;
}

// Frame 0 is the open lock in grey, frame 1 the closed one in the accent.
juce::Image InterfaceImages::renderLockStrip (int frameSize)
{
    auto image = blank (frameSize, frameSize * 2);
    juce::Graphics g (image);
    const auto s = (float) frameSize;

    for (int frame = 0; frame < 2; ++frame)
    {
        const auto locked = frame == 1;
        const auto top = s * (float) frame;
        const auto colour = locked ? accentOrange : labelGrey;
        const auto body = juce::Rectangle<float> (s * 0.25f, top + s * 0.45f, s * 0.5f, s * 0.38f);

        juce::Path shackle;
        const auto shackleWidth = s * 0.32f;
        // Locked, the shackle spans 0.34 to 0.66 of the frame, centred over the body. Open, it
        // spans 0.46 to 0.78 and passes the body's right edge at 0.75.
        const auto shackleX = locked ? s * 0.34f : s * 0.46f; // an open lock swings its shackle aside
        shackle.addCentredArc (shackleX + shackleWidth * 0.5f, top + s * 0.38f, shackleWidth * 0.5f, s * 0.2f, 0.0f,
                               -juce::MathConstants<float>::halfPi, juce::MathConstants<float>::halfPi, true);
        g.setColour (colour);
        g.strokePath (shackle, juce::PathStrokeType (s * 0.07f));
        g.fillRoundedRectangle (body, s * 0.06f);
        // The keyhole is dark paint over the finished body, not a hole, so it looks the same on
        // any ground.
        g.setColour (panelFillDark);
        g.fillEllipse (juce::Rectangle<float> (s * 0.09f, s * 0.09f).withCentre (body.getCentre()));
    }

    return image;
}

juce::Image InterfaceImages::renderRemoveStrip (int frameSize)
{
    auto image = blank (frameSize, frameSize * 2);
    juce::Graphics g (image);
    const auto s = (float) frameSize;

    for (int frame = 0; frame < 2; ++frame)
    {
        // Taking 0.22 off each side leaves a cross 44.8 pixels wide in an 80 pixel frame, with
        // room for the thick line ends.
        const auto area = juce::Rectangle<float> (0.0f, s * (float) frame, s, s).reduced (s * 0.22f);
        g.setColour (frame == 1 ? accentOrange : labelGrey);
        g.drawLine ({ area.getTopLeft(), area.getBottomRight() }, s * 0.08f);
        g.drawLine ({ area.getBottomLeft(), area.getTopRight() }, s * 0.08f);
    }

    return image;
}

juce::Image InterfaceImages::renderSelectStrip (int frameSize)
{
    auto image = blank (frameSize, frameSize * 2);
    juce::Graphics g (image);
    const auto s = (float) frameSize;

    for (int frame = 0; frame < 2; ++frame)
    {
        const auto selected = frame == 1;
        // The frame is square but the box takes just the middle 40 percent of its height: 37.6 of
        // 94 pixels. The rest stays transparent.
        const auto box = juce::Rectangle<float> (s * 0.08f, s * (float) frame + s * 0.3f, s * 0.84f, s * 0.4f);
        g.setColour (panelFillDark);
        g.fillRoundedRectangle (box, s * 0.06f);
        g.setColour (selected ? accentOrange.withAlpha (0.55f) : outline);
        g.drawRoundedRectangle (box.reduced (1.0f), s * 0.06f, juce::jmax (1.0f, s * 0.02f));
    }

    return image;
}

juce::Image InterfaceImages::renderPhaseInvertStrip (int frameSize)
{
    auto image = blank (frameSize, frameSize * 2);
    juce::Graphics g (image);
    const auto s = (float) frameSize;

    for (int frame = 0; frame < 2; ++frame)
    {
        const auto area = juce::Rectangle<float> (0.0f, s * (float) frame, s, s).reduced (s * 0.1f);
        const auto colour = frame == 1 ? accentOrange : labelGrey;
        g.setColour (frame == 1 ? accentOrange.withMultipliedBrightness (0.35f) : panelFillDark);
        g.fillEllipse (area);
        g.setColour (colour);
        g.drawEllipse (area.reduced (s * 0.04f), s * 0.05f);

        // The polarity sign: a circle crossed by a slash.
        const auto sign = area.reduced (s * 0.22f);
        g.drawEllipse (sign, s * 0.06f);
        // In a 40 pixel frame the circle is 14.4 wide and the slash about 20.4 long, some 3 pixels
        // over at either end.
        g.drawLine ({ sign.getBottomLeft(), sign.getTopRight() }, s * 0.06f);
    }

    return image;
}

// Both frames use the same grey, so the direction of the arrows is all that tells them apart.
juce::Image InterfaceImages::renderArrowsStrip (int frameWidth, int frameHeight)
{
    auto image = blank (frameWidth, frameHeight * 2);
    juce::Graphics g (image);
    const auto w = (float) frameWidth, h = (float) frameHeight;

    // Frame 0 points up (the controls can be shown), frame 1 down.
    for (int frame = 0; frame < 2; ++frame)
    {
        const auto top = h * (float) frame;
        const auto up = frame == 0;
        g.setColour (labelGrey);

        for (const auto offset : { -0.16f, 0.16f })
        {
            // The spacing follows the frame's width while the arrows' size follows its height. A
            // narrower or taller frame therefore pushes the pair together: at 72 × 28 the centres
            // are 23 pixels apart and each arrow is 22.4 wide before its stroke.
            const auto cx = w * (0.5f + offset);
            const auto tipY = top + (up ? h * 0.25f : h * 0.75f);
            const auto baseY = top + (up ? h * 0.75f : h * 0.25f);
            juce::Path arrow;
            arrow.startNewSubPath (cx - h * 0.4f, baseY);
            arrow.lineTo (cx, tipY);
            arrow.lineTo (cx + h * 0.4f, baseY);
            g.strokePath (
                arrow, juce::PathStrokeType (h * 0.14f, juce::PathStrokeType::mitered, juce::PathStrokeType::rounded));
        }
    }

    return image;
}

// A single frame, not a strip.
juce::Image InterfaceImages::renderClipLight (int size)
{
    auto image = blank (size, size);
    juce::Graphics g (image);
    const auto area = juce::Rectangle<float> ((float) size, (float) size).reduced ((float) size * 0.08f);
    // The gradient is radial, and its radius is the distance from the centre to the corner of the
    // area. The circle's rim lies at about 71 percent of that, so the darker red is never fully
    // reached.
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xffff6a5a), area.getCentreX(), area.getCentreY(),
                                             juce::Colour (0xffc01818), area.getRight(), area.getBottom(), true));
    g.fillEllipse (area);
    g.setColour (juce::Colour (0xff5a0c0c));
    g.drawEllipse (area.reduced (0.5f), (float) size * 0.06f);
    return image;
}

juce::Image InterfaceImages::renderPeakMarker (int width, int height)
{
    auto image = blank (width, height);
    juce::Graphics g (image);
    g.setColour (juce::Colour (0xffe3e3e3));
    // Only the height is reduced, by a quarter at top and bottom: a 40 × 8 picture holds a bar 4
    // pixels high over its full width.
    g.fillRoundedRectangle (
        juce::Rectangle<float> ((float) width, (float) height).reduced (0.0f, (float) height * 0.25f),
        (float) height * 0.2f);
    return image;
}

// The corner radius and line width are fixed, so plates of different sizes get the same edge. The
// outline reaches 0.75 pixels outwards, inside the 1 pixel margin.
juce::Image InterfaceImages::renderPanelPlate (int width, int height)
{
    auto image = blank (width, height);
    juce::Graphics g (image);
    const auto area = image.getBounds().toFloat().reduced (1.0f);
    g.setColour (panelFillDark.withAlpha (0.96f));
    g.fillRoundedRectangle (area, 6.0f);
    g.setColour (frontOutline);
    g.drawRoundedRectangle (area, 6.0f, 1.5f);
    return image;
}

// The file name chooses the drawing. A name that matches none of the tests gets the downward
// arrow, so a new icon needs its own branch as well as an entry in renderAll.
juce::Image InterfaceImages::renderPopupIconStrip (const std::string& name, int frameSize)
{
    auto image = blank (frameSize, frameSize * 2);
    juce::Graphics g (image);
    const auto s = (float) frameSize;

    for (int frame = 0; frame < 2; ++frame)
    {
        const auto top = s * (float) frame;
        const auto colour = frame == 1 ? accentOrange : labelGrey;
        const auto centre = juce::Point<float> (s * 0.5f, top + s * 0.5f);
        g.setColour (colour);

        if (name == "ButtonEQOnOff.png")
        {
            juce::Path arc;
            // The arc runs clockwise from about 40 to 320 degrees and leaves a gap at the top for
            // the stem drawn next.
            arc.addCentredArc (centre.x, centre.y, s * 0.28f, s * 0.28f, 0.0f, 0.7f,
                               juce::MathConstants<float>::twoPi - 0.7f, true);
            g.strokePath (
                arc, juce::PathStrokeType (s * 0.08f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
            g.drawLine (centre.x, centre.y - s * 0.36f, centre.x, centre.y - s * 0.05f, s * 0.08f);
        }
        else if (name == "ButtonEQListen.png")
        {
            juce::Path phones;
            phones.addCentredArc (centre.x, centre.y + s * 0.05f, s * 0.28f, s * 0.28f, 0.0f,
                                  -juce::MathConstants<float>::halfPi, juce::MathConstants<float>::halfPi, true);
            g.strokePath (phones, juce::PathStrokeType (s * 0.07f));
            // The ear cups start slightly above the ends of the band, 0.05 of the frame, so they
            // join it.
            g.fillRoundedRectangle (centre.x - s * 0.34f, centre.y, s * 0.14f, s * 0.24f, s * 0.04f);
            g.fillRoundedRectangle (centre.x + s * 0.2f, centre.y, s * 0.14f, s * 0.24f, s * 0.04f);
        }
        else if (name == "ButtonEQClose.png")
        {
            const auto r = s * 0.22f;
            g.drawLine (centre.x - r, centre.y - r, centre.x + r, centre.y + r, s * 0.08f);
            g.drawLine (centre.x - r, centre.y + r, centre.x + r, centre.y - r, s * 0.08f);
        }
        else
        {
            const auto up = name == "IconUpArrow.png";
            // The sign flips the triangle about the centre, as y grows downwards. For up in a 40
            // pixel frame the base lies 4.8 pixels below the centre and the tip 6.4 above.
            const auto d = up ? -1.0f : 1.0f;
            juce::Path arrow;
            arrow.addTriangle (centre.x - s * 0.25f, centre.y - d * s * 0.12f, centre.x + s * 0.25f,
                               centre.y - d * s * 0.12f, centre.x, centre.y + d * s * 0.16f);
            g.fillPath (arrow);
        }
    }

    return image;
}

// Traces the curve through 25 points, where a level of 1 is the top of the drawing area, 0 its
// middle and -1 its bottom. Numbers outside 0 to 5 take the default bell, which serves shape 6.
juce::Image InterfaceImages::renderShapeIconStrip (int shape, int frameSize)
{
    auto image = blank (frameSize, frameSize * 2);
    juce::Graphics g (image);
    const auto s = (float) frameSize;

    for (int frame = 0; frame < 2; ++frame)
    {
        const auto top = s * (float) frame;
        const auto area = juce::Rectangle<float> (s * 0.12f, top + s * 0.25f, s * 0.76f, s * 0.5f);
        const auto mid = area.getCentreY();
        juce::Path curve;

        // Each shape's magnitude over a log axis, sketched with a few points.
        for (int i = 0; i <= 24; ++i)
        {
            const auto t = (float) i / 24.0f;
            // Stretches the width to -3 to 3 for the bell and step formulas. Point 12 falls
            // exactly on 0, so the peak or dip of a curve is hit and not cut off.
            const auto u = (t - 0.5f) * 6.0f;
            float level = 0.0f;

            switch (shape)
            {
                case 0:
                    // Flat, then falling to the right: at the end the level is -0.45 × 2.2, or
                    // -0.99, just within the area. The next case is its mirror image.
                    level = t < 0.55f ? 0.0f : -(t - 0.55f) * 2.2f;
                    break;
                case 1:
                    level = t > 0.45f ? 0.0f : -(0.45f - t) * 2.2f;
                    break;
                case 2:
                    level = -std::abs (t - 0.5f) * 2.0f + 0.0f;
                    break;
                case 3:
                    // A narrow dip: -1 in the middle and about -0.03 at the ends.
                    level = -1.0f / (1.0f + u * u * 4.0f);
                    break;
                case 4:
                    // A smooth step from about 0.6 at the left through 0.3 in the middle to almost
                    // 0 at the right. The next case turns the sign of u to raise the right side
                    // instead.
                    level = 0.6f / (1.0f + std::exp (u * 2.0f));
                    break;
                case 5:
                    level = 0.6f / (1.0f + std::exp (-u * 2.0f));
                    break;
                default:
                    level = 0.8f / (1.0f + u * u);
                    break;
            }

            // The level is subtracted because y grows downwards, so a positive level rises.
            const juce::Point<float> p (area.getX() + t * area.getWidth(), mid - level * area.getHeight() * 0.5f);
            if (i == 0)
                curve.startNewSubPath (p);
            else
                curve.lineTo (p);
        }

        g.setColour (frame == 1 ? accentOrange : labelGrey);
        g.strokePath (curve,
                      juce::PathStrokeType (s * 0.06f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }

    return image;
}

juce::Image InterfaceImages::renderLinkStrip (int frameSize)
{
    auto image = blank (frameSize, frameSize * 2);
    juce::Graphics g (image);
    const auto s = (float) frameSize;

    // Drawn in inverted order: the first frame is the linked one.
    for (int frame = 0; frame < 2; ++frame)
    {
        // The accent goes with frame 0 here, the reverse of the lock strip. Code that picks a
        // frame by state has to allow for this.
        const auto linked = frame == 0;
        const auto top = s * (float) frame;
        const auto link = juce::Rectangle<float> (s * 0.5f, s * 0.3f);
        g.setColour (linked ? accentOrange : labelGrey);
        // In a 36 pixel frame the halves overlap by 7.9 pixels when linked and by 3.6 when open.
        // The open pair's stroke ends about 0.4 pixels from the frame's sides, so a larger offset
        // would be cut off.
        const auto offset = linked ? 0.0f : s * 0.06f; // an open link pulls its halves apart
        g.drawRoundedRectangle (link.withCentre ({ s * 0.36f - offset, top + s * 0.5f }), s * 0.15f, s * 0.08f);
        g.drawRoundedRectangle (link.withCentre ({ s * 0.64f + offset, top + s * 0.5f }), s * 0.15f, s * 0.08f);
    }

    return image;
}
