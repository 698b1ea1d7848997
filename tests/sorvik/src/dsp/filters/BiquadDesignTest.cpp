/*
 * Checks designed biquad coefficients in three ways: by running the recursion on a test signal and
 * measuring its gain, by evaluating the transfer function at DC and Nyquist directly from the
 * coefficients, and by comparing digital poles with mapped analog ones. One record carries both
 * the design inputs and the resulting coefficients, so a test fills in the inputs, calls
 * designBiquad, and then reads the same record. The expected curves come from analog prototypes
 * computed here independently of the design code.
 */
#include "dsp/filters/BiquadDesign.h"

#include "AllocationCounter.h"
#include "FilterMeasurement.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <numbers>

namespace
{
using Sorvik::BiquadDesign;
using Sorvik::BiquadType;
using Complex = std::complex<double>;
using kestrune::test::measureGainDb;
using kestrune::test::toDb;

constexpr double pi = std::numbers::pi;

// Inputs must be in place before designBiquad runs, because it works on the record itself. Fields
// not set here, such as outputGain and mix, keep the record's defaults, so tests that need them
// build the record by hand.
BiquadDesign makeDesign (BiquadType type, float rate, float frequency, float q, float gain = 1.0f,
                         bool alternative = false)
{
    BiquadDesign d;
    d.type = (int) type;
    d.sampleRate = rate;
    d.frequency = frequency;
    d.q = q;
    d.gain = gain;
    d.alternativeNumerator = alternative;
    Sorvik::designBiquad (d);
    return d;
}

/** Runs the record the way its owners do, with their own direct form I state. */
double gainDb (const BiquadDesign& d, double frequency)
{
    // The state sits outside the lambda and is captured by reference, so the recursion carries on
    // if the signal arrives in several blocks. Each call to gainDb starts again from rest.
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    return measureGainDb (
        [&] (const double* in, double* out, int n)
        {
            for (int i = 0; i < n; ++i)
            {
                // The feedback terms are subtracted and a0 is not used, so the coefficients must
                // already be normalised to a leading 1. The input is read before out[i] is
                // written, so in and out may be the same buffer.
                const double y = d.b0 * in[i] + d.b1 * x1 + d.b2 * x2 - d.a1 * y1 - d.a2 * y2;
                x2 = x1;
                x1 = in[i];
                y2 = y1;
                y1 = y;
                out[i] = y;
            }
        },
        frequency, d.sampleRate);
}

/** The analog prototype each type is matched to, at the analog frequency f (s normalised to the design's). */
double analogGainDb (const BiquadDesign& d, double f)
{
    // At the design frequency s is exactly j, so s * s + 1 vanishes and the denominator is j / q.
    // The low-pass gain there is therefore q itself: 0.7071 gives -3.01 dB.
    const Complex s (0.0, f / d.frequency);
    const double q = d.q, g = d.gain, rootG = std::sqrt (g);
    const Complex poles = s * s + s / q + 1.0;

    switch ((BiquadType) d.type)
    {
        case BiquadType::LowPass:
            return toDb (std::abs (1.0 / poles));
        case BiquadType::HighPass:
            return toDb (std::abs (s * s / poles));
        case BiquadType::BandPass:
            return toDb (std::abs ((s / q) / poles));
        case BiquadType::Peak:
            // At s = j this reduces to (rootG / q) / (1 / (q * rootG)) = G, so the centre gain
            // does not depend on q. At DC and far above the centre it tends to 1.
            return toDb (std::abs ((s * s + s * rootG / q + 1.0) / (s * s + s / (q * rootG) + 1.0)));
        // The shelf formulas take the frequency in radians per sample where the matched one-pole design
        // expects it relative to Nyquist, so their corners land pi times above the design frequency:
        // pole and zero at pi sqrt (G) and pi / sqrt (G) (high shelf), swapped for the low shelf.
        case BiquadType::HighShelf:
            // The gain runs from 1 at DC to g far above the corner. With g = 4 the zero lies at pi
            // / 2 and the pole at 2 pi times the design frequency. Neither shelf formula uses q.
            return toDb (std::abs (g * (s + pi / rootG) / (s + pi * rootG)));
        case BiquadType::LowShelf:
            return toDb (std::abs ((s + pi * rootG) / (s + pi / rootG)));
    }

    // Reached only when the type matches none of the six cases.
    return 0.0;
}

//==============================================================================
TEST (DesignBiquad, LowPassIsMinusThreeDecibelsAtItsCornerAndUnityAtDc)
{
    const auto d = makeDesign (BiquadType::LowPass, 44100.0f, 1000.0f, 0.7071f);

    EXPECT_NEAR (gainDb (d, 1000.0), -3.0103, 0.01);
    EXPECT_NEAR (gainDb (d, 10.0), 0.0, 0.001);
    // Setting z = 1 turns the transfer function into a ratio of coefficient sums. No measurement
    // is involved, so the tolerance can be far tighter than for the gains above.
    EXPECT_NEAR ((d.b0 + d.b1 + d.b2) / (1.0 + d.a1 + d.a2), 1.0, 1e-12);
}

TEST (DesignBiquad, PeakReachesItsGainAtTheCentre)
{
    // Covers boost and cut, about +6.02, -6.02 and +18.06 dB at the centre, while DC has to stay
    // at unity for each gain.
    for (float gain : { 2.0f, 0.5f, 8.0f })
    {
        const auto d = makeDesign (BiquadType::Peak, 44100.0f, 1000.0f, 0.7071f, gain);
        EXPECT_NEAR (gainDb (d, 1000.0), toDb (gain), 0.01) << "gain " << gain;
        EXPECT_NEAR ((d.b0 + d.b1 + d.b2) / (1.0 + d.a1 + d.a2), 1.0, 1e-12) << "gain " << gain;
    }
}

struct MatchCase
{
    BiquadType type;
    float frequency;
    float q;
    float gain;
    bool alternative;
};

// Frequencies stay at or below 1000 Hz, so the highest point compared is 4000 Hz, a twelfth of the
// 48 kHz rate. The shelves use lower values because their real corners lie well above the design
// frequency.
const MatchCase matchCases[] = {
    { BiquadType::LowPass, 100.0f, 0.7071f, 1.0f, false },    { BiquadType::LowPass, 1000.0f, 3.0f, 1.0f, false },
    { BiquadType::LowPass, 1000.0f, 0.3f, 1.0f, false },      { BiquadType::HighPass, 1000.0f, 0.7071f, 1.0f, false },
    { BiquadType::HighPass, 250.0f, 2.0f, 1.0f, false },      { BiquadType::BandPass, 1000.0f, 2.0f, 1.0f, false },
    { BiquadType::BandPass, 300.0f, 0.5f, 1.0f, false },      { BiquadType::Peak, 1000.0f, 1.0f, 4.0f, false },
    { BiquadType::Peak, 500.0f, 2.0f, 0.25f, false },         { BiquadType::HighShelf, 100.0f, 0.7071f, 4.0f, false },
    { BiquadType::HighShelf, 200.0f, 0.7071f, 0.25f, false }, { BiquadType::LowShelf, 100.0f, 0.7071f, 4.0f, false },
    { BiquadType::LowShelf, 300.0f, 0.7071f, 0.5f, false },   { BiquadType::LowPass, 100.0f, 0.7071f, 1.0f, true },
    { BiquadType::HighPass, 1000.0f, 0.7071f, 1.0f, true },
};

TEST (DesignBiquad, MagnitudeMatchesTheAnalogPrototypeBelowAQuarterOfTheRate)
{
    const float rate = 48000.0f;

    for (const auto& c : matchCases)
    {
        SCOPED_TRACE (::testing::Message() << "type " << (int) c.type << ", " << c.frequency << " Hz, q " << c.q
                                           << ", gain " << c.gain << ", alternative " << c.alternative);
        const auto d = makeDesign (c.type, rate, c.frequency, c.q, c.gain, c.alternative);

        // From three octaves below the design frequency to two above it.
        for (double ratio : { 0.125, 0.5, 1.0, 2.0, 4.0 })
        {
            const double f = c.frequency * ratio;
            EXPECT_NEAR (gainDb (d, f), analogGainDb (d, f), 0.05) << "at " << f << " Hz";
        }
    }
}

TEST (DesignBiquad, PolesAreTheMatchedAnalogPoles)
{
    struct Case
    {
        BiquadType type;
        float q;
        float gain;
    };

    const Case cases[] = { { BiquadType::LowPass, 0.7071f, 1.0f },
                           { BiquadType::HighPass, 0.3f, 1.0f },
                           { BiquadType::BandPass, 8.0f, 1.0f },
                           { BiquadType::Peak, 1.0f, 4.0f },
                           { BiquadType::Peak, 0.7071f, 0.1f } };
    // Both values are exact in float, so the casts below lose nothing and the expected poles use
    // the same numbers as the design.
    const double rate = 44100.0, frequency = 2500.0;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (::testing::Message() << "type " << (int) c.type << ", q " << c.q << ", gain " << c.gain);
        const auto d = makeDesign (c.type, (float) rate, (float) frequency, c.q, c.gain);

        // Analog poles of s^2 + (w0 / Qp) s + w0^2, with the peak's pole quality Q sqrt (G); z = exp (s T).
        const double qPole = c.type == BiquadType::Peak ? c.q * std::sqrt (c.gain) : c.q;
        const double w0 = 2.0 * pi * frequency;
        // The square root is complex because the sign of its argument depends on qPole. Below 0.5
        // the poles are two real ones, as for the high-pass with q 0.3; above it they are a
        // conjugate pair. The peak with q 1 and gain 4 has qPole 2.
        const Complex root = std::sqrt (Complex (w0 * w0 / (qPole * qPole) - 4.0 * w0 * w0, 0.0));
        const Complex analogPoles[2] = { (-w0 / qPole + root) / 2.0, (-w0 / qPole - root) / 2.0 };

        // Poles of the digital section, from z^2 + a1 z + a2.
        const Complex digitalRoot = std::sqrt (Complex (d.a1 * d.a1 - 4.0 * d.a2, 0.0));
        const Complex digitalPoles[2] = { (-d.a1 + digitalRoot) / 2.0, (-d.a1 - digitalRoot) / 2.0 };

        // The two root formulas need not list the poles in the same order, so each analog pole is
        // compared with the nearer digital one.
        for (const auto& analog : analogPoles)
        {
            const Complex expected = std::exp (analog / rate);
            const double nearest =
                std::min (std::abs (digitalPoles[0] - expected), std::abs (digitalPoles[1] - expected));
            EXPECT_NEAR (nearest, 0.0, 1e-6);
        }
    }
}

