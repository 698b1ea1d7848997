// Every test program keeps the plug-in's shared data (the local database, the sign-in file, the picture cache)
// in a folder of its own, so a test run never reads or changes the data of the user who runs it.
//
// XDG_DATA_HOME is pointed at a new folder before main, ahead of the first look at the product's folders (the
// process computes them once). Child processes inherit it and share their parent's folder; only the process
// that made it removes it, when it exits.

#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

namespace
{
constexpr const char* ownerVariable = "KESTRUNE_TEST_DATA_HOME_OWNER";

class ScratchDataHome
{
public:
    ScratchDataHome()
    {
        if (std::getenv (ownerVariable) != nullptr)
            return; // a child of a test program: its parent's folder

        const auto* tmp = std::getenv ("TMPDIR");
        auto pattern = std::string (tmp != nullptr && *tmp == '/' ? tmp : "/tmp") + "/kestrune-data-XXXXXX";
        if (::mkdtemp (pattern.data()) == nullptr)
            std::abort(); // running on with the user's own data is worse than not running

        folder = pattern;
        owner = ::getpid();
        ::setenv ("XDG_DATA_HOME", folder.c_str(), 1);
        ::setenv (ownerVariable, std::to_string (owner).c_str(), 1);
    }

    ~ScratchDataHome()
    {
        if (folder.empty() || ::getpid() != owner)
            return; // a forked child leaves the folder to its parent

        std::error_code ignored;
        std::filesystem::remove_all (folder, ignored);
    }

private:
    std::string folder;
    pid_t owner = 0;
};

// Constructed before the other objects of the program that have a static lifetime, destroyed after them.
[[gnu::init_priority (101)]] ScratchDataHome scratchDataHome;
} // namespace
