#pragma once

namespace Sorvik
{
/**
    One-pole level follower with a single time constant: every step moves the state by
    coefficient × (x − state), with coefficient = 1 − e^(−1000 / (time × rate)) for a time in milliseconds.

    Owners that only want the coefficient (the compressor keeps its own envelope) write `time` and call
    `setSampleRate` with the stored rate to recompute it.
*/
template <typename T>
class EnvelopeDetector
{
public:
    EnvelopeDetector() = default;
    EnvelopeDetector (float rate, T timeInMilliseconds);
    virtual ~EnvelopeDetector();

    /** Stores the rate and recomputes the coefficient from it and `time`. */
    virtual void setSampleRate (float newSampleRate);

    /** One step on the detector's own state; returns the new state. */
    virtual T process (T x);

    /** One step on a state the caller keeps, with this detector's coefficient. */
    virtual T process (T& externalState, T x);

    /** Input and output may be the same array. */
    virtual void processBlock (const T* input, T* output, int numSamples);
    virtual void processBlockRectified (const T* input, T* output, int numSamples);

    /** Follows |input| without writing anything out: for owners that read only the final state. */
    virtual void analyseBlockRectified (const T* input, int numSamples);

    virtual T processRectified (T x);
    virtual void reset();
    virtual void setState (T value);

    float sampleRate = 44100.0f;
    T time = T (10);
    T coefficient = coefficientFor (T (10), 44100.0f);
    T state = T (0);

    /** The smoothing coefficient of a time in milliseconds at a rate. */
    static T coefficientFor (T timeInMilliseconds, float rate);
};

extern template class EnvelopeDetector<double>;
} // namespace Sorvik
