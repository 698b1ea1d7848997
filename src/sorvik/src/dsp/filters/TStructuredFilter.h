#pragma once

#include "DFI.h"
#include "TFilterCoefficients.h"

namespace Sorvik
{
/** Coefficients together with the state of the structure (`DFI`, `TDFII`) that would run them. */
template <typename T, int filterOrder, template <typename, int> class Structure>
class TStructuredFilter : public TFilterCoefficients<T, filterOrder>
{
public:
    TStructuredFilter();
    ~TStructuredFilter() override;

    Structure<T, filterOrder> structure;
};

extern template class TStructuredFilter<double, 2, DFI>;
} // namespace Sorvik
