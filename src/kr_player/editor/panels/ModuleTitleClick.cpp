/*
 * Turns raw mouse events over a title into a hover state and a yes or no answer to whether a
 * release was a click. mouseDown records where and when the press began, mouseDrag cancels it once
 * JUCE reports a drag, and mouseUp judges what is left and resets both flags.
 */
#include "ModuleTitleClick.h"

#include <cmath>

ModuleTitleClick::ModuleTitleClick (juce::Component& panelToRepaint, const juce::Component& titleLabel)
    : panel (panelToRepaint)
    , title (titleLabel)
{
}

bool ModuleTitleClick::isClick (juce::int64 pressTimeMs, juce::Point<int> pressPosition, juce::int64 releaseTimeMs,
                                juce::Point<int> releasePosition)
{
    // At 249 ms the distance does not matter; from 250 ms on it decides.
    if (releaseTimeMs - pressTimeMs < clickTimeLimitMs)
        return true;

    const auto dx = static_cast<double> (releasePosition.x) - pressPosition.x;
    const auto dy = static_cast<double> (releasePosition.y) - pressPosition.y;
    // The cast drops the fraction: a move of (3, 3) is 4.24 and still a click, (3, 4) is 5 and
    // not.
    return static_cast<juce::int64> (std::sqrt (dx * dx + dy * dy)) <= clickDistanceLimit;
}

juce::Rectangle<int> ModuleTitleClick::getArea() const
{
    return title.getBounds().expanded (4, 2);
}

void ModuleTitleClick::setHovered (bool isOver)
{
    if (isOver == hovered)
        return;

    hovered = isOver;
    // The grown area can reach past the panel's edge, so it is clipped.
    panel.repaint (getArea().getIntersection (panel.getLocalBounds()));
}

void ModuleTitleClick::mouseMove (const juce::MouseEvent& event)
{
    setHovered (getArea().contains (event.getPosition()));
}

void ModuleTitleClick::mouseEnter (const juce::MouseEvent& event)
{
    setHovered (getArea().contains (event.getPosition()));
}

void ModuleTitleClick::mouseExit (const juce::MouseEvent&)
{
    setHovered (false);
}

void ModuleTitleClick::mouseDown (const juce::MouseEvent& event)
{
    dragged = false;
    pressed = getArea().contains (event.getPosition());
    if (pressed)
    {
        pressPosition = event.getPosition();
        pressTimeMs = event.eventTime.toMilliseconds();
    }
}

void ModuleTitleClick::mouseDrag (const juce::MouseEvent& event)
{
    if (pressed && ! dragged && event.mouseWasDraggedSinceMouseDown())
    {
        // Clearing the press here means that moving back to the title cannot revive the click.
        pressed = false;
        dragged = true;
    }
}

bool ModuleTitleClick::mouseUp (const juce::MouseEvent& event)
{
    const auto click = pressed && ! dragged
                       && isClick (pressTimeMs, pressPosition, event.eventTime.toMilliseconds(), event.getPosition());
    pressed = false;
    dragged = false;
    return click;
}

void ModuleTitleClick::paintHighlight (juce::Graphics& g, float horizontalInset, float scale) const
{
    const auto area = getArea().toFloat();
    const auto inset = horizontalInset * scale;
    const auto width = juce::jmax (0.0f, area.getWidth() - 2.0f * inset);
    const auto height = juce::jmax (0.0f, area.getHeight() - 8.0f * scale);
    // The cast picks the 0 to 255 alpha overload: 0x26 is 38, about 15 percent opaque.
    g.setColour (juce::Colour (0xff959595).withAlpha (static_cast<juce::uint8> (0x26)));
    g.fillRoundedRectangle (area.getX() + inset, area.getY() + 4.0f * scale, width, height, 8.0f * scale);
}
