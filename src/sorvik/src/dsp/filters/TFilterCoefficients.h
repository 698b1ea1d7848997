#pragma once

#include "core/containers/HeapBlock.h"

namespace Sorvik
{
/**
    Coefficient store of a filter of the given order: an s-domain pair and the digital denominator `a` and
    numerator `b`, each order + 1 values in ascending powers (of s, of z^-1), zeroed when built. Designs that
    compute the digital coefficients directly leave the analog pair unused.
*/
template <typename T, int filterOrder>
class TFilterCoefficients
{
public:
    static_assert (filterOrder > 0);

    TFilterCoefficients();
    virtual ~TFilterCoefficients();

    /** Zeroes all four arrays. */
    virtual void clear();

    int order = filterOrder;
    HeapBlock<T> analogDenominator { filterOrder + 1, true };
    HeapBlock<T> analogNumerator { filterOrder + 1, true };
    HeapBlock<T> a { filterOrder + 1, true };
    HeapBlock<T> b { filterOrder + 1, true };
};

extern template class TFilterCoefficients<double, 2>;
} // namespace Sorvik
