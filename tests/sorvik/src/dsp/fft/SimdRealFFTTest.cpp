/*
 * Compares the vector FFT kernels with a scalar or older transform of the same seeded signals,
 * then checks what surrounds the arithmetic: the choice of vector width, shared tables,
 * allocations and the CPU's register state. Some tests go through OouraFFTProcessor, which also
 * takes sizes SimdRealFFT refuses, and others drive SimdRealFFT itself to pick its passes or ask
 * which width it chose. An object is prepared for one size with setSize before its transforms run.
 * Closeness is judged against the peak of the expected result, while builds or preparations that
 * should agree completely are compared for equality.
 */
#include "dsp/fft/SimdRealFFT.h"
#include "dsp/fft/OouraFFTProcessor.h"
#include "dsp/fft/OouraFFTReference.h"

#include "AllocationCounter.h"

#include <gtest/gtest.h>

#include <cpuid.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace
{
using Sorvik::OouraFFTProcessor;
using Sorvik::OouraFFTReference;
using Sorvik::SimdFFTInstructions;

// Draws in double and rounds to T afterwards, so one seed gives the float and the double tests the
// same signal up to rounding. The generator is local, so a repeated call with the same arguments
// returns the same samples.
template <typename T>
std::vector<T> seededNoise (std::size_t length, unsigned seed)
{
    std::mt19937 generator (seed);
    std::uniform_real_distribution<double> distribution (-1.0, 1.0);
    std::vector<T> signal (length);

    for (auto& sample : signal)
        sample = static_cast<T> (distribution (generator));

    return signal;
}

// Takes the largest single component, not the complex magnitude: a bin of (3, -4) counts as 4, not
// 5. The second vector defaults to empty, so one function serves time signals and split spectra;
// two empty vectors give 0.
template <typename T>
double peakOf (const std::vector<T>& a, const std::vector<T>& b = {})
{
    double peak = 0.0;

    // Iterating over pointers avoids copying both vectors into the braced list.
    for (const auto* values : { &a, &b })
        for (const T value : *values)
            peak = std::max (peak, std::abs (static_cast<double> (value)));

    return peak;
}

// Float within 1e-6 of the peak, double within 1e-13: the vector kernels against the scalar transform they
// replace, on the same seeded signals.
template <typename T>
constexpr double tolerance = sizeof (T) == 4 ? 1.0e-6 : 1.0e-13;

// Every bin of (re, im) within the tolerance of the expected spectrum's peak.
template <typename T>
::testing::AssertionResult spectrumNear (const std::vector<T>& re, const std::vector<T>& im,
                                         const std::vector<T>& expectedRe, const std::vector<T>& expectedIm)
{
    // One absolute limit for the whole spectrum: with a float peak of 100 each part may be off by
    // 1e-4, even in a bin that should be near zero. An expected spectrum of zeros leaves a limit
    // of 0, so the result must then be zero as well.
    const auto allowed = tolerance<T> * peakOf (expectedRe, expectedIm);

    // The length of re sets the range, so the other three vectors must be at least as long. The
    // first bad bin ends the search and is the one reported.
    for (std::size_t k = 0; k < re.size(); ++k)
        if (std::abs ((double) re[k] - (double) expectedRe[k]) > allowed
            || std::abs ((double) im[k] - (double) expectedIm[k]) > allowed)
            return ::testing::AssertionFailure() << "bin " << k << ": (" << re[k] << ", " << im[k] << ") against ("
                                                 << expectedRe[k] << ", " << expectedIm[k] << ")";

    return ::testing::AssertionSuccess();
}

template <typename T>
class SimdRealFFTTyped : public ::testing::Test
{
};

using SampleTypes = ::testing::Types<float, double>;
TYPED_TEST_SUITE (SimdRealFFTTyped, SampleTypes);

// The switch has no default, so a compiler that warns about unhandled enumerators points here when
// a new instruction set is added. The return after it serves only values outside the enumeration.
const char* nameOf (SimdFFTInstructions instructions)
{
    switch (instructions)
    {
        case SimdFFTInstructions::sse2:
            return "SSE2";
        case SimdFFTInstructions::avx2:
            return "AVX2";
        case SimdFFTInstructions::avx512:
            return "AVX-512";
    }

    return "?";
}

// These are upper limits handed to setSize, not guarantees. A size too small for the width, or a
// CPU without it, gets a narrower kernel, so on some machines two entries may run the same code.
constexpr SimdFFTInstructions everyKernel[] = { SimdFFTInstructions::sse2, SimdFFTInstructions::avx2,
                                                SimdFFTInstructions::avx512 };

// Each size passes through split forward, split inverse, zero-padded forward and both interleaved
// forwards, with the scalar reference computing the expected values. The ASSERT macros leave the
// test at the first mismatch, and the trace names the width and size.
TYPED_TEST (SimdRealFFTTyped, BothKernelsMatchTheScalarTransformInEveryLayout)
{
    using T = TypeParam;

    for (const auto widest : everyKernel)
    {
        // Starts below what SimdRealFFT accepts, which refuses 16 for float and 4 for double, so
        // the processor has to give correct results at those sizes too.
        for (std::size_t n = 2; n <= 32768; n *= 2)
        {
            SCOPED_TRACE (std::string (nameOf (widest)) + ", n = " + std::to_string (n));
            const auto input = seededNoise<T> (n, static_cast<unsigned> (n) * 7u + 1u);
            // A real signal of n samples has bins 0 to n/2, both ends included: n = 8 gives 5
            // bins.
            const auto bins = n / 2 + 1;

            OouraFFTReference reference;
            reference.setSize (n);
            OouraFFTProcessor processor;
            processor.setSize (n, widest);

            // Split forward.
            std::vector<T> refRe (bins), refIm (bins), re (bins, T (7)), im (bins, T (7));
            // The processor's outputs start at 7 because the imaginary parts of bins 0 and n/2 are
            // zero for real input: had the vectors started at zero, leaving those slots unwritten
            // would go unnoticed.
            reference.forwardSplit (input.data(), refRe.data(), refIm.data());
            processor.forwardSplit (input.data(), re.data(), im.data());
            // Kept for the interleaved comparison further down, because the zero-padded step
            // overwrites refRe and refIm with another spectrum.
            const auto spectrumPeak = peakOf (refRe, refIm);
            ASSERT_TRUE (spectrumNear (re, im, refRe, refIm)) << "split forward";

            // Split inverse of a spectrum that is not Hermitian at its ends (only their real parts count).
            auto spectrumRe = seededNoise<T> (bins, 99u + static_cast<unsigned> (n));
            auto spectrumIm = seededNoise<T> (bins, 98u + static_cast<unsigned> (n));
            std::vector<T> refOut (n), out (n, T (7));
            // Both inverses read the same random spectrum, so the nonzero imaginary parts of bins
            // 0 and n/2 have to be ignored by both for the outputs to agree.
            reference.inverseSplit (refOut.data(), spectrumRe.data(), spectrumIm.data());
            processor.inverseSplit (out.data(), spectrumRe.data(), spectrumIm.data());
            const auto timePeak = peakOf (refOut);

            for (std::size_t j = 0; j < n; ++j)
                ASSERT_NEAR (out[j], refOut[j], tolerance<T> * timePeak) << "inverse " << j;

            // Zero-padded forward: the samples after the first half are never read (NaN would spread).
            auto firstHalf = input;
            std::fill (firstHalf.begin() + static_cast<std::ptrdiff_t> (n / 2), firstHalf.end(),
                       std::numeric_limits<T>::quiet_NaN());
            // The reference transforms a full block whose second half is explicitly zero: for n =
            // 8, samples 4 to 7.
            auto padded = input;
            std::fill (padded.begin() + static_cast<std::ptrdiff_t> (n / 2), padded.end(), T (0));
            reference.forwardSplit (padded.data(), refRe.data(), refIm.data());
            processor.forwardSplitZeroPadded (firstHalf.data(), re.data(), im.data());
            ASSERT_TRUE (spectrumNear (re, im, refRe, refIm)) << "zero-padded forward";

            // Interleaved forward, out of place and in place.
            std::vector<T> refInterleaved (n + 2), interleaved (n + 2, T (7));
            reference.forward (input.data(), refInterleaved.data());
            processor.forward (input.data(), interleaved.data());
            auto inPlace = input;
            // The in-place transform reads n samples but writes n + 2 values, so the buffer has to
            // grow first. For n = 8 the extra slots 8 and 9 receive bin 4, and the filler 5 shows
            // up if they are not written.
            inPlace.resize (n + 2, T (5));
            processor.forwardInPlace (inPlace.data());

            for (std::size_t i = 0; i < n + 2; ++i)
            {
                ASSERT_NEAR (interleaved[i], refInterleaved[i], tolerance<T> * spectrumPeak) << "interleaved " << i;
                // Exact, unlike the line above: the in-place and out-of-place entries must produce
                // equal values, not merely close ones.
                ASSERT_EQ (inPlace[i], interleaved[i]) << "in place " << i;
            }
        }
    }
}

// The radix-8 passes against the radix-4 passes they replaced, kept as the reference: float within 1e-6 of the
// peak, double within 1e-13, on a sine between bins, an impulse, a sweep and noise, every size either vector
// width handles, forward (whole and zero-padded) and inverse.
TYPED_TEST (SimdRealFFTTyped, Radix8PassesMatchTheReferencePasses)
{
    using T = TypeParam;
    using Sorvik::SimdFFTPasses;
    using Sorvik::SimdRealFFT;

    // Returns four signals of length n: the sine in slot 0, the impulse in 1, the sweep in 2 and
    // the noise in 3. All start as zeros, so the impulse needs just one sample set.
    auto signalsOf = [] (std::size_t n)
    {
        std::vector<std::vector<T>> signals (4, std::vector<T> (n, T (0)));
        const double length = static_cast<double> (n);

        for (std::size_t j = 0; j < n; ++j)
        {
            const double t = static_cast<double> (j);
            // 5.37 periods per block is not a whole number, so the energy leaks into all bins
            // instead of leaving most of them near zero.
            signals[0][j] = static_cast<T> (std::sin (2.0 * std::numbers::pi * 5.37 * t / length + 0.3));
            // The phase pi t^2 / (2 n) advances by t / (2 n) cycles per sample, so the sweep
            // climbs from 0 at the start to half the sample rate at the end of the block.
            signals[2][j] = static_cast<T> (std::sin (std::numbers::pi * t * t / (2.0 * length)));
        }

        // From n = 16 on this lies in the first half (16 / 8 + 3 = 5), so the zero-padded run sees
        // it too. For n = 8 it would be sample 4, which padding clears, leaving a zero spectrum to
        // match exactly.
        signals[1][n / 8 + 3] = T (1);
        signals[3] = seededNoise<T> (n, static_cast<unsigned> (n) + 17u);
        return signals;
    };

    // AVX-512 is not in this list; the next test ties it to the AVX2 kernels bit for bit.
    for (const auto widest : { SimdFFTInstructions::sse2, SimdFFTInstructions::avx2 })
    {
        for (std::size_t n = SimdRealFFT<T>::minimumSize(); n <= 32768; n *= 2)
        {
            SCOPED_TRACE (std::string (nameOf (widest)) + ", n = " + std::to_string (n));
            SimdRealFFT<T> fast, reference;
            ASSERT_TRUE (fast.setSize (n, widest));
            ASSERT_TRUE (reference.setSize (n, widest, SimdFFTPasses::reference));
            // Small sizes fall back to a narrower width than asked for. Both objects must have
            // settled on the same one, or the comparison would mix a change of width with the
            // change of passes.
            ASSERT_EQ (fast.getInstructions(), reference.getInstructions());

            const auto bins = n / 2 + 1;
            std::vector<T> refRe (bins), refIm (bins), re (bins), im (bins), refOut (n), out (n);

            for (const auto& signal : signalsOf (n))
            {
                reference.forward (signal.data(), refRe.data(), refIm.data());
                fast.forward (signal.data(), re.data(), im.data());
                ASSERT_TRUE (spectrumNear (re, im, refRe, refIm)) << "forward";

                // Inverse of the same spectrum; the round trip gives the signal back.
                reference.inverse (refOut.data(), refRe.data(), refIm.data());
                // Both inverses start from the reference's spectrum, so an error in the fast
                // forward transform cannot hide or cause one here.
                fast.inverse (out.data(), refRe.data(), refIm.data());
                const auto peak = peakOf (refOut);

                for (std::size_t j = 0; j < n; ++j)
                {
                    ASSERT_NEAR (out[j], refOut[j], tolerance<T> * peak) << "inverse " << j;
                    // The inverse already includes the scaling, so its output compares directly
                    // with the signal. The limit is four times wider because the rounding of a
                    // forward and an inverse transform adds up.
                    ASSERT_NEAR (out[j], signal[j], 4 * tolerance<T> * peak) << "round trip " << j;
                }

                auto padded = signal;
                std::fill (padded.begin() + static_cast<std::ptrdiff_t> (n / 2), padded.end(), T (0));
                // Overwrites the reference spectrum, so this has to come after the inverses that
                // read it.
                reference.forward (padded.data(), refRe.data(), refIm.data());
                // Gets the unpadded signal, whose second half is generally not zero, so it can
                // match the padded reference only by leaving those samples out.
                fast.forwardZeroPadded (signal.data(), re.data(), im.data());
                ASSERT_TRUE (spectrumNear (re, im, refRe, refIm)) << "zero-padded";

                // The reference's own zero-padded entry is its whole transform of the padded block.
                std::vector<T> paddedRe (bins), paddedIm (bins);
                reference.forwardZeroPadded (signal.data(), paddedRe.data(), paddedIm.data());
                ASSERT_EQ (paddedRe, refRe);
                ASSERT_EQ (paddedIm, refIm);
            }
        }
    }
}

// The kernels built for AVX-512's registers run the AVX2 kernels' instructions in the same order: the same bits, on
// noise, a sine between bins and an impulse, every size from the smallest eight lanes take, every entry.
TYPED_TEST (SimdRealFFTTyped, Avx512BuildGivesTheAvx2BuildsBits)
{
    using T = TypeParam;
    using Sorvik::SimdRealFFT;

    // Without AVX-512, setSize would settle for a narrower width and the check of getInstructions
    // below would fail, so the test is skipped instead.
    if (! SimdRealFFT<T>::cpuHasAvx512())
        GTEST_SKIP() << "no AVX-512";

    // Comparing bytes is stricter than comparing values: 0 and -0 are equal as numbers but differ
    // here. The sizes are checked first so that memcmp cannot read past the shorter vector.
    auto sameBits = [] (const std::vector<T>& a, const std::vector<T>& b)
    { return a.size() == b.size() && std::memcmp (a.data(), b.data(), a.size() * sizeof (T)) == 0; };

    // A 32-byte register holds 8 floats or 4 doubles, so the loop starts at 2 * 8 * 8 = 128 for
    // float and 2 * 4 * 4 = 32 for double.
    for (std::size_t n = 2 * (32 / sizeof (T)) * (32 / sizeof (T)); n <= 32768; n *= 2)
    {
        SCOPED_TRACE ("n = " + std::to_string (n));
        SimdRealFFT<T> wide, reference;
        ASSERT_TRUE (wide.setSize (n, SimdFFTInstructions::avx512));
        ASSERT_TRUE (reference.setSize (n, SimdFFTInstructions::avx2));
        // If this object had quietly fallen back to AVX2, the test would compare that kernel with
        // itself and prove nothing.
        ASSERT_EQ (wide.getInstructions(), SimdFFTInstructions::avx512);
        ASSERT_EQ (reference.getInstructions(), SimdFFTInstructions::avx2);

        auto sine = seededNoise<T> (n, static_cast<unsigned> (n) + 3u), impulse = std::vector<T> (n, T (0));
        for (std::size_t j = 0; j < n; ++j)
            sine[j] = static_cast<T> (std::sin (2.0 * std::numbers::pi * 9.3 * static_cast<double> (j) / n));
        // Inside the first half for every size used here (n = 32 gives 13, below 16), so the
        // impulse also reaches the zero-padded transform.
        impulse[n / 4 + 5] = T (1);

        const auto bins = n / 2 + 1;
        std::vector<T> refRe (bins), refIm (bins), re (bins), im (bins), refOut (n), out (n);

        for (const auto& signal : { seededNoise<T> (n, static_cast<unsigned> (n) + 2u), sine, impulse })
        {
            reference.forward (signal.data(), refRe.data(), refIm.data());
            wide.forward (signal.data(), re.data(), im.data());
            ASSERT_TRUE (sameBits (re, refRe) && sameBits (im, refIm)) << "forward";

            reference.inverse (refOut.data(), refRe.data(), refIm.data());
            wide.inverse (out.data(), refRe.data(), refIm.data());
            ASSERT_TRUE (sameBits (out, refOut)) << "inverse";

            reference.forwardZeroPadded (signal.data(), refRe.data(), refIm.data());
            wide.forwardZeroPadded (signal.data(), re.data(), im.data());
            ASSERT_TRUE (sameBits (re, refRe) && sameBits (im, refIm)) << "zero-padded forward";
        }
    }
}

TEST (SimdRealFFT, InterleavedInverseMatchesTheScalarOneAndKeepsTheNyquistSlots)
{
    for (const auto widest : { SimdFFTInstructions::sse2, SimdFFTInstructions::avx2 })
    {
        for (std::size_t n = 2; n <= 16384; n *= 2)
        {
            SCOPED_TRACE (std::string (nameOf (widest)) + ", n = " + std::to_string (n));
            // All n + 2 values are random, including slots 1 and n + 1, the imaginary parts of
            // bins 0 and n/2, which a real signal would leave at zero.
            const auto spectrum = seededNoise<float> (n + 2, 5u + static_cast<unsigned> (n));

            OouraFFTReference reference;
            reference.setSize (n);
            OouraFFTProcessor processor;
            processor.setSize (n, widest);

            auto expected = spectrum, actual = spectrum;
            reference.inverseInPlace (expected.data());
            processor.inverseInPlace (actual.data());
            const auto peak = peakOf (expected);

            for (std::size_t j = 0; j < n; ++j)
                ASSERT_NEAR (actual[j], expected[j], 1.0e-6 * peak) << j;

            // The n output samples fill slots 0 to n - 1; the two behind them must keep their
            // input. The untouched copy in spectrum is what makes this check possible.
            EXPECT_EQ (actual[n], spectrum[n]);
            EXPECT_EQ (actual[n + 1], spectrum[n + 1]);
        }
    }
}

TEST (SimdRealFFT, ChoosesTheWidestVectorsTheCpuHasAndRefusesWhatTheyCannotDo)
{
    Sorvik::SimdRealFFT<float> fft;
    // 16 is below the smallest float size and 96 = 3 * 32 is not a power of two. A refusal returns
    // false and leaves the object unprepared.
    EXPECT_FALSE (fft.setSize (16));
    EXPECT_FALSE (fft.setSize (96));
    EXPECT_FALSE (fft.isPrepared());

    ASSERT_TRUE (fft.setSize (64));
    EXPECT_EQ (fft.getInstructions(), SimdFFTInstructions::sse2); // too small for eight lanes squared

    const auto widestOfCpu = Sorvik::SimdRealFFT<float>::cpuHasAvx512() ? SimdFFTInstructions::avx512
                             : Sorvik::SimdRealFFT<float>::cpuHasAvx2() ? SimdFFTInstructions::avx2
                                                                        : SimdFFTInstructions::sse2;
    // Prepares the same object again, so moving to another size and width has to replace the
    // earlier choice completely.
    ASSERT_TRUE (fft.setSize (1024));
    EXPECT_EQ (fft.getInstructions(), widestOfCpu);

    // The second argument is a ceiling: a CPU with AVX-512 still has to use AVX2 here, and one
    // without AVX2 has to drop to SSE2.
    ASSERT_TRUE (fft.setSize (1024, SimdFFTInstructions::avx2));
    EXPECT_EQ (fft.getInstructions(),
               Sorvik::SimdRealFFT<float>::cpuHasAvx2() ? SimdFFTInstructions::avx2 : SimdFFTInstructions::sse2);

    ASSERT_TRUE (fft.setSize (1024, SimdFFTInstructions::sse2));
    EXPECT_EQ (fft.getInstructions(), SimdFFTInstructions::sse2);

    // An SSE2 register holds two doubles against four floats, so double starts at smaller sizes: 8
    // is accepted although float refuses 16.
    Sorvik::SimdRealFFT<double> doubles;
    EXPECT_FALSE (doubles.setSize (4));
    EXPECT_TRUE (doubles.setSize (8));
}

// Whether the upper halves of the first sixteen ymm registers, or of those zmm registers, hold anything (XINUSE bits
// 2 and 6: what SSE code pays for); nullopt where the CPU cannot say.
std::optional<bool> avxUpperStateInUse()
{
    unsigned a = 0, b = 0, c = 0, d = 0;

    // Bit 2 of eax in this CPUID leaf reports that xgetbv accepts ecx = 1. On a CPU without that
    // support the instruction below would fault, so this test has to come first.
    if (__get_cpuid_count (0xD, 1, &a, &b, &c, &d) == 0 || (a & 4u) == 0)
        return std::nullopt;

    unsigned low = 0, high = 0;
    // With ecx = 1 the instruction returns the state components that are both enabled and in use.
    // Both bits of interest are in the low half: low = 7 gives 7 & 68 = 4, in use, while low = 3
    // gives 0. The volatile keeps the compiler from reusing an earlier reading.
    asm volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(1u));
    return (low & (4u | 64u)) != 0;
}

