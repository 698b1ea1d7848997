#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <limits>

namespace Sorvik
{
/**
    Running statistics of one label on one thread: how many values were recorded, their mean, minimum and
    maximum, and the start of the measurement in progress.

    Only the owning thread writes a record; every field is atomic so that a reader elsewhere sees whole
    values, though not necessarily a consistent set of them. `maximum` starts at the smallest positive normal
    double, so a record of non-negative values never reports a maximum below that.
*/
struct PerformanceStats
{
    using Clock = std::chrono::steady_clock;
    using TimePoint = std::chrono::time_point<Clock, std::chrono::nanoseconds>;

    explicit PerformanceStats (TimePoint createdAt) noexcept
        : start (createdAt)
    {
    }

    PerformanceStats (const PerformanceStats&) = delete;
    PerformanceStats& operator= (const PerformanceStats&) = delete;

    /** Adds one value (a duration in seconds, or any plain quantity such as a block size). */
    void record (double value) noexcept;

    /** Adds the time from `start` to now, in seconds. */
    void recordElapsed (TimePoint now) noexcept;

    std::atomic<std::uint64_t> count { 0 };
    std::atomic<double> mean { 0.0 };
    std::atomic<double> minimum { std::numeric_limits<double>::max() };
    std::atomic<double> maximum { std::numeric_limits<double>::min() };
    std::atomic<TimePoint> start;
};
} // namespace Sorvik
