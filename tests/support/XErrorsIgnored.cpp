// Test and benchmark processes share one X server when they run side by side, and JUCE asks the server about every
// top-level window on it (other processes' among them), any of which may be gone by the time it asks. A standalone
// JUCE application ignores the resulting errors; a plug-in leaves them to its host. A test process is neither, so
// Xlib's default handler would end it in the middle of a test: this process ignores them as a host would.

#include <cstdlib>
#include <dlfcn.h>

namespace
{
extern "C" int ignoreXError (void*, void*)
{
    return 0;
}

using ErrorHandler = int (*) (void*, void*);
using SetErrorHandler = ErrorHandler (*) (ErrorHandler);

const bool installed = []
{
    if (std::getenv ("DISPLAY") == nullptr)
        return false;

    // The same library JUCE loads by this name later: the handler is Xlib's, one per process.
    auto* library = ::dlopen ("libX11.so.6", RTLD_LAZY | RTLD_GLOBAL);

    if (library == nullptr)
        return false;

    auto* set = reinterpret_cast<SetErrorHandler> (::dlsym (library, "XSetErrorHandler"));

    if (set == nullptr)
        return false;

    set (ignoreXError);
    return true;
}();
} // namespace