// The callers are baseline SSE2 code: an AVX2 or AVX-512 entry that returned with the upper state dirty would make
// every SSE instruction after it pay for the mixed state, as a tail-called last pass once did.
TEST (SimdRealFFT, AvxEntriesReturnWithTheUpperStateClear)
{
    // Having a value here is also what allows the checks below to dereference the optional without
    // testing it again.
    if (! Sorvik::SimdRealFFT<float>::cpuHasAvx2() || ! avxUpperStateInUse().has_value())
        GTEST_SKIP() << "no AVX2, or the CPU does not report its upper state";

    for (const auto widest : { SimdFFTInstructions::avx2, SimdFFTInstructions::avx512 })
        for (const std::size_t n : { 128u, 4096u })
        {
            SCOPED_TRACE (std::string (nameOf (widest)) + ", n = " + std::to_string (n));
            OouraFFTProcessor processor;
            processor.setSize (n, widest);
            const auto input = seededNoise<float> (n, 5);
            const auto inputDouble = seededNoise<double> (n, 6);
            std::vector<float> re (n / 2 + 1), im (n / 2 + 1), out (n);
            std::vector<double> dre (n / 2 + 1), dim (n / 2 + 1), dout (n);

            // The state is read straight after each entry, because a later call could clear what
            // an earlier one left behind and so hide it.
            processor.forwardSplit (input.data(), re.data(), im.data());
            EXPECT_FALSE (*avxUpperStateInUse()) << "float forward";
            processor.forwardSplitZeroPadded (input.data(), re.data(), im.data());
            EXPECT_FALSE (*avxUpperStateInUse()) << "float zero-padded forward";
            processor.inverseSplit (out.data(), re.data(), im.data());
            EXPECT_FALSE (*avxUpperStateInUse()) << "float inverse";
            processor.forwardSplit (inputDouble.data(), dre.data(), dim.data());
            EXPECT_FALSE (*avxUpperStateInUse()) << "double forward";
            processor.forwardSplitZeroPadded (inputDouble.data(), dre.data(), dim.data());
            EXPECT_FALSE (*avxUpperStateInUse()) << "double zero-padded forward";
            processor.inverseSplit (dout.data(), dre.data(), dim.data());
            EXPECT_FALSE (*avxUpperStateInUse()) << "double inverse";
        }
}

