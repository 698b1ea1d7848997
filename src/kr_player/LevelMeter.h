#pragma once

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <limits>

#include <emmintrin.h>

/**
    One level meter of the processor: peak, held peak, release peak, sum of squares and a smoothed mean
    square. The audio thread updates it once per block; the meters panel reads it on the message thread. The
    fields are atomics so both sides see whole values: a block works on local copies and stores them back at
    its end, so the sample loop stays plain arithmetic.
    The panel's readout resets are requests that the next block carries out before it starts: zeros written
    by the message thread could be overwritten by the stores of the block in flight, and the reset lost.
*/
struct LevelMeter
{
    LevelMeter() noexcept
    {
        setRate (44100.0f);
    }

    void setRate (float rate) noexcept
    {
        sampleRate.store (rate);
        meanSquareCoefficient.store (1.0f - std::exp (-1000.0f / (300.0f * rate)));
        holdSamples.store (static_cast<std::int64_t> (holdTimeMs / 1000.0f * rate));
        releaseCoefficient.store (1.0f - std::exp (-1000.0f / (releaseTimeMs * rate)));
    }

    /** Message thread: the next block starts its maximum peak from 0. */
    void requestPeakReset() noexcept
    {
        peakResetRequested.store (true, std::memory_order_release);
    }

    /** Message thread: the next block starts its sum of squares, mean square and sample count from 0. */
    void requestRmsReset() noexcept
    {
        rmsResetRequested.store (true, std::memory_order_release);
    }

    /** Carries out the resets asked for since the last block; update does so first. */
    void takeResetRequests() noexcept
    {
        if (peakResetRequested.exchange (false, std::memory_order_acquire))
            peak.store (0.0f, std::memory_order_relaxed);

        if (rmsResetRequested.exchange (false, std::memory_order_acquire))
        {
            sumOfSquares.store (0.0f, std::memory_order_relaxed);
            meanSquare.store (0.0f, std::memory_order_relaxed);
            sampleCount.store (0, std::memory_order_relaxed);
        }
    }

    void update (const float* samples, int n) noexcept
    {
        takeResetRequests();

        auto pk = peak.load (std::memory_order_relaxed);
        auto held = heldPeak.load (std::memory_order_relaxed);
        auto sum = sumOfSquares.load (std::memory_order_relaxed);
        auto ms = meanSquare.load (std::memory_order_relaxed);
        auto release = releasePeak.load (std::memory_order_relaxed);
        auto counter = holdCounter.load (std::memory_order_relaxed);
        const auto msCoefficient = meanSquareCoefficient.load (std::memory_order_relaxed);
        const auto releaseCoeff = releaseCoefficient.load (std::memory_order_relaxed);
        const auto hold = holdSamples.load (std::memory_order_relaxed);

        for (int i = 0; i < n; ++i)
        {
            const auto x = samples[i];
            const auto a = std::abs (x);
            const auto squared = x * x;

            if (a > pk)
                pk = a;

            sum += squared;
            release = release < a ? a : release + (a - release) * releaseCoeff;

            if (a > held)
            {
                held = a;
                counter = hold;
            }
            else if (counter != 0)
            {
                --counter;
            }
            else
            {
                held = held + (a - held) * releaseCoeff * 3.0f;
            }

            ms += (squared - ms) * msCoefficient;
        }

        peak.store (pk, std::memory_order_relaxed);
        heldPeak.store (held, std::memory_order_relaxed);
        sumOfSquares.store (sum, std::memory_order_relaxed);
        meanSquare.store (ms, std::memory_order_relaxed);
        releasePeak.store (release, std::memory_order_relaxed);
        holdCounter.store (counter, std::memory_order_relaxed);
        sampleCount.fetch_add (n, std::memory_order_relaxed);
    }

