/*
 * Turns a normalised value into printed text: the value is rescaled to its place within the slice,
 * bent by the range's curve, stretched onto the plain range and put through the printf format. The
 * text with unit is built on top of that result.
 */
#include "NumericParameterRangeSlice.h"

#include "ParameterCurve.h"
#include "ParameterText.h"

#include <cstdio>

namespace Sorvik
{
namespace
{
std::string printed (const std::string& format, double value)
{
    // Measured first: a wide range printed with many decimals has no useful upper bound on its length.
    const int length = std::snprintf (nullptr, 0, format.c_str(), value);

    // A negative length reports a failed conversion and would become a huge string size below.
    if (length <= 0)
        return {};

    std::string text (static_cast<std::string::size_type> (length), '\0');
    // The extra byte is the terminating null, which lands on the string's own terminator.
    std::snprintf (text.data(), text.size() + 1, format.c_str(), value);
    return text;
}
} // namespace

template <typename T>
NumericParameterRangeSlice<T>::NumericParameterRangeSlice (T sliceNormStart, T sliceNormEnd, bool sliceEndIncluded,
                                                           const ParametricComponent::Range& sliceRange,
                                                           const std::string& sliceUnit, const std::string& sliceFormat)
    : ParameterRangeSlice<T> (sliceNormStart, sliceNormEnd, sliceEndIncluded, sliceRange)
    , unit (sliceUnit)
    , format (sliceFormat)
{
}

template <typename T>
std::string NumericParameterRangeSlice<T>::getText (T normalised) const
{
    const auto& r = this->range;
    // The slice needs some width, as it is the divisor. In a slice from 0.5 to 1, the value 0.75
    // gives 0.5.
    const float t = (normalised - this->normStart) / (this->normEnd - this->normStart);
    const float proportion = fromNormalisedCurve (r.curve, t, r.skew, r.centre);
    const float plain = (r.max - r.min) * proportion + r.min;
    return printed (format, static_cast<double> (plain));
}

template <typename T>
std::string NumericParameterRangeSlice<T>::getTextWithUnit (T normalised) const
{
    return trimmedText (getText (normalised) + " " + unit);
}

template class NumericParameterRangeSlice<float>;
} // namespace Sorvik
