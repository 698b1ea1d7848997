/*
 * Models a cassette: each block is clipped, driven through a magnetic hysteresis, delayed by the
 * wow and flutter lines, band-limited, and given hiss at the end. Control runs beside it:
 * `parameterChanged` turns a knob value into derived numbers in `working` and publishes the whole
 * set, and `adoptSettings` copies the newest set into the per-channel stages at the start of a
 * block. A new sample rate goes to every stage, redesigns the filters and fetches the hiss again.
 * The hiss reaches the audio code through an atomic pointer, which stays null until a recording is
 * loaded.
 */
#include "KestruneCassetteProcessor.h"

#include "KestruneCassetteKernels.h"
#include "core/containers/ResourceKeeper.h"
#include "models/chain/KestruneModuleHelpers.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <iostream>
#include <limits>
#include <numbers>

namespace Sorvik
{
namespace
{
constexpr float constructionRate = 96000.0f;
constexpr double twoPi = 2.0 * std::numbers::pi;
// Corner in Hz of the two one-pole high-passes in `takeField`, which keep slow drift out of the
// field.
constexpr double rumbleCorner = 35.0;
// +1 dBFS.
const double clipLevel = std::pow (10.0, 1.0 / 20.0);

/** `KestruneCassetteProcessor::clip`, inlined into the block loops (a call per sample costs as much as the clip). */
[[gnu::always_inline]] inline double clipped (double x) noexcept
{
    // x · 10^(min (1 - L, 0) / 20) with L the level in dB: unchanged up to +1 dBFS, else that level itself.
    return std::abs (x) > clipLevel ? std::copysign (clipLevel, x) : x;
}
constexpr double presenceFrequency = 2250.0;
constexpr double presenceQ = 1.5;

namespace Index
{
// These numbers must match the ones given to `addParameter` in the constructor, where they are
// written out as plain literals.
constexpr int status = 0;
constexpr int drive = 1;
constexpr int tension = 2;
constexpr int wow = 3;
constexpr int flutter = 4;
constexpr int warble = 5;
constexpr int age = 6;
constexpr int hiss = 7;
} // namespace Index

// The order b0, b1, b2, a1, a2 is a contract with `takeCoefficients`; change both together.
void copyCoefficients (const MatchedBiquad& from, double* to) noexcept
{
    to[0] = from.b0;
    to[1] = from.b1;
    to[2] = from.b2;
    to[3] = from.a1;
    to[4] = from.a2;
}

// Only coefficients are overwritten. The filter's past samples stay, so a running filter takes new
// settings without restarting from silence.
void takeCoefficients (const double* from, MatchedBiquad& to) noexcept
{
    to.b0 = from[0];
    to.b1 = from[1];
    to.b2 = from[2];
    to.a1 = from[3];
    to.a2 = from[4];
}

} // namespace

//==============================================================================
void TapeHysteresis::setSampleRate (double rate)
{
    sampleRate = rate;
    T = 1.0 / rate;
    // One-pole high-pass coefficient, RC / (RC + T) written with the corner frequency. At 96 kHz
    // it is 1 / (1 + 219.91 / 96000), about 0.99771; a higher rate moves it closer to 1.
    highPassCoefficient = 1.0 / (1.0 + twoPi * rumbleCorner / rate);
}

// Divides by `a` on every call. `process` works out the inverse once and uses the other overload
// for its four slopes.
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

