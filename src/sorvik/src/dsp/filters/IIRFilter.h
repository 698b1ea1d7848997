#pragma once

#include "BaseIIRFilter.h"
#include "DFI.h"
#include "TDFII.h"

namespace Sorvik
{
/** How an s-domain design is mapped to the z-domain. */
enum class ZTransformMethod
{
    BilinearTransform = 0
};

/**
    A second-order section designed in the s-domain and mapped to the z-domain, run in the given structure
    (`DFI` or `TDFII`). Owners redesign it by writing the analog arrays, calling `bilinearTransform` at the
    section's rate and then `notifyCoefficientsChanged`; a rate change remaps the present analog pair by itself.
    Until it is designed a section outputs zeros.
*/
template <typename T, int order, template <typename, int> class Structure, ZTransformMethod method>
class IIRFilter : public BaseIIRFilter<T>
{
public:
    static_assert (method == ZTransformMethod::BilinearTransform, "the bilinear transform is the only mapping");

    IIRFilter();
    ~IIRFilter() override;

    /** An unchanged rate neither redesigns nor notifies. */
    void setSampleRate (float newSampleRate) override;
    void reset() override;

    T processSample (T x) override
    {
        return structure.processSample (x, a, b);
    }

    /** Input and output may be the same array; a count of zero or less does nothing. */
    void processBlock (const T* input, T* output, int numSamples) override
    {
        if (numSamples > 0)
            structure.processBlock (input, output, numSamples, a, b);
    }

    /** Uses a fresh zero state; at a rate other than the filter's, a temporary mapping of the analog pair. */
    void getImpulseResponse (T* output, int numSamples, float rate) override;

    /** Tells every listener, in registration order, about the current coefficients. */
    void notifyCoefficientsChanged();

    /** d0 + d1 s + d2 s^2 and n0 + n1 s + n2 s^2. */
    T analogDenominator[order + 1] = {};
    T analogNumerator[order + 1] = {};

    /** Digital denominator (a[0] is 1 after a design) and numerator, in ascending powers of z^-1. */
    T a[order + 1] = {};
    T b[order + 1] = {};

protected:
    Structure<T, order> structure;
};

extern template class IIRFilter<double, 2, DFI, ZTransformMethod::BilinearTransform>;
extern template class IIRFilter<double, 2, TDFII, ZTransformMethod::BilinearTransform>;
} // namespace Sorvik
