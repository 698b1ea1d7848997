/*
 * Checks the bilinear mapping from analog to digital coefficients, then the filter sections that
 * run on them. The mapping is judged by evaluating both transfer functions at matching
 * frequencies, and the sections are judged against a plain difference equation kept in local
 * variables. The typed tests run the same body for the DFI and TDFII structures. They fill a
 * section's analog pair and map it at whatever rate the section holds at that moment, so the rate
 * has to be set before the design.
 */
#include "dsp/filters/IIRFilter.h"

#include "AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <vector>

namespace
{
using Sorvik::BaseIIRFilter;
using Sorvik::ZTransformMethod;
using DFISection = Sorvik::IIRFilter<double, 2, Sorvik::DFI, ZTransformMethod::BilinearTransform>;
using TDFIISection = Sorvik::IIRFilter<double, 2, Sorvik::TDFII, ZTransformMethod::BilinearTransform>;
using Complex = std::complex<double>;

constexpr double pi = std::numbers::pi;

// Both arrays ascend in powers of s, so den[0] is the constant term. The nested form evaluates
// num[0] + num[1] s + num[2] s² at s = jω. The highPass1 pair at ω = 6283 gives j / (1 + j), a
// magnitude of about 0.707.
Complex analogResponse (const double* den, const double* num, double omega)
{
    const Complex s (0.0, omega);
    return (num[0] + s * (num[1] + s * num[2])) / (den[0] + s * (den[1] + s * den[2]));
}

// Here z1 is z^-1 on the unit circle. At w = 0 it is 1, and the result is the sum of b over the
// sum of a. a[0] is read rather than taken as 1.
Complex digitalResponse (const double* a, const double* b, double w)
{
    const Complex z1 = std::polar (1.0, -w);
    return (b[0] + z1 * (b[1] + z1 * b[2])) / (a[0] + z1 * (a[1] + z1 * a[2]));
}

// A fixed seed gives the same samples on each run of a build, so a failing index can be
// reproduced.
std::vector<double> noise (int length, unsigned seed)
{
    std::mt19937 generator (seed);
    std::uniform_real_distribution<double> distribution (-1.0, 1.0);
    std::vector<double> samples ((size_t) length);

    for (auto& s : samples)
        s = distribution (generator);

    return samples;
}

//==============================================================================
struct AnalogPair
{
    const char* name;
    // Coefficients in ascending powers of s, as analogResponse reads them.
    double den[3];
    double num[3];
    int expectedOrder; // highest power of z^-1 the mapping may use
};

// A low-pass, a first-order high-pass, an all-coefficients pair in the style of the preamp tone stack,
// a constant, and a pair whose only s^2 term is in the numerator.
const AnalogPair analogPairs[] = {
    { "lowPass2", { 4.0e7, 8944.0, 1.0 }, { 4.0e7, 0.0, 0.0 }, 2 },
    { "highPass1", { 6283.0, 1.0, 0.0 }, { 0.0, 1.0, 0.0 }, 1 },
    { "toneStack", { 1.2e10, 3.1e6, 41.0 }, { 0.9e10, 2.2e6, 75.0 }, 2 },
    { "constant", { 2.0, 0.0, 0.0 }, { 3.0, 0.0, 0.0 }, 0 },
    { "numeratorOnlySquare", { 1.0e4, 1.0, 0.0 }, { 0.0, 0.0, 1.0e-4 }, 2 },
};

// The transform bends the frequency axis: digital w lands on analog 2 · rate · tan (w / 2).
// Comparing at that point makes the two responses equal up to rounding. At 44100 Hz, for instance,
// the digital 7000 Hz is compared with the analog response at about 7644 Hz.
TEST (BilinearTransform, DigitalResponseEqualsAnalogAtPrewarpedFrequency)
{
    for (double rate : { 44100.0, 96000.0 })
    {
        for (const auto& pair : analogPairs)
        {
            SCOPED_TRACE (pair.name);
            double a[3], b[3];
            Sorvik::bilinearTransform (pair.den, pair.num, a, b, rate);

            EXPECT_EQ (a[0], 1.0);

            // Unused powers must be exact zeros, not small residues. The constant pair checks k =
            // 1 and 2, while a pair of order 2 makes no pass.
            for (int k = pair.expectedOrder + 1; k < 3; ++k)
            {
                EXPECT_EQ (a[k], 0.0);
                EXPECT_EQ (b[k], 0.0);
            }

            // The points stop short of half the rate, where the tangent grows without bound.
            for (double f : { 0.0, 50.0, 1000.0, 7000.0, 0.45 * rate })
            {
                const double w = 2.0 * pi * f / rate;
                const Complex expected = analogResponse (pair.den, pair.num, 2.0 * rate * std::tan (w / 2.0));
                const Complex actual = digitalResponse (a, b, w);
                // The tolerance is relative for responses larger than 1 and absolute below that,
                // so a response near zero does not demand an impossible match.
                EXPECT_NEAR (std::abs (actual - expected), 0.0, 1e-9 * std::max (1.0, std::abs (expected)))
                    << "rate " << rate << ", f " << f;
            }
        }
    }
}

// Putting s = k (1 − z^-1) / (1 + z^-1) into 1 / (1 + s / omega) gives the closed forms expected
// here. With omega ≈ 3141.6 and k = 96000, a[1] is about −0.9366 and both b values are about
// 0.0317, so the DC gain is 0.0634 / 0.0634 = 1.
TEST (BilinearTransform, FirstOrderLowPassIsOnePoleWithUnityDcGain)
{
    const double rate = 48000.0, omega = 2.0 * pi * 500.0;
    const double den[3] = { 1.0, 1.0 / omega, 0.0 };
    const double num[3] = { 1.0, 0.0, 0.0 };
    double a[3], b[3];
    Sorvik::bilinearTransform (den, num, a, b, rate);

    const double k = 2.0 * rate;
    EXPECT_EQ (a[2], 0.0);
    EXPECT_EQ (b[2], 0.0);
    EXPECT_NEAR (a[1], (omega - k) / (omega + k), 1e-15);
    EXPECT_NEAR (b[0], omega / (omega + k), 1e-15);
    EXPECT_NEAR (b[1], omega / (omega + k), 1e-15);
    EXPECT_NEAR ((b[0] + b[1]) / (1.0 + a[1]), 1.0, 1e-15);
}

TEST (BilinearTransform, EmptyPairGivesSilentSection)
{
    const double zeros[3] = {};
    // The nines show that each entry is overwritten, including those whose result is zero.
    double a[3] = { 9, 9, 9 }, b[3] = { 9, 9, 9 };
    Sorvik::bilinearTransform (zeros, zeros, a, b, 44100.0);

    EXPECT_EQ (a[0], 1.0);
    EXPECT_EQ (a[1], 0.0);
    EXPECT_EQ (a[2], 0.0);
    EXPECT_EQ (b[0], 0.0);
    EXPECT_EQ (b[1], 0.0);
    EXPECT_EQ (b[2], 0.0);
}

//==============================================================================
/** Records every notification it hears, tagged with its own id, into a shared log. */
struct RecordingListener : BaseIIRFilter<double>::CoefficentsChangeListener
{
    struct Call
    {
        int id;
        BaseIIRFilter<double>* filter;
        const double* analogDenominator;
        const double* analogNumerator;
        const double* a;
        const double* b;
        int order;
        // Copied during the call, because b points into the filter and would later show only the
        // newest coefficients.
        double b0;
    };

