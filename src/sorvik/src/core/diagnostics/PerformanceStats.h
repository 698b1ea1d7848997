#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <limits>

namespace Sorvik
{
/**
    Running statistics of one label on one thread: how many values were recorded, their sum (and so their mean),
    minimum and maximum, and the start of the measurement in progress.

    Only the owning thread writes a record; every field is atomic so that a reader elsewhere sees whole
    values, though not necessarily a consistent set of them. `maximum` starts at the smallest positive normal
    double, so a record of non-negative values never reports a maximum below that. The sum is kept rather than
    the mean so that a record (two dozen per block on the audio thread) divides nothing.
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

    // Inline: the audio thread records two dozen values a block. Relaxed throughout: the owning thread is the only
    // writer, and readers elsewhere are promised whole values, not a consistent set; loads and stores rather than
    // locked read-modify-writes, as nobody else writes the record.

    /** Adds one value (a duration in seconds, or any plain quantity such as a block size). */
    void record (double value) noexcept
    {
        count.store (count.load (std::memory_order_relaxed) + 1, std::memory_order_relaxed);
        sum.store (sum.load (std::memory_order_relaxed) + value, std::memory_order_relaxed);
        minimum.store (std::min (minimum.load (std::memory_order_relaxed), value), std::memory_order_relaxed);
        maximum.store (std::max (maximum.load (std::memory_order_relaxed), value), std::memory_order_relaxed);
    }

    /** Adds the time from `start` to now, in seconds. */
    void recordElapsed (TimePoint now) noexcept
    {
        const auto elapsed = now - start.load (std::memory_order_relaxed);
        record (static_cast<double> (elapsed.count()) * 1e-9);
    }

    /** The mean of the values recorded so far; 0 before the first. */
    double mean() const noexcept;

    std::atomic<std::uint64_t> count { 0 };
    std::atomic<double> sum { 0.0 };
    std::atomic<double> minimum { std::numeric_limits<double>::max() };
    std::atomic<double> maximum { std::numeric_limits<double>::min() };
    std::atomic<TimePoint> start;
};
} // namespace Sorvik