TEST (SimdRealFFT, TransformsPreparedOnManyThreadsAtOnceGiveTheSameBits)
{
    // Transforms of one size, width and passes share their twiddle tables: tables being filled by one preparation
    // must never be read by another, and different widths or passes must never share. Every thread prepares each
    // case anew, again and again, while the others prepare and transform.
    using Sorvik::SimdFFTPasses;
    // Shared by all threads and only read; the smaller size uses just its first 512 samples.
    const auto input = seededNoise<float> (8192, 21);
    constexpr int threadCount = 6;
    // One counter per thread, so no two threads write the same element and no lock is needed. They
    // are read only after the joins.
    std::vector<int> faults (threadCount, 0);
    std::vector<std::thread> threads;

    // The transform lives only for this call, so each call prepares from scratch or picks up
    // tables another thread still holds. Appending im to re lets one comparison cover both: n =
    // 512 gives 257 + 257 = 514 values.
    auto spectrumOf = [&input] (std::size_t n, SimdFFTInstructions widest, SimdFFTPasses passes)
    {
        Sorvik::SimdRealFFT<float> fft;
        fft.setSize (n, widest, passes);
        std::vector<float> re (n / 2 + 1), im (n / 2 + 1);
        fft.forward (input.data(), re.data(), im.data());
        re.insert (re.end(), im.begin(), im.end());
        return re;
    };

    struct Case
    {
        std::size_t n;
        SimdFFTInstructions widest;
        SimdFFTPasses passes;
        std::vector<float> expected;
    };

    // Each expected spectrum comes from a lone preparation whose tables are gone again before the threads start.
    std::vector<Case> cases;

    // Two sizes, two widths and two kinds of passes make eight cases. The list has to be complete
    // before the threads start, since they read it by reference and a push_back could move its
    // elements.
    for (const std::size_t n : { 512u, 8192u })
        for (const auto widest : { SimdFFTInstructions::sse2, SimdFFTInstructions::avx2 })
            for (const auto passes : { SimdFFTPasses::radix8, SimdFFTPasses::reference })
                cases.push_back ({ n, widest, passes, spectrumOf (n, widest, passes) });

    // The lambda takes t by value because the loop changes it while earlier threads are already
    // running.
    for (int t = 0; t < threadCount; ++t)
        threads.emplace_back (
            [&cases, &faults, &spectrumOf, t]
            {
                for (int round = 0; round < 24; ++round)
                {
                    // Threads start at neighbouring cases and step together: thread 2 in round 5
                    // takes case 7, as does thread 3 in round 4. The 24 rounds take each thread
                    // through all eight cases three times.
                    const auto& c = cases[(std::size_t) (t + round) % cases.size()];
                    faults[(std::size_t) t] += spectrumOf (c.n, c.widest, c.passes) != c.expected;
                }
            });

    // Destroying a thread that has not been joined ends the program, and the joins also make the
    // fault counts visible to the checks below.
    for (auto& thread : threads)
        thread.join();

    for (int t = 0; t < threadCount; ++t)
        EXPECT_EQ (faults[(std::size_t) t], 0) << "thread " << t;
}

