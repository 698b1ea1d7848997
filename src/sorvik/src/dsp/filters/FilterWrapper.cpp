/*
 * Gives a filter design its starting settings and the store-then-redesign step for a rate change.
 */
#include "FilterWrapper.h"

namespace Sorvik
{
template <typename T, int filterOrder, int numParameters>
FilterWrapper<T, filterOrder, numParameters>::FilterWrapper()
{
    // No design happens here: `updateCoefficients` is still pure virtual during this constructor,
    // so a derived class has to make the first design.
    for (auto& value : parameterValues)
        value = 0.5f;
}

template <typename T, int filterOrder, int numParameters>
FilterWrapper<T, filterOrder, numParameters>::~FilterWrapper() = default;

template <typename T, int filterOrder, int numParameters>
void FilterWrapper<T, filterOrder, numParameters>::setSampleRate (float newSampleRate)
{
    sampleRate = newSampleRate;
    updateCoefficients();
}

template class FilterWrapper<double, 2, 6>;
} // namespace Sorvik
