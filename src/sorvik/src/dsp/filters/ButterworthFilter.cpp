/*
 * Designs a Butterworth response as a chain of first- and second-order sections. Each design pass
 * prewarps the cutoff, writes an analog pair into every section in use, maps it with
 * bilinearTransform and then has the section notify its listeners. Sections beyond those in use
 * are reset. Changing the rate does not run that pass, so updateSections has to follow. Bypass
 * works separately, by swapping the bound processing functions.
 */
#include "ButterworthFilter.h"

#include <cmath>
#include <numbers>

namespace Sorvik
{
template <int N>
ButterworthFilter<N>::ButterworthFilter (float rate, int filterOrder, ButterworthType filterType, int sectionsToRate,
                                         int sectionsInUse, float cutoffFrequency)
    : sampleRate (rate)
    , order (filterOrder)
    , type ((int) filterType)
    , maxSections (sectionsToRate)
    , numSections (sectionsInUse)
    , cutoff (cutoffFrequency)
{
    // The sections start at their own default rate; bringing them to ours now keeps the first design, which
    // prewarps at `sampleRate` and maps at the section's rate, consistent before the owner's first rate change.
    for (int i = 0; i < maxSections; ++i)
        sections[i].setSampleRate (sampleRate);
}

template <int N>
void ButterworthFilter<N>::updateSections()
{
    const double fs = sampleRate;
    // Cancels the bilinear transform's frequency warping, so the cutoff lands where it was asked
    // for. At 44100 Hz and a cutoff of 11025 Hz the tangent is 1 and warped is 88200. The cutoff
    // must stay below half the rate, where the tangent stops being positive and finite.
    const double warped = 2.0 * fs * std::tan (2.0 * std::numbers::pi * cutoff / (2.0 * fs));
    const double warpedSquared = warped * warped;

    for (int i = 1; i <= numSections; ++i)
    {
        auto& section = sections[i - 1];
        double* num = section.analogNumerator;
        double* den = section.analogDenominator;
        // An odd order leaves one real pole, which goes to the section after the pairs: order 5
        // has pairs at i = 1 and 2 and the single pole at i = 3.
        const bool firstOrder = (order % 2 != 0) && i == order / 2 + 1;
        const double theta = std::numbers::pi * (2 * i + order - 1) / (2.0 * order);
        // The angles lie in the left half plane, so c is positive and the poles are stable. Order
        // 4 gives about 0.765 for i = 1 and 1.848 for i = 2.
        const double c = -2.0 * std::cos (theta);

        // The cases write only their non-zero terms, and bilinearTransform takes the order from
        // the highest non-zero one, so a leftover from an earlier design would change the result.
        for (int k = 0; k < 3; ++k)
            num[k] = den[k] = 0.0;

        switch ((ButterworthType) type)
        {
            case ButterworthType::LowPass:
                if (firstOrder)
                {
                    num[0] = warped;
                    den[0] = warped;
                    den[1] = 1.0;
                }
                else
                {
                    num[0] = warpedSquared;
                    den[0] = warpedSquared;
                    den[1] = c * warped;
                    den[2] = 1.0;
                }
                break;

            case ButterworthType::HighPass:
                if (firstOrder)
                {
                    num[1] = 1.0;
                    den[0] = warped;
                    den[1] = 1.0;
                }
                else
                {
                    num[2] = 1.0;
                    den[0] = warpedSquared;
                    den[1] = c * warped;
                    den[2] = 1.0;
                }
                break;

            case ButterworthType::BandPass:
                if (firstOrder)
                {
                    num[1] = 1.0 / warped;
                    den[0] = 1.0;
                    den[1] = 1.0 / warped;
                }
                else
                {
                    // The same middle term as the denominator: at the cutoff the outer denominator
                    // terms cancel, which leaves a gain of 1.
                    num[1] = c / warped;
                    den[0] = 1.0;
                    den[1] = c / warped;
                    den[2] = 1.0 / warpedSquared;
                }
                break;

            case ButterworthType::BandStop:
                if (firstOrder)
                {
                    num[0] = 1.0;
                    den[0] = 1.0;
                    den[1] = 1.0 / warped;
                }
                else
                {
                    // At the cutoff the two numerator terms cancel, which makes the notch.
                    num[0] = 1.0;
                    num[2] = 1.0 / warpedSquared;
                    den[0] = 1.0;
                    den[1] = c / warped;
                    den[2] = 1.0 / warpedSquared;
                }
                break;

            default:
                break;
        }

        bilinearTransform (den, num, section.a, section.b, (double) section.getSampleRate());
        section.notifyCoefficientsChanged();
    }

    for (int i = numSections; i < maxSections; ++i)
        sections[i].reset();
}

template <int N>
void ButterworthFilter<N>::setSampleRate (float newSampleRate)
{
    sampleRate = newSampleRate;

    // Covers all maxSections, not just those in use, so a section brought in later already has the
    // right rate.
    for (int i = 0; i < maxSections; ++i)
        sections[i].setSampleRate (newSampleRate);
}

template <int N>
void ButterworthFilter<N>::setBypassed (bool shouldBypass)
{
    // Both bindings change together so that block and single-sample callers agree; coefficients
    // and section state are left alone here.
    processBlockBinding = shouldBypass ? &ButterworthFilter::copyBlock : &ButterworthFilter::processBlock;
    processSampleBinding = shouldBypass ? &ButterworthFilter::passSample : &ButterworthFilter::processSample;
}

template class ButterworthFilter<4>;
template class ButterworthFilter<16>;
} // namespace Sorvik