// Code about to be unloaded forgets the tables transforms share: one prepared before keeps its own, and one
// prepared after builds them anew; both give the bits they gave before, in float and in double.
TEST (SimdRealFFT, TransformsPreparedAcrossAReleaseOfTheSharedTablesGiveTheSameBits)
{
    // The argument only selects the type. An ASSERT that fails inside leaves just this lambda, so
    // the other precision is still checked.
    const auto check = []<typename T> (T)
    {
        const std::size_t n = 1024;
        const auto input = seededNoise<T> (n, 5);
        const auto spectrumOf = [&input] (Sorvik::SimdRealFFT<T>& fft)
        {
            std::vector<T> re (n / 2 + 1), im (n / 2 + 1);
            fft.forward (input.data(), re.data(), im.data());
            re.insert (re.end(), im.begin(), im.end());
            return re;
        };

        Sorvik::SimdRealFFT<T> before;
        ASSERT_TRUE (before.setSize (n));
        const auto expected = spectrumOf (before);

        // Called while the first transform is still prepared, so that its next run shows whether
        // it keeps valid tables of its own.
        Sorvik::SimdRealFFT<T>::releaseSharedTables();
        EXPECT_EQ (spectrumOf (before), expected);

        Sorvik::SimdRealFFT<T> after;
        ASSERT_TRUE (after.setSize (n));
        EXPECT_EQ (spectrumOf (after), expected);
    };

    check (0.0f);
    check (0.0);
}

