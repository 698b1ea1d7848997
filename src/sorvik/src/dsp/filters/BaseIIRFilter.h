#pragma once

#include "core/containers/PointersArray.h"

namespace Sorvik
{
/**
    Base of the framework's IIR filters: one channel, a sample rate the digital coefficients were made for,
    and the listeners that hear about every redesign (displays and EQ curves read the coefficients from there).
*/
template <typename T>
class BaseIIRFilter
{
public:
    /** Told after every redesign, synchronously, on the thread that redesigned the filter. */
    class CoefficentsChangeListener
    {
    public:
        virtual ~CoefficentsChangeListener() = default;

        /** The arrays hold order + 1 coefficients in ascending powers (of s for the analog pair, of z^-1 for
            a and b); they belong to the filter and are only valid during the call. */
        virtual void coefficientsChanged (BaseIIRFilter* filter, const T* analogDenominator, const T* analogNumerator,
                                          const T* a, const T* b, int order) = 0;
    };

    BaseIIRFilter();
    virtual ~BaseIIRFilter();

    BaseIIRFilter (const BaseIIRFilter&) = delete;
    BaseIIRFilter& operator= (const BaseIIRFilter&) = delete;

    virtual float getSampleRate() const;
    virtual void setSampleRate (float newSampleRate);
    virtual void prepare();
    virtual void reset() = 0;
    virtual T processSample (T x) = 0;
    virtual void processBlock (const T* input, T* output, int numSamples);

    /** Writes the first numSamples of the response to a unit impulse without touching the filter's state.
        Allocates; meant for displays and analysis, not the audio path. */
    virtual void getImpulseResponse (T* output, int numSamples, float rate) = 0;

    /** Listeners are not owned; the list keeps registration order, which is the order they are told in. */
    void addListener (CoefficentsChangeListener* listener);
    void removeListener (CoefficentsChangeListener* listener);
    int getNumListeners() const noexcept
    {
        return listeners.getCount();
    }

protected:
    void notifyListeners (const T* analogDenominator, const T* analogNumerator, const T* a, const T* b, int order);

    PointersArray<CoefficentsChangeListener> listeners { 16 };
    float sampleRate = 44100.0f;
};

/**
    Maps a second-order s-domain pair N(s) / D(s) (coefficients in ascending powers of s) to z-domain arrays a
    and b with s = 2 rate (1 - z^-1) / (1 + z^-1), without prewarping, normalised so that a[0] = 1. The order
    used is the highest power with a non-zero coefficient in either polynomial, so first-order prototypes keep
    a[2] = b[2] = 0.
*/
template <typename T>
void bilinearTransform (const T* analogDenominator, const T* analogNumerator, T* a, T* b, double rate);

extern template class BaseIIRFilter<double>;
extern template void bilinearTransform<double> (const double*, const double*, double*, double*, double);
} // namespace Sorvik