    /**
        Updates up to four meters over one block each in a single pass, one meter to a vector lane: the same
        arithmetic in the same order as update, so the same bits, but the recursions of a meter's loop (release,
        hold, mean square), whose latency bounds it, run for all four at once. load (i) gives the i-th sample of
        every lane; a null meter's lane is computed and thrown away.
    */
    template <typename Load>
    static void updateFour (LevelMeter* const (&meters)[4], int n, Load&& load) noexcept
    {
        alignas (16) float pk[4] {}, held[4] {}, sum[4] {}, ms[4] {}, release[4] {}, msCoefficient[4] {},
            releaseCoefficient[4] {};
        alignas (16) std::int32_t counter[4] {}, hold[4] {};

        for (int lane = 0; lane < 4; ++lane)
        {
            auto* meter = meters[lane];

            if (meter == nullptr)
                continue;

            meter->takeResetRequests();
            pk[lane] = meter->peak.load (std::memory_order_relaxed);
            held[lane] = meter->heldPeak.load (std::memory_order_relaxed);
            sum[lane] = meter->sumOfSquares.load (std::memory_order_relaxed);
            ms[lane] = meter->meanSquare.load (std::memory_order_relaxed);
            release[lane] = meter->releasePeak.load (std::memory_order_relaxed);
            msCoefficient[lane] = meter->meanSquareCoefficient.load (std::memory_order_relaxed);
            releaseCoefficient[lane] = meter->releaseCoefficient.load (std::memory_order_relaxed);

            // A second of samples fits 32 bits at any rate the chain serves.
            constexpr std::int64_t largest = std::numeric_limits<std::int32_t>::max();
            counter[lane] = (std::int32_t) std::clamp (meter->holdCounter.load (std::memory_order_relaxed),
                                                       std::int64_t { 0 }, largest);
            hold[lane] = (std::int32_t) std::clamp (meter->holdSamples.load (std::memory_order_relaxed),
                                                    std::int64_t { 0 }, largest);
        }

        const auto select = [] (__m128 mask, __m128 a, __m128 b) noexcept
        { return _mm_or_ps (_mm_and_ps (mask, a), _mm_andnot_ps (mask, b)); };
        const auto selectInt = [] (__m128i mask, __m128i a, __m128i b) noexcept
        { return _mm_or_si128 (_mm_and_si128 (mask, a), _mm_andnot_si128 (mask, b)); };

        const auto magnitude = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
        const auto three = _mm_set1_ps (3.0f);
        const auto one = _mm_set1_epi32 (1);
        const auto msC = _mm_load_ps (msCoefficient);
        const auto rC = _mm_load_ps (releaseCoefficient);
        const auto holdV = _mm_load_si128 (reinterpret_cast<const __m128i*> (hold));
        auto pkV = _mm_load_ps (pk);
        auto heldV = _mm_load_ps (held);
        auto sumV = _mm_load_ps (sum);
        auto msV = _mm_load_ps (ms);
        auto releaseV = _mm_load_ps (release);
        auto counterV = _mm_load_si128 (reinterpret_cast<const __m128i*> (counter));

        for (int i = 0; i < n; ++i)
        {
            const __m128 x = load (i);
            const auto a = _mm_and_ps (x, magnitude);
            const auto squared = _mm_mul_ps (x, x);

            // maxps gives its second operand unless the first is greater, as "if (a > pk) pk = a" does.
            pkV = _mm_max_ps (a, pkV);
            sumV = _mm_add_ps (sumV, squared);
            releaseV = select (_mm_cmplt_ps (releaseV, a), a,
                               _mm_add_ps (releaseV, _mm_mul_ps (_mm_sub_ps (a, releaseV), rC)));

            const auto rises = _mm_cmpgt_ps (a, heldV);
            const auto counting =
                _mm_castsi128_ps (_mm_xor_si128 (_mm_cmpeq_epi32 (counterV, _mm_setzero_si128()), _mm_set1_epi32 (-1)));
            const auto decayed = _mm_add_ps (heldV, _mm_mul_ps (_mm_mul_ps (_mm_sub_ps (a, heldV), rC), three));
            heldV = select (rises, a, select (counting, heldV, decayed));
            counterV = selectInt (_mm_castps_si128 (rises), holdV,
                                  _mm_sub_epi32 (counterV, _mm_and_si128 (_mm_castps_si128 (counting), one)));

            msV = _mm_add_ps (msV, _mm_mul_ps (_mm_sub_ps (squared, msV), msC));
        }

        _mm_store_ps (pk, pkV);
        _mm_store_ps (held, heldV);
        _mm_store_ps (sum, sumV);
        _mm_store_ps (ms, msV);
        _mm_store_ps (release, releaseV);
        _mm_store_si128 (reinterpret_cast<__m128i*> (counter), counterV);

        for (int lane = 0; lane < 4; ++lane)
        {
            auto* meter = meters[lane];

            if (meter == nullptr)
                continue;

            meter->peak.store (pk[lane], std::memory_order_relaxed);
            meter->heldPeak.store (held[lane], std::memory_order_relaxed);
            meter->sumOfSquares.store (sum[lane], std::memory_order_relaxed);
            meter->meanSquare.store (ms[lane], std::memory_order_relaxed);
            meter->releasePeak.store (release[lane], std::memory_order_relaxed);
            meter->holdCounter.store (counter[lane], std::memory_order_relaxed);
            meter->sampleCount.fetch_add (n, std::memory_order_relaxed);
        }
    }

    void clear() noexcept
    {
        peakResetRequested.store (false);
        rmsResetRequested.store (false);
        peak.store (0.0f);
        heldPeak.store (0.0f);
        sumOfSquares.store (0.0f);
        meanSquare.store (0.0f);
        sampleCount.store (0);
    }

    /** What the mono road shows on the right meter: the left meter's levels. */
    void copyLevelsFrom (const LevelMeter& other) noexcept
    {
        // The copied levels already carry the reset the panel asks of both meters of a pair.
        peakResetRequested.store (false, std::memory_order_relaxed);
        rmsResetRequested.store (false, std::memory_order_relaxed);
        peak.store (other.peak.load (std::memory_order_relaxed), std::memory_order_relaxed);
        heldPeak.store (other.heldPeak.load (std::memory_order_relaxed), std::memory_order_relaxed);
        sumOfSquares.store (other.sumOfSquares.load (std::memory_order_relaxed), std::memory_order_relaxed);
        meanSquare.store (other.meanSquare.load (std::memory_order_relaxed), std::memory_order_relaxed);
        meanSquareCoefficient.store (other.meanSquareCoefficient.load (std::memory_order_relaxed),
                                     std::memory_order_relaxed);
        sampleCount.store (other.sampleCount.load (std::memory_order_relaxed), std::memory_order_relaxed);
        releasePeak.store (other.releasePeak.load (std::memory_order_relaxed), std::memory_order_relaxed);
    }

    std::atomic<float> sampleRate { 44100.0f };
    std::atomic<float> peak { 0.0f };
    std::atomic<float> heldPeak { 0.0f };
    std::atomic<float> sumOfSquares { 0.0f };
    std::atomic<float> meanSquare { 0.0f };
    std::atomic<float> meanSquareCoefficient { 0.0f };
    const float holdTimeMs = 1000.0f;
    std::atomic<float> releasePeak { 0.0f };
    const float releaseTimeMs = 300.0f;
    std::atomic<float> releaseCoefficient { 0.0f };
    std::atomic<std::int64_t> holdSamples { 0 };
    std::atomic<std::int64_t> holdCounter { 0 };
    std::atomic<std::int64_t> sampleCount { 0 };
    std::atomic<bool> peakResetRequested { false };
    std::atomic<bool> rmsResetRequested { false };
};