    RecordingListener (std::vector<Call>& log, int id)
        : log (log)
        , id (id)
    {
    }

    void coefficientsChanged (BaseIIRFilter<double>* filter, const double* analogDenominator,
                              const double* analogNumerator, const double* a, const double* b, int order) override
    {
        log.push_back ({ id, filter, analogDenominator, analogNumerator, a, b, order, b[0] });
    }

    // Shared by reference so that the entries of several listeners keep their calling order. The
    // log has to outlive the listener.
    std::vector<Call>& log;
    int id;
};

// Sets omega² / (omega² + (omega / q) s + s²), with gain 1 at DC and q at the corner. The corner
// is not prewarped, so it lands slightly low: 2000 Hz at a rate of 48000 Hz comes out near 1989
// Hz. Call it after setSampleRate, since the mapping reads the current rate.
template <typename Section>
void designLowPass (Section& filter, double cornerHz, double q)
{
    const double omega = 2.0 * pi * cornerHz;
    filter.analogDenominator[0] = omega * omega;
    filter.analogDenominator[1] = omega / q;
    filter.analogDenominator[2] = 1.0;
    filter.analogNumerator[0] = omega * omega;
    filter.analogNumerator[1] = 0.0;
    filter.analogNumerator[2] = 0.0;
    Sorvik::bilinearTransform (filter.analogDenominator, filter.analogNumerator, filter.a, filter.b,
                               (double) filter.getSampleRate());
}

/** Runs y = b0 x + b1 x1 + b2 x2 - a1 y1 - a2 y2 with plain locals: the reference every structure must match. */
std::vector<double> differenceEquation (const double* a, const double* b, const std::vector<double>& x)
{
    std::vector<double> y (x.size());
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;

    for (size_t n = 0; n < x.size(); ++n)
    {
        y[n] = b[0] * x[n] + b[1] * x1 + b[2] * x2 - a[1] * y1 - a[2] * y2;
        // The older value moves first; writing x1 before x2 would lose the sample from one step
        // back.
        x2 = x1;
        x1 = x[n];
        y2 = y1;
        y1 = y[n];
    }

    return y;
}

// An empty fixture that only gives the type list something to attach to.
template <typename Section>
struct IIRSection : ::testing::Test
{
};

using Structures = ::testing::Types<DFISection, TDFIISection>;
TYPED_TEST_SUITE (IIRSection, Structures);

TYPED_TEST (IIRSection, UndesignedSectionOutputsZeros)
{
    TypeParam filter;
    const auto input = noise (256, 1);
    // Filled with ones so that the zeros checked below must have been written by processBlock.
    std::vector<double> output (input.size(), 1.0);

    filter.processBlock (input.data(), output.data(), (int) input.size());
    EXPECT_EQ (filter.processSample (0.5), 0.0);

    for (double y : output)
        ASSERT_EQ (y, 0.0);

    // A rate change maps the empty analog pair: still silent, never NaN.
    filter.setSampleRate (48000.0f);
    EXPECT_EQ (filter.processSample (1.0), 0.0);
}

TYPED_TEST (IIRSection, SampleAndBlockPathsFollowTheDifferenceEquation)
{
    TypeParam filter;
    filter.setSampleRate (48000.0f);
    designLowPass (filter, 2000.0, 3.0);

    std::vector<double> impulse (400, 0.0);
    impulse[0] = 1.0;
    auto input = noise (1000, 7);

    for (const std::vector<double>* signal : { &impulse, &input })
    {
        const auto expected = differenceEquation (filter.a, filter.b, *signal);

        // Per sample.
        filter.reset();
        for (size_t n = 0; n < signal->size(); ++n)
            ASSERT_NEAR (filter.processSample ((*signal)[n]), expected[n], 1e-12) << n;

        // In place, in blocks of uneven sizes, so the state carries across block boundaries.
        filter.reset();
        auto buffer = *signal;
        // The old size is added to start before the next one is chosen. The sizes run 1, 4, 13,
        // 40, 24, 73 and so on, always between 1 and 97.
        for (size_t start = 0, size = 1; start < buffer.size(); start += size, size = size * 3 % 97 + 1)
        {
            const int count = (int) std::min (size, buffer.size() - start);
            filter.processBlock (buffer.data() + start, buffer.data() + start, count);
        }

        for (size_t n = 0; n < buffer.size(); ++n)
            ASSERT_NEAR (buffer[n], expected[n], 1e-12) << n;
    }
}

// Equality is exact: both sections hold the same coefficients, so any difference must come from
// history that reset left behind.
TYPED_TEST (IIRSection, ResetRestartsFromSilence)
{
    TypeParam used, fresh;
    for (auto* f : { &used, &fresh })
    {
        f->setSampleRate (44100.0f);
        designLowPass (*f, 300.0, 0.7);
    }

    auto input = noise (500, 3);
    used.processBlock (input.data(), input.data(), (int) input.size());
    used.reset();

    for (int n = 0; n < 200; ++n)
    {
        const double x = std::sin (0.1 * n);
        ASSERT_EQ (used.processSample (x), fresh.processSample (x)) << n;
    }
}

// Two equal sections run in step, and one is asked for its impulse response halfway. Their second
// halves must still match bit for bit.
TYPED_TEST (IIRSection, ImpulseResponseLeavesStateAlone)
{
    TypeParam filter, reference;
    for (auto* f : { &filter, &reference })
    {
        f->setSampleRate (44100.0f);
        designLowPass (*f, 1000.0, 0.9);
    }

    const auto input = noise (300, 11);
    std::vector<double> expected (input.size()), actual (input.size());
    reference.processBlock (input.data(), expected.data(), 150);
    filter.processBlock (input.data(), actual.data(), 150);

    std::vector<double> response (64);
    // Asked for at the section's own rate, so the result can be compared with its current a and b.
    filter.getImpulseResponse (response.data(), (int) response.size(), 44100.0f);

    std::vector<double> impulse (64, 0.0);
    impulse[0] = 1.0;
    const auto direct = differenceEquation (filter.a, filter.b, impulse);

    for (size_t n = 0; n < response.size(); ++n)
        ASSERT_NEAR (response[n], direct[n], 1e-12) << n;

    reference.processBlock (input.data() + 150, expected.data() + 150, 150);
    filter.processBlock (input.data() + 150, actual.data() + 150, 150);
    EXPECT_EQ (actual, expected);
}

// The second section is designed directly at 96000 Hz, so a match shows that the response was
// mapped again from the analog pair and not taken from the 44100 Hz coefficients.
TYPED_TEST (IIRSection, ImpulseResponseAtAnotherRateMapsTheAnalogPair)
{
    TypeParam filter, atOtherRate;
    filter.setSampleRate (44100.0f);
    designLowPass (filter, 1000.0, 0.9);
    atOtherRate.setSampleRate (96000.0f);
    designLowPass (atOtherRate, 1000.0, 0.9);

    std::vector<double> response (128), expected (128);
    filter.getImpulseResponse (response.data(), 128, 96000.0f);
    atOtherRate.getImpulseResponse (expected.data(), 128, 96000.0f);

    for (size_t n = 0; n < response.size(); ++n)
        ASSERT_NEAR (response[n], expected[n], 1e-12) << n;

    EXPECT_EQ (filter.getSampleRate(), 44100.0f);
}

TYPED_TEST (IIRSection, ListenersHearRateChangesInRegistrationOrder)
{
    std::vector<RecordingListener::Call> log;
    // The removed listener is registered between the other two, which shows that taking it out
    // leaves their order intact.
    RecordingListener first (log, 1), second (log, 2), removed (log, 3);
    TypeParam filter;
    designLowPass (filter, 1000.0, 0.7);
    filter.addListener (&first);
    filter.addListener (&removed);
    filter.addListener (&second);
    filter.removeListener (&removed);

    filter.setSampleRate (44100.0f); // the rate it already has
    EXPECT_TRUE (log.empty());

    // A low-pass b0 shrinks as the rate rises, here from about 0.0046 to 0.0010, so the copied
    // value tells which coefficients were in place at the call.
    const double b0At44100 = filter.b[0];
    filter.setSampleRate (96000.0f);

    ASSERT_EQ (log.size(), 2u);
    for (size_t i = 0; i < log.size(); ++i)
    {
        const auto& call = log[i];
        EXPECT_EQ (call.id, (int) i + 1);
        EXPECT_EQ (call.filter, &filter);
        EXPECT_EQ (call.analogDenominator, filter.analogDenominator);
        EXPECT_EQ (call.analogNumerator, filter.analogNumerator);
        EXPECT_EQ (call.a, filter.a);
        EXPECT_EQ (call.b, filter.b);
        EXPECT_EQ (call.order, 2);
        // Told after the remapping, not before.
        EXPECT_LT (call.b0, b0At44100);
    }

    EXPECT_EQ (filter.getSampleRate(), 96000.0f);
}

TYPED_TEST (IIRSection, ProcessingDoesNotAllocate)
{
    TypeParam filter;
    filter.setSampleRate (48000.0f);
    designLowPass (filter, 500.0, 0.7);
    auto buffer = noise (512, 5);
    double sum = 0.0;

    {
        // The buffer is allocated before the counter exists, leaving only the processing and the
        // reset to be counted.
        kestrune::test::AllocationCounter counter;
        filter.processBlock (buffer.data(), buffer.data(), (int) buffer.size());
        for (int n = 0; n < 64; ++n)
            sum += filter.processSample (buffer[(size_t) n]);
        filter.reset();
        EXPECT_EQ (counter.total(), 0u);
    }

    EXPECT_TRUE (std::isfinite (sum));
}

TEST (IIRSectionStructures, DirectFormIAndTransposedDirectFormIIAgree)
{
    DFISection dfi;
    TDFIISection tdfii;
    dfi.setSampleRate (96000.0f);
    tdfii.setSampleRate (96000.0f);
    // The pole radius is about 0.9998, so rounding differences between the structures fade slowly.
    // That is why the tolerance below is 1e-9 and not 1e-12.
    designLowPass (dfi, 40.0, 8.0); // poles close to the unit circle
    designLowPass (tdfii, 40.0, 8.0);

    const auto input = noise (20000, 13);
    std::vector<double> viaDFI (input.size()), viaTDFII (input.size());
    dfi.processBlock (input.data(), viaDFI.data(), (int) input.size());
    tdfii.processBlock (input.data(), viaTDFII.data(), (int) input.size());

    for (size_t n = 0; n < input.size(); ++n)
        ASSERT_NEAR (viaDFI[n], viaTDFII[n], 1e-9) << n;
}
} // namespace