TEST (DesignBiquad, ZeroesAndShelfLevelsAtDcAndNyquist)
{
    const auto dcGain = [] (const BiquadDesign& d) { return (d.b0 + d.b1 + d.b2) / (1.0 + d.a1 + d.a2); };
    // At Nyquist z = -1, so the coefficients of odd powers change sign.
    const auto nyquistGain = [] (const BiquadDesign& d) { return (d.b0 - d.b1 + d.b2) / (1.0 - d.a1 + d.a2); };

    for (bool alternative : { false, true })
    {
        // High-pass and band-pass need a zero at z = 1, so their numerator sums to zero up to
        // rounding with either numerator variant.
        EXPECT_NEAR (dcGain (makeDesign (BiquadType::HighPass, 44100.0f, 700.0f, 0.9f, 1.0f, alternative)), 0.0, 1e-15);
        EXPECT_NEAR (dcGain (makeDesign (BiquadType::BandPass, 44100.0f, 700.0f, 0.9f, 1.0f, alternative)), 0.0, 1e-15);
        EXPECT_NEAR (dcGain (makeDesign (BiquadType::LowPass, 44100.0f, 700.0f, 0.9f, 1.0f, alternative)), 1.0, 1e-12);
    }

    const auto highShelf = makeDesign (BiquadType::HighShelf, 44100.0f, 100.0f, 0.7071f, 3.0f);
    // A shelf is a first-order section, so its second-order terms must be exactly zero rather than
    // merely small.
    EXPECT_EQ (highShelf.a2, 0.0);
    EXPECT_EQ (highShelf.b2, 0.0);
    EXPECT_NEAR (dcGain (highShelf), 1.0, 1e-12);
    // The Nyquist level is only approached, hence the wider tolerance. With a gain of 3 the pole
    // lies near 544 Hz, far below 22050 Hz, so the shelf has almost fully settled there.
    EXPECT_NEAR (nyquistGain (highShelf), 3.0, 0.01);

    const auto lowShelf = makeDesign (BiquadType::LowShelf, 44100.0f, 100.0f, 0.7071f, 3.0f);
    EXPECT_NEAR (dcGain (lowShelf), 3.0, 1e-12);
    EXPECT_NEAR (nyquistGain (lowShelf), 1.0, 0.01);
}

