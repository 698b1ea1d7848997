/*
 * Passes the normalised part and plain range on to the base slice and keeps a copy of the label,
 * which is the whole answer: the value asked about takes no part in it.
 */
#include "LabeledParameterRangeSlice.h"

namespace Sorvik
{
template <typename T>
LabeledParameterRangeSlice<T>::LabeledParameterRangeSlice (T sliceNormStart, T sliceNormEnd, bool sliceEndIncluded,
                                                           const ParametricComponent::Range& sliceRange,
                                                           const std::string& sliceLabel)
    : ParameterRangeSlice<T> (sliceNormStart, sliceNormEnd, sliceEndIncluded, sliceRange)
    , label (sliceLabel)
{
}

template <typename T>
std::string LabeledParameterRangeSlice<T>::getText (T) const
{
    return label;
}

template class LabeledParameterRangeSlice<float>;
} // namespace Sorvik
