#pragma once

#include <atomic>
#include <cmath>
#include <cstdint>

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