    // coth q - 1/q is a difference of two huge numbers near zero and undefined at zero itself, so
    // the first term of its series, q/3 with slope 1/3, stands in there.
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
        // coth |q| = (e^2|q| + 1) / (e^2|q| - 1), which is (em1 + 2) / em1. For q = 1, em1 is
        // 6.389, coth 1.3130, the Langevin value 0.3130 and its slope 1 - 1.7241 + 1 = 0.2759. The
        // cap at 20 also keeps the exponential finite; an overflow would give infinity over
        // infinity, a NaN.
        const auto em1 = twoQ < 1.0 ? std::expm1 (twoQ) : std::exp (twoQ) - 1.0;
        const auto coth = std::copysign ((em1 + 2.0) / em1, q);
        const auto inverseQ = 1.0 / q;
        langevin = coth - inverseQ;
        langevinSlope = inverseQ * inverseQ - coth * coth + 1.0;
    }

    // A field that stands still counts as falling. That does no more than pick a sign, since both
    // terms of the numerator carry the field's rate as a factor and vanish with it.
    const auto delta = hDotValue > 0.0 ? 1.0 : -1.0;
    const auto difference = langevin - m;
    const auto differenceSign = static_cast<double> ((difference > 0.0) - (difference < 0.0));
    // The irreversible part acts only when the magnetisation lags in the direction the field
    // moves. A difference of exactly zero has sign 0, which matches neither direction and switches
    // the part off.
    const auto deltaM = delta == differenceSign ? 1.0 : 0.0;
    const auto anhystereticMinusM = mS * langevin - m;
    // The reversible share: `c` times the slope of the anhysteretic curve. `d2` below accounts for
    // the magnetisation feeding back into its own field through `alpha`.
    const auto slope = c * (mS * inverseA) * langevinSlope;

    // [(1 - c) δM (Man - M) / D1 · Ḣ + slope · Ḣ] / D2, over the common denominator D1 · D2.
    const auto d1 = (1.0 - c) * delta * k - alpha * anhystereticMinusM;
    const auto d2 = 1.0 - alpha * slope;
    return ((1.0 - c) * deltaM * anhystereticMinusM * hDotValue + slope * hDotValue * d1) / (d1 * d2);
}

// Advances the differentiator and both high-passes, so it must run exactly once per sample, before
// anything reads `hDot`. The rate of change comes from the raw input, while the returned field has
// been through both high-passes.
double TapeHysteresis::takeField (double x) noexcept
{
    // A recursive differentiator: `alphaD` sets how much of the last estimate is subtracted, and
    // at 0 this is the plain difference times the rate. The factor 1 + `alphaD` makes up for the
    // subtraction, so a steady ramp settles on its true slope.
    hDot = (x - xPrev) * (1.0 + alphaD) * sampleRate - alphaD * hDot;
    xPrev = x;

    // y = c · (y + x - previous x). Each stored input is replaced only after it has been used, and
    // the second stage takes the first stage's new output.
    highPass1Out = highPassCoefficient * (highPass1Out + x - highPass1In);
    highPass1In = x;
    highPass2Out = highPassCoefficient * (highPass2Out + highPass1Out - highPass2In);
    highPass2In = highPass1Out;
    return highPass2Out;
}

// Closes the step begun by `takeField`: this sample's field, rate and magnetisation become the
// previous ones. Calling it before all four slopes are taken would destroy the start point they
// need.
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
    // The gain applies to the returned value alone. `mPrev` keeps the unscaled magnetisation, so a
    // change of `outputGain` never disturbs the integration.
    return outputGain * m * hysteresisTrim;
}

// One fourth-order Runge-Kutta step from the previous sample to this one. `takeField` comes first
// because it writes the new `hDot`, while `hPrev`, `hDotPrev` and `mPrev` still describe the last
// sample until `keepStep`.
double TapeHysteresis::process (double x) noexcept
{
    const auto h = takeField (x);
    // There is no input between two samples, so the midpoint is their average: fields of 0.1 and
    // 0.2 give 0.15.
    const auto hMid = (h + hPrev) * 0.5;
    const auto hDotMid = (hDot + hDotPrev) * 0.5;
    const auto inverseA = 1.0 / a;
    const auto k1 = T * magnetisationRate (hPrev, hDotPrev, mPrev, inverseA);
    // Each slope starts from the estimate before it: k2 and k3 from the midpoint, k4 from the end.
    // The weights 1/6, 1/3, 1/3, 1/6 add up to 1.
    const auto k2 = T * magnetisationRate (hMid, hDotMid, mPrev + k1 * 0.5, inverseA);
    const auto k3 = T * magnetisationRate (hMid, hDotMid, mPrev + k2 * 0.5, inverseA);
    const auto k4 = T * magnetisationRate (h, hDot, mPrev + k3, inverseA);
    const auto m = mPrev + k1 / 6.0 + k2 / 3.0 + k3 / 3.0 + k4 / 6.0;
    return keepStep (h, m);
}

