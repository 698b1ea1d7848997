#pragma once

#include "BaseDynamicProcessor.h"
#include "EnvelopeDetector.h"

namespace Sorvik
{
/**
    Feed-forward compressor working in decibels with a hard knee. The key's overshoot above the threshold is
    smoothed with the attack coefficient while it rises above the envelope and with the release coefficient
    otherwise; the gain then takes away envelope × (1 − inverse ratio) dB. An inverse ratio of 0.25 is 4:1,
    0.001 is a limiter, 1 leaves the signal alone.

    The attack and release detectors only carry their times, rate and coefficient; the envelope is the
    compressor's own. A silent key has no overshoot, so the gain recovers towards 1.

    Gains are written through pointers so that the gain-out overloads can never be confused with the
    key-and-signal ones. Note the two four-argument `processBlock` overloads: the key form takes the key and the
    input as pointers to const; pass the input that way, or the call resolves to the per-sample-gains form.

    As built: 44100 Hz, threshold 0 dB, inverse ratio 1 (no compression), attack 10 ms, release 100 ms.
*/
template <typename T>
class Compressor : public BaseDynamicProcessor<T>
{
public:
    Compressor();

    void setAttack (T milliseconds) override;
    T getAttack() const override;
    void setRelease (T milliseconds) override;
    T getRelease() const override;
    void setAttackRelease (T attackMilliseconds, T releaseMilliseconds) override;
    void setThreshold (T decibels) override;
    T getThreshold() const override;
    void setSampleRate (float newSampleRate) override;

    /** Envelope and detector states to 0, last gain to 1. */
    void reset() override;

    ~Compressor() override;

    T processSample (T x) override;
    void processBlock (const T* input, T* output, int numSamples) override;

    virtual void setInverseRatio (T newInverseRatio);

    /** The linear gain of the last sample processed. */
    virtual T getGain() const;

    /** Compresses x by the level of key (a side chain). */
    virtual T processSample (T key, T x);
    virtual void processBlock (const T* key, const T* input, T* output, int numSamples);

    /** Also writes the sample's gain to *gainOut. */
    virtual T processSample (T* gainOut, T x);
    virtual T processSample (T* gainOut, T key, T x);

    /** Also writes every sample's gain to gains. */
    virtual void processBlock (const T* input, T* output, T* gains, int numSamples);
    virtual void processBlock (const T* key, const T* input, T* output, T* gains, int numSamples);

    /** Advances the envelope by one sample of key, writes the gain to *gainOut and returns x × gain. */
    virtual T computeGain (T* gainOut, T key, T x);

    T thresholdLinear = T (1);
    T threshold = T (0);
    EnvelopeDetector<T> attack { 44100.0f, T (10) };
    EnvelopeDetector<T> release { 44100.0f, T (100) };
    T envelope = T (0);
    T inverseRatio = T (1);
    T gain = T (1);
};

extern template class Compressor<double>;
} // namespace Sorvik
