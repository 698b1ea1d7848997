/*
 * Handles a sample-rate change for a filter with running state: store the rate, redesign through
 * the virtual `updateCoefficients`, then restart the state.
 */
#include "FilterProcessor.h"

namespace Sorvik
{
template <typename T, int filterOrder, template <typename, int> class Structure, int numParameters>
FilterProcessor<T, filterOrder, Structure, numParameters>::FilterProcessor() = default;

template <typename T, int filterOrder, template <typename, int> class Structure, int numParameters>
FilterProcessor<T, filterOrder, Structure, numParameters>::~FilterProcessor() = default;

template <typename T, int filterOrder, template <typename, int> class Structure, int numParameters>
void FilterProcessor<T, filterOrder, Structure, numParameters>::setSampleRate (float newSampleRate)
{
    // The rate is stored first because the redesign reads it; the state restarts even when the
    // rate is unchanged.
    this->sampleRate = newSampleRate;
    this->updateCoefficients();
    state.reset();
}

template class FilterProcessor<double, 2, TDFII, 6>;
} // namespace Sorvik