TEST (SimdRealFFT, TransformsAllocateNothing)
{
    OouraFFTProcessor processor;
    processor.setSize (4096);
    const auto input = seededNoise<float> (4096, 3);
    std::vector<float> re (2049), im (2049), out (4096), interleaved (4098);

    // Counting starts after the preparation and the buffers, both of which may allocate, so only
    // the transforms themselves are measured.
    const kestrune::test::AllocationCounter counter;
    processor.forwardSplit (input.data(), re.data(), im.data());
    processor.forwardSplitZeroPadded (input.data(), re.data(), im.data());
    processor.inverseSplit (out.data(), re.data(), im.data());
    processor.forward (input.data(), interleaved.data());
    processor.inverseInPlace (interleaved.data());
    EXPECT_EQ (counter.total(), 0u);
}
} // namespace

namespace
{
TEST (SimdRealFFT, ASizeForOnePrecisionsSplitTransformsGivesWhatTheFullPreparationGives)
{
    // For float, 8 is below what SimdRealFFT takes, 64 is large enough only for SSE2, and 1024
    // allows the widest kernel of the CPU, so the comparison covers different paths.
    for (const std::size_t n : { 8u, 64u, 1024u })
    {
        const auto input = seededNoise<float> (n, 41);
        const auto inputDouble = seededNoise<double> (n, 42);
        OouraFFTProcessor full, floats, doubles;
        full.setSize (n);
        // Until setSize is called again, this object is used only for float split transforms and
        // the next one only for double ones.
        floats.setSizeForSplit<float> (n);
        doubles.setSizeForSplit<double> (n);

        std::vector<float> re (n / 2 + 1), im (n / 2 + 1), re2 (n / 2 + 1), im2 (n / 2 + 1), out (n), out2 (n);
        full.forwardSplit (input.data(), re.data(), im.data());
        floats.forwardSplit (input.data(), re2.data(), im2.data());
        EXPECT_EQ (re, re2);
        EXPECT_EQ (im, im2);
        // Both inverses read the spectrum of the full preparation, so equal outputs depend on the
        // inverses alone.
        full.inverseSplit (out.data(), re.data(), im.data());
        floats.inverseSplit (out2.data(), re.data(), im.data());
        EXPECT_EQ (out, out2);

        std::vector<double> dre (n / 2 + 1), dim (n / 2 + 1), dre2 (n / 2 + 1), dim2 (n / 2 + 1);
        full.forwardSplit (inputDouble.data(), dre.data(), dim.data());
        doubles.forwardSplit (inputDouble.data(), dre2.data(), dim2.data());
        EXPECT_EQ (dre, dre2);
        EXPECT_EQ (dim, dim2);

        // And back to everything.
        floats.setSize (n);
        // The size has not changed since the split-only preparation, so setSize must not treat an
        // equal n as nothing left to do: the interleaved transform below needs the full
        // preparation.
        std::vector<float> interleaved (n + 2), interleaved2 (n + 2);
        full.forward (input.data(), interleaved.data());
        floats.forward (input.data(), interleaved2.data());
        EXPECT_EQ (interleaved, interleaved2);
    }
}
} // namespace
