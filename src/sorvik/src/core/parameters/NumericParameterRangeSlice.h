#pragma once

#include "ParameterRangeSlice.h"

#include <string>

namespace Sorvik
{
/**
    A range slice that prints the plain value through a printf format and appends its unit.

    The format must hold exactly one floating-point conversion (such as %.1f), possibly with fixed text
    around it; it is trusted, so it has to come from code, never from what a user typed.
*/
template <typename T>
class NumericParameterRangeSlice : public ParameterRangeSlice<T>
{
public:
    NumericParameterRangeSlice (T sliceNormStart, T sliceNormEnd, bool sliceEndIncluded,
                                const ParametricComponent::Range& sliceRange, const std::string& sliceUnit,
                                const std::string& sliceFormat);

    std::string getText (T normalised) const override;

    /** The text and the unit with one blank between them; an empty unit leaves no trailing blank. */
    std::string getTextWithUnit (T normalised) const override;

    std::string unit;
    std::string format;
};

extern template class NumericParameterRangeSlice<float>;
} // namespace Sorvik
