#pragma once

#include "DFI.h"
#include "TStructuredFilter.h"

namespace Sorvik
{
/**
    A filter design bound to a sample rate: derived classes compute `coefficients` in `updateCoefficients`
    from the rate and their own settings. `parameterValues` are generic normalised settings (0.5 as built) kept
    for designs that want them.
*/
template <typename T, int filterOrder, int numParameters>
class FilterWrapper
{
public:
    FilterWrapper();
    virtual ~FilterWrapper();

    FilterWrapper (const FilterWrapper&) = delete;
    FilterWrapper& operator= (const FilterWrapper&) = delete;

    /** Stores the rate, then redesigns. */
    virtual void setSampleRate (float newSampleRate);

    virtual void updateCoefficients() = 0;

    float sampleRate = 44100.0f;
    TStructuredFilter<T, filterOrder, DFI> coefficients;
    float parameterValues[numParameters];
};

extern template class FilterWrapper<double, 2, 6>;
} // namespace Sorvik
