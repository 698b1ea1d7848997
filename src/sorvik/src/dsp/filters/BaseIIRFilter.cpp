/*
 * Supplies what the IIR filters share: a stored rate, a default block loop, a listener list and
 * the mapping from an analog coefficient pair to a digital one. The block loop calls the derived
 * class's processSample once per sample in order, so filter state advances as in single calls. A
 * design first fills its digital arrays through the stateless bilinearTransform, then hands them
 * to notifyListeners, which forwards the pointers in list order.
 */
#include "BaseIIRFilter.h"

namespace Sorvik
{
template <typename T>
BaseIIRFilter<T>::BaseIIRFilter() = default;

template <typename T>
BaseIIRFilter<T>::~BaseIIRFilter() = default;

template <typename T>
float BaseIIRFilter<T>::getSampleRate() const
{
    return sampleRate;
}

template <typename T>
void BaseIIRFilter<T>::setSampleRate (float newSampleRate)
{
    sampleRate = newSampleRate;
}

template <typename T>
void BaseIIRFilter<T>::prepare()
{
}

template <typename T>
void BaseIIRFilter<T>::processBlock (const T* input, T* output, int numSamples)
{
    // Each input is read before its output is written, so both pointers may name the same buffer.
    for (int i = 0; i < numSamples; ++i)
        output[i] = processSample (input[i]);
}

template <typename T>
void BaseIIRFilter<T>::addListener (CoefficentsChangeListener* listener)
{
    listeners.add (listener);
}

template <typename T>
void BaseIIRFilter<T>::removeListener (CoefficentsChangeListener* listener)
{
    listeners.removeFirstOccurrence (listener);
}

template <typename T>
void BaseIIRFilter<T>::notifyListeners (const T* analogDenominator, const T* analogNumerator, const T* a, const T* b,
                                        int order)
{
    for (auto* listener : listeners)
        listener->coefficientsChanged (this, analogDenominator, analogNumerator, a, b, order);
}

template <typename T>
void bilinearTransform (const T* analogDenominator, const T* analogNumerator, T* a, T* b, double rate)
{
    const T* d = analogDenominator;
    const T* n = analogNumerator;
    const T k = (T) (2.0 * rate);
    const T k2 = k * k;

    int order = 0;

    if (d[2] != 0 || n[2] != 0)
        order = 2;
    else if (d[1] != 0 || n[1] != 0)
        order = 1;

    // Zeroed so that the terms a lower order never writes come out as 0 in a and b.
    T rawA[3] = {};
    T rawB[3] = {};

    if (order == 2)
    {
        rawB[0] = n[0] + n[1] * k + n[2] * k2;
        rawB[1] = 2 * n[0] - 2 * n[2] * k2;
        rawB[2] = n[0] - n[1] * k + n[2] * k2;
        rawA[0] = d[0] + d[1] * k + d[2] * k2;
        rawA[1] = 2 * d[0] - 2 * d[2] * k2;
        rawA[2] = d[0] - d[1] * k + d[2] * k2;
    }
    else if (order == 1)
    {
        // Multiplied through by (1 + z^-1) just once. With k = 1, N = 1 and D = 1 + s, the raw
        // rows are {1, 1} and {2, 0}, which normalise to b = {0.5, 0.5, 0} and a = {1, 0, 0}.
        rawB[0] = n[0] + n[1] * k;
        rawB[1] = n[0] - n[1] * k;
        rawA[0] = d[0] + d[1] * k;
        rawA[1] = d[0] - d[1] * k;
    }
    else
    {
        rawB[0] = n[0];
        rawA[0] = d[0];
    }

    // A pair without a usable denominator (an undesigned section, or a filter type that designs nothing)
    // must stay silent rather than turn every later sample into NaN.
    if (rawA[0] == 0)
    {
        a[0] = 1;
        a[1] = a[2] = 0;
        b[0] = b[1] = b[2] = 0;
        return;
    }

    for (int i = 0; i < 3; ++i)
    {
        a[i] = rawA[i] / rawA[0];
        b[i] = rawB[i] / rawA[0];
    }
}

template class BaseIIRFilter<double>;
template void bilinearTransform<double> (const double*, const double*, double*, double*, double);
} // namespace Sorvik