#if defined(__SSE2__)
namespace
{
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

    // The operand order matters: `_mm_min_pd` returns its second operand when either one is a NaN.
    // A NaN therefore travels on into the magnetisation, where `keepStep` notices it and clears
    // the channel.
    const auto twoQ = _mm_mul_pd (_mm_set1_pd (2.0), _mm_min_pd (_mm_set1_pd (20.0), magnitude));
    double twoQs[2], em1s[2];
    _mm_storeu_pd (twoQs, twoQ);
    const auto smallBits = _mm_movemask_pd (small);

    // A lane in the small range gets 1.0 instead of an exponential, because e^0 - 1 would put a
    // zero under the division below. Its coth is meaningless, but `select` then takes the series
    // value for that lane.
    for (int lane = 0; lane < 2; ++lane)
        em1s[lane] = (smallBits & (1 << lane)) != 0 ? 1.0
                     : twoQs[lane] < 1.0            ? std::expm1 (twoQs[lane])
                                                    : std::exp (twoQs[lane]) - 1.0;

    const auto em1 = _mm_loadu_pd (em1s);
    const auto cothMagnitude = _mm_andnot_pd (signBit, _mm_div_pd (_mm_add_pd (em1, _mm_set1_pd (2.0)), em1));
    // Puts the sign of q back on a magnitude whose sign bit was just cleared, which is what
    // `std::copysign` does in the scalar version.
    const auto coth = _mm_or_pd (cothMagnitude, _mm_and_pd (signBit, q));
    const auto inverseQ = _mm_div_pd (one, q);
    const auto langevin = select (small, _mm_div_pd (q, _mm_set1_pd (3.0)), _mm_sub_pd (coth, inverseQ));
    const auto langevinSlope =
        select (small, _mm_set1_pd (1.0 / 3.0),
                _mm_add_pd (_mm_sub_pd (_mm_mul_pd (inverseQ, inverseQ), _mm_mul_pd (coth, coth)), one));

    const auto delta = select (_mm_cmpgt_pd (hDotValue, zero), one, _mm_set1_pd (-1.0));
    const auto difference = _mm_sub_pd (langevin, m);
    // Each comparison mask keeps or drops the bits of 1.0, so the subtraction gives 1, 0 or -1 per
    // lane.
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

} // namespace
#endif

// Integrates two independent channels in the two lanes of one register. `x` and `y` are both input
// and output, and each channel's state stays in its own object, so calls may alternate with
// `process`.
void TapeHysteresis::processPair (TapeHysteresis& left, TapeHysteresis& right, double& x, double& y) noexcept
{
#if defined(__SSE2__)
    const auto hLeft = left.takeField (x), hRight = right.takeField (y);
    const auto h = pair (hLeft, hRight);
    const auto hPrev = pair (left.hPrev, right.hPrev);
    // To be read only after both `takeField` calls above, which have just written it; `hDotPrev`
    // still holds the last sample's rate.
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
    // Added up in the same order as in `process`, since the rounding of a floating-point sum
    // depends on it.
    const auto m =
        _mm_add_pd (_mm_add_pd (_mm_add_pd (_mm_add_pd (mPrev, _mm_div_pd (k1, six)), _mm_div_pd (k2, three)),
                                _mm_div_pd (k3, three)),
                    _mm_div_pd (k4, six));

    double ms[2];
    _mm_storeu_pd (ms, m);
    // Kept lane by lane, so a magnetisation that is no longer finite resets its own channel and
    // leaves the other playing.
    x = left.keepStep (hLeft, ms[0]);
    y = right.keepStep (hRight, ms[1]);
#else
    x = left.process (x);
    y = right.process (y);
#endif
}

