#include "KestruneLimiterModel.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include <emmintrin.h>

namespace Sorvik
{
namespace
{
double onePole (double milliseconds, double rate)
{
    return 1.0 - std::exp (-1000.0 / (milliseconds * rate));
}
} // namespace

LevelFollower::LevelFollower (double rate, double holdMs, double releaseMs)
    : sampleRate (rate)
    , holdTime (holdMs)
    , releaseTime (releaseMs)
{
    setSampleRate (rate);
}

void LevelFollower::setSampleRate (double newSampleRate) noexcept
{
    sampleRate = newSampleRate;
    meanSquareCoefficient = onePole (300.0, sampleRate);
    releaseCoefficient = onePole (releaseTime, sampleRate);
    holdSamples = static_cast<std::int64_t> (std::floor (holdTime / 1000.0 * sampleRate));
}

void LevelFollower::reset() noexcept
{
    peak = 0.0;
    heldPeak = 0.0;
    sumOfSquares = 0.0;
    meanSquare = 0.0;
    sampleCount = 0;
}

void LevelFollower::process (const double* samples, int numSamples) noexcept
{
    // Locals rather than the fields: the fields are doubles like the samples, so the compiler would have to store
    // and reload each of them around every sample in case the two overlap.
    double pk = peak, held = heldPeak, sum = sumOfSquares, mean = meanSquare, smoothed = smoothedPeak;
    std::int64_t counter = holdCounter;
    const double release = releaseCoefficient, meanCoefficient = meanSquareCoefficient;

    for (int i = 0; i < numSamples; ++i)
    {
        const double x = samples[i];
        const double a = std::abs (x);
        const double square = x * x;

        pk = std::max (pk, a);
        sum += square;
        smoothed = a > smoothed ? a : smoothed + (a - smoothed) * release;

        if (a > held)
        {
            held = a;
            counter = holdSamples;
        }
        else if (counter != 0)
        {
            --counter;
        }
        else
        {
            // Once the hold is over the held peak falls three times faster than the smoothed one.
            held += (a - held) * 3.0 * release;
        }

        mean += (square - mean) * meanCoefficient;
    }

    peak = pk;
    heldPeak = held;
    sumOfSquares = sum;
    meanSquare = mean;
    smoothedPeak = smoothed;
    holdCounter = counter;
    sampleCount += numSamples;
}

bool LevelFollower::staysAtZeroThrough (const double* samples, int numSamples) const noexcept
{
    // At +0 every step moves each value by exactly +0 (finite coefficients), a peak or sum at or above +0 stays,
    // and a sample of either sign gives |x| = x² = +0; a counter below 0 would count down for ever.
    const auto isPlusZero = [] (double x) { return std::bit_cast<std::uint64_t> (x) == 0; };

    if (! (isPlusZero (heldPeak) && isPlusZero (smoothedPeak) && isPlusZero (meanSquare) && ! (peak < 0.0)
           && ! std::signbit (sumOfSquares) && std::isfinite (releaseCoefficient)
           && std::isfinite (meanSquareCoefficient) && holdCounter >= 0))
        return false;

    std::uint64_t magnitudes = 0;

    for (int i = 0; i < numSamples; ++i)
        magnitudes |= std::bit_cast<std::uint64_t> (samples[i]) << 1;

    return magnitudes == 0;
}

void LevelFollower::passZeros (int numSamples) noexcept
{
    holdCounter = std::max<std::int64_t> (holdCounter - numSamples, 0);
    sampleCount += numSamples;
}

namespace
{
// The chooser of a function's clones runs when the program loads, before a sanitizer's runtime is ready, so sanitizer
// builds keep the baseline only.
#if defined(__has_feature)
#if __has_feature(thread_sanitizer) || __has_feature(address_sanitizer)
#define KESTRUNE_FOLLOWER_SANITIZED_BUILD 1
#endif
#endif
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
#define KESTRUNE_FOLLOWER_SANITIZED_BUILD 1
#endif

// The pair loops are throughput-bound: the three-operand AVX encoding drops the register copies SSE2 needs around
// nearly every operation. "avx2" brings no fused multiply-add, so both clones run the same operations on the same
// values, bit for bit.
#if defined(KESTRUNE_FOLLOWER_SANITIZED_BUILD)
#define KESTRUNE_FOLLOWER_CLONES
#else
#define KESTRUNE_FOLLOWER_CLONES __attribute__ ((target_clones ("avx2", "default")))
#endif

/** Two followers in the two lanes of SSE2 registers; the branches become masks that pick between results computed
    both ways, which changes no value. The hold counters ride along as doubles: whole numbers far below 2^53, so
    counting down in double is exact. */
struct FollowerLanes
{
    FollowerLanes (LevelFollower& first, const double* firstSamples, LevelFollower& second,
                   const double* secondSamples) noexcept
        : f (first)
        , g (second)
        , fSamples (firstSamples)
        , gSamples (secondSamples)
        , release (pair (f.releaseCoefficient, g.releaseCoefficient))
        , meanCoefficient (pair (f.meanSquareCoefficient, g.meanSquareCoefficient))
        , holdLength (pair ((double) f.holdSamples, (double) g.holdSamples))
        , pk (pair (f.peak, g.peak))
        , held (pair (f.heldPeak, g.heldPeak))
        , sum (pair (f.sumOfSquares, g.sumOfSquares))
        , mean (pair (f.meanSquare, g.meanSquare))
        , smoothed (pair (f.smoothedPeak, g.smoothedPeak))
        , counter (pair ((double) f.holdCounter, (double) g.holdCounter))
    {
    }

