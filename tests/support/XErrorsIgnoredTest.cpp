// A test process survives an X error, such as a query about a window another process has just closed.

#include <gtest/gtest.h>

#include <cstdlib>
#include <dlfcn.h>

TEST (XErrorsIgnored, AQueryAboutAWindowThatIsGoneLeavesTheProcessRunning)
{
    if (std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "no display";

    auto* x11 = ::dlopen ("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
    ASSERT_NE (x11, nullptr) << "the suite's X error handler loads Xlib when a display is set";

    using Open = void* (*) (const char*);
    using Close = int (*) (void*);
    using Sync = int (*) (void*, int);
    using QueryTree = int (*) (void*, unsigned long, unsigned long*, unsigned long*, unsigned long**, unsigned*);
    const auto open = reinterpret_cast<Open> (::dlsym (x11, "XOpenDisplay"));
    const auto close = reinterpret_cast<Close> (::dlsym (x11, "XCloseDisplay"));
    const auto sync = reinterpret_cast<Sync> (::dlsym (x11, "XSync"));
    const auto queryTree = reinterpret_cast<QueryTree> (::dlsym (x11, "XQueryTree"));
    ASSERT_TRUE (open != nullptr && close != nullptr && sync != nullptr && queryTree != nullptr);

    auto* display = open (nullptr);
    ASSERT_NE (display, nullptr);
    unsigned long root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    // No client owns this id: the server answers BadWindow, which Xlib's default handler would end the process for.
    EXPECT_EQ (queryTree (display, 0x7fffff0ul, &root, &parent, &children, &count), 0);
    sync (display, 0);
    close (display);
    ::dlclose (x11);
}
