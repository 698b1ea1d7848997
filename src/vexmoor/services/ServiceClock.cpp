/*
 * Reads the system's wall clock unless an override sits in the process-wide slot; nested overrides
 * must end in reverse order, as each puts back the clock it found.
 */
#include "ServiceClock.h"

#include <sys/time.h>

namespace
{
std::function<std::int64_t()>& overridingClock()
{
    static std::function<std::int64_t()> clock;
    return clock;
}
} // namespace

std::int64_t ServiceClock::wallMs()
{
    if (const auto& clock = overridingClock())
        return clock();

    timeval now {};
    ::gettimeofday (&now, nullptr);
    // 2 s and 345678 µs give 2345.
    return (std::int64_t) now.tv_sec * 1000 + now.tv_usec / 1000;
}

ServiceClock::ScopedOverride::ScopedOverride (std::function<std::int64_t()> clock)
    : previous (std::move (overridingClock()))
{
    overridingClock() = std::move (clock);
}

ServiceClock::ScopedOverride::~ScopedOverride()
{
    overridingClock() = std::move (previous);
}
