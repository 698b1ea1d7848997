/*
 * Reads single rows of root window pixels over a private Xlib connection and finds the process
 * behind the local X server. The connection is opened by the constructor and closed by the
 * destructor; when it could not be opened, the sizes read as 0 and row reads return false. The
 * process lookup needs no connection: it goes from the DISPLAY number to a socket inode, then to
 * the process holding that inode.
 */
#include "ScreenWatch.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <dirent.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace
{
Display* asDisplay (void* display)
{
    return static_cast<Display*> (display);
}

/** The inode of the listening socket of the display number, from the kernel's table of Unix sockets. */
std::string listeningSocketInode (int displayNumber)
{
    const auto path = "/tmp/.X11-unix/X" + std::to_string (displayNumber);
    std::ifstream table ("/proc/net/unix");
    std::string line;
    std::getline (table, line); // the header

    while (std::getline (table, line))
    {
        // Connections the server has accepted are listed under the same path, so the name alone
        // would not single out the listener. An unnamed socket leaves name empty and cannot match.
        std::istringstream fields (line);
        std::string slot, references, protocol, flags, type, state, inode, name;
        fields >> slot >> references >> protocol >> flags >> type >> state >> inode >> name;

        // Flags 00010000: listening; the abstract socket's name starts with '@'.
        if (flags == "00010000" && (name == path || name == "@" + path))
            return inode;
    }

    return {};
}
} // namespace

ScreenWatch::ScreenWatch()
    : display (XOpenDisplay (nullptr))
{
}

ScreenWatch::~ScreenWatch()
{
    if (display != nullptr)
        XCloseDisplay (asDisplay (display));
}

int ScreenWatch::getScreenWidth() const noexcept
{
    return display != nullptr ? DisplayWidth (asDisplay (display), DefaultScreen (asDisplay (display))) : 0;
}

int ScreenWatch::getScreenHeight() const noexcept
{
    return display != nullptr ? DisplayHeight (asDisplay (display), DefaultScreen (asDisplay (display))) : 0;
}

// A false return leaves pixels untouched. The row must lie wholly on the screen, as XGetImage
// raises a BadMatch error otherwise.
bool ScreenWatch::readRow (int x, int y, int width, std::vector<std::uint32_t>& pixels)
{
    if (display == nullptr || width <= 0)
        return false;

    auto* image = XGetImage (asDisplay (display), DefaultRootWindow (asDisplay (display)), x, y,
                             static_cast<unsigned int> (width), 1u, AllPlanes, ZPixmap);

    if (image == nullptr)
        return false;

    pixels.resize (static_cast<std::size_t> (width));

    // Columns count from the image's left edge, so column 0 is screen position x. The mask drops
    // whatever lies above the 24 colour bits.
    for (int column = 0; column < width; ++column)
        pixels[static_cast<std::size_t> (column)] =
            static_cast<std::uint32_t> (XGetPixel (image, column, 0) & 0xffffff);

    XDestroyImage (image);
    return true;
}

int ScreenWatch::serverProcessId()
{
    const char* name = std::getenv ("DISPLAY");

    if (name == nullptr || name[0] != ':')
        return -1;

    // atoi stops at the dot, so ":1.0" gives display 1.
    const auto inode = listeningSocketInode (std::atoi (name + 1));

    if (inode.empty())
        return -1;

    const auto wanted = "socket:[" + inode + "]";
    int found = -1;

    if (auto* processes = opendir ("/proc"))
    {
        while (auto* process = readdir (processes))
        {
            const auto pid = std::atoi (process->d_name);

            // Names such as "self" convert to 0 and are skipped; once a match is found, the
            // remaining entries are passed over.
            if (pid <= 0 || found >= 0)
                continue;

            const auto fdFolder = "/proc/" + std::string (process->d_name) + "/fd";

            // A process whose descriptors may not be listed is skipped.
            if (auto* descriptors = opendir (fdFolder.c_str()))
            {
                while (auto* descriptor = readdir (descriptors))
                {
                    char target[256] {};
                    const auto link = fdFolder + "/" + descriptor->d_name;
                    const auto length = readlink (link.c_str(), target, sizeof (target) - 1);

                    // readlink adds no terminator, so the length bounds the string.
                    if (length > 0 && wanted == std::string (target, (std::size_t) length))
                    {
                        found = pid;
                        break;
                    }
                }

                closedir (descriptors);
            }
        }

        closedir (processes);
    }

    return found;
}
