#pragma once

#include "IIRFilter.h"

#include <cstring>

namespace Sorvik
{
/** The response a `ButterworthFilter` designs; stored as an int, any other value designs silence. */
enum class ButterworthType : int
{
    LowPass = 0,
    HighPass = 1,
    BandPass = 2,
    BandStop = 3
};

/**
    Butterworth low-, high-, band-pass or band-stop filter of order 1 .. 2N, a chain of direct form I sections
    (a first-order section last for an odd order). The owner sets `order` together with `numSections`
    (ceil (order / 2)), `type` and `cutoff`, then calls `updateSections`; it keeps
    numSections <= maxSections <= N. Processing goes through the two bindings, which `setBypassed` switches to
    plain copies without touching the sections' state, so processing resumes where it stopped.
*/
template <int N>
class ButterworthFilter
{
public:
    using Section = IIRFilter<double, 2, DFI, ZTransformMethod::BilinearTransform>;
    using BlockOperation = void (ButterworthFilter::*) (const double*, double*, int);
    using SampleOperation = double (ButterworthFilter::*) (double);

    ButterworthFilter (float sampleRate, int order, ButterworthType type, int maxSections, int numSections,
                       float cutoff);

    /** Prewarps `cutoff` at `sampleRate`, redesigns sections 0 .. numSections - 1 at their own rate (telling
        their listeners) and resets the sections from numSections up to maxSections - 1. */
    void updateSections();

    /** Remaps the present analog designs of sections 0 .. maxSections - 1; the cut-off is prewarped for the
        new rate only at the next `updateSections`. */
    void setSampleRate (float newSampleRate);

    /** Section 0 from input to output, the others in place on the output. */
    void processBlock (const double* input, double* output, int numSamples)
    {
        sections[0].processBlock (input, output, numSamples);

        for (int i = 1; i < numSections; ++i)
            sections[i].processBlock (output, output, numSamples);
    }

    double processSample (double x)
    {
        for (int i = 0; i < numSections; ++i)
            x = sections[i].processSample (x);

        return x;
    }

    void copyBlock (const double* input, double* output, int numSamples)
    {
        if (input != output && numSamples > 0)
            std::memcpy (output, input, sizeof (double) * (size_t) numSamples);
    }

    double passSample (double x)
    {
        return x;
    }

    void setBypassed (bool shouldBypass);

    /** Run through the current bindings: the filter, or the plain copies while bypassed. */
    void runBlock (const double* input, double* output, int numSamples)
    {
        (this->*processBlockBinding) (input, output, numSamples);
    }

    double runSample (double x)
    {
        return (this->*processSampleBinding) (x);
    }

    float sampleRate;
    int order;
    int type;
    int maxSections;
    int numSections;
    float cutoff;
    Section sections[N];
    BlockOperation processBlockBinding = &ButterworthFilter::processBlock;
    SampleOperation processSampleBinding = &ButterworthFilter::processSample;
};

extern template class ButterworthFilter<4>;
extern template class ButterworthFilter<16>;
} // namespace Sorvik
