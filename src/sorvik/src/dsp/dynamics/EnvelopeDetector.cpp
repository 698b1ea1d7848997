#include "EnvelopeDetector.h"

#include <cmath>

namespace Sorvik
{
template <typename T>
EnvelopeDetector<T>::EnvelopeDetector (float rate, T timeInMilliseconds)
    : sampleRate (rate)
    , time (timeInMilliseconds)
    , coefficient (coefficientFor (timeInMilliseconds, rate))
{
}

template <typename T>
EnvelopeDetector<T>::~EnvelopeDetector() = default;

template <typename T>
T EnvelopeDetector<T>::coefficientFor (T timeInMilliseconds, float rate)
{
    // A time of 0 gives an infinite exponent and so a coefficient of 1: the follower jumps to its target.
    return T (1) - std::exp (T (-1000) / ((T) rate * timeInMilliseconds));
}

template <typename T>
void EnvelopeDetector<T>::setSampleRate (float newSampleRate)
{
    sampleRate = newSampleRate;
    coefficient = coefficientFor (time, newSampleRate);
}

template <typename T>
T EnvelopeDetector<T>::process (T x)
{
    state = (x - state) * coefficient + state;
    return state;
}

template <typename T>
T EnvelopeDetector<T>::process (T& externalState, T x)
{
    externalState = (x - externalState) * coefficient + externalState;
    return externalState;
}

// The block loops keep the state in a local so that writing the output cannot force it to be reloaded; they run
// exactly the recurrence of `process`.
template <typename T>
void EnvelopeDetector<T>::processBlock (const T* input, T* output, int numSamples)
{
    T s = state;

    for (int i = 0; i < numSamples; ++i)
    {
        s = (input[i] - s) * coefficient + s;
        output[i] = s;
    }

    state = s;
}

template <typename T>
void EnvelopeDetector<T>::processBlockRectified (const T* input, T* output, int numSamples)
{
    T s = state;

    for (int i = 0; i < numSamples; ++i)
    {
        s = (std::abs (input[i]) - s) * coefficient + s;
        output[i] = s;
    }

    state = s;
}

template <typename T>
void EnvelopeDetector<T>::analyseBlockRectified (const T* input, int numSamples)
{
    T s = state;

    for (int i = 0; i < numSamples; ++i)
        s = (std::abs (input[i]) - s) * coefficient + s;

    state = s;
}

template <typename T>
T EnvelopeDetector<T>::processRectified (T x)
{
    return process (std::abs (x));
}

template <typename T>
void EnvelopeDetector<T>::reset()
{
    state = T (0);
}

template <typename T>
void EnvelopeDetector<T>::setState (T value)
{
    state = value;
}

template class EnvelopeDetector<double>;
} // namespace Sorvik
