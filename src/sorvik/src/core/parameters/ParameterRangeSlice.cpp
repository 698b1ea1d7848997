/*
 * Stores a slice's bounds and range, compares slices by them, and supplies the unit text for
 * slices that have no unit by falling back on the derived class's plain text.
 */
#include "ParameterRangeSlice.h"

namespace Sorvik
{
template <typename T>
ParameterRangeSlice<T>::ParameterRangeSlice (T sliceNormStart, T sliceNormEnd, bool sliceEndIncluded,
                                             const ParametricComponent::Range& sliceRange)
    : normStart (sliceNormStart)
    , normEnd (sliceNormEnd)
    , endIncluded (sliceEndIncluded)
    , range (sliceRange)
{
}

template <typename T>
bool ParameterRangeSlice<T>::operator== (const ParameterRangeSlice& other) const
{
    // The range is compared field by field, so a field added to it must be added here too. Floats
    // must match exactly.
    return normStart == other.normStart && normEnd == other.normEnd && endIncluded == other.endIncluded
           && range.min == other.range.min && range.max == other.range.max && range.curve == other.range.curve
           && range.skew == other.range.skew && range.centre == other.range.centre
           && range.minIncluded == other.range.minIncluded && range.maxIncluded == other.range.maxIncluded;
}

template <typename T>
bool ParameterRangeSlice<T>::operator!= (const ParameterRangeSlice& other) const
{
    // Goes through the virtual equality, so a derived class that overrides that one changes both.
    return ! (*this == other);
}

template <typename T>
std::string ParameterRangeSlice<T>::getTextWithUnit (T normalised) const
{
    return getText (normalised);
}

template class ParameterRangeSlice<float>;
} // namespace Sorvik
