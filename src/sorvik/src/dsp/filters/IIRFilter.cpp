/*
 * Keeps a section's digital coefficients in step with its analog pair and sample rate, and passes
 * the result to the listeners. A rate change and an impulse response map the same analog pair, the
 * first into `a` and `b`, the second into local arrays. Measuring a response therefore leaves the
 * running filter as it was.
 */
#include "IIRFilter.h"

namespace Sorvik
{
template <typename T, int order, template <typename, int> class Structure, ZTransformMethod method>
IIRFilter<T, order, Structure, method>::IIRFilter() = default;

template <typename T, int order, template <typename, int> class Structure, ZTransformMethod method>
IIRFilter<T, order, Structure, method>::~IIRFilter() = default;

template <typename T, int order, template <typename, int> class Structure, ZTransformMethod method>
void IIRFilter<T, order, Structure, method>::setSampleRate (float newSampleRate)
{
    // Setting the same rate again does no mapping, so an owner that has rewritten the analog pair
    // must map it itself.
    if (newSampleRate == this->getSampleRate())
        return;

    this->sampleRate = newSampleRate;
    // Only the coefficients change; `structure` keeps its history across the new rate until
    // `reset` is called.
    bilinearTransform (analogDenominator, analogNumerator, a, b, (double) newSampleRate);
    notifyCoefficientsChanged();
}

template <typename T, int order, template <typename, int> class Structure, ZTransformMethod method>
void IIRFilter<T, order, Structure, method>::reset()
{
    structure.reset();
}

template <typename T, int order, template <typename, int> class Structure, ZTransformMethod method>
void IIRFilter<T, order, Structure, method>::getImpulseResponse (T* output, int numSamples, float rate)
{
    if (numSamples <= 0)
        return;

    T mappedA[order + 1];
    T mappedB[order + 1];
    const T* useA = a;
    const T* useB = b;

    if (rate != this->getSampleRate())
    {
        bilinearTransform (analogDenominator, analogNumerator, mappedA, mappedB, (double) rate);
        useA = mappedA;
        useB = mappedB;
    }

    // A local structure starts without history, so the running one keeps its place; the first
    // output is b[0].
    Structure<T, order> freshState;
    output[0] = freshState.processSample (T (1), useA, useB);

    for (int i = 1; i < numSamples; ++i)
        output[i] = freshState.processSample (T (0), useA, useB);
}

template <typename T, int order, template <typename, int> class Structure, ZTransformMethod method>
void IIRFilter<T, order, Structure, method>::notifyCoefficientsChanged()
{
    // `order` is the highest power, so each array holds order + 1 values, three for these
    // sections.
    this->notifyListeners (analogDenominator, analogNumerator, a, b, order);
}

template class IIRFilter<double, 2, DFI, ZTransformMethod::BilinearTransform>;
template class IIRFilter<double, 2, TDFII, ZTransformMethod::BilinearTransform>;
} // namespace Sorvik
