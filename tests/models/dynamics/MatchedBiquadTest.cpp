#include "models/dynamics/MatchedBiquad.h"

#include "sorvik/src/dsp/filters/FilterMeasurement.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

namespace
{
using kestrune::test::measureGainDb;
using kestrune::test::toDb;
using Sorvik::MatchedBiquad;
using Sorvik::MatchedBiquadType;

MatchedBiquad designed (MatchedBiquadType type, float rate, float frequency, float q, float gain = 1.0f)
{
    MatchedBiquad s;
    s.type = type;
    s.sampleRate = rate;
    s.frequency = frequency;
    s.q = q;
    s.gain = gain;
    Sorvik::computeMatchedBiquad (s);
    return s;
}

// The section's gain at DC from a real signal: a unit step, settled.
double stepResponseFinalValue (MatchedBiquad s, int length)
{
    double y = 0.0;

    for (int n = 0; n < length; ++n)
        y = Sorvik::tickMatchedBiquad (s, 1.0);

    return y;
}

double sineGainDb (MatchedBiquad s, double frequency)
{
    return measureGainDb (
        [&s] (const double* in, double* out, int n)
        {
            for (int i = 0; i < n; ++i)
                out[i] = Sorvik::tickMatchedBiquad (s, in[i]);
        },
        frequency, s.sampleRate);
}

std::vector<double> noise (int length, unsigned seed)
{
    std::mt19937 generator (seed);
    std::uniform_real_distribution<double> distribution (-1.0, 1.0);
    std::vector<double> x ((size_t) length);

    for (auto& v : x)
        v = distribution (generator);

    return x;
}
} // namespace

// The design's own worked values at 44100 Hz and 1000 Hz, given there to six significant digits: each coefficient
// within 1e-5 of its magnitude, plus 2e-7 for the rounding of the smallest ones.
TEST (MatchedBiquad, CoefficientsMatchTheWorkedValuesAt1kHz)
{
    struct Case
    {
        const char* label;
        MatchedBiquadType type;
        float q;
        float gain;
        double b0, b1, b2, a1, a2;
    };

    const Case cases[] = {
        { "low-pass", MatchedBiquadType::LowPass, 0.7071f, 1.0f, 0.0144745, 0.00387942, 0.0, -1.79916, 0.817509 },
        { "high-pass", MatchedBiquadType::HighPass, 0.7071f, 1.0f, 0.904162, -1.80832, 0.904162, -1.79916, 0.817509 },
        { "peak", MatchedBiquadType::Peak, 1.0f, 2.0f, 1.05033, -1.8897, 0.858653, -1.88489, 0.904163 },
    };

    auto near = [] (double actual, double expected)
    { return std::abs (actual - expected) <= 1.0e-5 * std::abs (expected) + 2.0e-7; };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        const auto s = designed (c.type, 44100.0f, 1000.0f, c.q, c.gain);

        EXPECT_PRED2 (near, s.b0, c.b0);
        EXPECT_PRED2 (near, s.b1, c.b1);
        EXPECT_PRED2 (near, s.b2, c.b2);
        EXPECT_PRED2 (near, s.a1, c.a1);
        EXPECT_PRED2 (near, s.a2, c.a2);
    }
}

// The matched zeros pin the magnitude at DC and at the design frequency: measured with a settled step and with a
// 1 s sine (second half), within 0.01 dB, across types, frequencies, rates and Qs on both sides of 0.5.
TEST (MatchedBiquad, MagnitudeAtDcAndAtTheDesignFrequencyIsTheDesignedOne)
{
    struct Case
    {
        MatchedBiquadType type;
        float rate;
        float frequency;
        float q;
        float gain;
        double dc;       // linear, 0 for a zero at DC
        double atDesign; // linear
    };

    const Case cases[] = {
        { MatchedBiquadType::LowPass, 44100.0f, 1000.0f, 0.70710677f, 1.0f, 1.0, 0.70710677 },
        { MatchedBiquadType::LowPass, 48000.0f, 5000.0f, 2.0f, 1.0f, 1.0, 2.0 },
        { MatchedBiquadType::LowPass, 96000.0f, 200.0f, 0.4f, 1.0f, 1.0, 0.4 },
        { MatchedBiquadType::LowPass, 48000.0f, 15000.0f, 0.70710677f, 1.0f, 1.0, 0.70710677 },
        { MatchedBiquadType::HighPass, 44100.0f, 1000.0f, 0.70710677f, 1.0f, 0.0, 0.70710677 },
        { MatchedBiquadType::HighPass, 96000.0f, 80.0f, 1.5f, 1.0f, 0.0, 1.5 },
        { MatchedBiquadType::HighPass, 48000.0f, 12000.0f, 0.5f, 1.0f, 0.0, 0.5 },
        { MatchedBiquadType::BandPass, 44100.0f, 1000.0f, 2.0f, 1.0f, 0.0, 1.0 },
        { MatchedBiquadType::BandPass, 96000.0f, 8000.0f, 0.3f, 1.0f, 0.0, 1.0 },
        { MatchedBiquadType::Peak, 44100.0f, 1000.0f, 1.0f, 2.0f, 1.0, 2.0 },
        { MatchedBiquadType::Peak, 48000.0f, 3000.0f, 0.7f, 0.25f, 1.0, 0.25 },
        { MatchedBiquadType::Peak, 96000.0f, 12000.0f, 4.0f, 3.0f, 1.0, 3.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << (int) c.type << " at " << c.frequency << " Hz, " << c.rate << " Hz, Q "
                                         << c.q << ", gain " << c.gain);
        const auto s = designed (c.type, c.rate, c.frequency, c.q, c.gain);

        EXPECT_NEAR (sineGainDb (s, c.frequency), toDb (c.atDesign), 0.01);

        const auto dc = stepResponseFinalValue (s, (int) c.rate * 2);

        if (c.dc == 0.0)
            EXPECT_NEAR (dc, 0.0, 1.0e-6);
        else
            EXPECT_NEAR (toDb (dc), toDb (c.dc), 0.01);
    }
}

