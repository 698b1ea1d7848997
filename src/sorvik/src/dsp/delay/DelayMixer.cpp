#include "DelayMixer.h"

#include "dsp/buffers/BlockArithmetic.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace Sorvik
{
template <typename T>
DelayMixer<T>::DelayMixer (float sampleRate, int capacity, int delaySamples)
    : line (sampleRate, capacity, delaySamples)
    , capacityMs ((double) line.getCapacity() * 1000.0 / (double) sampleRate)
{
    setDelaySamples ((double) line.getDelay());
    tameWrites = line.getCapacity();
}

template <typename T>
DelayMixer<T>::~DelayMixer() = default;

template <typename T>
void DelayMixer<T>::setParameter (int type, float value) noexcept
{
    switch (type)
    {
        case Mix:
            mix = value;
            break;
        case DelaySamples:
            setDelaySamples (std::trunc ((double) value));
            break;
        case DelayMs:
            setDelaySamples (std::round ((double) value * (double) line.getSampleRate() / 1000.0));
            break;
        default:
            break;
    }
}

template <typename T>
float DelayMixer<T>::getParameter (int type) const noexcept
{
    switch (type)
    {
        case Mix:
            return mix;
        case DelaySamples:
            return (float) std::round (delayMs * (double) line.getSampleRate() / 1000.0);
        case DelayMs:
            return (float) delayMs;
        default:
            return 0.0f;
    }
}

template <typename T>
void DelayMixer<T>::setSampleStep (int newStep) noexcept
{
    step = newStep == InterpolatedTap ? InterpolatedTap : IntegerTap;
}

template <typename T>
void DelayMixer<T>::reset()
{
    line.reset();

    // A reset zeroes at least the samples within the delay; what lies beyond is stale until a longer delay clears it.
    tameWrites = line.getDelay();
}

template <typename T>
void DelayMixer<T>::copyState (const DelayMixer& other)
{
    line.copyState (other.line);

    // The same ring at the same indices, or, between lines of different lengths, nothing known.
    tameWrites = line.getCapacity() == other.line.getCapacity() ? other.tameWrites : 0;
}

template <typename T>
void DelayMixer<T>::setSampleRate (float newSampleRate)
{
    if (newSampleRate == line.getSampleRate() || ! (newSampleRate > 0.0f))
        return;

    line.reserve ((int) std::ceil (capacityMs * (double) newSampleRate / 1000.0));
    line.setSampleRate (newSampleRate);
    tapDistance = (T) (delayMs * (double) newSampleRate * 0.001);
}

template <typename T>
void DelayMixer<T>::process (const T* input, T* output, int count) noexcept
{
    if (step == IntegerTap)
    {
        for (int i = 0; i < count; ++i)
            output[i] = processSample (input[i]);

        return;
    }

    const auto dryGain = (T) 1 - (T) mix;
    const auto wetGain = (T) mix;
    const auto seen = look (input, count, dryGain);

    // At mix 0 (a pre-delay switched off) the tap still runs, so that switching it on later plays the line's
    // history, but a tap of tame samples is finite and weighs ±0: x * 1 + tap * 0 is x * 1 again, except for
    // x * 1 = -0, where the tap's sign decides. Skipping its reads spares a cache miss per block and line, since the
    // tap lies a whole delay back in the ring.
    if (wetGain == (T) 0 && skipsUnheardTap && count > 0 && seen.tameTail == count && ! seen.dryNegativeZero
        && tapDistance >= (T) 1 && (std::int64_t) std::floor (tapDistance) <= tameWrites)
    {
        line.write (input, count);
        BlockArithmetic::scale (output, input, dryGain, count);
    }
    else
    {
        line.writeThenReadInterpolated (input, output, count, tapDistance,
                                        [dryGain, wetGain] (auto x, auto tap) noexcept
                                        { return x * dryGain + tap * wetGain; });
    }

    tameWrites = seen.tameTail == count ? tameWrites + count : seen.tameTail;
}

template <typename T>
typename DelayMixer<T>::BlockLook DelayMixer<T>::look (const T* input, int count, T dryGain) const noexcept
{
    int tameTail = 0;
    bool dryNegativeZero = false;
    int i = 0;

#if defined(__SSE2__)
    if constexpr (std::is_same_v<T, float>)
    {
        const auto magnitude = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
        const auto limit = _mm_set1_ps (tameLimit);
        const auto negativeZero = _mm_set1_epi32 (std::numeric_limits<std::int32_t>::min());
        const auto gain = _mm_set1_ps (dryGain);
        __m128i negativeZeros = _mm_setzero_si128();

        for (; i + 4 <= count; i += 4)
        {
            const auto x = _mm_loadu_ps (input + i);
            const auto tame = _mm_movemask_ps (_mm_cmple_ps (_mm_and_ps (x, magnitude), limit));
            negativeZeros =
                _mm_or_si128 (negativeZeros, _mm_cmpeq_epi32 (_mm_castps_si128 (_mm_mul_ps (x, gain)), negativeZero));

            // All four tame extend the tail; otherwise it restarts after the last one that is not.
            tameTail = tame == 0xf ? tameTail + 4 : 3 - (31 - __builtin_clz ((unsigned) (~tame & 0xf)));
        }

        dryNegativeZero = _mm_movemask_epi8 (negativeZeros) != 0;
    }
#endif

    for (; i < count; ++i)
    {
        const T dry = input[i] * dryGain;
        tameTail = isTame (input[i]) ? tameTail + 1 : 0;
        dryNegativeZero = dryNegativeZero || (dry == (T) 0 && std::signbit (dry));
    }

    return { tameTail, dryNegativeZero };
}

template <typename T>
int DelayMixer<T>::getMaximumDelay() const noexcept
{
    // The interpolated tap reads one sample beyond its delay, and the line grows (allocates) for a delay that
    // reaches its capacity.
    return std::max (line.getCapacity() - 2, 0);
}

template <typename T>
void DelayMixer<T>::setDelaySamples (double samples) noexcept
{
    if (! std::isfinite (samples))
        return;

    const auto delay = (int) std::clamp (samples, 0.0, (double) getMaximumDelay());
    const auto rate = (double) line.getSampleRate();
    line.setDelay (delay);
    delayMs = (double) std::max (delay, 1) * 1000.0 / rate;
    tapDistance = (T) (delayMs * rate * 0.001);
}

template class DelayMixer<float>;
} // namespace Sorvik
