// A forward and an inverse real transform of noise per round, OouraFFTProcessor beside FFTW's r2c/c2r plans
// (same precision, FFTW_MEASURE), the scalar transform it ran before its vector kernels (OouraFFTReference, all in
// double precision) and, for float, JUCE's dsp::FFT. Every contender runs in the same loop iteration on the
// same input, so the ratios compare like with like; "ratio_vs_*" is our time over the peer's (below 1 is
// faster). JUCE's FFT has no double-precision transform, and it works in place, so its rounds include copying
// the input in, as ours do internally. JUCE's FFT is its own fallback engine, as JUCE builds it by default on
// Linux (neither IPP nor FFTW enabled).

#include "dsp/fft/OouraFFTProcessor.h"
#include "dsp/fft/OouraFFTReference.h"
#include "dsp/fft/SimdRealFFT.h"

#include "BenchSignals.h"

#include <juce_dsp/juce_dsp.h>

#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <algorithm>
#include <chrono>
#include <complex>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;
using kestrune::bench::seededNoise;

// Each contender is timed over a batch of rounds so clock reads stay small beside transforms of 1 us.
constexpr int roundsPerBatch = 8;

template <typename Body>
double timeBatch (Body&& body)
{
    const auto start = Clock::now();

    for (int round = 0; round < roundsPerBatch; ++round)
        body();

    return std::chrono::duration<double, std::nano> (Clock::now() - start).count();
}

void reportRatios (benchmark::State& state, double oursNs, double fftwNs, double referenceNs, double juceNs = 0.0)
{
    const auto rounds = static_cast<double> (state.iterations()) * roundsPerBatch;
    state.counters["ooura_ns"] = oursNs / rounds;
    state.counters["fftw_ns"] = fftwNs / rounds;
    state.counters["ratio_vs_fftw"] = oursNs / fftwNs;
    state.counters["reference_ns"] = referenceNs / rounds;
    state.counters["ratio_vs_reference"] = oursNs / referenceNs;

    if (juceNs > 0.0)
    {
        state.counters["juce_ns"] = juceNs / rounds;
        state.counters["ratio_vs_juce"] = oursNs / juceNs;
    }
}

/** FFTW's float r2c and c2r plans of one size (FFTW_MEASURE): time -> spectrum -> output. Planning overwrites the
    arrays, so the caller fills time afterwards. */
struct FftwfRoundTrip
{
    FftwfRoundTrip (std::size_t n, float* time, float* output)
        : spectrum (fftwf_alloc_complex (n / 2 + 1))
        , forward (fftwf_plan_dft_r2c_1d ((int) n, time, spectrum, FFTW_MEASURE))
        , inverse (fftwf_plan_dft_c2r_1d ((int) n, spectrum, output, FFTW_MEASURE))
    {
    }

    ~FftwfRoundTrip()
    {
        fftwf_destroy_plan (forward);
        fftwf_destroy_plan (inverse);
        fftwf_free (spectrum);
    }

    FftwfRoundTrip (const FftwfRoundTrip&) = delete;
    FftwfRoundTrip& operator= (const FftwfRoundTrip&) = delete;

    void run() const noexcept
    {
        fftwf_execute (forward);
        fftwf_execute (inverse);
    }

    fftwf_complex* spectrum;
    fftwf_plan forward, inverse;
};

void realRoundTripDouble (benchmark::State& state)
{
    const auto n = static_cast<std::size_t> (state.range (0));
    const auto input = seededNoise<double, double> (n, 0x4b52);
    std::vector<double> output (n), re (n / 2 + 1), im (n / 2 + 1);

    Sorvik::OouraFFTProcessor ooura;
    ooura.setSize (n);
    Sorvik::OouraFFTReference reference;
    reference.setSize (n);

    std::vector<double> fftwTime (input);
    auto* fftwSpectrum = fftw_alloc_complex (n / 2 + 1);
    auto* forwardPlan = fftw_plan_dft_r2c_1d ((int) n, fftwTime.data(), fftwSpectrum, FFTW_MEASURE);
    auto* inversePlan = fftw_plan_dft_c2r_1d ((int) n, fftwSpectrum, output.data(), FFTW_MEASURE);
    fftwTime = input;

    double oursNs = 0.0, fftwNs = 0.0, referenceNs = 0.0;

    for (auto _ : state)
    {
        oursNs += timeBatch (
            [&]
            {
                ooura.forwardSplit (input.data(), re.data(), im.data());
                ooura.inverseSplit (output.data(), re.data(), im.data());
                benchmark::DoNotOptimize (output.data());
            });

        referenceNs += timeBatch (
            [&]
            {
                reference.forwardSplit (input.data(), re.data(), im.data());
                reference.inverseSplit (output.data(), re.data(), im.data());
                benchmark::DoNotOptimize (output.data());
            });

        fftwNs += timeBatch (
            [&]
            {
                fftw_execute (forwardPlan);
                fftw_execute (inversePlan);
                benchmark::DoNotOptimize (output.data());
            });
    }

    reportRatios (state, oursNs, fftwNs, referenceNs);
    fftw_destroy_plan (forwardPlan);
    fftw_destroy_plan (inversePlan);
    fftw_free (fftwSpectrum);
}

