#include "XDisplayAccess.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace XDisplayAccess
{
namespace
{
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

    for (int row = 0; row < height; ++row)
        for (int column = 0; column < width; ++column)
            pixels[static_cast<std::size_t> (row * width + column)] =
                0xff000000u | static_cast<std::uint32_t> (XGetPixel (image, column, row) & 0xffffff);

    XDestroyImage (image);
    return true;
}

bool dragPointer (int fromX, int fromY, int toX, int toY, int steps)
{
    Connection connection;
    int event = 0, error = 0, major = 0, minor = 0;

    if (connection.display == nullptr || ! XTestQueryExtension (connection.display, &event, &error, &major, &minor))
        return false;

    auto* display = connection.display;

    XTestFakeMotionEvent (display, -1, fromX, fromY, 0);
    XTestFakeButtonEvent (display, 1, True, 20);

    for (int i = 1; i <= steps; ++i)
        XTestFakeMotionEvent (display, -1, fromX + (toX - fromX) * i / steps, fromY + (toY - fromY) * i / steps, 20);

    XTestFakeButtonEvent (display, 1, False, 20);
    XSync (display, False);
    return true;
}

bool clickPointer (int x, int y)
{
    Connection connection;
    int event = 0, error = 0, major = 0, minor = 0;

    if (connection.display == nullptr || ! XTestQueryExtension (connection.display, &event, &error, &major, &minor))
        return false;

    XTestFakeMotionEvent (connection.display, -1, x, y, 0);
    XTestFakeButtonEvent (connection.display, 1, True, 20);
    XTestFakeButtonEvent (connection.display, 1, False, 20);
    XSync (connection.display, False);
    return true;
}
bool movePointer (int x, int y)
{
    Connection connection;
    int event = 0, error = 0, major = 0, minor = 0;

    if (connection.display == nullptr || ! XTestQueryExtension (connection.display, &event, &error, &major, &minor))
        return false;

    XTestFakeMotionEvent (connection.display, -1, x, y, 0);
    XSync (connection.display, False);
    return true;
}

bool setButton (int x, int y, bool down, int button)
{
    Connection connection;
    int event = 0, error = 0, major = 0, minor = 0;

    if (connection.display == nullptr || ! XTestQueryExtension (connection.display, &event, &error, &major, &minor))
        return false;

    XTestFakeMotionEvent (connection.display, -1, x, y, 0);
    XTestFakeButtonEvent (connection.display, static_cast<unsigned int> (button), down ? True : False, 20);
    XSync (connection.display, False);
    return true;
}

bool setControlKey (bool down)
{
    Connection connection;
    int event = 0, error = 0, major = 0, minor = 0;

    if (connection.display == nullptr || ! XTestQueryExtension (connection.display, &event, &error, &major, &minor))
        return false;

    const auto code = XKeysymToKeycode (connection.display, XK_Control_L);
    XTestFakeKeyEvent (connection.display, code, down ? True : False, 0);
    XSync (connection.display, False);
    return true;
}
} // namespace XDisplayAccess
