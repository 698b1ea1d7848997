#pragma once

#include "dsp/filters/BiquadLanePair.h"

#include <cstdint>
#include <emmintrin.h>

namespace Sorvik
{
/** The responses `computeMatchedBiquad` designs; stored in `MatchedBiquad::type`. */
enum class MatchedBiquadType : std::int32_t
{
    LowPass = 0,
    HighPass = 1,
    BandPass = 2,
    Peak = 3
};

/**
    One second-order section whose poles are the exact images (z = e^(sT)) of an analogue prototype's poles and
    whose zeros are placed so that the digital magnitude matches the prototype at DC and at the design frequency.
    Unlike the bilinear transform this does not cramp the response near Nyquist, which is why the fixed filters of
    the modules' signal and detector paths use it.

    A plain record, one per filter and channel: the owner writes the inputs, calls `computeMatchedBiquad` whenever
    one of them changes (a rate or parameter hook, never per sample) and runs the section inside its own loop with
    `tickMatchedBiquad` or `runMatchedBiquadMixed`. It holds no lock and allocates nothing.
*/
struct MatchedBiquad
{
    float sampleRate = 44100.0f;
    /** Corner (low-pass, high-pass) or centre (band-pass, peak) frequency in Hz; above Nyquist is valid. */
    float frequency = 1000.0f;
    /** Quality factor of the analogue prototype; 0.70710677 is the single-precision square root of one half. */
    float q = 0.70710677f;
    /** Linear amplitude at the centre frequency; only the peak reads it. */
    float gain = 1.0f;
    /** Linear factor already folded into b0, b1 and b2. */
    float outputGain = 1.0f;
    /** Wet fraction of the mixed run; 1 is fully filtered. */
    float mix = 1.0f;

    double a1 = 0.0;
    double a2 = 0.0;
    double b0 = 0.0;
    double b1 = 0.0;
    double b2 = 0.0;

    MatchedBiquadType type = MatchedBiquadType::LowPass;

    double x1 = 0.0;
    double x2 = 0.0;
    double y1 = 0.0;
    double y2 = 0.0;
};

/**
    Recomputes a1, a2, b0, b1 and b2 from the section's inputs. The state is left alone, so a running filter keeps
    its history across a redesign. The frequency must be positive: at 0 the design is undefined.

    Magnitudes at DC and at the design frequency: low-pass 1 and q, high-pass 0 and q, band-pass 0 and 1 (q acts
    through the poles only), peak 1 and gain; each times outputGain.
*/
void computeMatchedBiquad (MatchedBiquad& section) noexcept;

/** One direct form I step. */
inline double tickMatchedBiquad (MatchedBiquad& s, double x) noexcept
{
    const double y = ((s.b0 * x + s.b1 * s.x1) + s.b2 * s.x2) - s.a1 * s.y1 - s.a2 * s.y2;
    s.x2 = s.x1;
    s.x1 = x;
    s.y2 = s.y1;
    s.y1 = y;
    return y;
}

/**
    Runs a block, blending filtered and input samples by `mix`; a mix within 0.0001 of 1 gives the filtered
    samples as they are. The state advances exactly as with `tickMatchedBiquad`. In place allowed.
*/
void runMatchedBiquadMixed (MatchedBiquad& section, const double* input, double* output, int numSamples) noexcept;

/** Whether a mixed run returns the filtered samples as they are (the mix is 1, give or take a float's rounding). */
bool isFullyWet (const MatchedBiquad& section) noexcept;

/** Two sections in the two lanes of SSE2 registers (lane 0 the first), for a loop that steps a stereo pair: each lane
    takes `tickMatchedBiquad`'s operations in its order. */
struct MatchedBiquadLanes
{
    MatchedBiquadLanes (const MatchedBiquad& first, const MatchedBiquad& second) noexcept
        : b0 (pair (first.b0, second.b0))
        , b1 (pair (first.b1, second.b1))
        , b2 (pair (first.b2, second.b2))
        , a1 (pair (first.a1, second.a1))
        , a2 (pair (first.a2, second.a2))
        , x1 (pair (first.x1, second.x1))
        , x2 (pair (first.x2, second.x2))
        , y1 (pair (first.y1, second.y1))
        , y2 (pair (first.y2, second.y2))
    {
    }

    static __m128d pair (double low, double high) noexcept
    {
        return _mm_set_pd (high, low);
    }

    __m128d tick (__m128d x) noexcept
    {
        return stepDirectFormOneLanes (b0, b1, b2, a1, a2, x1, x2, y1, y2, x);
    }

    /** Hands the histories back to the sections. */
    void keep (MatchedBiquad& first, MatchedBiquad& second) const noexcept
    {
        const auto store = [] (__m128d v, double& low, double& high)
        {
            _mm_storel_pd (&low, v);
            _mm_storeh_pd (&high, v);
        };

        store (x1, first.x1, second.x1);
        store (x2, first.x2, second.x2);
        store (y1, first.y1, second.y1);
        store (y2, first.y2, second.y2);
    }

    const __m128d b0, b1, b2, a1, a2;
    __m128d x1, x2, y1, y2;
};

/** Two sections on their own blocks at once (a stereo pair in the two lanes of SSE2 registers), each giving exactly
    what `runMatchedBiquadMixed` gives it. In place allowed per section. */
void runMatchedBiquadMixedPair (MatchedBiquad& first, const double* firstInput, double* firstOutput,
                                MatchedBiquad& second, const double* secondInput, double* secondOutput,
                                int numSamples) noexcept;
} // namespace Sorvik