double TapeHysteresis::takeFlushedField (double x) noexcept
{
    // The returned field is dropped on purpose: flushing may change `highPass2Out`, and the caller
    // has to get the flushed value.
    takeField (x);
    flushTinyValues (hDot, highPass1Out, highPass2Out);
    return highPass2Out;
}

void TapeHysteresis::processPairs (TapeHysteresis& left, TapeHysteresis& right, double* x, double* y, int numSamples,
                                   bool allowFusedMultiplyAdd) noexcept
{
    // The CPU is asked here as well, so passing true on a machine without the instructions falls
    // back to the plain kernel.
    if (allowFusedMultiplyAdd && CassetteKernelEntries::cpuHasFma())
        CassetteKernelEntries::runPairsFma (left, right, x, y, numSamples);
    else
        runPairs<false> (left, right, x, y, numSamples);
}

bool CassetteKernelEntries::cpuHasFma() noexcept
{
    // Both features are required because the fused kernels are built for the two together. The
    // static is initialised on the first call, and later calls read the stored answer.
    static const bool has = __builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma");
    return has;
}

bool TapeHysteresis::cpuHasFusedMultiplyAdd() noexcept
{
    return CassetteKernelEntries::cpuHasFma();
}

// Clears the signal history only; the sample rate, the coefficients and the tape settings stay.
void TapeHysteresis::clear() noexcept
{
    xPrev = hDot = highPass1In = highPass1Out = highPass2In = highPass2Out = 0.0;
    hPrev = mPrev = hDotPrev = 0.0;
}

//==============================================================================
double TapeOscillator::nextSine (double rate) noexcept
{
    // Bhaskara's approximation of the sine, good for half a turn; the second half is the same arch
    // with its sign flipped. At the quarter turn u(π - u) is 2.4674, giving 39.478 / (49.348 -
    // 9.870) = 1. The value belongs to the phase before it is advanced.
    const auto p = phase;
    const auto upper = p > bhaskaraPi;
    const auto u = upper ? p - bhaskaraPi : p;
    const auto s = 16.0 * u * (bhaskaraPi - u) / (49.34802189267012 - 4.0 * u * (bhaskaraPi - u));

    phase += rate * oscillatorTwoPi / sampleRate;

    // A single subtraction is enough as long as the rate does not exceed the sample rate, so that
    // one step is at most a full turn.
    if (phase > oscillatorTwoPi)
        phase -= oscillatorTwoPi;

    return upper ? -s : s;
}

TapeWowFlutter::TapeWowFlutter()
{
    // Allocated once here, so `process` never has to. Each slot holds two values: index 0 belongs
    // to the wow line, index 1 to the flutter line.
    ring.resize (ringSize);
}

void TapeWowFlutter::setSampleRate (double rate)
{
    sampleRate = rate;
    wow.sampleRate = rate;
    flutter.sampleRate = rate;
    warble.setSampleRate (rate);
    // Half a second in samples, 48000 at 96 kHz.
    warble.holdLength = static_cast<std::uint64_t> (rate * 0.5);
}

void TapeWowFlutter::clear() noexcept
{
    std::fill (ring.begin(), ring.end(), std::array<double, 2> { 0.0, 0.0 });
    // The write positions can stay where they are, since every slot now holds zero. The warble is
    // left running.
    wow.phase = flutter.phase = 0.0;
}

