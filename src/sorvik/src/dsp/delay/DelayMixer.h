#pragma once

#include "DelayLine.h"

#include <cmath>
#include <cstdint>
#include <limits>

namespace Sorvik
{
/**
    A delay line with a dry/wet mix, driven through typed parameters so that ProcessorCrossfader can fade
    between two of them when the delay time changes.

    Parameter types: 0 the delay in milliseconds, 1 the delay in samples, 2 the mix (0 dry, 1 delayed only).

    The line's capacity is fixed when the mixer is made and keeps its duration across sample-rate changes;
    delays are limited to what it holds. Delay changes arrive on the audio thread (at a crossfade), where
    growing the line would allocate.
*/
template <typename T>
class DelayMixer
{
public:
    enum ParameterType : int
    {
        DelayMs = 0,
        DelaySamples = 1,
        Mix = 2
    };

    enum SampleStep : int
    {
        IntegerTap = 0,     // tick: the sample exactly `delay` samples old
        InterpolatedTap = 1 // write, then read interpolated at delay ms × rate × 0.001 samples back
    };

    DelayMixer (float sampleRate, int capacity, int delaySamples);
    virtual ~DelayMixer();

    void setParameter (int type, float value) noexcept;

    /** The mix for type 2, the delay in samples (as a float) for type 1, in milliseconds for type 0; 0 for any
        other type. */
    float getParameter (int type) const noexcept;

    void setSampleStep (int step) noexcept;

    /** Silence, the delay kept. */
    void reset();

    /** The other mixer's line contents and position, so that a tap of this one reads the same history. */
    void copyState (const DelayMixer& other);

    /** The delay keeps its duration; so does the capacity (which may allocate: call it while preparing). */
    void setSampleRate (float newSampleRate);

    T processSample (T x) noexcept
    {
        tameWrites = isTame (x) ? tameWrites + 1 : 0;

        if (step == IntegerTap)
            return x * ((T) 1 - (T) mix) + line.tick (x) * (T) mix;

        line.write (x);
        return x * ((T) 1 - (T) mix) + line.readInterpolated (tapDistance) * (T) mix;
    }

    void process (const T* input, T* output, int count) noexcept;

    /** Whether `process` at mix 0 may leave out the reads of a tap that cannot change its output (the default). Off,
        every block reads its tap, as `processSample` does. */
    void setSkipsUnheardTap (bool shouldSkip) noexcept
    {
        skipsUnheardTap = shouldSkip;
    }

    //==============================================================================
    float getSampleRate() const noexcept
    {
        return line.getSampleRate();
    }
    float getMix() const noexcept
    {
        return mix;
    }
    float getDelayMs() const noexcept
    {
        return (float) delayMs;
    }
    int getSampleStep() const noexcept
    {
        return step;
    }
    const DelayLine<T>& getLine() const noexcept
    {
        return line;
    }

    /** The longest delay in samples the line holds for every kind of tap. */
    int getMaximumDelay() const noexcept;

private:
    /** Samples no farther than this from zero interpolate to a finite tap: neither their difference nor its
        fraction can overflow. */
    static constexpr T tameLimit = std::numeric_limits<T>::max() / 4;

    static bool isTame (T x) noexcept
    {
        return std::abs (x) <= tameLimit;
    }

    /** How many of the block's last samples are tame (all of them, or those after the last one that is not), and
        whether the dry share of any sample is -0. */
    struct BlockLook
    {
        int tameTail;
        bool dryNegativeZero;
    };

    BlockLook look (const T* input, int count, T dryGain) const noexcept;

    void setDelaySamples (double samples) noexcept;

    DelayLine<T> line;
    float mix = 0.0f;

    // Kept in double: in float, whole-sample delays come back a hair short (99.99999 samples for 100) and the
    // interpolated tap would leak into the neighbouring sample.
    double delayMs;
    int step = IntegerTap;
    T tapDistance;
    double capacityMs;

    // How many of the latest writes were tame; everything the line holds is when it counts the whole ring. A
    // zeroed line is all tame, and the lines only ever hold what was written or zeros, so the count never claims
    // more than is true.
    std::int64_t tameWrites = 0;
    bool skipsUnheardTap = true;
};

extern template class DelayMixer<float>;
} // namespace Sorvik
