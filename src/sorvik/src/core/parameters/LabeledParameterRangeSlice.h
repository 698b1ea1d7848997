#pragma once

#include "ParameterRangeSlice.h"

#include <string>

namespace Sorvik
{
/** A range slice that stands for one choice: it prints its label whatever the value. */
template <typename T>
class LabeledParameterRangeSlice : public ParameterRangeSlice<T>
{
public:
    LabeledParameterRangeSlice (T sliceNormStart, T sliceNormEnd, bool sliceEndIncluded,
                                const ParametricComponent::Range& sliceRange, const std::string& sliceLabel);

    std::string getText (T normalised) const override;

    std::string label;
};

extern template class LabeledParameterRangeSlice<float>;
} // namespace Sorvik
