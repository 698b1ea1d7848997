#pragma once

#include <cstdint>
#include <vector>

/**
    What the fresh-process benchmarks read of the X server, kept apart from JUCE's headers (Xlib's macros clash with
    them): rows of the screen's pixels on a connection of its own, so a thread can watch for a window's first frame
    while the message thread draws it, and the X server's process, whose CPU time an idle editor costs too.
*/
class ScreenWatch
{
public:
    /** Opens a connection to the display DISPLAY names. */
    ScreenWatch();
    ~ScreenWatch();

    ScreenWatch (const ScreenWatch&) = delete;
    ScreenWatch& operator= (const ScreenWatch&) = delete;

    bool isOpen() const noexcept
    {
        return display != nullptr;
    }

    int getScreenWidth() const noexcept;
    int getScreenHeight() const noexcept;

    /** One screen row from x to x + width as 0xRRGGBB values; false when it cannot be read. */
    bool readRow (int x, int y, int width, std::vector<std::uint32_t>& pixels);

    /** The process that serves DISPLAY (the owner of its listening socket), or -1 when it cannot be found. */
    static int serverProcessId();

private:
    void* display = nullptr;
};