TEST (DesignBiquad, FrequencyIsLimitedToSevenTenthsOfTheRate)
{
    for (auto type : { BiquadType::LowPass, BiquadType::HighPass, BiquadType::BandPass, BiquadType::Peak,
                       BiquadType::HighShelf, BiquadType::LowShelf })
    {
        SCOPED_TRACE ((int) type);
        // The reference sits right at the limit, 30870 Hz at this rate. Requests beyond it must
        // give bit-identical coefficients, hence the exact comparisons.
        const auto limited = makeDesign (type, 44100.0f, 0.7f * 44100.0f, 0.7071f, 2.0f);
        // A frequency divided by a NaN rate is NaN, which fails every ordered comparison, so the
        // limit applies only if a failed comparison leads to it.
        const float nanRate = std::numeric_limits<float>::quiet_NaN();

        for (auto d : { makeDesign (type, 44100.0f, 0.8f * 44100.0f, 0.7071f, 2.0f),
                        makeDesign (type, 44100.0f, 1.0e6f, 0.7071f, 2.0f) })
        {
            EXPECT_EQ (d.a1, limited.a1);
            EXPECT_EQ (d.a2, limited.a2);
            EXPECT_EQ (d.b0, limited.b0);
            EXPECT_EQ (d.b1, limited.b1);
            EXPECT_EQ (d.b2, limited.b2);
        }

        // A ratio that is not a number takes the limit too.
        auto undefined = makeDesign (type, nanRate, 1000.0f, 0.7071f, 2.0f);
        // Equality also rules out NaN coefficients, since NaN never equals anything.
        EXPECT_EQ (undefined.a1, limited.a1);
        EXPECT_EQ (undefined.b0, limited.b0);
    }
}

