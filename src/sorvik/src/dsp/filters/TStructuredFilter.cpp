/*
 * Compiles the second-order double filter on DFI once, matching the header's extern template, so
 * including units need not instantiate it.
 */
#include "TStructuredFilter.h"

namespace Sorvik
{
template <typename T, int filterOrder, template <typename, int> class Structure>
TStructuredFilter<T, filterOrder, Structure>::TStructuredFilter() = default;

template <typename T, int filterOrder, template <typename, int> class Structure>
TStructuredFilter<T, filterOrder, Structure>::~TStructuredFilter() = default;

template class TStructuredFilter<double, 2, DFI>;
} // namespace Sorvik