TEST (MatchedBiquad, OutputGainScalesTheNumeratorOnly)
{
    auto s = designed (MatchedBiquadType::Peak, 48000.0f, 2000.0f, 1.0f, 2.0f);
    auto scaled = s;
    scaled.outputGain = 0.5f;
    Sorvik::computeMatchedBiquad (scaled);

    EXPECT_DOUBLE_EQ (scaled.b0, s.b0 * 0.5);
    EXPECT_DOUBLE_EQ (scaled.b1, s.b1 * 0.5);
    EXPECT_DOUBLE_EQ (scaled.b2, s.b2 * 0.5);
    EXPECT_EQ (scaled.a1, s.a1);
    EXPECT_EQ (scaled.a2, s.a2);
}

// The frequency ratio is capped at 0.7, above Nyquist: anything at or beyond it designs exactly that section.
TEST (MatchedBiquad, FrequenciesAtOrAboveSevenTenthsOfTheRateDesignTheCap)
{
    for (const auto type : { MatchedBiquadType::LowPass, MatchedBiquadType::HighPass, MatchedBiquadType::BandPass,
                             MatchedBiquadType::Peak })
    {
        const auto cap = designed (type, 44100.0f, 0.7f * 44100.0f, 0.8f, 1.5f);

        for (const float frequency : { 35000.0f, 44100.0f, 1.0e6f })
        {
            const auto s = designed (type, 44100.0f, frequency, 0.8f, 1.5f);
            SCOPED_TRACE (testing::Message() << (int) type << " at " << frequency);
            EXPECT_EQ (s.b0, cap.b0);
            EXPECT_EQ (s.b1, cap.b1);
            EXPECT_EQ (s.b2, cap.b2);
            EXPECT_EQ (s.a1, cap.a1);
            EXPECT_EQ (s.a2, cap.a2);
        }
    }
}

// Below Q 0.5 the prototype is overdamped: two real poles inside the unit circle. At exactly 0.5 both poles
// coincide at e^(-w0).
TEST (MatchedBiquad, OverdampedAndCriticallyDampedPoles)
{
    const double w0 = static_cast<double> (1000.0f / 48000.0f) * 2.0 * std::numbers::pi;

    for (const float q : { 0.1f, 0.3f, 0.49f })
    {
        const auto s = designed (MatchedBiquadType::LowPass, 48000.0f, 1000.0f, q);
        const double discriminant = s.a1 * s.a1 - 4.0 * s.a2;
        ASSERT_GT (discriminant, 0.0) << q;

        const double p1 = (-s.a1 + std::sqrt (discriminant)) / 2.0;
        const double p2 = (-s.a1 - std::sqrt (discriminant)) / 2.0;
        EXPECT_GT (p1, 0.0);
        EXPECT_LT (p1, 1.0);
        EXPECT_GT (p2, 0.0);
        EXPECT_LT (p2, 1.0);
    }

    const auto critical = designed (MatchedBiquadType::LowPass, 48000.0f, 1000.0f, 0.5f);
    EXPECT_DOUBLE_EQ (critical.a1, -2.0 * std::exp (-w0));
    EXPECT_DOUBLE_EQ (critical.a2, std::exp (-2.0 * w0));
}