TEST (DesignBiquad, OutputGainScalesOnlyTheNumeratorAndOtherFieldsStay)
{
    auto plain = makeDesign (BiquadType::BandPass, 48000.0f, 3000.0f, 1.5f);

    // Filled in by hand because makeDesign runs the design before outputGain could be set. mix and
    // a0 get marker values that the design must leave alone.
    BiquadDesign scaled;
    scaled.type = (int) BiquadType::BandPass;
    scaled.sampleRate = 48000.0f;
    scaled.frequency = 3000.0f;
    scaled.q = 1.5f;
    scaled.outputGain = 0.25f;
    scaled.mix = 0.3f;
    scaled.a0 = 7.0;
    Sorvik::designBiquad (scaled);

    EXPECT_EQ (scaled.a1, plain.a1);
    EXPECT_EQ (scaled.a2, plain.a2);
    EXPECT_DOUBLE_EQ (scaled.b0, 0.25 * plain.b0);
    EXPECT_DOUBLE_EQ (scaled.b1, 0.25 * plain.b1);
    EXPECT_DOUBLE_EQ (scaled.b2, 0.25 * plain.b2);
    EXPECT_EQ (scaled.mix, 0.3f);
    EXPECT_EQ (scaled.a0, 7.0);
    // A factor of 0.25 is 20 log10 (0.25) = -12.0412 dB.
    EXPECT_NEAR (gainDb (scaled, 3000.0), gainDb (plain, 3000.0) - 12.0412, 0.001);
}

TEST (DesignBiquad, UnknownTypeKeepsTheNumeratorAndRedesignsThePoles)
{
    BiquadDesign d;
    // Matches no BiquadType used here. The numerator is preset to distinct values so that any
    // overwrite shows.
    d.type = 9;
    d.b0 = 0.5;
    d.b1 = 0.25;
    d.b2 = 0.125;
    d.frequency = 2000.0f;
    Sorvik::designBiquad (d);

    // Takes the rate and q from the record, so the comparison holds whatever its defaults are. The
    // expected poles are those of a low-pass with the same inputs.
    const auto lowPass = makeDesign (BiquadType::LowPass, d.sampleRate, d.frequency, d.q);
    EXPECT_EQ (d.b0, 0.5);
    EXPECT_EQ (d.b1, 0.25);
    EXPECT_EQ (d.b2, 0.125);
    EXPECT_EQ (d.a1, lowPass.a1);
    EXPECT_EQ (d.a2, lowPass.a2);
}

TEST (DesignBiquad, DesignDoesNotAllocate)
{
    BiquadDesign d;
    d.type = (int) BiquadType::Peak;
    d.gain = 3.0f;

    // Created after the record is filled, so that only the design call falls within the count.
    kestrune::test::AllocationCounter counter;
    Sorvik::designBiquad (d);
    EXPECT_EQ (counter.total(), 0u);
}
} // namespace
