// One second of noise at 48000 Hz reduced to a mean magnitude spectrum per round: SpectrumAccumulator fed in
// blocks of 512 beside two plain loops over the same frames (Hamming window, forward transform, magnitudes
// summed), same precision, timed in the same iteration. The loops read each frame straight from the stream.
// "ratio_vs_plain_ooura" runs the same OouraFFTProcessor, so it prices what the accumulator adds around the
// transform (the sliding window, the gain pass); "ratio_vs_plain_fftw" uses FFTW's r2c and prices the transform
// as well. Both are our time over the loop's (below 1 is faster).

#include "dsp/buffers/SpectrumAccumulator.h"

#include "dsp/fft/OouraFFTProcessor.h"

#include "BenchSignals.h"

#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <chrono>
#include <cmath>
#include <complex>
#include <numbers>
#include <type_traits>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;
using kestrune::bench::seededNoise;

// With this hop, neighbouring frames share three quarters of their samples. Of the 48000 samples,
// whole frames start at 0, 4096 and so on up to 28672, which makes eight; a ninth would end at
// 49152.
constexpr int frame = 16384;
constexpr int hop = 4096;
constexpr int streamLength = 48000;
constexpr int blockLength = 512;

// Returns the nanoseconds of a single call. The two clock reads are included, which is negligible
// beside a body that runs several transforms.
template <typename Body>
double timeOnce (Body&& body)
{
    const auto start = Clock::now();
    body();
    return std::chrono::duration<double, std::nano> (Clock::now() - start).count();
}

/** FFTW's plan and buffers for one precision. */
template <typename T>
struct PlainSpectrum;

// FFTW has separate types and functions for each precision, so each needs its own specialisation.
// The struct owns raw buffers and a plan, and a copy would free them twice.
template <>
struct PlainSpectrum<float>
{
    // Planning with FFTW_MEASURE runs trial transforms that overwrite both buffers, so samples may
    // be written to time only after construction.
    PlainSpectrum()
        : time (fftwf_alloc_real (frame))
        , spectrum (fftwf_alloc_complex (frame / 2 + 1))
        , plan (fftwf_plan_dft_r2c_1d (frame, time, spectrum, FFTW_MEASURE))
    {
    }
    ~PlainSpectrum()
    {
        fftwf_destroy_plan (plan);
        fftwf_free (spectrum);
        fftwf_free (time);
    }
    void execute()
    {
        fftwf_execute (plan);
    }
    // Valid for k from 0 to frame / 2, the bins a real transform yields; the others would only
    // mirror them.
    float magnitude (int k) const
    {
        return std::sqrt (spectrum[k][0] * spectrum[k][0] + spectrum[k][1] * spectrum[k][1]);
    }

    // Members are initialised in the order of declaration, and the plan needs both buffers, so it
    // must stay last.
    float* time;
    fftwf_complex* spectrum;
    fftwf_plan plan;
};

template <>
struct PlainSpectrum<double>
{
    // The plan is bound to these two buffers, so callers fill time, call execute and then read
    // magnitudes.
    PlainSpectrum()
        : time (fftw_alloc_real (frame))
        , spectrum (fftw_alloc_complex (frame / 2 + 1))
        , plan (fftw_plan_dft_r2c_1d (frame, time, spectrum, FFTW_MEASURE))
    {
    }
    ~PlainSpectrum()
    {
        fftw_destroy_plan (plan);
        fftw_free (spectrum);
        fftw_free (time);
    }
    void execute()
    {
        fftw_execute (plan);
    }
    double magnitude (int k) const
    {
        return std::sqrt (spectrum[k][0] * spectrum[k][0] + spectrum[k][1] * spectrum[k][1]);
    }

    double* time;
    fftw_complex* spectrum;
    fftw_plan plan;
};