    static __m128d pair (double low, double high) noexcept
    {
        return _mm_set_pd (high, low);
    }

    static __m128d select (__m128d mask, __m128d ifTrue, __m128d ifFalse) noexcept
    {
        return _mm_or_pd (_mm_and_pd (mask, ifTrue), _mm_andnot_pd (mask, ifFalse));
    }

    /** Whether a rise can be taken as a maximum (`takesRisesAsMaxima`): both followers move at most a sixth of the
        way to the level per sample (three times the release coefficient, for the held peak's fall), and neither
        peak is below zero. Both hold for every follower built with a release of a millisecond or more at any audio
        rate, and every step keeps the peaks at or above zero. */
    bool movesBoundedly() const noexcept
    {
        const auto bounded = [] (const LevelFollower& x)
        {
            return x.releaseCoefficient > 0.0 && x.releaseCoefficient <= 1.0 / 6.0 && ! (x.smoothedPeak < 0.0)
                   && ! (x.heldPeak < 0.0);
        };

        return bounded (f) && bounded (g);
    }

    /** One sample of both followers. With `takesRisesAsMaxima`, "a > p ? a : p + (a - p)·r" becomes max (a, p + (a -
        p)·r), one operation instead of a compare and a select: for 0 < r <= 1/2 and p not below zero the moved
        value never passes a (a rounded step of less than half the distance cannot overshoot), and it stays at or
        above a when a does not rise, so the maximum picks what the select picks, NaN and infinity included. While
        the counter holds, the held peak is the select "a > held ? a : held", which is the maximum itself. */
    template <bool skipsHeldFall, bool takesRisesAsMaxima>
    [[gnu::always_inline]] void step (int i) noexcept
    {
        const __m128d signBit = _mm_set1_pd (-0.0);
        const __m128d one = _mm_set1_pd (1.0);
        const __m128d x = pair (fSamples[i], gSamples[i]);
        const __m128d a = _mm_andnot_pd (signBit, x);
        const __m128d square = _mm_mul_pd (x, x);

        pk = _mm_max_pd (a, pk); // a > pk ? a : pk, which is std::max (pk, a) with NaN too
        sum = _mm_add_pd (sum, square);
        const __m128d towardLevel = _mm_add_pd (smoothed, _mm_mul_pd (_mm_sub_pd (a, smoothed), release));
        smoothed =
            takesRisesAsMaxima ? _mm_max_pd (a, towardLevel) : select (_mm_cmpgt_pd (a, smoothed), a, towardLevel);

        const __m128d rises = _mm_cmpgt_pd (a, held);
        const __m128d holding = _mm_cmpneq_pd (counter, _mm_setzero_pd());

        // While both lanes hold, the fall is computed only to be thrown away, and it lies on the held peak's chain
        // from sample to sample; the counter alone says so ahead of time, and the loop mostly holds.
        if (skipsHeldFall && _mm_movemask_pd (holding) == 3)
        {
            held = takesRisesAsMaxima ? _mm_max_pd (a, held) : select (rises, a, held);
            counter = select (rises, holdLength, _mm_sub_pd (counter, one));
            mean = _mm_add_pd (mean, _mm_mul_pd (_mm_sub_pd (square, mean), meanCoefficient));
            return;
        }

        const __m128d falling =
            _mm_add_pd (held, _mm_mul_pd (_mm_mul_pd (_mm_sub_pd (a, held), _mm_set1_pd (3.0)), release));

        if constexpr (takesRisesAsMaxima)
        {
            held = _mm_max_pd (a, select (holding, held, falling));
            counter = select (rises, holdLength, _mm_sub_pd (counter, _mm_and_pd (holding, one)));
        }
        else
        {
            held = select (rises, a, select (holding, held, falling));
            counter = select (rises, holdLength, select (holding, _mm_sub_pd (counter, one), counter));
        }

        mean = _mm_add_pd (mean, _mm_mul_pd (_mm_sub_pd (square, mean), meanCoefficient));
    }

