#pragma once

#include <cstdint>
#include <functional>

/**
    The time the background services judge tokens and periods by: wall-clock milliseconds since 1970. One
    process-wide source, the system clock unless a test has put its own in place (ScopedOverride), so margins
    can be tested to the millisecond without waiting.
*/
class ServiceClock
{
public:
    ServiceClock() = delete;

    static std::int64_t wallMs();

    /** Puts a clock in place for its lifetime; not for use while services run on other threads. */
    class ScopedOverride
    {
    public:
        explicit ScopedOverride (std::function<std::int64_t()> clock);
        ~ScopedOverride();

        ScopedOverride (const ScopedOverride&) = delete;
        ScopedOverride& operator= (const ScopedOverride&) = delete;

    private:
        std::function<std::int64_t()> previous;
    };
};
