/*
 * Turns the times in milliseconds and the cut-off in Hz into the per-sample coefficients that the
 * inline per-sample step reads, so changed times take effect only at the next rate call.
 */
#include "EnvelopeShaper.h"

#include <cmath>
#include <numbers>

namespace Sorvik
{
namespace
{
template <typename T>
T smoothingCoefficient (T milliseconds, T rate)
{
    // For 3 ms at 44100 Hz the exponent is -1000 / 132300, which gives about 0.00753 per sample.
    return T (1) - std::exp (T (-1000) / (milliseconds * rate));
}
} // namespace

template <typename T>
EnvelopeShaper<T>::EnvelopeShaper()
{
    setSampleRate (sampleRate);
}

template <typename T>
void EnvelopeShaper<T>::setSampleRate (T newSampleRate)
{
    sampleRate = newSampleRate;
    fastAttackCoefficient = smoothingCoefficient (fastAttack, sampleRate);
    fastReleaseCoefficient = smoothingCoefficient (fastRelease, sampleRate);
    slowAttackCoefficient = smoothingCoefficient (slowAttack, sampleRate);
    slowReleaseCoefficient = smoothingCoefficient (slowRelease, sampleRate);
    smoothingPole = std::exp (T (-1000) / (smoothingTime * sampleRate));

    // A cut-off of 0 gives k = 0, B = 1 and A = -1, so the filter sums the changes back into the
    // plain difference.
    const T k = std::tan (std::numbers::pi_v<T> * highPassCutoff / sampleRate);
    highPassB = T (1) / (T (1) + k);
    highPassA = (k - T (1)) / (k + T (1));
}

template <typename T>
void EnvelopeShaper<T>::reset()
{
    smoothed = T (0);
    slowEnvelope = T (0);
    fastEnvelope = T (0);
    highPassOutput = T (0);
}

template class EnvelopeShaper<double>;
} // namespace Sorvik