    void keep (int numSamples) noexcept
    {
        const auto store = [] (__m128d v, double& low, double& high)
        {
            low = _mm_cvtsd_f64 (v);
            high = _mm_cvtsd_f64 (_mm_unpackhi_pd (v, v));
        };

        store (pk, f.peak, g.peak);
        store (held, f.heldPeak, g.heldPeak);
        store (sum, f.sumOfSquares, g.sumOfSquares);
        store (mean, f.meanSquare, g.meanSquare);
        store (smoothed, f.smoothedPeak, g.smoothedPeak);

        double fCounter, gCounter;
        store (counter, fCounter, gCounter);
        f.holdCounter = (std::int64_t) fCounter;
        g.holdCounter = (std::int64_t) gCounter;
        f.sampleCount += numSamples;
        g.sampleCount += numSamples;
    }

    LevelFollower& f;
    LevelFollower& g;
    const double* fSamples;
    const double* gSamples;
    const __m128d release, meanCoefficient, holdLength;
    __m128d pk, held, sum, mean, smoothed, counter;
};

template <bool skipsHeldFall, bool takesRisesAsMaxima>
[[gnu::always_inline]] inline void runTwoPairs (FollowerLanes& first, FollowerLanes& second, int numSamples) noexcept
{
    for (int i = 0; i < numSamples; ++i)
    {
        first.step<skipsHeldFall, takesRisesAsMaxima> (i);
        second.step<skipsHeldFall, takesRisesAsMaxima> (i);
    }
}
} // namespace

KESTRUNE_FOLLOWER_CLONES
void LevelFollower::processPair (LevelFollower& f, const double* fSamples, LevelFollower& g, const double* gSamples,
                                 int numSamples) noexcept
{
    FollowerLanes lanes (f, fSamples, g, gSamples);

    if (lanes.movesBoundedly())
        for (int i = 0; i < numSamples; ++i)
            lanes.step<true, true> (i);
    else
        for (int i = 0; i < numSamples; ++i)
            lanes.step<true, false> (i);

    lanes.keep (numSamples);
}

// Each pair's step is a chain of dependent operations through the held peak; two pairs in one loop fill each
// other's waits.
KESTRUNE_FOLLOWER_CLONES
void LevelFollower::processTwoPairs (LevelFollower& f, const double* fSamples, LevelFollower& g, const double* gSamples,
                                     LevelFollower& h, const double* hSamples, LevelFollower& k, const double* kSamples,
                                     int numSamples, bool skipsHeldFall) noexcept
{
    FollowerLanes first (f, fSamples, g, gSamples);
    FollowerLanes second (h, hSamples, k, kSamples);

    if (! skipsHeldFall)
        runTwoPairs<false, false> (first, second, numSamples);
    else if (first.movesBoundedly() && second.movesBoundedly())
        runTwoPairs<true, true> (first, second, numSamples);
    else
        runTwoPairs<true, false> (first, second, numSamples);

    first.keep (numSamples);
    second.keep (numSamples);
}

KestruneLimiterModel::KestruneLimiterModel (float initialSampleRate, const std::string& componentName,
                                            int parameterCount)
    : ProgrammableSpecializedAudioProcessor<double> (initialSampleRate, componentName, parameterCount)
    , outputLeft (initialSampleRate, 200.0, 200.0)
    , outputRight (initialSampleRate, 200.0, 200.0)
    , inputLeft (initialSampleRate, 300.0, 300.0)
    , inputRight (initialSampleRate, 300.0, 300.0)
{
    const Range unit;

    addParameter (0, "Status", unit, 1.0f);
    addParameter (1, "Threshold", unit, 0.5f);
    addParameter (2, "Release", unit, 0.5f);
    addParameter (3, "Look Ahead", unit, 0.0f);
    addParameter (4, "Ceiling", unit, 0.5f);
    addParameter (5, "Stereo Link", unit, 0.5f);
}

KestruneLimiterModel::~KestruneLimiterModel() = default;
} // namespace Sorvik
