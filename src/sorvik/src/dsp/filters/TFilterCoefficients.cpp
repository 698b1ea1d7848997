/*
 * Builds, destroys and zeroes a filter's coefficient store.
 */
#include "TFilterCoefficients.h"

namespace Sorvik
{
template <typename T, int filterOrder>
TFilterCoefficients<T, filterOrder>::TFilterCoefficients() = default;

template <typename T, int filterOrder>
TFilterCoefficients<T, filterOrder>::~TFilterCoefficients() = default;

template <typename T, int filterOrder>
void TFilterCoefficients<T, filterOrder>::clear()
{
    // Even a[0] becomes 0 rather than 1 until the next design writes it; `order` is kept.
    analogDenominator.clear();
    analogNumerator.clear();
    a.clear();
    b.clear();
}

template class TFilterCoefficients<double, 2>;
} // namespace Sorvik