// A peak of gain 1 is the identity: zeros on the poles.
TEST (MatchedBiquad, PeakOfUnityGainPassesTheSignalUnchanged)
{
    auto s = designed (MatchedBiquadType::Peak, 48000.0f, 1000.0f, 1.3f, 1.0f);
    EXPECT_NEAR (s.b0, 1.0, 1.0e-12);
    EXPECT_NEAR (s.b1, s.a1, 1.0e-12);
    EXPECT_NEAR (s.b2, s.a2, 1.0e-12);

    for (const auto x : noise (48000, 3))
        ASSERT_NEAR (Sorvik::tickMatchedBiquad (s, x), x, 1.0e-9);
}

TEST (MatchedBiquad, RedesigningARunningFilterKeepsItsState)
{
    auto s = designed (MatchedBiquadType::LowPass, 48000.0f, 1000.0f, 0.70710677f);

    for (const auto x : noise (100, 5))
        Sorvik::tickMatchedBiquad (s, x);

    const auto before = s;
    s.frequency = 5000.0f;
    Sorvik::computeMatchedBiquad (s);

    EXPECT_NE (s.a1, before.a1);
    EXPECT_EQ (s.x1, before.x1);
    EXPECT_EQ (s.x2, before.x2);
    EXPECT_EQ (s.y1, before.y1);
    EXPECT_EQ (s.y2, before.y2);
}

// Within 0.0001 of 1 the mixed run is the plain filter, bit for bit; otherwise filtered and input samples blend.
TEST (MatchedBiquad, MixedRunBlendsFilteredAndInputSamples)
{
    const auto input = noise (4096, 11);
    auto reference = designed (MatchedBiquadType::HighPass, 48000.0f, 300.0f, 0.70710677f);

    std::vector<double> filtered (input.size());

    for (size_t i = 0; i < input.size(); ++i)
        filtered[i] = Sorvik::tickMatchedBiquad (reference, input[i]);

    struct Case
    {
        float mix;
        double wet;
    };

    for (const auto c : { Case { 1.00005f, 1.0 }, Case { 0.99995f, 1.0 }, Case { 0.5f, 0.5 }, Case { 0.0f, 0.0 } })
    {
        auto s = designed (MatchedBiquadType::HighPass, 48000.0f, 300.0f, 0.70710677f);
        s.mix = c.mix;
        std::vector<double> output (input);

        // In place, in uneven blocks: the state carries across.
        for (int start = 0, block = 1; start < (int) output.size(); start += block, block = block * 3 % 97 + 1)
        {
            const int count = std::min (block, (int) output.size() - start);
            Sorvik::runMatchedBiquadMixed (s, output.data() + start, output.data() + start, count);
        }

        for (size_t i = 0; i < input.size(); ++i)
        {
            if (c.wet == 1.0)
                ASSERT_EQ (output[i], filtered[i]) << c.mix << " at " << i;
            else
                ASSERT_NEAR (output[i], filtered[i] * c.wet + input[i] * (1.0 - c.wet), 1.0e-15)
                    << c.mix << " at " << i;
        }

        EXPECT_EQ (s.y1, reference.y1) << c.mix;
    }
}

// A pair run gives each section exactly what its own run gives, in place, in uneven blocks: two different designs
// both fully wet, both blended, and one of each (which falls back to one run after the other).
TEST (MatchedBiquad, PairRunMatchesTwoSingleRunsBitForBit)
{
    const auto left = noise (4096, 12);
    const auto right = noise (4096, 13);

    for (const auto& mixes : { std::pair { 1.0f, 1.0f }, std::pair { 0.3f, 0.8f }, std::pair { 1.0f, 0.5f } })
    {
        auto f = designed (MatchedBiquadType::HighPass, 48000.0f, 120.0f, 0.70710677f);
        auto g = designed (MatchedBiquadType::Peak, 48000.0f, 2000.0f, 1.4f, 2.0f);
        f.mix = mixes.first;
        g.mix = mixes.second;
        auto pairedF = f, pairedG = g;
        auto outF = left, outG = right, pairF = left, pairG = right;

        for (int start = 0, block = 1; start < (int) left.size(); start += block, block = block * 3 % 97 + 1)
        {
            const int n = std::min (block, (int) left.size() - start);
            Sorvik::runMatchedBiquadMixed (f, outF.data() + start, outF.data() + start, n);
            Sorvik::runMatchedBiquadMixed (g, outG.data() + start, outG.data() + start, n);
            Sorvik::runMatchedBiquadMixedPair (pairedF, pairF.data() + start, pairF.data() + start, pairedG,
                                               pairG.data() + start, pairG.data() + start, n);
        }

        EXPECT_EQ (pairF, outF) << mixes.first << ", " << mixes.second;
        EXPECT_EQ (pairG, outG) << mixes.first << ", " << mixes.second;
        EXPECT_EQ (pairedF.y1, f.y1);
        EXPECT_EQ (pairedG.y2, g.y2);
    }
}