double TapeWowFlutter::process (double x) noexcept
{
    // The warble draws a new value only while it is on, so its sequence stands still while it is
    // off.
    const auto rate = static_cast<double> (wowRate) + (warbleOn ? warble.nextValue() : 0.0);
    // The depth is in milliseconds. A depth of 0.5 at 96 kHz is 48 samples, and the delay swings
    // around that centre between 0 and 96, so the sine never asks for a sample from the future.
    const auto wowSamples = static_cast<double> (wowDepth) / 1000.0 * sampleRate;
    const auto wowDelay = wowSamples + wow.nextSine (rate) * wowSamples;
    const auto afterWow = modulatedDelay (ring, 0, wowWrite, wowDelay, x);

    const auto flutterSamples = static_cast<double> (flutterDepth) / 1000.0 * sampleRate;
    const auto flutterDelay = flutterSamples + flutter.nextSine (flutterRate) * flutterSamples;
    // The flutter line is fed with the wow line's output, so the two delays add up.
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
    // The presence peak in direct form. Its coefficients are already divided by a0, and the shifts
    // below must move the older value first or it would be lost.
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

// A null `loader` is allowed: `loadHiss` then takes the shared one.
KestruneCassetteProcessor::KestruneCassetteProcessor (std::shared_ptr<TapeHiss::WAVFileLoader> loader,
                                                      DeferredResources::Loading loading)
    : ProgrammableSpecializedAudioProcessor<double> (constructionRate, "Cassette Processor", numParameters)
    , givenLoader (std::move (loader))
    , hissRate (constructionRate)
    , resources (loading, [this] { loadHiss(); })
{
    // Reported because decoding the hiss on first use is the slowest step of building a cassette that has it.
    const auto started = std::chrono::steady_clock::now();

    for (int c = 0; c < 2; ++c)
    {
        hysteresis[c].setSampleRate (constructionRate);
        wowFlutter[c].setSampleRate (constructionRate);
    }

    // Asked here, so the audio thread never runs the question's one-time initialisation.
    setUsesFusedMultiplyAdd (true);

    addParameter (0, "Status", Range {}, 1.0f);
    addParameter (1, "Drive", Range {}, 0.0f);
    addParameter (2, "Tension", Range {}, 0.0f);
    addParameter (3, "Wow", Range {}, 0.0f);
    addParameter (4, "Flutter", Range {}, 0.0f);
    addParameter (5, "Warble Status", Range {}, 0.0f);
    addParameter (6, "Age", Range {}, 0.0f);
    addParameter (7, "Hiss", Range {}, 0.0f);

    if (resources.isWanted())
    {
        // `loadHiss` is also the callback handed to `resources`, so direct calls hold the lock
        // around `hissLoader` and `hissRate`.
        const std::lock_guard lock (resources.getLock());
        loadHiss();
    }

    // Must come before `adoptSettings`, which takes nothing unless something has been published.
    notifyAll();

    // Nothing runs yet, so the defaults can be taken now rather than at the first block.
    adoptSettings();

    const auto elapsed = std::chrono::steady_clock::now() - started;
    // Integer division drops the fraction: 1.9 ms is reported as 1.
    const auto milliseconds = std::chrono::duration_cast<std::chrono::nanoseconds> (elapsed).count() / 1000000;
    std::cout << "KestruneCassetteProcessor(constructor) took: " << milliseconds << "ms" << std::endl;
}

KestruneCassetteProcessor::~KestruneCassetteProcessor()
{
    // Another instance opened soon after this one (a scan followed by a load, a session reopened) finds the hiss
    // decoded and at its rate.
    if (hissLoader != nullptr)
        ResourceKeeper::shared().keep (hissLoader, hissLoader->getByteSize());
}

void KestruneCassetteProcessor::wantResources() noexcept
{
    resources.want();
}

void KestruneCassetteProcessor::waitForResources()
{
    resources.waitUntilLoaded();
}

void KestruneCassetteProcessor::loadHiss()
{
    // Until it is in, the cassette adds no hiss, as with a recording that has no samples; its read positions
    // stand still meanwhile, so it starts where an instance that had it from the start would.
    if (hissLoader == nullptr)
        hissLoader = givenLoader != nullptr ? givenLoader : TapeHiss::WAVFileLoader::getShared();

    // The release store pairs with the acquire load in `addHiss`, so the audio code sees either no
    // recording or a complete one. The pointer refers to what the loader handed out by reference,
    // so `hissLoader` has to keep the loader alive while it is in use.
    hissBuffer.store (&hissLoader->getResampled (static_cast<int> (std::lround (hissRate))), std::memory_order_release);
    resources.markLoaded();
}

double KestruneCassetteProcessor::clip (double x) noexcept
{
    return clipped (x);
}

// Low-pass in Hz, high-pass in Hz and presence in dB. A value of 0 gives 8000, 500 and 6, the
// narrowest band; 1 gives 22050, 20 and 0. The presence falls along an exponential, so it is still
// about 5.96 dB at 0.5 and 3.8 dB at 0.9.
KestruneCassetteProcessor::AgeBand KestruneCassetteProcessor::ageBand (float v)
{
    return { 14050.0f * v + 8000.0f, 500.0f - 480.0f * v, 6.0f - 6.0f * (std::exp (10.0f * v) - 1.0f) / 22025.465f };
}

// Gives the channels different seeds so that they wander apart, while the same seed repeats the
// same run.
void KestruneCassetteProcessor::seedWarble (std::uint32_t seed)
{
    wowFlutter[0].warble.generator.seed (seed);
    wowFlutter[1].warble.generator.seed (seed + 1);
}

// Works on `working` only and never touches the running stages. The status goes to the module
// helper and unknown indices are ignored; both return without publishing.
void KestruneCassetteProcessor::parameterChanged (int index, float v)
{
    switch (index)
    {
        case Index::status:
            applyModuleStatus (*this, v);
            return;
        case Index::drive:
            // From 0 to 1 the scaled drive goes from 0.5 to 2, and `a` from 1.25 / 3.01 = 0.415
            // down to 1.25 / 12.01 = 0.104. A smaller `a` enlarges q for the same field, so the
            // tape saturates earlier.
            driveScaled = (0.75f * v + 0.25f) * 2.0f;
            working.a = 1.25 / static_cast<double> (6.0f * driveScaled + 0.01f);
            break;
        case Index::tension:
            tensionScaled = 0.39999998f * v + 0.5f;
            // Tension 0 gives sqrt (0.5) - 0.01 = 0.697 and tension 1 gives sqrt (0.1) - 0.01 =
            // 0.306. The floor of 0.03 holds `c` below 0.975, so the irreversible factor 1 - c
            // stays positive.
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
            // The cast truncates, so 0.99 still means off and the warble starts at 1.
            working.warbleOn = static_cast<int> (v) != 0;
            break;
        case Index::age:
            // Remembered because a later change of sample rate has to design the band again from
            // it.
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
    // The peak's gain is the square of this amplitude: 6 dB gives 1.4125, hence about 1.995 at the
    // centre. At 0 dB it is 1, the b and a coefficients coincide and the section passes the signal
    // unchanged.
    const auto amplitude = std::pow (10.0, static_cast<double> (band.presenceDb) / 40.0);
    const auto a0 = 1.0 + alpha / amplitude;
    filter.b0 = (1.0 + alpha * amplitude) / a0;
    filter.b1 = -2.0 * cosW0 / a0;
    filter.b2 = (1.0 - alpha * amplitude) / a0;
    filter.a1 = -2.0 * cosW0 / a0;
    filter.a2 = (1.0 - alpha / amplitude) / a0;
}

// Designs into a temporary filter, so the filters in `band` keep running on their old coefficients
// until `adoptSettings`.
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

// Called at the start of each block, so a change takes effect at a block boundary and as a whole
// set. Only settings are copied; the delay lines, phases and filter histories carry on.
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

    {
        const std::lock_guard lock (resources.getLock());
        // Stored even when the hiss is not wanted yet, because a later `loadHiss` resamples to
        // this rate.
        hissRate = newSampleRate;

        if (resources.isWanted())
            loadHiss();
    }

    // The positions count samples at the old rate and would point elsewhere in a recording
    // resampled to the new one.
    hissPosition[0] = hissPosition[1] = 0;

    // Called while no block runs.
    adoptSettings();
}

// Nothing here is sized by the block: the delay ring has a fixed size and the stages work in place
// in the output.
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

void KestruneCassetteProcessor::setUsesFusedMultiplyAdd (bool shouldUse) noexcept
{
    // Stores the outcome rather than the request, so `runTape` can trust the flag without asking
    // the CPU again.
    usesFusedMultiplyAdd = shouldUse && CassetteKernelEntries::cpuHasFma();
}

// Runs the tape stages in place; a null `right` means mono, which uses the state of channel 0.
void KestruneCassetteProcessor::runTape (double* left, double* right, int numSamples) noexcept
{
    auto& h = hysteresis;

    if (! usesReferenceKernels)
    {
        const auto fused = usesFusedMultiplyAdd;

        if (right != nullptr)
            (fused ? CassetteKernelEntries::runStereoTapeFma : runStereoTape<false>) (hysteresis, wowFlutter, band,
                                                                                      left, right, numSamples);
        else
            (fused ? CassetteKernelEntries::runMonoTapeFma
                   : runMonoTape<false>) (hysteresis[0], idleLane, wowFlutter[0], band[0], left, numSamples);

        return;
    }

    // The reference path, one sample at a time through the same stages: hysteresis, flush of its
    // state, then delays and filters.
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
    // In the presence section `y2` takes over `y1` at the next sample, so flushing the newest
    // output covers both.
    flushTinyValues (b.lowPass.y1, b.highPass.y1, b.y1);
    return y;
}

void KestruneCassetteProcessor::addHiss (int channel, double* out, int numSamples) noexcept
{
    // The hiss: channel 0 on the left (and mono), channel 1 on the right where the recording has one.
    const auto* hiss = hissBuffer.load (std::memory_order_acquire);

    // Returns before the position moves, so at level zero the hiss stands still and later resumes
    // from the same spot.
    if (hiss == nullptr || hiss->empty() || active.hissLevel == 0.0f)
        return;

    // A recording with one channel serves both sides. The length is capped at the first channel's,
    // so a longer second channel is cut to match.
    const auto& source = (*hiss)[std::min<std::size_t> (static_cast<std::size_t> (channel), hiss->size() - 1)];
    const auto length = static_cast<std::int32_t> (std::min (source.size(), hiss->front().size()));

    if (length == 0)
        return;

    const auto level = active.hissLevel;
    // Brings a saved position back into range should the recording be shorter than before; the
    // check for zero length above keeps this modulo defined.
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

    // Non-finite input becomes silence before the clip, because a NaN fails the comparison in
    // `clipped` and would pass straight through. Each sample is read before its slot is written,
    // so `in` and `out` may be the same buffer.
    for (int i = 0; i < numSamples; ++i)
        out[i] = clipped (std::isfinite (in[i]) ? in[i] : 0.0);

    runTape (out, nullptr, numSamples);

    // Added after the tape, so the hiss is neither saturated, delayed nor filtered.
    addHiss (0, out, numSamples);
}

void KestruneCassetteProcessor::processStereo (const double* inL, const double* inR, double* outL, double* outR,
                                               int numSamples)
{
    adoptSettings();

    // Each output may share its own side's input buffer, but `outL` must not be `inR`: the left
    // sample is written before the right one is read.
    for (int i = 0; i < numSamples; ++i)
    {
        outL[i] = clipped (std::isfinite (inL[i]) ? inL[i] : 0.0);
        outR[i] = clipped (std::isfinite (inR[i]) ? inR[i] : 0.0);
    }

    // The channels share nothing, so the hysteresis integrates them side by side: it is a chain of dependent steps,
    // and the other channel's chain fills the time one waits.
    runTape (outL, outR, numSamples);

    addHiss (0, outL, numSamples);
    addHiss (1, outR, numSamples);
}
} // namespace Sorvik
