/*
 * Computes the mean on demand by dividing the recorded sum by the count.
 */
#include "PerformanceStats.h"

namespace Sorvik
{
double PerformanceStats::mean() const noexcept
{
    const auto n = count.load (std::memory_order_relaxed);
    return n == 0 ? 0.0 : sum.load (std::memory_order_relaxed) / static_cast<double> (n);
}
} // namespace Sorvik
