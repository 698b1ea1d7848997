#include "PerformanceStats.h"

#include <algorithm>

namespace Sorvik
{
// Relaxed throughout: the owning thread is the only writer, and readers elsewhere are promised whole values,
// not a consistent set.
void PerformanceStats::record (double value) noexcept
{
    // A load and a store rather than a locked increment: nobody else writes the count.
    const auto n = count.load (std::memory_order_relaxed) + 1;
    count.store (n, std::memory_order_relaxed);

    minimum.store (std::min (minimum.load (std::memory_order_relaxed), value), std::memory_order_relaxed);
    maximum.store (std::max (maximum.load (std::memory_order_relaxed), value), std::memory_order_relaxed);

    const auto previousMean = mean.load (std::memory_order_relaxed);
    mean.store ((static_cast<double> (n - 1) * previousMean + value) / static_cast<double> (n),
                std::memory_order_relaxed);
}

void PerformanceStats::recordElapsed (TimePoint now) noexcept
{
    const auto elapsed = now - start.load (std::memory_order_relaxed);
    record (static_cast<double> (elapsed.count()) / 1e9);
}
} // namespace Sorvik