// Runs the three versions one after another in each round and keeps a separate time for each, so
// slow changes in processor speed affect them alike.
template <typename T>
void accumulateSecond (benchmark::State& state)
{
    const auto input = seededNoise<T, double> (streamLength, 0x4b52);

    // Created once, outside the timed part, as are the FFTW plan and the size of the Ooura
    // transform, so no setup enters the times.
    Sorvik::SpectrumAccumulator<T> accumulator;
    std::vector<T> result (frame + 2);
    T* destination = result.data();

    PlainSpectrum<T> plain;
    Sorvik::OouraFFTProcessor ooura;
    ooura.setSize (frame);
    // The transform leaves frame / 2 + 1 complex bins as pairs in place, so work needs two values
    // more than the frame: the last bin, 8192, is read at 16384 and 16385.
    std::vector<T> window (frame), sums (frame / 2 + 1), work (frame + 2);

    // Symmetric Hamming window: dividing by frame - 1 gives 0.08 at both the first and the last
    // sample. It is computed in double and then rounded to T.
    for (int i = 0; i < frame; ++i)
        window[static_cast<std::size_t> (i)] =
            static_cast<T> (0.54 - 0.46 * std::cos (2.0 * std::numbers::pi * i / (frame - 1)));

    double oursNs = 0.0, plainOouraNs = 0.0, plainFftwNs = 0.0;

    for (auto _ : state)
    {
        oursNs += timeOnce (
            [&]
            {
                // Starts every round from an empty stream. It is timed, as the clearing of sums is
                // in the plain loops.
                accumulator.reset();

                // Since 48000 is not a multiple of 512, there are 93 full blocks and a last one of
                // 384 samples, which the minimum keeps within the input.
                for (int offset = 0; offset < streamLength; offset += blockLength)
                    accumulator.process (input.data() + offset, std::min (blockLength, streamLength - offset));

                accumulator.getResult (destination);
                benchmark::DoNotOptimize (destination);
            });

        plainOouraNs += timeOnce (
            [&]
            {
                std::fill (sums.begin(), sums.end(), T (0));

                for (int start = 0; start + frame <= streamLength; start += hop)
                {
                    // The windowed frame goes into work because the transform overwrites its
                    // buffer, while later frames and rounds still need the input.
                    for (int i = 0; i < frame; ++i)
                        work[static_cast<std::size_t> (i)] =
                            input[static_cast<std::size_t> (start + i)] * window[static_cast<std::size_t> (i)];

                    ooura.forwardInPlace (work.data());

                    for (std::size_t k = 0; k <= frame / 2; ++k)
                        sums[k] += std::sqrt (work[2 * k] * work[2 * k] + work[2 * k + 1] * work[2 * k + 1]);
                }

                benchmark::DoNotOptimize (sums.data());
            });

        plainFftwNs += timeOnce (
            [&]
            {
                // Both plain loops share sums, so each must clear it before adding its own frames.
                std::fill (sums.begin(), sums.end(), T (0));

                for (int start = 0; start + frame <= streamLength; start += hop)
                {
                    for (int i = 0; i < frame; ++i)
                        plain.time[i] =
                            input[static_cast<std::size_t> (start + i)] * window[static_cast<std::size_t> (i)];

                    plain.execute();

                    for (int k = 0; k <= frame / 2; ++k)
                        sums[static_cast<std::size_t> (k)] += plain.magnitude (k);
                }

                benchmark::DoNotOptimize (sums.data());
            });
    }

    // The counters are means per round. The ratios can use the totals directly, since all three
    // cover the same number of rounds.
    const auto rounds = static_cast<double> (state.iterations());
    state.counters["ours_ns"] = oursNs / rounds;
    state.counters["plain_ooura_ns"] = plainOouraNs / rounds;
    state.counters["plain_fftw_ns"] = plainFftwNs / rounds;
    state.counters["ratio_vs_plain_ooura"] = oursNs / plainOouraNs;
    state.counters["ratio_vs_plain_fftw"] = oursNs / plainFftwNs;
}
} // namespace

// The unit affects only the benchmark's own time column, which covers all three versions together;
// the counters stay in nanoseconds.
BENCHMARK (accumulateSecond<float>)->Unit (benchmark::kMillisecond);
BENCHMARK (accumulateSecond<double>)->Unit (benchmark::kMillisecond);
