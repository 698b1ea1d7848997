#pragma once

#include <cstdint>
#include <vector>

/**
    What the editor screenshots need of the X server, kept apart from JUCE's headers (Xlib's macros clash
    with them): a grab of screen pixels and a mouse drag through the XTEST extension.
*/
namespace XDisplayAccess
{
/** Reads a screen rectangle as 0xAARRGGBB pixels, row by row; false without a display. */
bool grabScreen (int x, int y, int width, int height, std::vector<std::uint32_t>& pixels);

/** Presses the left button at the start, moves to the end in steps and releases; false without XTEST. */
bool dragPointer (int fromX, int fromY, int toX, int toY, int steps = 12);

/** Moves the pointer to the point and clicks the left button there; false without XTEST. */
bool clickPointer (int x, int y);

/** Moves the pointer to the point (a drag while a button is held); false without XTEST. */
bool movePointer (int x, int y);

/** Moves the pointer to the point and presses (down) or releases a button there: 1 left, 3 right; false
    without XTEST. */
bool setButton (int x, int y, bool down, int button = 1);

/** Presses or releases the left Control key; false without XTEST. */
bool setControlKey (bool down);

/** Presses and releases the key of that X keysym (0xff1b Escape, 0xff0d Return); false without XTEST. */
bool pressKey (unsigned long keysym);
} // namespace XDisplayAccess