void realRoundTripFloat (benchmark::State& state)
{
    const auto n = static_cast<std::size_t> (state.range (0));
    const auto input = seededNoise<float, double> (n, 0x4b52);
    std::vector<float> output (n), re (n / 2 + 1), im (n / 2 + 1);

    Sorvik::OouraFFTProcessor ooura;
    ooura.setSize (n);
    Sorvik::OouraFFTReference reference;
    reference.setSize (n);

    std::vector<float> fftwTime (input);
    const FftwfRoundTrip fftw (n, fftwTime.data(), output.data());
    fftwTime = input;

    juce::dsp::FFT juceFft (juce::roundToInt (std::log2 ((double) n)));
    std::vector<float> juceBuffer (2 * n);

    double oursNs = 0.0, fftwNs = 0.0, referenceNs = 0.0, juceNs = 0.0;

    for (auto _ : state)
    {
        oursNs += timeBatch (
            [&]
            {
                ooura.forwardSplit (input.data(), re.data(), im.data());
                ooura.inverseSplit (output.data(), re.data(), im.data());
                benchmark::DoNotOptimize (output.data());
            });

        referenceNs += timeBatch (
            [&]
            {
                reference.forwardSplit (input.data(), re.data(), im.data());
                reference.inverseSplit (output.data(), re.data(), im.data());
                benchmark::DoNotOptimize (output.data());
            });

        fftwNs += timeBatch (
            [&]
            {
                fftw.run();
                benchmark::DoNotOptimize (output.data());
            });

        juceNs += timeBatch (
            [&]
            {
                std::copy (input.begin(), input.end(), juceBuffer.begin());
                juceFft.performRealOnlyForwardTransform (juceBuffer.data(), true);
                juceFft.performRealOnlyInverseTransform (juceBuffer.data());
                benchmark::DoNotOptimize (juceBuffer.data());
            });
    }

    reportRatios (state, oursNs, fftwNs, referenceNs, juceNs);
}

// The radix-8 passes beside the radix-4 passes they replaced (SimdFFTPasses::reference) and FFTW_MEASURE, float,
// in the same loop iteration: a round trip, and a convolver's forward transform of a block zero-padded to twice
// its length (our pruned entry; the reference passes and FFTW transform the whole padded block). The second
// argument limits both kernels to SSE2 (0) or lets them take AVX2 (1).
void radix8PassesFloat (benchmark::State& state)
{
    using Sorvik::SimdFFTPasses;
    const auto n = static_cast<std::size_t> (state.range (0));
    const auto widest = state.range (1) == 0 ? Sorvik::SimdFFTInstructions::sse2 : Sorvik::SimdFFTInstructions::avx2;
    auto input = seededNoise<float, double> (n, 0x4b53);
    std::vector<float> output (n), re (n / 2 + 1), im (n / 2 + 1);

    Sorvik::SimdRealFFT<float> ours, old;
    ours.setSize (n, widest);
    old.setSize (n, widest, SimdFFTPasses::reference);

    std::vector<float> fftwTime (n);
    const FftwfRoundTrip fftw (n, fftwTime.data(), output.data());
    fftwTime = input;

    // The padded block: the noise's first half, then zeros.
    auto padded = input;
    std::fill (padded.begin() + static_cast<std::ptrdiff_t> (n / 2), padded.end(), 0.0f);
    auto* paddedPlan = fftwf_plan_dft_r2c_1d ((int) n, padded.data(), fftw.spectrum, FFTW_MEASURE);
    std::fill (padded.begin() + static_cast<std::ptrdiff_t> (n / 2), padded.end(), 0.0f);
    std::copy (input.begin(), input.begin() + static_cast<std::ptrdiff_t> (n / 2), padded.begin());

    double oursNs = 0.0, oldNs = 0.0, fftwNs = 0.0, oursPaddedNs = 0.0, oldPaddedNs = 0.0, fftwPaddedNs = 0.0;

    for (auto _ : state)
    {
        oursNs += timeBatch (
            [&]
            {
                ours.forward (input.data(), re.data(), im.data());
                ours.inverse (output.data(), re.data(), im.data());
                benchmark::DoNotOptimize (output.data());
            });
        oldNs += timeBatch (
            [&]
            {
                old.forward (input.data(), re.data(), im.data());
                old.inverse (output.data(), re.data(), im.data());
                benchmark::DoNotOptimize (output.data());
            });
        fftwNs += timeBatch (
            [&]
            {
                fftw.run();
                benchmark::DoNotOptimize (output.data());
            });
        oursPaddedNs += timeBatch (
            [&]
            {
                ours.forwardZeroPadded (padded.data(), re.data(), im.data());
                benchmark::DoNotOptimize (re.data());
            });
        oldPaddedNs += timeBatch (
            [&]
            {
                old.forward (padded.data(), re.data(), im.data());
                benchmark::DoNotOptimize (re.data());
            });
        fftwPaddedNs += timeBatch (
            [&]
            {
                fftwf_execute (paddedPlan);
                benchmark::DoNotOptimize (fftw.spectrum);
            });
    }

    const auto rounds = static_cast<double> (state.iterations()) * roundsPerBatch;
    state.counters["round_trip_ns"] = oursNs / rounds;
    state.counters["round_trip_vs_old"] = oursNs / oldNs;
    state.counters["round_trip_vs_fftw"] = oursNs / fftwNs;
    state.counters["padded_forward_ns"] = oursPaddedNs / rounds;
    state.counters["padded_forward_vs_old"] = oursPaddedNs / oldPaddedNs;
    state.counters["padded_forward_vs_fftw"] = oursPaddedNs / fftwPaddedNs;
    fftwf_destroy_plan (paddedPlan);
}

