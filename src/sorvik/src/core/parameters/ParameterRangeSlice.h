#pragma once

#include "ParametricComponent.h"

#include <string>

namespace Sorvik
{
/**
    One link of a parameter's display chain: it maps the normalised values from normStart up to normEnd
    (normEnd itself only when endIncluded is set) onto the plain values of `range`, and prints a value of
    that part. The plain ends belong to the slice only as far as range.minIncluded and range.maxIncluded
    say, which is what lets neighbouring slices share a plain boundary without both claiming it.
*/
template <typename T>
class ParameterRangeSlice
{
public:
    ParameterRangeSlice (T sliceNormStart, T sliceNormEnd, bool sliceEndIncluded,
                         const ParametricComponent::Range& sliceRange);
    virtual ~ParameterRangeSlice() = default;

    ParameterRangeSlice (const ParameterRangeSlice&) = default;
    ParameterRangeSlice& operator= (const ParameterRangeSlice&) = default;

    /** Compares the normalised part and the range only; unit, format and label do not take part. */
    virtual bool operator== (const ParameterRangeSlice& other) const;
    virtual bool operator!= (const ParameterRangeSlice& other) const;

    virtual std::string getText (T normalised) const = 0;
    virtual std::string getTextWithUnit (T normalised) const;

    T normStart;
    T normEnd;
    bool endIncluded;
    ParametricComponent::Range range;
};

extern template class ParameterRangeSlice<float>;
} // namespace Sorvik
