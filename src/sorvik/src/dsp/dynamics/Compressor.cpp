/*
 * Turns a key signal into a smoothed gain and applies it to the input. The sample and block
 * overloads all end in computeGain, which advances the one shared envelope, so samples must arrive
 * in order and each pass through once. Threshold, inverse ratio and the two time coefficients are
 * read afresh there, so a setter takes effect from the next sample.
 */
#include "Compressor.h"

#include <algorithm>
#include <cmath>

namespace Sorvik
{
template <typename T>
Compressor<T>::Compressor() = default;

template <typename T>
Compressor<T>::~Compressor() = default;

template <typename T>
void Compressor<T>::setAttack (T milliseconds)
{
    attack.time = milliseconds;
    // Setting the rate it already has makes the detector recompute its coefficient from the new
    // time.
    attack.setSampleRate (attack.sampleRate);
}

template <typename T>
T Compressor<T>::getAttack() const
{
    return attack.time;
}

template <typename T>
void Compressor<T>::setRelease (T milliseconds)
{
    release.time = milliseconds;
    release.setSampleRate (release.sampleRate);
}

template <typename T>
T Compressor<T>::getRelease() const
{
    return release.time;
}

template <typename T>
void Compressor<T>::setAttackRelease (T attackMilliseconds, T releaseMilliseconds)
{
    setAttack (attackMilliseconds);
    setRelease (releaseMilliseconds);
}

template <typename T>
void Compressor<T>::setThreshold (T decibels)
{
    threshold = decibels;
    // Linear twin of the threshold: -20 dB gives 0.1. The gain computation itself reads only the
    // decibel value.
    thresholdLinear = std::pow (T (10), decibels * T (0.05));
}

template <typename T>
T Compressor<T>::getThreshold() const
{
    return threshold;
}

template <typename T>
void Compressor<T>::setSampleRate (float newSampleRate)
{
    attack.setSampleRate (newSampleRate);
    release.setSampleRate (newSampleRate);
}

template <typename T>
void Compressor<T>::reset()
{
    attack.reset();
    release.reset();
    envelope = T (0);
    gain = T (1);
}

template <typename T>
T Compressor<T>::processSample (T x)
{
    return processSample (x, x);
}

template <typename T>
void Compressor<T>::processBlock (const T* input, T* output, int numSamples)
{
    for (int i = 0; i < numSamples; ++i)
        output[i] = processSample (input[i]);
}

template <typename T>
void Compressor<T>::setInverseRatio (T newInverseRatio)
{
    // The envelope holds overshoot before the ratio is applied, so a new ratio changes the gain at
    // the next sample without smoothing.
    inverseRatio = newInverseRatio;
}

template <typename T>
T Compressor<T>::getGain() const
{
    return gain;
}

template <typename T>
T Compressor<T>::processSample (T key, T x)
{
    return computeGain (&gain, key, x);
}

template <typename T>
void Compressor<T>::processBlock (const T* key, const T* input, T* output, int numSamples)
{
    for (int i = 0; i < numSamples; ++i)
        output[i] = processSample (key[i], input[i]);
}

template <typename T>
T Compressor<T>::processSample (T* gainOut, T x)
{
    return processSample (gainOut, x, x);
}

template <typename T>
T Compressor<T>::processSample (T* gainOut, T key, T x)
{
    const T y = computeGain (gainOut, key, x);
    // computeGain writes only through the pointer it is given; this copy keeps getGain right when
    // the caller supplies its own destination.
    gain = *gainOut;
    return y;
}

template <typename T>
void Compressor<T>::processBlock (const T* input, T* output, T* gains, int numSamples)
{
    for (int i = 0; i < numSamples; ++i)
        output[i] = processSample (gains + i, input[i]);
}

template <typename T>
void Compressor<T>::processBlock (const T* key, const T* input, T* output, T* gains, int numSamples)
{
    for (int i = 0; i < numSamples; ++i)
        output[i] = processSample (gains + i, key[i], input[i]);
}

template <typename T>
T Compressor<T>::computeGain (T* gainOut, T key, T x)
{
    // A silent key gives a level of minus infinity and a key that is not a number a NaN level; max keeps 0 for
    // both, so neither can reach the envelope.
    const T level = T (20) * std::log10 (std::abs (key));
    const T overshoot = std::max (T (0), level - threshold);

    // The envelope is smoothed in decibels, not in linear level. At equality the release
    // coefficient is chosen, but the step is then zero either way.
    const T c = envelope < overshoot ? attack.coefficient : release.coefficient;
    envelope = (overshoot - envelope) * c + envelope;

    // The exponent reduces to envelope × (inverseRatio − 1) dB. With threshold -20, inverse ratio
    // 0.25 and a key held at 1.0, the overshoot is 20 dB; once the envelope settles there, the
    // gain is -15 dB, about 0.178. A zero envelope skips the power and gives exactly 1.
    const T g = envelope <= T (0)
                    ? T (1)
                    : std::pow (T (10), ((inverseRatio * envelope + threshold) - (threshold + envelope)) * T (0.05));
    *gainOut = g;
    return x * g;
}

template class Compressor<double>;
} // namespace Sorvik
