/*
 * Reads the screen and fakes pointer and keyboard input through Xlib. Each function opens a
 * connection for its own call and closes it on return, so no state is kept here between calls. The
 * input functions hand their events as a lambda to sendTestEvents, which does the connecting, the
 * XTEST check and the final sync.
 */
#include "XDisplayAccess.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace XDisplayAccess
{
namespace
{
// Opens the display that DISPLAY names and closes it at the end of the scope. The pointer is null
// when opening failed, so it has to be tested before use.
struct Connection
{
    Connection()
        : display (XOpenDisplay (nullptr))
    {
    }
    ~Connection()
    {
        if (display != nullptr)
            XCloseDisplay (display);
    }
    Display* display;
};

/** Sends the fake input events on a connection of their own and waits until the server has them; false without
    a display or XTEST. */
template <typename Events>
bool sendTestEvents (Events events)
{
    Connection connection;
    int event = 0, error = 0, major = 0, minor = 0;

    // The null test comes first because the XTEST query needs an open display. The numbers it
    // fills in are not used.
    if (connection.display == nullptr || ! XTestQueryExtension (connection.display, &event, &error, &major, &minor))
        return false;

    events (connection.display);
    XSync (connection.display, False);
    return true;
}
} // namespace

bool grabScreen (int x, int y, int width, int height, std::vector<std::uint32_t>& pixels)
{
    Connection connection;

    if (connection.display == nullptr || width <= 0 || height <= 0)
        return false;

    auto* image = XGetImage (connection.display, DefaultRootWindow (connection.display), x, y,
                             static_cast<unsigned int> (width), static_cast<unsigned int> (height), AllPlanes, ZPixmap);

    if (image == nullptr)
        return false;

    pixels.resize (static_cast<std::size_t> (width) * static_cast<std::size_t> (height));

    // The top byte is masked off and replaced by full alpha, so 0x123456 becomes 0xff123456. In a
    // grab 4 pixels wide, row 2 and column 1 go to index 9.
    for (int row = 0; row < height; ++row)
        for (int column = 0; column < width; ++column)
            pixels[static_cast<std::size_t> (row * width + column)] =
                0xff000000u | static_cast<std::uint32_t> (XGetPixel (image, column, row) & 0xffffff);

    // XGetImage allocated the image for the caller, so it is freed here once its pixels are
    // copied.
    XDestroyImage (image);
    return true;
}

bool dragPointer (int fromX, int fromY, int toX, int toY, int steps)
{
    return sendTestEvents (
        [=] (Display* display)
        {
            XTestFakeMotionEvent (display, -1, fromX, fromY, 0);
            XTestFakeButtonEvent (display, 1, True, 20);

            // Multiplying before dividing keeps the rounding from adding up: 10 pixels in 4 steps
            // gives offsets 2, 5, 7 and 10, ending exactly on the target. With zero steps the loop
            // is skipped and nothing is divided.
            for (int i = 1; i <= steps; ++i)
                XTestFakeMotionEvent (display, -1, fromX + (toX - fromX) * i / steps, fromY + (toY - fromY) * i / steps,
                                      20);

            XTestFakeButtonEvent (display, 1, False, 20);
        });
}

bool clickPointer (int x, int y)
{
    return sendTestEvents (
        [=] (Display* display)
        {
            // The last argument of each fake event is a delay in milliseconds, and screen -1 means
            // the one the pointer is on.
            XTestFakeMotionEvent (display, -1, x, y, 0);
            XTestFakeButtonEvent (display, 1, True, 20);
            XTestFakeButtonEvent (display, 1, False, 20);
        });
}

bool movePointer (int x, int y)
{
    return sendTestEvents ([=] (Display* display) { XTestFakeMotionEvent (display, -1, x, y, 0); });
}

// A press lasts beyond this call, so the caller has to follow it with a second call that releases
// the same button.
bool setButton (int x, int y, bool down, int button)
{
    return sendTestEvents (
        [=] (Display* display)
        {
            XTestFakeMotionEvent (display, -1, x, y, 0);
            XTestFakeButtonEvent (display, static_cast<unsigned int> (button), down ? True : False, 20);
        });
}

// As with setButton, a key pressed with true needs a later call with false.
bool setControlKey (bool down)
{
    return sendTestEvents (
        [=] (Display* display)
        { XTestFakeKeyEvent (display, XKeysymToKeycode (display, XK_Control_L), down ? True : False, 0); });
}

bool pressKey (unsigned long keysym)
{
    return sendTestEvents (
        [=] (Display* display)
        {
            // XTEST takes keycodes, which depend on the keyboard mapping, so the keysym is looked
            // up on the server in use.
            const auto code = XKeysymToKeycode (display, (KeySym) keysym);
            XTestFakeKeyEvent (display, code, True, 0);
            XTestFakeKeyEvent (display, code, False, 20);
        });
}
} // namespace XDisplayAccess
