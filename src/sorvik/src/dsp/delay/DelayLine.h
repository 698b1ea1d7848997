#pragma once

#include "dsp/buffers/ZeroedAllocator.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace Sorvik
{
/**
    A ring buffer with a read and a write index whose distance is the delay in samples.

    Owners run it sample by sample inside their own loops, so the per-sample operations live here in the header
    where they can be inlined. Distances below are counted back from the write index: distance 1 is the sample
    written last.

    `setDelay` grows the buffer when a delay does not fit (doubling the capacity until it does), which allocates:
    owners that change delays on the audio thread call `reserve` for the longest delay they will ask for when
    they are prepared, and the line then never allocates again.

    Clearing is bounded by what a reader can reach: `reset` zeroes only the samples within the current delay and
    remembers how far back the buffer is known to be clean, and a later longer delay zeroes the newly exposed
    stretch before anything reads it. Reads therefore see exactly what a fully zeroed buffer would give, while a
    reset of a long line stays proportional to its delay instead of its capacity.

    A line whose owner reads it only up to its delay can let its ring follow the delay (`setRingFollowsDelay`):
    the reserved buffer stays as long as the owner asked, but the samples go round a ring of about twice the
    delay at its start, so a line reserved for seconds and run at a few milliseconds writes (and keeps resident)
    only those milliseconds. A longer delay lengthens the ring in place, without allocating: the ring keeps the
    history it held, and what lies beyond it reads as silence, as after a reset.
*/
template <typename T>
class DelayLine
{
public:
    /** A zeroed buffer of `capacity` samples, read index 0, write index = delay. A delay that does not fit grows
        the buffer as `setDelay` would. */
    DelayLine (float sampleRate, int capacity, int delay);
    virtual ~DelayLine();

    DelayLine (const DelayLine&) = default;
    DelayLine& operator= (const DelayLine&) = default;

    /** Silence: read index 0, write index = delay. */
    virtual void reset();

    /** Takes the other line's read and write indices and its buffer contents (as much as fits), not its delay. */
    virtual void copyState (const DelayLine& other);

    /** A delay at or beyond the capacity grows the line (doubling) and restarts it from silence; the line never
        shrinks. A negative delay is taken as 0. */
    void setDelay (int samples);

    /** Keeps the delay's duration: the delay becomes the nearest whole number of samples at the new rate. */
    void setSampleRate (float newSampleRate);

    /** Makes the buffer at least this long, restarting it from silence when it has to grow; never shrinks. */
    void reserve (int minimumCapacity);

    /** From now on the ring runs about twice the delay (at most the reserve) instead of the whole buffer; the line
        restarts from silence. For owners that read no farther back than the delay: `getCapacity` is then the
        ring's length, and a read beyond it was never written. */
    void setRingFollowsDelay (bool shouldFollow);

    /** The delay in samples that keeps `delay` samples at `oldRate` as a duration at `newRate`. */
    static int rescaledDelay (int delay, float oldRate, float newRate);

    //==============================================================================
    /** Writes x and returns the sample written `delay` calls earlier; a delay of 0 returns x itself. */
    T tick (T x) noexcept
    {
        buffer[(std::size_t) writeIndex] = x;
        const auto delayed = buffer[(std::size_t) readIndex];
        advance();
        return delayed;
    }

    /** `tick` over a block: out[i] = tick (in[i]), the same samples and the same state after it, in runs between
        the ring's wrap points so the inner loop is two loads and two stores per sample. In and out may be the same
        array. */
    void process (const T* in, T* out, int numSamples) noexcept
    {
        untouched = false;

        for (int done = 0; done < numSamples;)
        {
            const int run = std::min ({ numSamples - done, capacity - writeIndex, capacity - readIndex });
            T* const written = buffer.data() + writeIndex;
            const T* const read = buffer.data() + readIndex;
            const T* const source = in + done;
            T* const destination = out + done;

            // A delay shorter than the run reads samples this run wrote, so every write comes before its read. Where
            // the reads stay behind the writes (or beyond the whole run), writing the run first and reading it after
            // gives every read the same sample, and both are block copies.
            if (readIndex <= writeIndex || readIndex >= writeIndex + run)
            {
                std::memcpy (written, source, sizeof (T) * (std::size_t) run);
                std::memcpy (destination, read, sizeof (T) * (std::size_t) run);
            }
            else
            {
                // A read just ahead of the write (a ring barely longer than the delay) takes every slot before the
                // write that replaces it, so reading a few samples ahead of their writes gives the same samples.
                // Read first, it never waits for a store it partly overlaps, as a write first and a read one slot on
                // did for every pair of samples; and the input is read before the output may overwrite it.
                int i = 0;

                for (; i + 4 <= run; i += 4)
                {
                    const T d0 = read[i], d1 = read[i + 1], d2 = read[i + 2], d3 = read[i + 3];
                    const T s0 = source[i], s1 = source[i + 1], s2 = source[i + 2], s3 = source[i + 3];
                    written[i] = s0;
                    written[i + 1] = s1;
                    written[i + 2] = s2;
                    written[i + 3] = s3;
                    destination[i] = d0;
                    destination[i + 1] = d1;
                    destination[i + 2] = d2;
                    destination[i + 3] = d3;
                }

                for (; i < run; ++i)
                {
                    const T delayed = read[i];
                    written[i] = source[i];
                    destination[i] = delayed;
                }
            }

            writeIndex += run;
            readIndex += run;

            if (writeIndex == capacity)
                writeIndex = 0;

            if (readIndex == capacity)
                readIndex = 0;

            cleanDistance = (int) std::min ((std::int64_t) capacity, (std::int64_t) cleanDistance + run);
            done += run;
        }

        // The next block writes where the ring was last touched a whole ring ago, long out of the cache: its lines
        // are asked for now, so that they arrive while the rest of the owner's work runs.
        const int ahead = std::min (numSamples, capacity - writeIndex);

        for (int i = 0; i < ahead; i += 64 / (int) sizeof (T))
            __builtin_prefetch (buffer.data() + writeIndex + i, 1);
    }

    /** For each sample in turn: write (in[i]), then out[i] = combine (in[i], readInterpolated (d)) — the same samples
        and the same state after it as that loop, with the tap's whole and fractional distance taken once and the
        reads in runs between the ring's wrap points. In and out may be the same array; d lies in [0, capacity]. */
    template <typename Combine>
    void writeThenReadInterpolated (const T* in, T* out, int numSamples, T d, Combine&& combine) noexcept
    {
        untouched = false;
        const auto whole = (int) std::floor (d);
        const auto fraction = d - (T) whole;

        // A stretch is written before any of its reads. Shorter than the ring minus the tap's distance, it never
        // overwrites a slot one of its own reads still needs; a tap under one sample reads the slot the next write
        // takes, so there every sample is its own stretch.
        const int stretch = whole >= 1 ? std::max (capacity - whole, 1) : 1;

        for (int done = 0; done < numSamples;)
        {
            const int n = std::min (numSamples - done, stretch);
            const T* const source = in + done;
            T* const destination = out + done;

            // Where sample i reads: `whole` back from the write index after its own write.
            int q = writeIndex + 1 - whole;
            q = q < 0 ? q + capacity : (q >= capacity ? q - capacity : q);

            for (int written = 0; written < n;)
            {
                const int run = std::min (n - written, capacity - writeIndex);
                std::copy (source + written, source + written + run, buffer.data() + writeIndex);
                writeIndex = writeIndex + run == capacity ? 0 : writeIndex + run;
                written += run;
            }

            for (int i = 0; i < n;)
            {
                if (q == 0)
                {
                    const auto current = buffer[0];
                    const auto tap = current + (buffer[(std::size_t) capacity - 1] - current) * fraction;
                    destination[i] = combine (source[i], tap);
                    ++i;
                    q = capacity > 1 ? 1 : 0;
                    continue;
                }

                const int run = std::min (n - i, capacity - q);
                const T* const current = buffer.data() + q;
                const T* const previous = current - 1;
                int k = 0;

#if defined(__SSE2__)
                // Four taps at once where the combination takes vectors too: the same subtraction, product and sum
                // per lane. Out is in itself or apart from it, and never the ring, so loading four before storing
                // four reads what the loop one by one reads.
                if constexpr (std::is_same_v<T, float>)
                {
                    // Asked through a store rather than a type trait: __m128 as a template argument loses its
                    // vector attributes (and warns).
                    if constexpr (requires (Combine & c, __m128 v, float* out) { _mm_storeu_ps (out, c (v, v)); })
                    {
                        const auto f = _mm_set1_ps (fraction);

                        for (; k + 4 <= run; k += 4)
                        {
                            const auto c = _mm_loadu_ps (current + k);
                            const auto tap =
                                _mm_add_ps (c, _mm_mul_ps (_mm_sub_ps (_mm_loadu_ps (previous + k), c), f));
                            _mm_storeu_ps (destination + i + k, combine (_mm_loadu_ps (source + i + k), tap));
                        }
                    }
                }
#endif

                for (; k < run; ++k)
                {
                    const auto c = current[k];
                    destination[i + k] = combine (source[i + k], c + (previous[k] - c) * fraction);
                }

                i += run;
                q = q + run == capacity ? 0 : q + run;
            }

            readIndex = (int) (((std::int64_t) readIndex + n) % capacity);
            cleanDistance = (int) std::min ((std::int64_t) capacity, (std::int64_t) cleanDistance + n);
            done += n;
        }
    }

    /** The writes of `writeThenReadInterpolated` without its reads: the same ring and indices after it. */
    void write (const T* in, int numSamples) noexcept
    {
        untouched = false;

        if (numSamples <= 0)
            return;

        for (int done = 0; done < numSamples;)
        {
            const int run = std::min (numSamples - done, capacity - writeIndex);
            std::copy (in + done, in + done + run, buffer.data() + writeIndex);
            writeIndex = writeIndex + run == capacity ? 0 : writeIndex + run;
            done += run;
        }

        readIndex = (int) (((std::int64_t) readIndex + numSamples) % capacity);
        cleanDistance = (int) std::min ((std::int64_t) capacity, (std::int64_t) cleanDistance + numSamples);
    }

    /** The ring itself, for owners that run several lines in step: between wrap points their reads and writes sit
        at fixed offsets from the read and write indices, and `skip` then moves the line on past them. */
    T* ring() noexcept
    {
        untouched = false;
        return buffer.data();
    }

    /** The indices and clean stretch after n (at most the capacity) writes, without writing. */
    void skip (int n) noexcept
    {
        writeIndex += n;
        readIndex += n;

        if (writeIndex >= capacity)
            writeIndex -= capacity;

        if (readIndex >= capacity)
            readIndex -= capacity;

        cleanDistance = (int) std::min ((std::int64_t) capacity, (std::int64_t) cleanDistance + n);
    }

    /** The sample at the read index: before a write, the one `delay` samples old; after it, one sample younger. */
    T read() const noexcept
    {
        return buffer[(std::size_t) readIndex];
    }

    /** Writes x and advances both indices. */
    void write (T x) noexcept
    {
        buffer[(std::size_t) writeIndex] = x;
        advance();
    }

    /**
        Linear interpolation at d samples back, counted after a write: d = 1 gives the sample just written and
        d = k + 1 the one written k steps earlier. d must lie in [0, capacity].
    */
    T readInterpolated (T d) const noexcept
    {
        const auto whole = (int) std::floor (d);
        auto q = writeIndex - whole;

        if (q < 0)
            q += capacity;

        const auto previous = q == 0 ? capacity - 1 : q - 1;
        const auto current = buffer[(std::size_t) q];
        return current + (buffer[(std::size_t) previous] - current) * (d - (T) whole);
    }

    //==============================================================================
    float getSampleRate() const noexcept
    {
        return sampleRate;
    }
    /** The length of the ring: the whole buffer, or the part of it a line whose ring follows its delay uses. */
    int getCapacity() const noexcept
    {
        return capacity;
    }
    /** The buffer's length: the longest delay the line takes without allocating is one less. */
    int getReservedCapacity() const noexcept
    {
        return (int) buffer.size();
    }
    int getDelay() const noexcept
    {
        return delay;
    }
    int getReadIndex() const noexcept
    {
        return readIndex;
    }
    int getWriteIndex() const noexcept
    {
        return writeIndex;
    }

private:
    void advance() noexcept
    {
        untouched = false;

        if (++writeIndex == capacity)
            writeIndex = 0;

        if (++readIndex == capacity)
            readIndex = 0;

        if (cleanDistance < capacity)
            ++cleanDistance;
    }

    /** Farthest distance any read can touch at a delay: the interpolated read looks one sample past it. */
    int reach (int forDelay) const noexcept;

    /** Zeroes the distances (cleanDistance, upTo] behind the write index and extends the clean stretch. */
    void clearBeyondCleanDistance (int upTo) noexcept;

    /** A fresh zeroed buffer; the ring is all of it, or what `forDelay` needs where the ring follows the delay. */
    void replaceBuffer (int newCapacity, int forDelay);

    /** The ring a line that follows its delay runs for this delay: a power of two of about twice it. */
    int ringFor (int forDelay) const noexcept;

    /** Lengthens the ring in place, keeping the samples written within the clean stretch at their distances. */
    void lengthenRing (int newCapacity) noexcept;

    float sampleRate;
    std::vector<T, ZeroedAllocator<T>> buffer;
    int capacity;
    int readIndex = 0;
    int writeIndex;
    int delay;

    // Distances 1 .. cleanDistance behind the write index hold either samples written since the last reset or
    // zeros; anything farther back is stale and logically silent.
    int cleanDistance;
    bool ringFollowsDelay = false;

    // Nothing has been written since the buffer came zeroed from the allocator, so a reset has nothing to clear
    // (and touches none of a long line's pages).
    bool untouched = true;
};

extern template class DelayLine<float>;
extern template class DelayLine<double>;
} // namespace Sorvik
