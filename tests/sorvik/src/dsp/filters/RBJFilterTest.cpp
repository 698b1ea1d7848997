/*
 * Measures the gain of single second-order filters and of cascades built from them, and compares
 * it with targets worked out here. The targets come from analog prototypes taken at the warped
 * frequency, from known values at the design frequency, and from the closed Butterworth formula.
 * The measuring helpers clear the filter state and then send one second of sine through the normal
 * processing call. Parameters are plain fields, so a test sets them first and then redesigns
 * through an update call or a rate change.
 */
#include "dsp/filters/RBJFilter.h"
#include "dsp/filters/RBJFilterCascade.h"

#include "AllocationCounter.h"
#include "FilterMeasurement.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <vector>

namespace
{
using Sorvik::RBJFilterCascade;
using Sorvik::RBJType;
using Filter = Sorvik::RBJFilter<double, Sorvik::TDFII>;
using Complex = std::complex<double>;
using kestrune::test::measureGainDb;
using kestrune::test::toDb;

constexpr double pi = std::numbers::pi;

/** Anything this far down counts as a zero of the response. */
constexpr double zeroDb = -60.0;

// The same seed gives the same samples, which lets a test compare two filters on equal input.
std::vector<double> noise (int numSamples, unsigned seed)
{
    std::mt19937 generator (seed);
    std::uniform_real_distribution<double> distribution (-1.0, 1.0);
    std::vector<double> x ((size_t) numSamples);

    for (auto& sample : x)
        sample = distribution (generator);

    return x;
}

/**
    The cookbook's analog prototypes, s normalised to the design frequency. Its bilinear design maps the digital
    frequency f to the analog Ω = tan (π f / rate) / tan (π f0 / rate), so these are the exact digital targets.
*/
Complex prototype (RBJType type, double frequency, double f0, double rate, double q, double gainDb)
{
    // At the design frequency the ratio is 1 and s = j, so poles becomes j / q. A low-pass then
    // has gain q, for example 4, or 12.04 dB. The frequency has to stay below half the rate, where
    // the tangent runs to infinity.
    const Complex s (0.0, std::tan (pi * frequency / rate) / std::tan (pi * f0 / rate));
    // Dividing by 40 makes A the square root of the linear gain. For 12 dB, A is about 1.995: a
    // peak reaches A², the full 12 dB, at its centre, while a shelf passes through A, or 6 dB, at
    // its corner.
    const double A = std::pow (10.0, gainDb / 40.0);
    const double rootA = std::sqrt (A);
    const Complex poles = s * s + s / q + 1.0;

    switch (type)
    {
        case RBJType::LowPass:
            return 1.0 / poles;
        case RBJType::HighPass:
            return s * s / poles;
        case RBJType::BandPass:
            return (s / q) / poles;
        case RBJType::Notch:
            return (s * s + 1.0) / poles;
        case RBJType::LowShelf:
            // At s = 0 this is A², the whole shelf gain, and for large s it tends to 1.
            return A * (s * s + rootA / q * s + A) / (A * s * s + rootA / q * s + 1.0);
        case RBJType::HighShelf:
            return A * (A * s * s + rootA / q * s + 1.0) / (s * s + rootA / q * s + A);
        case RBJType::Peak:
            return (s * s + s * A / q + 1.0) / (s * s + s / (A * q) + 1.0);
        case RBJType::AllPass:
            // On the imaginary axis the numerator is the complex conjugate of the denominator, so
            // the magnitude is 1 and only the phase changes.
            return (s * s - s / q + 1.0) / poles;
    }

    // Reached only for a value outside the cases above. A zero response becomes minus infinity in
    // dB.
    return 0.0;
}

double prototypeDb (RBJType type, double frequency, double f0, double rate, double q, double gainDb)
{
    return toDb (std::abs (prototype (type, frequency, f0, rate, q, gainDb)));
}

// Close to a zero the dB value is hugely steep or even minus infinity, so a tolerance means
// nothing there. Both values merely have to lie below zeroDb: an expected −1000 accepts a measured
// −75.
void expectGainNear (double measured, double expected, double tolerance)
{
    if (expected < zeroDb)
        EXPECT_LT (measured, zeroDb);
    else
        EXPECT_NEAR (measured, expected, tolerance);
}

// Sets the fields first, because updateCoefficients turns them into coefficients. The rate and the
// enabled flag are left as the caller set them, so both have to be chosen beforehand.
Filter& design (Filter& filter, RBJType type, double frequency, double q, double gainDb, double outputGainDb)
{
    filter.type = (int) type;
    filter.frequency = frequency;
    filter.q = q;
    filter.gain = gainDb;
    filter.outputGain = outputGainDb;
    filter.updateCoefficients();
    return filter;
}

// Clearing the state keeps the ringing of an earlier signal out of the result. The measurement
// leaves its own history behind, so a test that inspects the state has to do so first.
double filterGainDb (Filter& filter, double frequency)
{
    filter.state.reset();
    return measureGainDb ([&] (const double* in, double* out, int n) { filter.processBlock (in, out, n); }, frequency,
                          filter.sampleRate);
}

//==============================================================================
TEST (RBJFilter, MagnitudeFollowsTheCookbookAtAndAroundItsFrequency)
{
    struct Case
    {
        RBJType type;
        double frequency, q, gainDb, outputGainDb;
        float rate;
        double atFrequencyDb; // the cookbook's value at the corner or centre, before the output gain
    };
    // About −3.0103 dB, the gain at the corner when q is 1 / √2.
    const double minus3 = toDb (std::sqrt (0.5));
    // The last column does not come from prototype, so it checks that function too. At the design
    // frequency a low- or high-pass has gain q, a shelf half its dB gain and a peak all of it. The
    // second row expects 12.04 − 6 = 6.04 dB. The notch's −1000 just means below zeroDb.
    const Case cases[] = {
        { RBJType::LowPass, 1000.0, 0.7071067811865476, 0.0, 0.0, 44100.0f, minus3 },
        { RBJType::LowPass, 5000.0, 4.0, 0.0, -6.0, 48000.0f, toDb (4.0) },
        { RBJType::HighPass, 200.0, 0.7071067811865476, 0.0, 0.0, 44100.0f, minus3 },
        { RBJType::HighPass, 3000.0, 0.5, 0.0, 3.0, 96000.0f, toDb (0.5) },
        { RBJType::BandPass, 1000.0, 2.0, 0.0, 0.0, 44100.0f, 0.0 },
        { RBJType::BandPass, 8000.0, 0.5, 0.0, 0.0, 48000.0f, 0.0 },
        { RBJType::Notch, 1000.0, 1.0, 0.0, 0.0, 44100.0f, -1000.0 },
        { RBJType::LowShelf, 300.0, 0.7071067811865476, 12.0, 0.0, 44100.0f, 6.0 },
        { RBJType::LowShelf, 1000.0, 1.5, -9.0, 0.0, 48000.0f, -4.5 },
        { RBJType::HighShelf, 4000.0, 0.7071067811865476, 6.0, 0.0, 44100.0f, 3.0 },
        { RBJType::HighShelf, 2000.0, 0.4, -12.0, 2.0, 96000.0f, -6.0 },
        { RBJType::Peak, 1000.0, 1.0, 6.0, 0.0, 44100.0f, 6.0 },
        { RBJType::Peak, 250.0, 5.0, -15.0, 0.0, 48000.0f, -15.0 },
        { RBJType::AllPass, 1000.0, 0.7071067811865476, 0.0, 0.0, 44100.0f, 0.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (::testing::Message()
                      << "type " << (int) c.type << ", " << c.frequency << " Hz, q " << c.q << ", gain " << c.gainDb
                      << " dB, output " << c.outputGainDb << " dB at " << c.rate << " Hz");
        Filter filter;
        filter.setSampleRate (c.rate);
        design (filter, c.type, c.frequency, c.q, c.gainDb, c.outputGainDb);

        expectGainNear (filterGainDb (filter, c.frequency), c.atFrequencyDb + c.outputGainDb, 0.01);

        for (double ratio : { 0.125, 0.5, 0.8, 1.25, 2.0, 4.0 })
        {
            const double f = c.frequency * ratio;

            // Points near or above half the rate are skipped. The 8000 Hz band-pass at 48000 Hz is
            // still measured at 16000 Hz, but not at 32000 Hz, as the limit is 21600 Hz.
            if (f < 0.45 * c.rate)
                expectGainNear (filterGainDb (filter, f),
                                prototypeDb (c.type, f, c.frequency, c.rate, c.q, c.gainDb) + c.outputGainDb, 0.01);
        }
    }
}

TEST (RBJFilter, AllPassTurnsHalfACycleAtItsFrequency)
{
    // Phase of the all-pass at f0 is −π: a sine comes out inverted once the start has died away.
    Filter filter;
    // No rate is set, so this relies on the default of 44100 Hz, which the sine below uses as
    // well.
    design (filter, RBJType::AllPass, 1000.0, 2.0, 0.0, 0.0);
    const int length = 44100;
    std::vector<double> x ((size_t) length), y ((size_t) length);

    for (int n = 0; n < length; ++n)
        x[(size_t) n] = std::sin (2.0 * pi * 1000.0 * n / 44100.0);

    filter.processBlock (x.data(), y.data(), length);

    for (int n = length / 2; n < length; ++n)
        ASSERT_NEAR (y[(size_t) n], -x[(size_t) n], 1e-9) << n;
}

// No design call is made, so both gains come from the coefficients the constructor leaves in
// place.
TEST (RBJFilter, BuiltAsAThousandHertzButterworthLowPass)
{
    Filter filter;
    EXPECT_EQ (filter.sampleRate, 44100.0f);
    EXPECT_NEAR (filterGainDb (filter, 1000.0), -3.0103, 0.01);
    EXPECT_NEAR (filterGainDb (filter, 20.0), 0.0, 0.001);
}

TEST (RBJFilter, DisabledPassesItsInputUnchanged)
{
    const auto x = noise (1024, 3);

    for (int type = 0; type <= 7; ++type)
    {
        SCOPED_TRACE (type);
        Filter filter;
        // Cleared before the design, because the flag takes effect when the coefficients are
        // computed. The 12 dB gain and the 6 dB output gain must both be ignored, and the
        // comparison is exact.
        filter.enabled = false;
        design (filter, (RBJType) type, 3000.0, 3.0, 12.0, 6.0);

        std::vector<double> y ((size_t) x.size());
        filter.processBlock (x.data(), y.data(), (int) x.size());
        EXPECT_EQ (y, x);
    }
}

TEST (RBJFilter, UnknownTypeKeepsThePreviousCoefficients)
{
    for (int unknown : { 8, 9, -1 })
    {
        SCOPED_TRACE (unknown);
        Filter filter;
        design (filter, RBJType::Peak, 2500.0, 2.0, 9.0, 0.0);
        // One value from each array is enough to notice a redesign, since the frequency is about
        // to move from 2500 to 100 Hz.
        const double a1 = filter.coefficients.a[1], b0 = filter.coefficients.b[0];

        filter.type = unknown;
        filter.frequency = 100.0;
        // An unknown type has to win over the disabled flag: the update must leave the
        // coefficients alone instead of switching to pass-through.
        filter.enabled = false;
        filter.updateCoefficients();

        EXPECT_EQ (filter.coefficients.a[1], a1);
        EXPECT_EQ (filter.coefficients.b[0], b0);
        // Still 9 dB with enabled now false, because the flag acts through the design and this
        // update made none.
        EXPECT_NEAR (filterGainDb (filter, 2500.0), 9.0, 0.01);
    }
}

TEST (RBJFilter, RateChangeRedesignsAndClearsTheState)
{
    Filter filter;
    design (filter, RBJType::Peak, 1000.0, 1.0, 12.0, 0.0);
    const auto x = noise (4096, 5);
    std::vector<double> y (x.size());
    // Fills the state, so that the rate change has something to clear.
    filter.processBlock (x.data(), y.data(), (int) x.size());

    filter.setSampleRate (96000.0f);

    Filter fresh;
    fresh.setSampleRate (96000.0f);
    design (fresh, RBJType::Peak, 1000.0, 1.0, 12.0, 0.0);

    // An impulse through both filters compares coefficients and state at once. Any history left
    // from the noise would break the exact match with the fresh filter.
    for (int n = 0; n < 64; ++n)
        ASSERT_EQ (filter.processSample (n == 0 ? 1.0 : 0.0), fresh.processSample (n == 0 ? 1.0 : 0.0)) << n;

    EXPECT_NEAR (filterGainDb (filter, 1000.0), 12.0, 0.01);
}

//==============================================================================
double cascadeGainDb (RBJFilterCascade& cascade, double frequency)
{
    // Clears the unused stages as well, so that each measurement starts from silence however many
    // stages are active.
    for (auto& stage : cascade.stages)
        stage.state.reset();

    return measureGainDb ([&] (const double* in, double* out, int n) { cascade.process (in, out, n); }, frequency,
                          cascade.sampleRate);
}

// The rate goes last, because setting it redesigns the stages from the fields above. Gains and
// qualities keep their current values, so a test that changes them afterwards has to call an
// update itself.
void configure (RBJFilterCascade& cascade, RBJType type, int order, int numStages, double frequency, float rate)
{
    cascade.type = (int) type;
    cascade.order = order;
    cascade.numStages = numStages;
    cascade.frequency = frequency;
    cascade.setSampleRate (rate);
}

TEST (RBJFilterCascade, FourthOrderLowPassTakesTheTableQualitiesAndSplitsItsGains)
{
    RBJFilterCascade cascade;
    configure (cascade, RBJType::LowPass, 4, 2, 1000.0, 44100.0f);
    cascade.gain = 6.0;
    cascade.outputGain = -4.0;
    cascade.updateStages();

    // The table values have float precision, so the expected number is a float widened to double.
    // The plain double 0.5412 would not compare equal.
    EXPECT_EQ (cascade.stages[0].q, (double) 0.5412f);
    EXPECT_EQ (cascade.stages[1].q, (double) 1.3066f);

    for (int i : { 0, 1 })
    {
        // Gains in dB add up along the cascade, so each of the two stages gets half: 6 becomes 3
        // and −4 becomes −2.
        EXPECT_EQ (cascade.stages[i].gain, 3.0);
        EXPECT_EQ (cascade.stages[i].outputGain, -2.0);
    }

    for (int i = 2; i < RBJFilterCascade::maxStages; ++i)
        EXPECT_FALSE (cascade.stages[i].enabled);

    // The two halves of the output gain add up at DC; at the corner the table rounding costs under 0.001 dB.
    EXPECT_NEAR (cascadeGainDb (cascade, 10.0), -4.0, 0.001);
    // The stage gain does not affect a low-pass, so only the output gain is added to the corner
    // value. The qualities multiply to 0.5412 · 1.3066 ≈ 0.7071, which is −3.01 dB.
    EXPECT_NEAR (cascadeGainDb (cascade, 1000.0), -4.0 - 3.0103, 0.01);
}

// Stages in series multiply their complex responses. The expected value is built stage by stage
// from prototype, with the quality each stage should have received.
TEST (RBJFilterCascade, ResponseIsTheProductOfItsStagesWithTheirQualities)
{
    struct Case
    {
        RBJType type;
        int order, numStages;
        double frequency, q;
        bool useCustomQ;
        double customQ, outputGainDb;
    };
    const Case cases[] = {
        { RBJType::LowPass, 4, 2, 1000.0, 0.7071, false, 0.0, 0.0 },
        { RBJType::HighPass, 8, 4, 500.0, 0.7071, false, 0.0, 6.0 },
        { RBJType::LowPass, 8, 2, 2000.0, 0.7071, false, 0.0, 0.0 }, // first two qualities of the order-8 row
        { RBJType::LowPass, 6, 3, 1000.0, 0.7071, true, 2.0, 0.0 },  // a resonant first stage
        { RBJType::BandPass, 6, 3, 1000.0, 2.0, false, 0.0, 0.0 },
        { RBJType::BandPass, 4, 2, 3000.0, 1.0, true, 4.0, -3.0 },
        { RBJType::Notch, 4, 2, 1000.0, 1.0, false, 0.0, 0.0 },
        { RBJType::Notch, 2, 1, 5000.0, 3.0, false, 0.0, 0.0 },
    };
    const float rate = 48000.0f;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (::testing::Message()
                      << "type " << (int) c.type << ", order " << c.order << ", " << c.numStages << " stages, q " << c.q
                      << (c.useCustomQ ? ", custom q " : "") << (c.useCustomQ ? c.customQ : 0.0));
        RBJFilterCascade cascade;
        configure (cascade, c.type, c.order, c.numStages, c.frequency, rate);
        cascade.q = c.q;
        cascade.useCustomQ = c.useCustomQ;
        cascade.customQ = c.customQ;
        cascade.outputGain = c.outputGainDb;
        cascade.updateStages();

        // Butterworth qualities for low- and high-pass; band-pass and notch widen q by sqrt (2^(1/n)) per stage.
        const int n = c.numStages;
        const bool band = c.type == RBJType::BandPass || c.type == RBJType::Notch;

        // Nothing here skips high points, so a new case has to keep four times its frequency below
        // 24000 Hz. The highest one now is 5000 · 4 = 20000 Hz.
        for (double ratio : { 0.25, 0.5, 0.8, 1.0, 1.25, 2.0, 4.0 })
        {
            const double f = c.frequency * ratio;
            Complex expected = 1.0;

            for (int i = 0; i < n; ++i)
            {
                // A custom q replaces the quality of the first stage only. With two band-pass
                // stages, q 1 and custom q 4, the stages get 4 and √(√2) ≈ 1.189. For a low-pass
                // of order 8 the table row is 8 / 2 − 1 = 3, read from its first entry on.
                const double stageQ = i == 0 && c.useCustomQ ? c.customQ
                                      : band                 ? std::sqrt (std::pow (2.0, 1.0 / n)) * c.q
                                                             : RBJFilterCascade::butterworthQTable[c.order / 2 - 1][i];
                expected *= prototype (c.type, f, c.frequency, rate, stageQ, 0.0);
            }

            expectGainNear (cascadeGainDb (cascade, f), toDb (std::abs (expected)) + c.outputGainDb, 0.01);
        }
    }
}

// First compares the table with the pole angles, then the measured cascades with the closed
// formula. For order 4 the angles π / 8 and 3π / 8 give 0.5412 and 1.3066.
TEST (RBJFilterCascade, FullButterworthCascadesAreMaximallyFlat)
{
    const double rate = 44100.0, frequency = 1000.0;

    // Pole pair k of order N sits at (2k − 1) π / (2N) from the negative real axis.
    for (int order = 2; order <= 16; order += 2)
        for (int k = 1; k <= order / 2; ++k)
            EXPECT_NEAR (RBJFilterCascade::butterworthQTable[order / 2 - 1][k - 1],
                         1.0 / (2.0 * std::cos ((2 * k - 1) * pi / (2.0 * order))), 2e-4)
                << "order " << order << ", pair " << k;

    for (auto type : { RBJType::LowPass, RBJType::HighPass })
    {
        for (int order = 2; order <= 16; order += 2)
        {
            SCOPED_TRACE (::testing::Message() << "type " << (int) type << ", order " << order);
            RBJFilterCascade cascade;
            // Each stage supplies one pole pair, so the full order needs order / 2 stages: 16
            // takes eight.
            configure (cascade, type, order, order / 2, frequency, (float) rate);

            for (double ratio : { 0.5, 0.8, 1.0, 1.25, 2.0 })
            {
                const double f = frequency * ratio;
                const double omega = std::tan (pi * f / rate) / std::tan (pi * frequency / rate);
                // A high-pass mirrors the low-pass around the corner, so inverting the frequency
                // ratio lets one formula serve both.
                const double x = type == RBJType::LowPass ? omega : 1.0 / omega;
                // At the corner x is 1 and each order gives −3.0103 dB. An order-4 low-pass at x =
                // 2 gives −10 log10 (257), about −24.1 dB.
                const double butterworthDb = -10.0 * std::log10 (1.0 + std::pow (x, 2.0 * order));

                EXPECT_NEAR (cascadeGainDb (cascade, f), butterworthDb, 0.01) << f << " Hz";
            }
        }
    }
}

TEST (RBJFilterCascade, ShelfPeakAndAllPassUseOneStageWithTheWholeGain)
{
    struct Case
    {
        RBJType type;
        double gainDb, atFrequencyDb;
    };
    const Case cases[] = { { RBJType::Peak, 9.0, 9.0 },
                           { RBJType::LowShelf, -12.0, -6.0 },
                           { RBJType::HighShelf, 6.0, 3.0 },
                           { RBJType::AllPass, 0.0, 0.0 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ((int) c.type);
        RBJFilterCascade cascade;
        // Starts as a low-pass with four active stages, so the single-stage design has to shut
        // three of them down and set numStages to 1.
        configure (cascade, RBJType::LowPass, 8, 4, 1000.0, 48000.0f);
        cascade.type = (int) c.type;
        cascade.gain = c.gainDb;
        cascade.outputGain = 1.5;
        cascade.q = 1.2;
        cascade.updateSingleStage();

        EXPECT_EQ (cascade.numStages, 1);
        EXPECT_EQ (cascade.stages[0].gain, c.gainDb);
        EXPECT_EQ (cascade.stages[0].outputGain, 1.5);
        EXPECT_EQ (cascade.stages[0].q, 1.2);

        for (int i = 1; i < RBJFilterCascade::maxStages; ++i)
            EXPECT_FALSE (cascade.stages[i].enabled);

        // A shelf shows half its gain at the corner: the −12 dB low shelf gives −6 + 1.5 = −4.5
        // dB.
        EXPECT_NEAR (cascadeGainDb (cascade, 1000.0), c.atFrequencyDb + 1.5, 0.01);
        EXPECT_NEAR (cascadeGainDb (cascade, 3000.0),
                     prototypeDb (c.type, 3000.0, 1000.0, 48000.0, 1.2, c.gainDb) + 1.5, 0.01);
    }
}

TEST (RBJFilterCascade, DisabledOrEmptyCascadeCopiesItsInput)
{
    const auto x = noise (777, 7);

    for (bool disabled : { true, false })
    {
        SCOPED_TRACE (disabled);
        RBJFilterCascade cascade;
        configure (cascade, RBJType::HighPass, 8, 4, 5000.0, 44100.0f);
        cascade.enabled = ! disabled;
        // The two passes keep the causes apart: first a disabled cascade with four stages, then an
        // enabled one with none.
        cascade.numStages = disabled ? 4 : 0;
        cascade.updateStages();

        std::vector<double> y (x.size(), 0.0);
        cascade.process (x.data(), y.data(), (int) x.size());
        EXPECT_EQ (y, x);

        std::vector<double> inPlace = x;
        // With input and output in the same buffer, the copy must leave the samples as they are.
        cascade.process (inPlace.data(), inPlace.data(), (int) inPlace.size());
        EXPECT_EQ (inPlace, x);
    }
}

TEST (RBJFilterCascade, FewerStagesClearAndDisableTheRest)
{
    RBJFilterCascade cascade;
    configure (cascade, RBJType::LowPass, 8, 4, 1000.0, 44100.0f);
    const auto x = noise (2048, 9);
    std::vector<double> y (x.size());
    // Gives all four stages some history, without which the zero checks on the last two would
    // prove nothing.
    cascade.process (x.data(), y.data(), (int) x.size());

    cascade.order = 4;
    cascade.numStages = 2;
    cascade.updateStages();

    for (int i = 2; i < RBJFilterCascade::maxStages; ++i)
    {
        EXPECT_FALSE (cascade.stages[i].enabled);
        EXPECT_EQ (cascade.stages[i].state.state[0], 0.0);
        EXPECT_EQ (cascade.stages[i].state.state[1], 0.0);
    }

    // The stages in use keep their state: a redesign must not click.
    EXPECT_NE (cascade.stages[0].state.state[0], 0.0);
    // Has to follow the state checks, as the helper clears each stage before it measures.
    EXPECT_NEAR (cascadeGainDb (cascade, 1000.0), -3.0103, 0.01);
}

TEST (RBJFilterCascade, RateChangeRedesignsAndClearsEveryStage)
{
    RBJFilterCascade cascade;
    configure (cascade, RBJType::HighPass, 8, 4, 2000.0, 44100.0f);
    const auto x = noise (2048, 11);
    std::vector<double> y (x.size());
    cascade.process (x.data(), y.data(), (int) x.size());

    cascade.setSampleRate (96000.0f);
    RBJFilterCascade fresh;
    configure (fresh, RBJType::HighPass, 8, 4, 2000.0, 96000.0f);

    std::vector<double> impulse (256, 0.0), a (256), b (256);
    impulse[0] = 1.0;
    cascade.process (impulse.data(), a.data(), 256);
    fresh.process (impulse.data(), b.data(), 256);
    // Exact equality holds only if the redesign matches the fresh one and no stage kept any
    // history from the noise.
    EXPECT_EQ (a, b);

    EXPECT_NEAR (cascadeGainDb (cascade, 2000.0), -3.0103, 0.02);

    // A shelf cascade goes through the single-stage design on a rate change.
    RBJFilterCascade shelf;
    configure (shelf, RBJType::HighShelf, 2, 1, 2000.0, 44100.0f);
    shelf.gain = 10.0;
    // The gain was set after configure had designed the stage, so it needs an update of its own.
    shelf.updateSingleStage();
    shelf.setSampleRate (96000.0f);
    // Half of the 10 dB shelf gain, measured at the corner.
    EXPECT_NEAR (cascadeGainDb (shelf, 2000.0), 5.0, 0.01);
}

TEST (RBJFilterCascade, ProcessingAndRedesignDoNotAllocate)
{
    RBJFilterCascade cascade;
    // The highest order and stage count used in these tests, so the redesign below has eight
    // stages to work on.
    configure (cascade, RBJType::LowPass, 16, 8, 1000.0, 48000.0f);
    auto x = noise (512, 13);
    std::vector<double> y (x.size());

    // Created after the vectors, whose allocations would otherwise be counted. From here on the
    // calls cover separate and shared buffers, both kinds of redesign and a rate change.
    kestrune::test::AllocationCounter counter;
    cascade.process (x.data(), y.data(), 512);
    cascade.process (y.data(), y.data(), 512);
    cascade.frequency = 2000.0;
    cascade.updateStages();
    cascade.type = (int) RBJType::Peak;
    cascade.updateSingleStage();
    cascade.process (x.data(), y.data(), 512);
    cascade.setSampleRate (44100.0f);
    EXPECT_EQ (counter.total(), 0u);
}
} // namespace
