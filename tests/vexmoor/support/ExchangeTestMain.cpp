// The exchange suites' entry point: runs the tests with everything the process writes to standard output and
// standard error passed through a tap, then fails the run when any token the tests made shows up in it.

#include "ExchangeTokens.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>

namespace
{
/** Copies everything written to one file descriptor through to where it went before, keeping a copy. */
class OutputTap
{
public:
    explicit OutputTap (int fd)
        : target (fd)
        , original (::dup (fd))
    {
        int ends[2];
        if (original < 0 || ::pipe (ends) != 0)
            std::abort();

        ::dup2 (ends[1], target);
        ::close (ends[1]);
        reader = std::thread ([this, readEnd = ends[0]] { pump (readEnd); });
    }

    /** Restores the descriptor and returns everything that went through it. */
    std::string finish()
    {
        ::dup2 (original, target); // closes the pipe's last write end, so the reader sees its end
        reader.join();
        ::close (original);
        return seen;
    }

private:
    void pump (int readEnd)
    {
        char buffer[4096];
        for (;;)
        {
            const auto count = ::read (readEnd, buffer, sizeof (buffer));
            if (count <= 0)
                break;

            seen.append (buffer, (size_t) count);
            for (ssize_t written = 0; written < count;)
            {
                const auto step = ::write (original, buffer + written, (size_t) (count - written));
                if (step <= 0)
                    break;
                written += step;
            }
        }
        ::close (readEnd);
    }

    int target;
    int original;
    std::thread reader;
    std::string seen;
};
} // namespace

int main (int argc, char** argv)
{
    // Requests go to the loopback fake service only, never through a proxy configured on the machine.
    for (const auto* name : { "http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY" })
        ::unsetenv (name);

    std::fflush (nullptr);
    OutputTap out (STDOUT_FILENO);
    OutputTap err (STDERR_FILENO);

    ::testing::InitGoogleTest (&argc, argv);
    auto result = RUN_ALL_TESTS();

    // JUCE's timer thread and message manager are stopped here, before the statics they lock are destroyed.
    juce::DeletedAtShutdown::deleteAll();
    juce::MessageManager::deleteInstance();

    std::cout.flush();
    std::cerr.flush();
    std::fflush (nullptr);
    const auto printed = out.finish() + err.finish();

    int leaks = 0;
    for (const auto& token : kestrune::test::IssuedTokens::list())
        if (printed.find (token) != std::string::npos
            || printed.find (token.substr (token.rfind ('.') + 1)) != std::string::npos)
            ++leaks;

    if (leaks > 0)
    {
        std::fprintf (stderr, "%d bearer token(s) appeared in this run's output\n", leaks);
        result = 1;
    }

    return result;
}
