#include "DeesserEngine.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include <emmintrin.h>

namespace Sorvik
{
namespace
{
// The single-precision square root of one half, and twice it as written in the high-pass design.
constexpr double butterworthQ = 0.70710677f;
constexpr double twiceButterworthQ = 1.4142135381698608;
constexpr double bandPassQ = 6.0;
// The release stretches the attack by this factor before adding its own time.
constexpr double attackStretch = 1.2000000476837158;
constexpr double quietestMeanSquare = 1.0e-10;
constexpr double decibelsToNepers = std::numbers::ln10 / 20.0;

void setNumerator (double (&n)[3], double b0, double b1, double b2, double den) noexcept
{
    n[0] = b0 / den;
    n[1] = b1 / den;
    n[2] = b2 / den;
}

/** The recursive half of a direct form II step with the shared poles: the new state value w. */
inline double allPole (const DeesserEngine::Split& s, double x, double& w1, double& w2) noexcept
{
    return x - s.a1 * w1 - s.a2 * w2;
}

inline double numerator (const double (&n)[3], double w, double w1, double w2) noexcept
{
    return n[0] * w + n[1] * w1 + n[2] * w2;
}
} // namespace

DeesserEngine::Split DeesserEngine::designSplit (double rate, double frequency, bool bandPass) noexcept
{
    Split s;
    const double k = std::tan (std::numbers::pi * frequency / rate);
    const double k2 = k * k;

    if (bandPass)
    {
        const double den = bandPassQ * k2 + k + bandPassQ;
        s.a1 = 2.0 * bandPassQ * (k2 - 1.0) / den;
        s.a2 = (bandPassQ * k2 - k + bandPassQ) / den;
        setNumerator (s.n1, k, 0.0, -k, den);
        setNumerator (s.n2, -k, 0.0, k, den);
        setNumerator (s.m1, bandPassQ * (k2 + 1.0), 2.0 * bandPassQ * (k2 - 1.0), bandPassQ * (k2 + 1.0), den);
        setNumerator (s.m2, bandPassQ * (k2 + 1.0), 2.0 * bandPassQ * (k2 - 1.0), bandPassQ * (k2 + 1.0), den);
        return s;
    }

    const double c = butterworthQ;
    const double den = c * k2 + k + c;
    s.a1 = (k2 - 1.0) * twiceButterworthQ / den;
    s.a2 = (c * k2 - k + c) / den;
    setNumerator (s.n1, c, -2.0 * c, c, den);
    setNumerator (s.n2, c, -2.0 * c, c, den);
    setNumerator (s.m1, c * k2, 2.0 * c * k2, c * k2, den);
    setNumerator (s.m2, c * k2, 2.0 * c * k2, c * k2, den);
    return s;
}

DeesserEngine::Settings DeesserEngine::design (double rate, double thresholdDb, double outputGainDb, double mix,
                                               double frequency, bool listen, bool wideband, bool bandPass) noexcept
{
    Settings s;
    s.thresholdDb = thresholdDb;
    s.outputGainDb = outputGainDb;
    s.mix = mix;
    s.listen = listen;
    s.wideband = wideband;
    s.attackStep = -10000.0 / (rate * attackMs);
    s.releaseStep = 10000.0 / (rate * (attackStretch * attackMs + releaseMs));
    s.alpha = 1.0 - std::exp (-1000.0 / (rate * averagingMs));
    s.split = designSplit (rate, frequency, bandPass);
    s.outputFactor = std::exp (outputGainDb * decibelsToNepers);
    // A hundredth of a dB below the threshold leaves no doubt about the sign of the target, whatever the rounding.
    s.quietPower = std::pow (10.0, (thresholdDb - 0.01) / 10.0);
    return s;
}

//==============================================================================
inline DeesserEngine::Parts DeesserEngine::split (const Split& s, Channel& c, double x) noexcept
{
    // One all-pole stage feeds the band's and the rest's first numerators and the all-pass numerator
    // (a2, a1, 1); each path then has a second stage of its own with the same poles.
    const double w = allPole (s, x, c.w1, c.w2);
    const double firstBand = numerator (s.n1, w, c.w1, c.w2);
    const double firstRest = numerator (s.m1, w, c.w1, c.w2);
    const double allPass = s.a2 * w + s.a1 * c.w1 + c.w2;
    c.w2 = c.w1;
    c.w1 = w;

    const double wb = allPole (s, firstBand, c.band1, c.band2);
    const double band = numerator (s.n2, wb, c.band1, c.band2);
    c.band2 = c.band1;
    c.band1 = wb;

    const double wr = allPole (s, firstRest, c.rest1, c.rest2);
    const double rest = numerator (s.m2, wr, c.rest1, c.rest2);
    c.rest2 = c.rest1;
    c.rest1 = wr;

    return { band, rest, allPass };
}

inline double DeesserEngine::gainFor (const Settings& s, Channel& c, double detector) noexcept
{
    c.meanSquare = s.alpha * detector * detector + (1.0 - s.alpha) * c.meanSquare;

    // Hard knee: the soft-knee branch of the gain computer never applies with a knee of 0 dB. Below the
    // threshold's power the target is 0 dB for certain, so the logarithm can be skipped there.
    double target = 0.0;

    if (! (c.meanSquare < s.quietPower))
    {
        const double level = 10.0 * std::log10 (std::max (quietestMeanSquare, c.meanSquare));
        target = std::min ((1.0 - 1.0 / ratio) * (s.thresholdDb - level), 0.0);
    }

    const double d = target - c.gainDb;
    const double step = d > 0.0 ? s.releaseStep : s.attackStep;
    c.gainDb += std::abs (d) < std::abs (step) ? d : step;

    // 10^(dB/20) as e^(dB ln 10 / 20): the same value to a few ulps at about half the cost of the general power.
    return c.gainDb == 0.0 ? s.outputFactor : std::exp ((c.gainDb + s.outputGainDb) * decibelsToNepers);
}

inline double DeesserEngine::mixed (const Settings& s, const Parts& p, double gain) noexcept
{
    const double processed = s.wideband ? (p.band + p.rest) * gain : p.band * gain + p.rest;
    return s.mix * processed + (1.0 - s.mix) * p.allPass;
}

// The loops run on local copies of the channel states and of the last gain: as fields they would be stored and
// reloaded around every sample, since the output arrays hold doubles too.
void DeesserEngine::processMono (const Settings& s, const double* in, double* out, int numSamples) noexcept
{
    auto c = channels[0];
    auto last = lastGain;

    for (int i = 0; i < numSamples; ++i)
    {
        const auto p = split (s.split, c, in[i]);

        if (s.listen)
        {
            out[i] = p.band;
            continue;
        }

        const double gain = gainFor (s, c, p.band);
        last = gain;
        out[i] = mixed (s, p, gain);
    }

    channels[0] = c;
    lastGain = last;
}

void DeesserEngine::processStereoReference (const Settings& s, const double* inL, const double* inR, double* outL,
                                            double* outR, int numSamples) noexcept
{
    // The link is fixed at 1: each detector hears (1 - 1/2) of its own band and 1/2 of the other's.
    constexpr double own = 0.5, other = 0.5;
    auto l = channels[0];
    auto r = channels[1];
    auto last = lastGain;

    for (int i = 0; i < numSamples; ++i)
    {
        const auto pl = split (s.split, l, inL[i]);
        const auto pr = split (s.split, r, inR[i]);

        if (s.listen)
        {
            outL[i] = pl.band;
            outR[i] = pr.band;
            continue;
        }

        const double gl = gainFor (s, l, own * pl.band + other * pr.band);
        const double gr = gainFor (s, r, own * pr.band + other * pl.band);
        last = (gl + gr) / 2.0;
        outL[i] = mixed (s, pl, gl);
        outR[i] = mixed (s, pr, gr);
    }

    channels[0] = l;
    channels[1] = r;
    lastGain = last;
}

// Both channels in the two lanes of SSE2 registers: every step of split, gainFor and mixed with the same operations
// in the same order per lane. The logarithm and the exponential stay the library's, called per lane only where the
// scalar code calls them.
void DeesserEngine::processStereo (const Settings& s, const double* inL, const double* inR, double* outL, double* outR,
                                   int numSamples) noexcept
{
    if (usesReferenceKernels)
    {
        processStereoReference (s, inL, inR, outL, outR, numSamples);
        return;
    }

    const auto pair = [] (double low, double high) { return _mm_set_pd (high, low); };
    const auto both = [] (double v) { return _mm_set1_pd (v); };
    const auto low = [] (__m128d v) { return _mm_cvtsd_f64 (v); };
    const auto high = [] (__m128d v) { return _mm_cvtsd_f64 (_mm_unpackhi_pd (v, v)); };
    const auto select = [] (__m128d mask, __m128d ifTrue, __m128d ifFalse)
    { return _mm_or_pd (_mm_and_pd (mask, ifTrue), _mm_andnot_pd (mask, ifFalse)); };
    const __m128d signBit = both (-0.0);

    const auto& sp = s.split;
    const __m128d a1 = both (sp.a1), a2 = both (sp.a2);
    const __m128d n1[] { both (sp.n1[0]), both (sp.n1[1]), both (sp.n1[2]) };
    const __m128d n2[] { both (sp.n2[0]), both (sp.n2[1]), both (sp.n2[2]) };
    const __m128d m1[] { both (sp.m1[0]), both (sp.m1[1]), both (sp.m1[2]) };
    const __m128d m2[] { both (sp.m2[0]), both (sp.m2[1]), both (sp.m2[2]) };
    const auto numeratorOf = [] (const __m128d (&n)[3], __m128d w, __m128d w1, __m128d w2)
    { return _mm_add_pd (_mm_add_pd (_mm_mul_pd (n[0], w), _mm_mul_pd (n[1], w1)), _mm_mul_pd (n[2], w2)); };
    const auto allPoleOf = [&] (__m128d x, __m128d w1, __m128d w2)
    { return _mm_sub_pd (_mm_sub_pd (x, _mm_mul_pd (a1, w1)), _mm_mul_pd (a2, w2)); };

    const __m128d alpha = both (s.alpha), keep = both (1.0 - s.alpha);
    const __m128d quietPower = both (s.quietPower);
    const __m128d attackStep = both (s.attackStep), releaseStep = both (s.releaseStep);
    const __m128d wet = both (s.mix), dryShare = both (1.0 - s.mix);
    const __m128d half = both (0.5);

    auto& l = channels[0];
    auto& r = channels[1];
    __m128d w1 = pair (l.w1, r.w1), w2 = pair (l.w2, r.w2);
    __m128d band1 = pair (l.band1, r.band1), band2 = pair (l.band2, r.band2);
    __m128d rest1 = pair (l.rest1, r.rest1), rest2 = pair (l.rest2, r.rest2);
    __m128d gainDb = pair (l.gainDb, r.gainDb), meanSquare = pair (l.meanSquare, r.meanSquare);
    __m128d gains = pair (lastGain, lastGain);

    const auto gainOf = [&s] (double dB)
    { return dB == 0.0 ? s.outputFactor : std::exp ((dB + s.outputGainDb) * decibelsToNepers); };
    const __m128d restingGains = both (gainOf (0.0));
    const bool canRest = s.attackStep != 0.0;

    // The logarithms and exponentials are calls to the library, around which every value the loop carries would be
    // stored and loaded again: a stretch of samples is taken in passes instead, the filters and the detector's mean
    // square first, then the targets (the logarithms), the gains' slew, and the gains (the exponentials) with the
    // output. Each sample gets the same operations in the same order as in one pass.
    constexpr int stretch = 64;
    __m128d bands[stretch], rests[stretch], allPasses[stretch], meanSquares[stretch], targets[stretch],
        gainDbs[stretch];
    bool resting[stretch];

    for (int start = 0; start < numSamples; start += stretch)
    {
        const int n = std::min (stretch, numSamples - start);

        for (int j = 0; j < n; ++j)
        {
            const int i = start + j;
            const __m128d x = _mm_loadh_pd (_mm_load_sd (inL + i), inR + i);

            const __m128d w = allPoleOf (x, w1, w2);
            const __m128d firstBand = numeratorOf (n1, w, w1, w2);
            const __m128d firstRest = numeratorOf (m1, w, w1, w2);
            allPasses[j] = _mm_add_pd (_mm_add_pd (_mm_mul_pd (a2, w), _mm_mul_pd (a1, w1)), w2);
            w2 = w1;
            w1 = w;

            const __m128d wb = allPoleOf (firstBand, band1, band2);
            const __m128d band = numeratorOf (n2, wb, band1, band2);
            band2 = band1;
            band1 = wb;

            const __m128d wr = allPoleOf (firstRest, rest1, rest2);
            rests[j] = numeratorOf (m2, wr, rest1, rest2);
            rest2 = rest1;
            rest1 = wr;
            bands[j] = band;

            if (s.listen)
            {
                _mm_storel_pd (outL + i, band);
                _mm_storeh_pd (outR + i, band);
                continue;
            }

            // Each detector hears half its own band and half the other's.
            const __m128d swapped = _mm_shuffle_pd (band, band, 1);
            const __m128d detector = _mm_add_pd (_mm_mul_pd (half, band), _mm_mul_pd (half, swapped));
            meanSquare =
                _mm_add_pd (_mm_mul_pd (_mm_mul_pd (alpha, detector), detector), _mm_mul_pd (keep, meanSquare));
            meanSquares[j] = meanSquare;
        }

        if (s.listen)
            continue;

        for (int j = 0; j < n; ++j)
        {
            const int loud = _mm_movemask_pd (_mm_cmpnlt_pd (meanSquares[j], quietPower));
            targets[j] = _mm_setzero_pd();

            if (loud != 0)
            {
                const auto targetFor = [&s] (bool isLoud, double ms)
                {
                    if (! isLoud)
                        return 0.0;

                    const double level = 10.0 * std::log10 (std::max (quietestMeanSquare, ms));
                    return std::min ((1.0 - 1.0 / ratio) * (s.thresholdDb - level), 0.0);
                };

                targets[j] = pair (targetFor ((loud & 1) != 0, low (meanSquares[j])),
                                   targetFor ((loud & 2) != 0, high (meanSquares[j])));
            }
        }

        for (int j = 0; j < n; ++j)
        {
            const int loud = _mm_movemask_pd (_mm_cmpnlt_pd (meanSquares[j], quietPower));

            // Mostly the de-esser rests: both gains at 0 dB and nothing loud, where the step below leaves each gain
            // at +0 (0 - 0 lies within a non-zero attack step) and takes the output factor, so the gains are known.
            resting[j] = loud == 0 && canRest && _mm_movemask_pd (_mm_cmpeq_pd (gainDb, _mm_setzero_pd())) == 3;

            if (resting[j])
            {
                gainDb = _mm_add_pd (gainDb, _mm_setzero_pd());
            }
            else
            {
                const __m128d d = _mm_sub_pd (targets[j], gainDb);
                const __m128d step = select (_mm_cmpgt_pd (d, _mm_setzero_pd()), releaseStep, attackStep);
                const __m128d within = _mm_cmplt_pd (_mm_andnot_pd (signBit, d), _mm_andnot_pd (signBit, step));
                gainDb = _mm_add_pd (gainDb, select (within, d, step));
            }

            gainDbs[j] = gainDb;
        }

        for (int j = 0; j < n; ++j)
        {
            const int i = start + j;
            gains = resting[j] ? restingGains : pair (gainOf (low (gainDbs[j])), gainOf (high (gainDbs[j])));

            const __m128d band = bands[j], rest = rests[j];
            const __m128d processed =
                s.wideband ? _mm_mul_pd (_mm_add_pd (band, rest), gains) : _mm_add_pd (_mm_mul_pd (band, gains), rest);
            const __m128d y = _mm_add_pd (_mm_mul_pd (wet, processed), _mm_mul_pd (dryShare, allPasses[j]));
            _mm_storel_pd (outL + i, y);
            _mm_storeh_pd (outR + i, y);
        }
    }

    l = { low (w1), low (w2), low (band1), low (band2), low (rest1), low (rest2), low (gainDb), low (meanSquare) };
    r = {
        high (w1), high (w2), high (band1), high (band2), high (rest1), high (rest2), high (gainDb), high (meanSquare)
    };

    if (! s.listen && numSamples > 0)
        lastGain = (low (gains) + high (gains)) / 2.0;
}

void DeesserEngine::reset() noexcept
{
    for (auto& c : channels)
        c = Channel {};
}
} // namespace Sorvik
