#pragma once

#include "FilterWrapper.h"
#include "TDFII.h"

namespace Sorvik
{
/**
    A filter design together with the running state that processes with its digital coefficients. A rate
    change redesigns and then restarts the state from its initial values, since history computed at another
    rate means nothing to the new coefficients.
*/
template <typename T, int filterOrder, template <typename, int> class Structure, int numParameters>
class FilterProcessor : public FilterWrapper<T, filterOrder, numParameters>
{
public:
    FilterProcessor();
    ~FilterProcessor() override;

    void setSampleRate (float newSampleRate) override;

    T processSample (T x) noexcept
    {
        return state.processSample (x, this->coefficients.a.getData(), this->coefficients.b.getData());
    }

    /** Input and output may be the same array. */
    void processBlock (const T* input, T* output, int numSamples) noexcept
    {
        state.processBlock (input, output, numSamples, this->coefficients.a.getData(), this->coefficients.b.getData());
    }

    Structure<T, filterOrder> state;
};

extern template class FilterProcessor<double, 2, TDFII, 6>;
} // namespace Sorvik
