#include "KestruneCassetteProcessor.h"

#include "KestruneModuleHelpers.h"

#include "dsp/PackedExp.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <iostream>
#include <limits>
#include <numbers>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace Sorvik
{
namespace
{
constexpr float constructionRate = 96000.0f;
constexpr double twoPi = 2.0 * std::numbers::pi;
constexpr double rumbleCorner = 35.0;
// +1 dBFS.
const double clipLevel = std::pow (10.0, 1.0 / 20.0);
constexpr double hysteresisTrim = 0.5011872336; // -6 dB
constexpr double bhaskaraPi = 3.14159265;
constexpr double oscillatorTwoPi = 6.2831853;
constexpr double presenceFrequency = 2250.0;
constexpr double presenceQ = 1.5;

namespace Index
{
constexpr int status = 0;
constexpr int drive = 1;
constexpr int tension = 2;
constexpr int wow = 3;
constexpr int flutter = 4;
constexpr int warble = 5;
constexpr int age = 6;
constexpr int hiss = 7;
} // namespace Index

void copyCoefficients (const MatchedBiquad& from, double* to) noexcept
{
    to[0] = from.b0;
    to[1] = from.b1;
    to[2] = from.b2;
    to[3] = from.a1;
    to[4] = from.a2;
}

void takeCoefficients (const double* from, MatchedBiquad& to) noexcept
{
    to.b0 = from[0];
    to.b1 = from[1];
    to.b2 = from[2];
    to.a1 = from[3];
    to.a2 = from[4];
}

/** One modulated delay line of the ring's column `line`: writes x, then reads `delay` samples back. */
double modulatedDelay (std::vector<std::array<double, 2>>& ring, int line, std::int32_t& write, double delay,
                       double x) noexcept
{
    constexpr int size = TapeWowFlutter::ringSize;
    ring[static_cast<std::size_t> (write)][static_cast<std::size_t> (line)] = x;
    const auto n = static_cast<int> (delay);
    const auto fraction = delay - n;
    // Wrapped by comparison rather than by a remainder: the delay never exceeds the ring.
    auto newerIndex = write - n;
    newerIndex += newerIndex < 0 ? size : 0;
    const auto olderIndex = newerIndex == 0 ? size - 1 : newerIndex - 1;
    const auto newer = ring[static_cast<std::size_t> (newerIndex)][static_cast<std::size_t> (line)];
    const auto older = ring[static_cast<std::size_t> (olderIndex)][static_cast<std::size_t> (line)];
    write = write + 1 == size ? 0 : write + 1;
    return (1.0 - fraction) * newer + fraction * older;
}
} // namespace

//==============================================================================
void TapeHysteresis::setSampleRate (double rate)
{
    sampleRate = rate;
    T = 1.0 / rate;
    highPassCoefficient = 1.0 / (1.0 + twoPi * rumbleCorner / rate);
}

double TapeHysteresis::magnetisationRate (double h, double hDotValue, double m) const noexcept
{
    return magnetisationRate (h, hDotValue, m, 1.0 / a);
}

double TapeHysteresis::magnetisationRate (double h, double hDotValue, double m, double inverseA) const noexcept
{
    // Three divisions where the textbook form takes seven: this runs four times per sample and channel, each step
    // waiting on the last.
    const auto q = (h + alpha * m) * inverseA;
    double langevin, langevinSlope;

    if (std::abs (q) <= 0.001)
    {
        langevin = q / 3.0;
        langevinSlope = 1.0 / 3.0;
    }
    else
    {
        // coth from one exponential serves both the Langevin function and its slope. Near q = 0, where the Langevin
        // function is a small difference, expm1 keeps e^2q - 1 exact; from |q| = 0.5 on the plain exponential (several
        // times cheaper) loses nothing, and beyond |q| = 20 coth is ±1 to double precision.
        const auto twoQ = 2.0 * std::min (std::abs (q), 20.0);
        const auto em1 = twoQ < 1.0 ? std::expm1 (twoQ) : std::exp (twoQ) - 1.0;
        const auto coth = std::copysign ((em1 + 2.0) / em1, q);
        const auto inverseQ = 1.0 / q;
        langevin = coth - inverseQ;
        langevinSlope = inverseQ * inverseQ - coth * coth + 1.0;
    }

    const auto delta = hDotValue > 0.0 ? 1.0 : -1.0;
    const auto difference = langevin - m;
    const auto differenceSign = static_cast<double> ((difference > 0.0) - (difference < 0.0));
    const auto deltaM = delta == differenceSign ? 1.0 : 0.0;
    const auto anhystereticMinusM = mS * langevin - m;
    const auto slope = c * (mS * inverseA) * langevinSlope;

    // [(1 - c) δM (Man - M) / D1 · Ḣ + slope · Ḣ] / D2, over the common denominator D1 · D2.
    const auto d1 = (1.0 - c) * delta * k - alpha * anhystereticMinusM;
    const auto d2 = 1.0 - alpha * slope;
    return ((1.0 - c) * deltaM * anhystereticMinusM * hDotValue + slope * hDotValue * d1) / (d1 * d2);
}

double TapeHysteresis::takeField (double x) noexcept
{
    hDot = (x - xPrev) * (1.0 + alphaD) * sampleRate - alphaD * hDot;
    xPrev = x;

    highPass1Out = highPassCoefficient * (highPass1Out + x - highPass1In);
    highPass1In = x;
    highPass2Out = highPassCoefficient * (highPass2Out + highPass1Out - highPass2In);
    highPass2In = highPass1Out;
    return highPass2Out;
}

double TapeHysteresis::keepStep (double h, double m) noexcept
{
    if (! std::isfinite (m))
    {
        // A magnetisation that has left the finite numbers would stay there; the tape starts again demagnetised.
        clear();
        return 0.0;
    }

    hPrev = h;
    mPrev = m;
    hDotPrev = hDot;
    return outputGain * m * hysteresisTrim;
}

double TapeHysteresis::process (double x) noexcept
{
    const auto h = takeField (x);
    const auto hMid = (h + hPrev) * 0.5;
    const auto hDotMid = (hDot + hDotPrev) * 0.5;
    const auto inverseA = 1.0 / a;
    const auto k1 = T * magnetisationRate (hPrev, hDotPrev, mPrev, inverseA);
    const auto k2 = T * magnetisationRate (hMid, hDotMid, mPrev + k1 * 0.5, inverseA);
    const auto k3 = T * magnetisationRate (hMid, hDotMid, mPrev + k2 * 0.5, inverseA);
    const auto k4 = T * magnetisationRate (h, hDot, mPrev + k3, inverseA);
    const auto m = mPrev + k1 / 6.0 + k2 / 3.0 + k3 / 3.0 + k4 / 6.0;
    return keepStep (h, m);
}

#if defined(__SSE2__)
namespace
{
/** Two channels' values, one per lane. */
inline __m128d pair (double left, double right) noexcept
{
    return _mm_set_pd (right, left);
}

inline __m128d select (__m128d mask, __m128d whenSet, __m128d otherwise) noexcept
{
    return _mm_or_pd (_mm_and_pd (mask, whenSet), _mm_andnot_pd (mask, otherwise));
}

/** `magnetisationRate` for two channels, operation for operation; only the exponentials are taken per lane. */
__m128d magnetisationRates (const TapeHysteresis& left, const TapeHysteresis& right, __m128d h, __m128d hDotValue,
                            __m128d m, __m128d inverseA) noexcept
{
    const auto alpha = pair (left.alpha, right.alpha);
    const auto c = pair (left.c, right.c);
    const auto mS = pair (left.mS, right.mS);
    const auto k = pair (left.k, right.k);
    const auto one = _mm_set1_pd (1.0);
    const auto zero = _mm_setzero_pd();
    const auto signBit = _mm_set1_pd (-0.0);

    const auto q = _mm_mul_pd (_mm_add_pd (h, _mm_mul_pd (alpha, m)), inverseA);
    // As std::min (|q|, 20) keeps it, a NaN included.
    const auto magnitude = _mm_andnot_pd (signBit, q);
    const auto small = _mm_cmple_pd (magnitude, _mm_set1_pd (0.001));

    const auto twoQ = _mm_mul_pd (_mm_set1_pd (2.0), _mm_min_pd (_mm_set1_pd (20.0), magnitude));
    double twoQs[2], em1s[2];
    _mm_storeu_pd (twoQs, twoQ);
    const auto smallBits = _mm_movemask_pd (small);

    for (int lane = 0; lane < 2; ++lane)
        em1s[lane] = (smallBits & (1 << lane)) != 0 ? 1.0
                     : twoQs[lane] < 1.0            ? std::expm1 (twoQs[lane])
                                                    : std::exp (twoQs[lane]) - 1.0;

    const auto em1 = _mm_loadu_pd (em1s);
    const auto cothMagnitude = _mm_andnot_pd (signBit, _mm_div_pd (_mm_add_pd (em1, _mm_set1_pd (2.0)), em1));
    const auto coth = _mm_or_pd (cothMagnitude, _mm_and_pd (signBit, q));
    const auto inverseQ = _mm_div_pd (one, q);
    const auto langevin = select (small, _mm_div_pd (q, _mm_set1_pd (3.0)), _mm_sub_pd (coth, inverseQ));
    const auto langevinSlope =
        select (small, _mm_set1_pd (1.0 / 3.0),
                _mm_add_pd (_mm_sub_pd (_mm_mul_pd (inverseQ, inverseQ), _mm_mul_pd (coth, coth)), one));

    const auto delta = select (_mm_cmpgt_pd (hDotValue, zero), one, _mm_set1_pd (-1.0));
    const auto difference = _mm_sub_pd (langevin, m);
    const auto differenceSign = _mm_sub_pd (_mm_and_pd (_mm_cmpgt_pd (difference, zero), one),
                                            _mm_and_pd (_mm_cmplt_pd (difference, zero), one));
    const auto deltaM = _mm_and_pd (_mm_cmpeq_pd (delta, differenceSign), one);
    const auto anhystereticMinusM = _mm_sub_pd (_mm_mul_pd (mS, langevin), m);
    const auto slope = _mm_mul_pd (_mm_mul_pd (c, _mm_mul_pd (mS, inverseA)), langevinSlope);

    const auto oneMinusC = _mm_sub_pd (one, c);
    const auto d1 = _mm_sub_pd (_mm_mul_pd (_mm_mul_pd (oneMinusC, delta), k), _mm_mul_pd (alpha, anhystereticMinusM));
    const auto d2 = _mm_sub_pd (one, _mm_mul_pd (alpha, slope));
    const auto numerator =
        _mm_add_pd (_mm_mul_pd (_mm_mul_pd (_mm_mul_pd (oneMinusC, deltaM), anhystereticMinusM), hDotValue),
                    _mm_mul_pd (_mm_mul_pd (slope, hDotValue), d1));
    return _mm_div_pd (numerator, _mm_mul_pd (d1, d2));
}

/** The tape's constants of both channels for a block of the fast step. */
struct PairConstants
{
    PairConstants (const TapeHysteresis& left, const TapeHysteresis& right) noexcept
    {
        alpha = pair (left.alpha, right.alpha);
        mS = pair (left.mS, right.mS);
        inverseA = _mm_div_pd (_mm_set1_pd (1.0), pair (left.a, right.a));
        const auto c = pair (left.c, right.c);
        oneMinusC = _mm_sub_pd (_mm_set1_pd (1.0), c);
        pinning = _mm_mul_pd (oneMinusC, pair (left.k, right.k));
        slopeScale = _mm_mul_pd (_mm_mul_pd (c, mS), inverseA);
        alphaOverA = _mm_mul_pd (alpha, inverseA);
        twoAlphaOverA = _mm_add_pd (alphaOverA, alphaOverA);
        alphaSlopeScale = _mm_mul_pd (alpha, slopeScale);
        T = pair (left.T, right.T);
        outputGain = pair (left.outputGain, right.outputGain);
    }

    __m128d alpha, mS, inverseA, oneMinusC, pinning, slopeScale, alphaOverA, twoAlphaOverA, alphaSlopeScale, T,
        outputGain;
};

/** What a Runge–Kutta stage's rate needs besides the magnetisation, the same for each m the stage is tried with: the
    field and its derivative folded with the tape's constants (the step T included), and e^2q0 - 1 for q0 = h / a. */
struct StageTerms
{
    StageTerms() = default;

    StageTerms (const PairConstants& constants, __m128d h, __m128d hDotValue) noexcept
    {
        const auto stepDerivative = _mm_mul_pd (constants.T, hDotValue);
        fieldOverA = _mm_mul_pd (h, constants.inverseA);
        rising = _mm_cmpgt_pd (hDotValue, _mm_setzero_pd());
        pinning = _mm_xor_pd (constants.pinning, _mm_andnot_pd (rising, _mm_set1_pd (-0.0)));
        irreversible = _mm_mul_pd (stepDerivative, constants.oneMinusC);
        reversible = _mm_mul_pd (stepDerivative, constants.slopeScale);

        // Beyond |q| = 20 coth is ±1 to double precision; the clamp keeps D and S finite. A NaN stays.
        const auto clamped = _mm_max_pd (_mm_set1_pd (-20.0), _mm_min_pd (_mm_set1_pd (20.0), fieldOverA));
        fieldExpm1 = PackedExp::expm1 (_mm_add_pd (clamped, clamped));
        fieldExp = _mm_add_pd (fieldExpm1, _mm_set1_pd (1.0));
    }

    __m128d fieldOverA, rising, pinning, irreversible, reversible, fieldExpm1, fieldExp;
};

/**
    T · dM/dt for two channels with one division where `magnetisationRates` takes five, and no exponential on the path
    from m to the rate. With F = e^2q - 1 the Langevin function is L = P / D and its slope L' = S / D^2 (P = (F + 2) q -
   F, D = F q > 0, S = F^2 - 4 q^2 (F + 1)), and the rate's fractions over D and D^2 cancel into one: T Ḣ [(1 - c) δM A
   D^2 + c mS / a · S B] / (B G) with A = mS P - m D, B = (1 - c) δ k D - α A and G = D^2 - α c mS / a · S. In the
   small-field series (|q| <= 0.001: L = q / 3, L' = 1 / 3) the same holds with D = 1.

    q = h / a + α m / a, and α m / a is small (|α / a| < 0.008, |m| below mS), so F comes from the stage's e^2h/a - 1
    and the short series of e^2αm/a - 1. Rounding differs from the reference: near q = 0 the cancellations are the
    reference's own, and F may lose a few ulp where q is small and h / a is not; the module's tests bound the output.
*/
inline __m128d stepRates (const PairConstants& constants, const StageTerms& terms, __m128d m) noexcept
{
    const auto signBit = _mm_set1_pd (-0.0);
    const auto one = _mm_set1_pd (1.0);

    const auto q = _mm_add_pd (terms.fieldOverA, _mm_mul_pd (constants.alphaOverA, m));
    const auto small = _mm_cmple_pd (_mm_andnot_pd (signBit, q), _mm_set1_pd (0.001));
    const auto f =
        _mm_add_pd (terms.fieldExpm1,
                    _mm_mul_pd (terms.fieldExp, PackedExp::expm1NearZero (_mm_mul_pd (constants.twoAlphaOverA, m))));

    const auto p = _mm_sub_pd (_mm_mul_pd (_mm_add_pd (f, _mm_set1_pd (2.0)), q), f);
    const auto langevinNumerator = select (small, _mm_mul_pd (q, _mm_set1_pd (1.0 / 3.0)), p);
    const auto d = select (small, one, _mm_mul_pd (f, q));
    const auto fourQSquared = _mm_mul_pd (_mm_set1_pd (4.0), _mm_mul_pd (q, q));
    const auto s = select (small, _mm_set1_pd (1.0 / 3.0),
                           _mm_sub_pd (_mm_mul_pd (f, f), _mm_mul_pd (fourQSquared, _mm_add_pd (f, one))));

    // δM: the sign of L - m (D > 0) against the field's direction.
    const auto mD = _mm_mul_pd (m, d);
    const auto difference = _mm_sub_pd (langevinNumerator, mD);
    const auto zero = _mm_setzero_pd();
    const auto alongField = select (terms.rising, _mm_cmpgt_pd (difference, zero), _mm_cmplt_pd (difference, zero));

    const auto a = _mm_sub_pd (_mm_mul_pd (constants.mS, langevinNumerator), mD);
    const auto b = _mm_sub_pd (_mm_mul_pd (terms.pinning, d), _mm_mul_pd (constants.alpha, a));
    const auto dSquared = _mm_mul_pd (d, d);
    const auto g = _mm_sub_pd (dSquared, _mm_mul_pd (constants.alphaSlopeScale, s));
    const auto numerator =
        _mm_add_pd (_mm_mul_pd (a, _mm_mul_pd (_mm_and_pd (alongField, terms.irreversible), dSquared)),
                    _mm_mul_pd (_mm_mul_pd (terms.reversible, s), b));
    return _mm_div_pd (numerator, _mm_mul_pd (b, g));
}

/**
    The fast step over a block of two channels in place; `afterEach (i)` runs once sample i's outputs are written.

    The field does not depend on the magnetisation, so every sample's field and stage terms (with their exponentials)
    are taken a few samples ahead, and what runs between one magnetisation and the next is only the chain of rates:
    the work ahead and whatever `afterEach` does fill the time the chain waits.
*/
template <typename AfterEach>
void integrateBlock (TapeHysteresis& left, TapeHysteresis& right, double* x, double* y, int numSamples,
                     AfterEach&& afterEach) noexcept
{
    constexpr int ahead = 4, ringSize = 8;
    const PairConstants constants (left, right);
    TapeHysteresis* const lanes[2] = { &left, &right };
    double* const signals[2] = { x, y };
    // Sample j's field in slot j mod ringSize, its middle stage, and its end (the next sample's start); slot
    // ringSize - 1 starts as the sample before the block.
    double fields[2][ringSize], derivatives[2][ringSize];
    StageTerms middles[ringSize], ends[ringSize];
    const auto half = _mm_set1_pd (0.5);
    const auto slot = [] (int j) { return (j + ringSize) % ringSize; };

    const auto designStages = [&] (int j)
    {
        const auto previous = slot (j - 1), current = slot (j);
        const auto h = pair (fields[0][current], fields[1][current]);
        const auto hDotValue = pair (derivatives[0][current], derivatives[1][current]);
        middles[current] = StageTerms (
            constants, _mm_mul_pd (_mm_add_pd (h, pair (fields[0][previous], fields[1][previous])), half),
            _mm_mul_pd (_mm_add_pd (hDotValue, pair (derivatives[0][previous], derivatives[1][previous])), half));
        ends[current] = StageTerms (constants, h, hDotValue);
    };

    const auto takeField = [&] (int lane, int j)
    {
        fields[lane][slot (j)] = lanes[lane]->takeFlushedField (signals[lane][j]);
        derivatives[lane][slot (j)] = lanes[lane]->hDot;
    };

    for (int lane = 0; lane < 2; ++lane)
    {
        fields[lane][slot (-1)] = lanes[lane]->hPrev;
        derivatives[lane][slot (-1)] = lanes[lane]->hDotPrev;
    }

    ends[slot (-1)] = StageTerms (constants, pair (left.hPrev, right.hPrev), pair (left.hDotPrev, right.hDotPrev));

    for (int j = 0; j < std::min (ahead, numSamples); ++j)
    {
        takeField (0, j);
        takeField (1, j);
        designStages (j);
    }

    auto m = pair (left.mPrev, right.mPrev);
    const auto sixth = _mm_set1_pd (1.0 / 6.0), third = _mm_set1_pd (1.0 / 3.0);
    const auto signBit = _mm_set1_pd (-0.0);
    const auto tiny = _mm_set1_pd (1.0e-30);
    const auto largest = _mm_set1_pd (std::numeric_limits<double>::max());
    const auto trim = _mm_set1_pd (hysteresisTrim);

    for (int i = 0; i < numSamples; ++i)
    {
        if (i + ahead < numSamples)
        {
            takeField (0, i + ahead);
            takeField (1, i + ahead);
            designStages (i + ahead);
        }

        const auto& start = ends[slot (i - 1)];
        const auto& middle = middles[slot (i)];
        const auto k1 = stepRates (constants, start, m);
        const auto k2 = stepRates (constants, middle, _mm_add_pd (m, _mm_mul_pd (k1, half)));
        const auto k3 = stepRates (constants, middle, _mm_add_pd (m, _mm_mul_pd (k2, half)));
        const auto k4 = stepRates (constants, ends[slot (i)], _mm_add_pd (m, k3));
        const auto next =
            _mm_add_pd (_mm_add_pd (_mm_add_pd (_mm_add_pd (m, _mm_mul_pd (k1, sixth)), _mm_mul_pd (k2, third)),
                                    _mm_mul_pd (k3, third)),
                        _mm_mul_pd (k4, sixth));

        double outputs[2];
        _mm_storeu_pd (outputs, _mm_mul_pd (_mm_mul_pd (constants.outputGain, next), trim));
        const auto magnitude = _mm_andnot_pd (signBit, next);
        // Flushed between samples as the reference does.
        m = _mm_andnot_pd (_mm_cmplt_pd (magnitude, tiny), next);

        if (_mm_movemask_pd (_mm_cmple_pd (magnitude, largest)) == 3)
        {
            x[i] = outputs[0];
            y[i] = outputs[1];
        }
        else
        {
            double ms[2];
            _mm_storeu_pd (ms, m);

            for (int lane = 0; lane < 2; ++lane)
            {
                signals[lane][i] = outputs[lane];

                if (std::isfinite (ms[lane]))
                    continue;

                // As `keepStep`: the lane starts again demagnetised, and the field taken ahead is taken again.
                lanes[lane]->clear();
                signals[lane][i] = ms[lane] = fields[lane][slot (i)] = derivatives[lane][slot (i)] = 0.0;
                ends[slot (i)] = StageTerms (constants, pair (fields[0][slot (i)], fields[1][slot (i)]),
                                             pair (derivatives[0][slot (i)], derivatives[1][slot (i)]));

                for (int j = i + 1; j < std::min (i + 1 + ahead, numSamples); ++j)
                {
                    takeField (lane, j);
                    designStages (j);
                }
            }

            m = _mm_loadu_pd (ms);
        }

        afterEach (i);
    }

    double ms[2];
    _mm_storeu_pd (ms, m);

    for (int lane = 0; lane < 2; ++lane)
    {
        if (numSamples > 0)
        {
            lanes[lane]->hPrev = fields[lane][slot (numSamples - 1)];
            lanes[lane]->hDotPrev = derivatives[lane][slot (numSamples - 1)];
        }

        lanes[lane]->mPrev = ms[lane];
    }
}
} // namespace
#endif

void TapeHysteresis::processPair (TapeHysteresis& left, TapeHysteresis& right, double& x, double& y) noexcept
{
#if defined(__SSE2__)
    const auto hLeft = left.takeField (x), hRight = right.takeField (y);
    const auto h = pair (hLeft, hRight);
    const auto hPrev = pair (left.hPrev, right.hPrev);
    const auto hDot = pair (left.hDot, right.hDot);
    const auto hDotPrev = pair (left.hDotPrev, right.hDotPrev);
    const auto mPrev = pair (left.mPrev, right.mPrev);
    const auto T = pair (left.T, right.T);
    const auto half = _mm_set1_pd (0.5);
    const auto hMid = _mm_mul_pd (_mm_add_pd (h, hPrev), half);
    const auto hDotMid = _mm_mul_pd (_mm_add_pd (hDot, hDotPrev), half);
    const auto inverseA = _mm_div_pd (_mm_set1_pd (1.0), pair (left.a, right.a));

    const auto k1 = _mm_mul_pd (T, magnetisationRates (left, right, hPrev, hDotPrev, mPrev, inverseA));
    const auto k2 = _mm_mul_pd (
        T, magnetisationRates (left, right, hMid, hDotMid, _mm_add_pd (mPrev, _mm_mul_pd (k1, half)), inverseA));
    const auto k3 = _mm_mul_pd (
        T, magnetisationRates (left, right, hMid, hDotMid, _mm_add_pd (mPrev, _mm_mul_pd (k2, half)), inverseA));
    const auto k4 = _mm_mul_pd (T, magnetisationRates (left, right, h, hDot, _mm_add_pd (mPrev, k3), inverseA));
    const auto six = _mm_set1_pd (6.0), three = _mm_set1_pd (3.0);
    const auto m =
        _mm_add_pd (_mm_add_pd (_mm_add_pd (_mm_add_pd (mPrev, _mm_div_pd (k1, six)), _mm_div_pd (k2, three)),
                                _mm_div_pd (k3, three)),
                    _mm_div_pd (k4, six));

    double ms[2];
    _mm_storeu_pd (ms, m);
    x = left.keepStep (hLeft, ms[0]);
    y = right.keepStep (hRight, ms[1]);
#else
    x = left.process (x);
    y = right.process (y);
#endif
}

double TapeHysteresis::takeFlushedField (double x) noexcept
{
    takeField (x);
    flushTinyValues (hDot, highPass1Out, highPass2Out);
    return highPass2Out;
}

void TapeHysteresis::processPairs (TapeHysteresis& left, TapeHysteresis& right, double* x, double* y,
                                   int numSamples) noexcept
{
#if defined(__SSE2__)
    integrateBlock (left, right, x, y, numSamples, [] (int) {});
#else
    for (int i = 0; i < numSamples; ++i)
    {
        processPair (left, right, x[i], y[i]);
        flushTinyValues (left.hDot, left.highPass1Out, left.highPass2Out, left.hPrev, left.mPrev, left.hDotPrev);
        flushTinyValues (right.hDot, right.highPass1Out, right.highPass2Out, right.hPrev, right.mPrev, right.hDotPrev);
    }
#endif
}

void TapeHysteresis::clear() noexcept
{
    xPrev = hDot = highPass1In = highPass1Out = highPass2In = highPass2Out = 0.0;
    hPrev = mPrev = hDotPrev = 0.0;
}

//==============================================================================
double TapeOscillator::nextSine (double rate) noexcept
{
    const auto p = phase;
    const auto upper = p > bhaskaraPi;
    const auto u = upper ? p - bhaskaraPi : p;
    const auto s = 16.0 * u * (bhaskaraPi - u) / (49.34802189267012 - 4.0 * u * (bhaskaraPi - u));

    phase += rate * oscillatorTwoPi / sampleRate;

    if (phase > oscillatorTwoPi)
        phase -= oscillatorTwoPi;

    return upper ? -s : s;
}

TapeWowFlutter::TapeWowFlutter()
    : ring (ringSize, std::array<double, 2> { 0.0, 0.0 })
{
}

void TapeWowFlutter::setSampleRate (double rate)
{
    sampleRate = rate;
    wow.sampleRate = rate;
    flutter.sampleRate = rate;
    warble.setSampleRate (rate);
    warble.holdLength = static_cast<std::uint64_t> (rate * 0.5);
}

void TapeWowFlutter::clear() noexcept
{
    std::fill (ring.begin(), ring.end(), std::array<double, 2> { 0.0, 0.0 });
    wow.phase = flutter.phase = 0.0;
}

double TapeWowFlutter::process (double x) noexcept
{
    const auto rate = static_cast<double> (wowRate) + (warbleOn ? warble.nextValue() : 0.0);
    const auto wowSamples = static_cast<double> (wowDepth) / 1000.0 * sampleRate;
    const auto wowDelay = wowSamples + wow.nextSine (rate) * wowSamples;
    const auto afterWow = modulatedDelay (ring, 0, wowWrite, wowDelay, x);

    const auto flutterSamples = static_cast<double> (flutterDepth) / 1000.0 * sampleRate;
    const auto flutterDelay = flutterSamples + flutter.nextSine (flutterRate) * flutterSamples;
    return modulatedDelay (ring, 1, flutterWrite, flutterDelay, afterWow);
}

//==============================================================================
void TapeBandFilter::clear() noexcept
{
    for (auto* section : { &lowPass, &highPass })
        section->x1 = section->x2 = section->y1 = section->y2 = 0.0;

    x1 = x2 = y1 = y2 = 0.0;
}

double TapeBandFilter::process (double x) noexcept
{
    const auto filtered = tickMatchedBiquad (highPass, tickMatchedBiquad (lowPass, x));
    const auto y = b2 * x2 + b0 * filtered + b1 * x1 - a1 * y1 - a2 * y2;
    x2 = x1;
    x1 = filtered;
    y2 = y1;
    y1 = y;
    return y;
}

//==============================================================================
KestruneCassetteProcessor::KestruneCassetteProcessor()
    : KestruneCassetteProcessor (nullptr)
{
}

KestruneCassetteProcessor::KestruneCassetteProcessor (std::shared_ptr<TapeHiss::WAVFileLoader> loader)
    : ProgrammableSpecializedAudioProcessor<double> (constructionRate, "Cassette Processor", numParameters)
{
    // Reported because decoding the hiss on first use is the slowest step of building the chain.
    const auto started = std::chrono::steady_clock::now();

    for (int c = 0; c < 2; ++c)
    {
        hysteresis[c].setSampleRate (constructionRate);
        wowFlutter[c].setSampleRate (constructionRate);
    }

    addParameter (0, "Status", Range {}, 1.0f);
    addParameter (1, "Drive", Range {}, 0.0f);
    addParameter (2, "Tension", Range {}, 0.0f);
    addParameter (3, "Wow", Range {}, 0.0f);
    addParameter (4, "Flutter", Range {}, 0.0f);
    addParameter (5, "Warble Status", Range {}, 0.0f);
    addParameter (6, "Age", Range {}, 0.0f);
    addParameter (7, "Hiss", Range {}, 0.0f);

    hissLoader = loader != nullptr ? std::move (loader) : TapeHiss::WAVFileLoader::getShared();
    hissBuffer.store (&hissLoader->getResampled (static_cast<int> (std::lround (constructionRate))),
                      std::memory_order_release);

    notifyAll();

    // Nothing runs yet, so the defaults can be taken now rather than at the first block.
    adoptSettings();

    const auto elapsed = std::chrono::steady_clock::now() - started;
    const auto milliseconds = std::chrono::duration_cast<std::chrono::nanoseconds> (elapsed).count() / 1000000;
    std::cout << "KestruneCassetteProcessor(constructor) took: " << milliseconds << "ms" << std::endl;
}

KestruneCassetteProcessor::~KestruneCassetteProcessor() = default;

double KestruneCassetteProcessor::clip (double x) noexcept
{
    // x · 10^(min (1 - L, 0) / 20) with L the level in dB: unchanged up to +1 dBFS, else that level itself.
    return std::abs (x) > clipLevel ? std::copysign (clipLevel, x) : x;
}

KestruneCassetteProcessor::AgeBand KestruneCassetteProcessor::ageBand (float v)
{
    return { 14050.0f * v + 8000.0f, 500.0f - 480.0f * v, 6.0f - 6.0f * (std::exp (10.0f * v) - 1.0f) / 22025.465f };
}

void KestruneCassetteProcessor::seedWarble (std::uint32_t seed)
{
    wowFlutter[0].warble.generator.seed (seed);
    wowFlutter[1].warble.generator.seed (seed + 1);
}

void KestruneCassetteProcessor::parameterChanged (int index, float v)
{
    switch (index)
    {
        case Index::status:
            applyModuleStatus (*this, v);
            return;
        case Index::drive:
            driveScaled = (0.75f * v + 0.25f) * 2.0f;
            working.a = 1.25 / static_cast<double> (6.0f * driveScaled + 0.01f);
            break;
        case Index::tension:
            tensionScaled = 0.39999998f * v + 0.5f;
            working.c = std::sqrt (1.0 - std::max (0.03, static_cast<double> (tensionScaled))) - 0.01;
            working.outputGain = static_cast<double> (0.6f * tensionScaled + 1.0f) / 0.5;
            break;
        case Index::wow:
            working.wowDepth = 0.5f * v;
            working.wowRate = 5.95f * v + 0.05f;
            break;
        case Index::flutter:
            working.flutterDepth = 0.5f * v;
            working.flutterRate = 10.0f * v + 10.0f;
            break;
        case Index::warble:
            working.warbleOn = static_cast<int> (v) != 0;
            break;
        case Index::age:
            age = v;
            redesignBand();
            break;
        case Index::hiss:
            working.hissLevel = v;
            break;
        default:
            return;
    }

    publish();
}

void KestruneCassetteProcessor::designBand (float age, double sampleRate, TapeBandFilter& filter)
{
    const auto band = ageBand (age);
    filter.lowPass.type = MatchedBiquadType::LowPass;
    filter.highPass.type = MatchedBiquadType::HighPass;
    filter.lowPass.frequency = band.lowPass;
    filter.highPass.frequency = band.highPass;

    for (auto* section : { &filter.lowPass, &filter.highPass })
    {
        section->sampleRate = static_cast<float> (sampleRate);
        computeMatchedBiquad (*section);
    }

    // The RBJ peak, normalised by a0 once here rather than at every sample.
    const auto w0 = presenceFrequency / sampleRate * twoPi;
    const auto cosW0 = std::cos (w0);
    const auto alpha = std::sin (w0) / (2.0 * presenceQ);
    const auto amplitude = std::pow (10.0, static_cast<double> (band.presenceDb) / 40.0);
    const auto a0 = 1.0 + alpha / amplitude;
    filter.b0 = (1.0 + alpha * amplitude) / a0;
    filter.b1 = -2.0 * cosW0 / a0;
    filter.b2 = (1.0 - alpha * amplitude) / a0;
    filter.a1 = -2.0 * cosW0 / a0;
    filter.a2 = (1.0 - alpha / amplitude) / a0;
}

void KestruneCassetteProcessor::redesignBand()
{
    TapeBandFilter design;
    designBand (age, designRate, design);
    copyCoefficients (design.lowPass, working.lowPass);
    copyCoefficients (design.highPass, working.highPass);
    working.presence[0] = design.b0;
    working.presence[1] = design.b1;
    working.presence[2] = design.b2;
    working.presence[3] = design.a1;
    working.presence[4] = design.a2;
}

void KestruneCassetteProcessor::publish()
{
    settings.publish (working);
}

void KestruneCassetteProcessor::adoptSettings() noexcept
{
    if (! settings.update())
        return;

    active = settings.getCurrent();

    for (int c = 0; c < 2; ++c)
    {
        auto& h = hysteresis[c];
        h.a = active.a;
        h.c = active.c;
        h.outputGain = active.outputGain;

        auto& w = wowFlutter[c];
        w.wowDepth = active.wowDepth;
        w.wowRate = active.wowRate;
        w.flutterDepth = active.flutterDepth;
        w.flutterRate = active.flutterRate;
        w.warbleOn = active.warbleOn;

        auto& b = band[c];
        takeCoefficients (active.lowPass, b.lowPass);
        takeCoefficients (active.highPass, b.highPass);
        b.b0 = active.presence[0];
        b.b1 = active.presence[1];
        b.b2 = active.presence[2];
        b.a1 = active.presence[3];
        b.a2 = active.presence[4];
    }
}

//==============================================================================
void KestruneCassetteProcessor::sampleRateChanged (float newSampleRate)
{
    for (int c = 0; c < 2; ++c)
    {
        hysteresis[c].setSampleRate (newSampleRate);
        wowFlutter[c].setSampleRate (newSampleRate);
    }

    // The presence peak is designed again as well, so it stays at 2250 Hz whatever the rate.
    designRate = newSampleRate;
    redesignBand();
    publish();

    hissBuffer.store (&hissLoader->getResampled (static_cast<int> (std::lround (newSampleRate))),
                      std::memory_order_release);
    hissPosition[0] = hissPosition[1] = 0;

    // Called while no block runs.
    adoptSettings();
}

void KestruneCassetteProcessor::maximumBlockSizeChanged (int)
{
}

void KestruneCassetteProcessor::resetState()
{
    // A reset clears what the tape holds of past audio (the magnetisation, the lines, the filters), so no old
    // signal comes out after it; the hiss and the warble run on where they were.
    for (int c = 0; c < 2; ++c)
    {
        hysteresis[c].clear();
        wowFlutter[c].clear();
        band[c].clear();
    }
}

//==============================================================================
void KestruneCassetteProcessor::setUsesReferenceKernels (bool shouldUse) noexcept
{
    usesReferenceKernels = shouldUse;
}

#if defined(__SSE2__)
namespace
{
inline __m128d flushedTiny (__m128d values) noexcept
{
    const auto magnitude = _mm_andnot_pd (_mm_set1_pd (-0.0), values);
    return _mm_andnot_pd (_mm_cmplt_pd (magnitude, _mm_set1_pd (1.0e-30)), values);
}

/** One matched biquad of both channels, `tickMatchedBiquad` per lane. */
struct BiquadPair
{
    BiquadPair (const MatchedBiquad& left, const MatchedBiquad& right) noexcept
        : b0 (pair (left.b0, right.b0))
        , b1 (pair (left.b1, right.b1))
        , b2 (pair (left.b2, right.b2))
        , a1 (pair (left.a1, right.a1))
        , a2 (pair (left.a2, right.a2))
        , x1 (pair (left.x1, right.x1))
        , x2 (pair (left.x2, right.x2))
        , y1 (pair (left.y1, right.y1))
        , y2 (pair (left.y2, right.y2))
    {
    }

    __m128d tick (__m128d x) noexcept
    {
        const auto y = _mm_sub_pd (
            _mm_sub_pd (_mm_add_pd (_mm_add_pd (_mm_mul_pd (b0, x), _mm_mul_pd (b1, x1)), _mm_mul_pd (b2, x2)),
                        _mm_mul_pd (a1, y1)),
            _mm_mul_pd (a2, y2));
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }

    void store (MatchedBiquad& left, MatchedBiquad& right) const noexcept
    {
        for (auto [from, to] : { std::pair { x1, &MatchedBiquad::x1 }, std::pair { x2, &MatchedBiquad::x2 },
                                 std::pair { y1, &MatchedBiquad::y1 }, std::pair { y2, &MatchedBiquad::y2 } })
        {
            _mm_storel_pd (&(left.*to), from);
            _mm_storeh_pd (&(right.*to), from);
        }
    }

    __m128d b0, b1, b2, a1, a2, x1, x2, y1, y2;
};

/** `TapeOscillator::nextSine` of both channels. */
inline __m128d nextSines (__m128d& phase, __m128d increment) noexcept
{
    const auto pi = _mm_set1_pd (bhaskaraPi), twoPi = _mm_set1_pd (oscillatorTwoPi);
    const auto upper = _mm_cmpgt_pd (phase, pi);
    const auto u = select (upper, _mm_sub_pd (phase, pi), phase);
    const auto rest = _mm_sub_pd (pi, u);
    const auto s =
        _mm_div_pd (_mm_mul_pd (_mm_mul_pd (_mm_set1_pd (16.0), u), rest),
                    _mm_sub_pd (_mm_set1_pd (49.34802189267012), _mm_mul_pd (_mm_mul_pd (_mm_set1_pd (4.0), u), rest)));
    phase = _mm_add_pd (phase, increment);
    phase = select (_mm_cmpgt_pd (phase, twoPi), _mm_sub_pd (phase, twoPi), phase);
    return _mm_xor_pd (s, _mm_and_pd (upper, _mm_set1_pd (-0.0)));
}

/**
    What follows the hysteresis (wow and flutter, the band limit and its flush) for both channels at once, lane for
    lane the operations of `TapeWowFlutter::process` and `TapeBandFilter::process`; only the delay lines' reads and
    the warble's draws stay per channel. Takes the channels' state on construction and gives it back in `store`.
*/
class AfterHysteresisPair
{
public:
    AfterHysteresisPair (TapeWowFlutter& left, TapeWowFlutter& right, TapeBandFilter& leftBand,
                         TapeBandFilter& rightBand) noexcept
        : wowFlutter { &left, &right }
        , bands { &leftBand, &rightBand }
        , lowPass (leftBand.lowPass, rightBand.lowPass)
        , highPass (leftBand.highPass, rightBand.highPass)
        , b0 (pair (leftBand.b0, rightBand.b0))
        , b1 (pair (leftBand.b1, rightBand.b1))
        , b2 (pair (leftBand.b2, rightBand.b2))
        , a1 (pair (leftBand.a1, rightBand.a1))
        , a2 (pair (leftBand.a2, rightBand.a2))
        , x1 (pair (leftBand.x1, rightBand.x1))
        , x2 (pair (leftBand.x2, rightBand.x2))
        , y1 (pair (leftBand.y1, rightBand.y1))
        , y2 (pair (leftBand.y2, rightBand.y2))
        , wowPhase (pair (left.wow.phase, right.wow.phase))
        , flutterPhase (pair (left.flutter.phase, right.flutter.phase))
        , wowSamples (pair (static_cast<double> (left.wowDepth) / 1000.0 * left.sampleRate,
                            static_cast<double> (right.wowDepth) / 1000.0 * right.sampleRate))
        , flutterSamples (pair (static_cast<double> (left.flutterDepth) / 1000.0 * left.sampleRate,
                                static_cast<double> (right.flutterDepth) / 1000.0 * right.sampleRate))
        , flutterIncrement (pair (static_cast<double> (left.flutterRate) * oscillatorTwoPi / left.flutter.sampleRate,
                                  static_cast<double> (right.flutterRate) * oscillatorTwoPi / right.flutter.sampleRate))
        , twoPiOverRate (pair (oscillatorTwoPi, oscillatorTwoPi))
        , oscillatorRates (pair (left.wow.sampleRate, right.wow.sampleRate))
    {
    }

    void process (double& left, double& right) noexcept
    {
        double rates[2];

        for (int c = 0; c < 2; ++c)
        {
            auto& w = *wowFlutter[c];
            rates[c] = static_cast<double> (w.wowRate) + (w.warbleOn ? w.warble.nextValue() : 0.0);
        }

        const auto wowIncrement = _mm_div_pd (_mm_mul_pd (_mm_loadu_pd (rates), twoPiOverRate), oscillatorRates);
        const auto wowDelay = _mm_add_pd (wowSamples, _mm_mul_pd (nextSines (wowPhase, wowIncrement), wowSamples));
        const auto flutterDelay =
            _mm_add_pd (flutterSamples, _mm_mul_pd (nextSines (flutterPhase, flutterIncrement), flutterSamples));

        double wowDelays[2], flutterDelays[2], afterLines[2];
        _mm_storeu_pd (wowDelays, wowDelay);
        _mm_storeu_pd (flutterDelays, flutterDelay);
        const double inputs[2] = { left, right };

        for (int c = 0; c < 2; ++c)
        {
            auto& w = *wowFlutter[c];
            const auto afterWow = modulatedDelay (w.ring, 0, w.wowWrite, wowDelays[c], inputs[c]);
            afterLines[c] = modulatedDelay (w.ring, 1, w.flutterWrite, flutterDelays[c], afterWow);
        }

        const auto filtered = highPass.tick (lowPass.tick (_mm_loadu_pd (afterLines)));
        const auto y = _mm_sub_pd (
            _mm_sub_pd (_mm_add_pd (_mm_add_pd (_mm_mul_pd (b2, x2), _mm_mul_pd (b0, filtered)), _mm_mul_pd (b1, x1)),
                        _mm_mul_pd (a1, y1)),
            _mm_mul_pd (a2, y2));
        x2 = x1;
        x1 = filtered;
        y2 = y1;
        y1 = y;

        // As `afterHysteresis` flushes them per sample.
        lowPass.y1 = flushedTiny (lowPass.y1);
        highPass.y1 = flushedTiny (highPass.y1);
        y1 = flushedTiny (y1);

        _mm_storel_pd (&left, y);
        _mm_storeh_pd (&right, y);
    }

    void store() const noexcept
    {
        lowPass.store (bands[0]->lowPass, bands[1]->lowPass);
        highPass.store (bands[0]->highPass, bands[1]->highPass);

        for (auto [from, to] : { std::pair { x1, &TapeBandFilter::x1 }, std::pair { x2, &TapeBandFilter::x2 },
                                 std::pair { y1, &TapeBandFilter::y1 }, std::pair { y2, &TapeBandFilter::y2 } })
        {
            _mm_storel_pd (&(bands[0]->*to), from);
            _mm_storeh_pd (&(bands[1]->*to), from);
        }

        _mm_storel_pd (&wowFlutter[0]->wow.phase, wowPhase);
        _mm_storeh_pd (&wowFlutter[1]->wow.phase, wowPhase);
        _mm_storel_pd (&wowFlutter[0]->flutter.phase, flutterPhase);
        _mm_storeh_pd (&wowFlutter[1]->flutter.phase, flutterPhase);
    }

private:
    TapeWowFlutter* wowFlutter[2];
    TapeBandFilter* bands[2];
    BiquadPair lowPass, highPass;
    // The presence peak's coefficients and state.
    __m128d b0, b1, b2, a1, a2, x1, x2, y1, y2;
    __m128d wowPhase, flutterPhase, wowSamples, flutterSamples, flutterIncrement, twoPiOverRate, oscillatorRates;
};
} // namespace
#endif

void KestruneCassetteProcessor::runTape (double* left, double* right, int numSamples) noexcept
{
    auto& h = hysteresis;

#if defined(__SSE2__)
    if (! usesReferenceKernels)
    {
        // The stages after the hysteresis run as each sample's magnetisation is out, in the time the integration
        // of the next waits on its chain.
        if (right != nullptr)
        {
            AfterHysteresisPair after (wowFlutter[0], wowFlutter[1], band[0], band[1]);
            integrateBlock (h[0], h[1], left, right, numSamples,
                            [&after, left, right] (int i) { after.process (left[i], right[i]); });
            after.store();
            return;
        }

        // The step takes two channels at once; for a mono block the second lane integrates silence.
        constexpr int chunk = 256;
        double silence[chunk];

        for (int start = 0; start < numSamples; start += chunk)
        {
            const auto n = std::min (chunk, numSamples - start);
            auto* block = left + start;
            std::fill (silence, silence + n, 0.0);
            integrateBlock (h[0], idleLane, block, silence, n,
                            [this, block] (int i) { block[i] = afterHysteresis (0, block[i]); });
        }

        return;
    }
#endif

    for (int i = 0; i < numSamples; ++i)
    {
        if (right != nullptr)
            TapeHysteresis::processPair (h[0], h[1], left[i], right[i]);
        else
            left[i] = h[0].process (left[i]);

        // Per sample, so that where the flush happens never depends on how the blocks are cut.
        for (int c = 0; c < (right != nullptr ? 2 : 1); ++c)
            flushTinyValues (h[c].hDot, h[c].highPass1Out, h[c].highPass2Out, h[c].hPrev, h[c].mPrev, h[c].hDotPrev);

        left[i] = afterHysteresis (0, left[i]);

        if (right != nullptr)
            right[i] = afterHysteresis (1, right[i]);
    }
}

double KestruneCassetteProcessor::afterHysteresis (int channel, double magnetised) noexcept
{
    auto& w = wowFlutter[channel];
    auto& b = band[channel];

    const auto y = b.process (w.process (magnetised));
    flushTinyValues (b.lowPass.y1, b.highPass.y1, b.y1);
    return y;
}

void KestruneCassetteProcessor::addHiss (int channel, double* out, int numSamples) noexcept
{
    // The hiss: channel 0 on the left (and mono), channel 1 on the right where the recording has one.
    const auto* hiss = hissBuffer.load (std::memory_order_acquire);

    if (hiss == nullptr || hiss->empty() || active.hissLevel == 0.0f)
        return;

    const auto& source = (*hiss)[std::min<std::size_t> (static_cast<std::size_t> (channel), hiss->size() - 1)];
    const auto length = static_cast<std::int32_t> (std::min (source.size(), hiss->front().size()));

    if (length == 0)
        return;

    const auto level = active.hissLevel;
    auto position = hissPosition[channel] % length;

    for (int i = 0; i < numSamples; ++i)
    {
        out[i] += static_cast<double> (level * source[static_cast<std::size_t> (position)]);
        position = position + 1 == length ? 0 : position + 1;
    }

    hissPosition[channel] = position;
}

void KestruneCassetteProcessor::processMono (const double* in, double* out, int numSamples)
{
    adoptSettings();

    for (int i = 0; i < numSamples; ++i)
        out[i] = clip (std::isfinite (in[i]) ? in[i] : 0.0);

    runTape (out, nullptr, numSamples);

    addHiss (0, out, numSamples);
}

void KestruneCassetteProcessor::processStereo (const double* inL, const double* inR, double* outL, double* outR,
                                               int numSamples)
{
    adoptSettings();

    for (int i = 0; i < numSamples; ++i)
    {
        outL[i] = clip (std::isfinite (inL[i]) ? inL[i] : 0.0);
        outR[i] = clip (std::isfinite (inR[i]) ? inR[i] : 0.0);
    }

    // The channels share nothing, so the hysteresis integrates them side by side: it is a chain of dependent steps,
    // and the other channel's chain fills the time one waits.
    runTape (outL, outR, numSamples);

    addHiss (0, outL, numSamples);
    addHiss (1, outR, numSamples);
}
} // namespace Sorvik
