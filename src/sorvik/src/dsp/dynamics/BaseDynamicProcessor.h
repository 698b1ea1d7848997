#pragma once

namespace Sorvik
{
/**
    Interface of a level-dependent gain stage with a threshold in dB and attack and release times in
    milliseconds. Owners that mix kinds of dynamics processors hold them through this base.
*/
template <typename T>
class BaseDynamicProcessor
{
public:
    BaseDynamicProcessor() = default;

    virtual void setAttack (T milliseconds) = 0;
    virtual T getAttack() const = 0;
    virtual void setRelease (T milliseconds) = 0;
    virtual T getRelease() const = 0;
    virtual void setAttackRelease (T attackMilliseconds, T releaseMilliseconds) = 0;
    virtual void setThreshold (T decibels) = 0;
    virtual T getThreshold() const = 0;
    virtual void setSampleRate (float newSampleRate) = 0;
    virtual void reset() = 0;

    virtual ~BaseDynamicProcessor();

    /** The signal is its own key. */
    virtual T processSample (T x) = 0;

    /** Input and output may be the same array. */
    virtual void processBlock (const T* input, T* output, int numSamples) = 0;
};

extern template class BaseDynamicProcessor<double>;
} // namespace Sorvik