// The kernels built for AVX-512 (SimdFFTInstructions::avx512) beside the same kernels built for AVX2, the
// reference they give the bits of, in the same loop iteration: a round trip, and a convolver's forward transform of
// a zero-padded block. Where the CPU has no AVX-512 both run the AVX2 build and the ratios stay near 1.
template <typename T>
void wideRegisters (benchmark::State& state)
{
    using Sorvik::SimdFFTInstructions;
    const auto n = static_cast<std::size_t> (state.range (0));
    const auto input = seededNoise<T, double> (n, 0x4b54);
    std::vector<T> output (n), re (n / 2 + 1), im (n / 2 + 1);

    Sorvik::SimdRealFFT<T> ours, old;
    ours.setSize (n, SimdFFTInstructions::avx512);
    old.setSize (n, SimdFFTInstructions::avx2);

    double oursNs = 0.0, oldNs = 0.0, oursPaddedNs = 0.0, oldPaddedNs = 0.0;

    auto roundTrip = [&] (Sorvik::SimdRealFFT<T>& fft)
    {
        return timeBatch (
            [&]
            {
                fft.forward (input.data(), re.data(), im.data());
                fft.inverse (output.data(), re.data(), im.data());
                benchmark::DoNotOptimize (output.data());
            });
    };
    auto paddedForward = [&] (Sorvik::SimdRealFFT<T>& fft)
    {
        return timeBatch (
            [&]
            {
                fft.forwardZeroPadded (input.data(), re.data(), im.data());
                benchmark::DoNotOptimize (re.data());
            });
    };

    for (auto _ : state)
    {
        oursNs += roundTrip (ours);
        oldNs += roundTrip (old);
        oursPaddedNs += paddedForward (ours);
        oldPaddedNs += paddedForward (old);
    }

    const auto rounds = static_cast<double> (state.iterations()) * roundsPerBatch;
    state.counters["round_trip_ns"] = oursNs / rounds;
    state.counters["round_trip_vs_avx2"] = oursNs / oldNs;
    state.counters["padded_forward_ns"] = oursPaddedNs / rounds;
    state.counters["padded_forward_vs_avx2"] = oursPaddedNs / oldPaddedNs;
}
} // namespace

// Every power of two from 128 to 16384: the convolvers' segment sizes (twice the block, 4096 for the reverb's
// long tail blocks) and the spectrum accumulators' 16384.
BENCHMARK (realRoundTripDouble)->RangeMultiplier (2)->Range (128, 16384);
BENCHMARK (realRoundTripFloat)->RangeMultiplier (2)->Range (128, 16384);
BENCHMARK (radix8PassesFloat)->ArgsProduct ({ benchmark::CreateRange (128, 16384, 2), { 1, 0 } });
BENCHMARK (wideRegisters<float>)->RangeMultiplier (2)->Range (128, 16384);
BENCHMARK (wideRegisters<double>)->RangeMultiplier (2)->Range (128, 16384);
