#pragma once

#include <cmath>

namespace Sorvik
{
/**
    Transient detector: follows the rectified, lightly smoothed input with a fast and a slow envelope and
    high-passes their difference, so the result rises while the level climbs faster than the slow envelope can
    follow and falls back to 0 on a steady level.

    Each envelope attacks only while the input is above it but loses its release fraction every sample, also
    while rising, so on a steady input u it settles at u × attack / (attack + release) (coefficients), not at u.
    The high-pass removes the constant difference this leaves; a cut-off of 0 Hz passes the difference itself.

    Owners write the times (ms) and the cut-off (Hz) and then call `setSampleRate`. As built: 44100 Hz, fast
    1.0978 ms / 11.95 ms, slow 3 ms / 11.95 ms, smoothing 0.01 ms, high-pass 4.5 Hz.
*/
template <typename T>
class EnvelopeShaper
{
public:
    EnvelopeShaper();
    virtual ~EnvelopeShaper() = default;

    /** One sample in, the high-passed envelope difference out (negative while the level falls). Kept here so
        that the owner's per-sample loop can inline it. */
    T process (T x) noexcept
    {
        smoothed = (T (1) - smoothingPole) * std::abs (x) + smoothingPole * smoothed;

        const T f0 = fastEnvelope;
        T f = f0 < smoothed ? f0 + (smoothed - f0) * fastAttackCoefficient : f0;
        f -= f0 * fastReleaseCoefficient;

        const T s0 = slowEnvelope;
        T s = s0 < smoothed ? s0 + (smoothed - s0) * slowAttackCoefficient : s0;
        s -= s0 * slowReleaseCoefficient;

        highPassOutput = ((f - s) - (f0 - s0)) * highPassB - highPassOutput * highPassA;
        fastEnvelope = f;
        slowEnvelope = s;
        return highPassOutput;
    }

    /** Stores the rate and recomputes every coefficient from the times and the cut-off. */
    void setSampleRate (T newSampleRate);

    /** The four state values to 0. */
    void reset();

    T sampleRate = T (44100);
    T fastAttack = T (1.0978);
    T fastRelease = T (11.95);
    T slowAttack = T (3);
    T slowRelease = T (11.95);
    T smoothingTime = T (0.01);
    T highPassCutoff = T (4.5);

    T fastAttackCoefficient = T (0);
    T fastReleaseCoefficient = T (0);
    T slowAttackCoefficient = T (0);
    T slowReleaseCoefficient = T (0);
    T smoothingPole = T (0);
    T highPassB = T (1);
    T highPassA = T (0);

    T smoothed = T (0);
    T slowEnvelope = T (0);
    T fastEnvelope = T (0);
    T highPassOutput = T (0);
};

extern template class EnvelopeShaper<double>;
} // namespace Sorvik
