#include "models/eq/StudioEqModel.h"
#include "models/eq/StudioEqStereoPair.h"

#include "core/application/ProcessingMode.h"

#include "AllocationCounter.h"
#include "sorvik/src/dsp/filters/FilterMeasurement.h"

#include <gtest/gtest.h>
#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <numbers>
#include <optional>
#include <random>
#include <thread>
#include <vector>

namespace
{
using kestrune::test::measureGainDb;
using kestrune::test::toDb;
using Sorvik::StudioEqModel;

namespace Index
{
constexpr int status = 0;
constexpr int hpStatus = 1, hpSolo = 2, hpFreq = 3, hpSlope = 4;
constexpr int lpStatus = 20, lpSolo = 21, lpFreq = 22, lpSlope = 23;

constexpr int bandStatus (int band)
{
    return 5 + 5 * band;
}
constexpr int bandSolo (int band)
{
    return 6 + 5 * band;
}
constexpr int bandFreq (int band)
{
    return 7 + 5 * band;
}
constexpr int bandGain (int band)
{
    return 8 + 5 * band;
}
constexpr int bandQ (int band)
{
    return 9 + 5 * band;
}
constexpr int bandShape (int band)
{
    return 24 + band;
}
constexpr int bandOrder (int band)
{
    return 27 + band;
}
} // namespace Index

enum Shape
{
    lowPass = 0,
    highPass = 1,
    bandPass = 2,
    notch = 3,
    lowShelf = 4,
    highShelf = 5,
    peak = 6
};

// Normalised values in the middle of a step of the stepped switches.
float slopeFor (int order)
{
    const int orders[] { 1, 2, 3, 4, 5, 6, 8, 12, 16 };
    const auto i = std::find (std::begin (orders), std::end (orders), order) - std::begin (orders);
    return (static_cast<float> (i) + 0.5f) / 9.0f;
}

float bandOrderFor (int order)
{
    const int orders[] { 2, 4, 6, 8, 12, 16 };
    const auto i = std::find (std::begin (orders), std::end (orders), order) - std::begin (orders);
    return (static_cast<float> (i) + 0.5f) / 6.0f;
}

float shapeFor (Shape shape)
{
    return (static_cast<float> (shape) + 0.5f) / 7.0f;
}

// Magnitude in dB of an order-n Butterworth designed with the bilinear transform and the cutoff prewarped: the
// analogue response at the warped frequency.
double butterworthDb (bool highPass, int order, double cutoff, double frequency, double rate)
{
    const double ratio = std::tan (std::numbers::pi * frequency / rate) / std::tan (std::numbers::pi * cutoff / rate);
    const double r = highPass ? 1.0 / ratio : ratio;
    return -10.0 * std::log10 (1.0 + std::pow (r, 2.0 * order));
}

double eqGainDb (StudioEqModel& eq, double frequency)
{
    eq.reset();
    return measureGainDb ([&eq] (const double* in, double* out, int n) { eq.runMono (in, out, n); }, frequency,
                          eq.getSampleRate());
}

double curveDb (StudioEqModel& eq, unsigned element, float frequency)
{
    std::vector<float> curve;
    eq.getResponseCurve (element, { frequency }, curve);
    return curve.at (0);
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

std::vector<double> render (StudioEqModel& eq, const std::vector<double>& input, int blockSize)
{
    std::vector<double> output (input.size());
    eq.reset();

    for (int start = 0; start < (int) input.size(); start += blockSize)
    {
        const int count = std::min (blockSize, (int) input.size() - start);
        eq.runMono (input.data() + start, output.data() + start, count);
    }

    return output;
}

/** A busy setting: every element shapes the signal. */
void setBusy (StudioEqModel& eq)
{
    eq.setParameterPlainValue (Index::hpFreq, 60.0f);
    eq.setParameterValue (Index::hpSlope, slopeFor (4));
    eq.setParameterValue (Index::bandShape (0), shapeFor (lowShelf));
    eq.setParameterPlainValue (Index::bandFreq (0), 150.0f);
    eq.setParameterPlainValue (Index::bandGain (0), 6.0f);
    eq.setParameterValue (Index::bandShape (1), shapeFor (peak));
    eq.setParameterPlainValue (Index::bandFreq (1), 1000.0f);
    eq.setParameterPlainValue (Index::bandGain (1), -9.0f);
    eq.setParameterPlainValue (Index::bandQ (1), 1.4f);
    eq.setParameterValue (Index::bandShape (2), shapeFor (highShelf));
    eq.setParameterPlainValue (Index::bandFreq (2), 8000.0f);
    eq.setParameterPlainValue (Index::bandGain (2), 4.0f);
    eq.setParameterPlainValue (Index::lpFreq, 15000.0f);
    eq.setParameterValue (Index::lpSlope, slopeFor (3));
}
} // namespace

//==============================================================================
// As built: a first-order high-pass at 20 Hz, three peaks at 0 dB and a first-order low-pass at 22 kHz. Measured
// with 1 s sines at 96 kHz against the two first-order Butterworth responses, within 0.01 dB.
TEST (StudioEqModel, DefaultsAreTwoFirstOrderFiltersAndThreeFlatPeaks)
{
    StudioEqModel eq;

    EXPECT_FLOAT_EQ (eq.getParameterPlainValue (Index::hpFreq), 20.0f);
    EXPECT_FLOAT_EQ (eq.getParameterPlainValue (Index::lpFreq), 22000.0f);

    for (int band = 0; band < 3; ++band)
    {
        EXPECT_FLOAT_EQ (eq.getParameterPlainValue (Index::bandFreq (band)), 2218.0f);
        EXPECT_FLOAT_EQ (eq.getParameterPlainValue (Index::bandGain (band)), 0.0f);
        EXPECT_FLOAT_EQ (eq.getParameterPlainValue (Index::bandQ (band)), 2.18f);
    }

    EXPECT_EQ (eq.getSecondaryMode(), Sorvik::ProcessingMode::Process);
    EXPECT_FALSE (eq.isListening());

    const double rate = 96000.0;

    for (const double f : { 20.0, 50.0, 1000.0, 2218.0, 10000.0, 22000.0, 30000.0 })
    {
        const double expected = butterworthDb (true, 1, 20.0, f, rate) + butterworthDb (false, 1, 22000.0, f, rate);
        EXPECT_NEAR (eqGainDb (eq, f), expected, 0.01) << f;
    }

    EXPECT_NEAR (curveDb (eq, 0, 20.0f), -3.0103, 0.001);
    EXPECT_NEAR (curveDb (eq, 4, 22000.0f), -3.0103, 0.001);

    for (unsigned band = 1; band <= 3; ++band)
        for (const float f : { 20.0f, 2218.0f, 20000.0f })
            EXPECT_NEAR (curveDb (eq, band, f), 0.0, 1.0e-6) << band << " at " << f;
}

// A stepped sweep through a busy EQ matches the sum of its five element curves within 0.1 dB.
TEST (StudioEqModel, SineSweepMatchesTheResponseCurve)
{
    StudioEqModel eq;
    eq.setSampleRate (48000.0f);
    eq.setMaximumBlockSize (512);
    setBusy (eq);

    for (const float f : { 30.0f, 50.0f, 80.0f, 120.0f, 200.0f, 400.0f, 700.0f, 1000.0f, 1500.0f, 3000.0f, 6000.0f,
                           10000.0f, 14000.0f, 18000.0f, 22000.0f })
    {
        double curve = 0.0;

        for (unsigned element = 0; element <= 4; ++element)
            curve += curveDb (eq, element, f);

        EXPECT_NEAR (eqGainDb (eq, f), curve, 0.1) << f;
    }
}

// Each high- and low-pass slope is a Butterworth response of its order: -3.01 dB at the cutoff, the analytic
// value an octave into the stop band (within 0.05 dB), and flat an octave into the pass band.
TEST (StudioEqModel, SlopesAreButterworthOrdersOneToSixteen)
{
    const double rate = 48000.0;
    const double cutoff = 2000.0;

    for (const int order : { 1, 2, 3, 4, 5, 6, 8, 12, 16 })
    {
        for (const bool highPass : { true, false })
        {
            SCOPED_TRACE (testing::Message() << (highPass ? "high-pass" : "low-pass") << " of order " << order);
            StudioEqModel eq;
            eq.setSampleRate ((float) rate);
            eq.setParameterValue (highPass ? Index::lpStatus : Index::hpStatus, 0.0f);
            eq.setParameterPlainValue (highPass ? Index::hpFreq : Index::lpFreq, (float) cutoff);
            eq.setParameterValue (highPass ? Index::hpSlope : Index::lpSlope, slopeFor (order));

            const double actualCutoff = eq.getParameterPlainValue (highPass ? Index::hpFreq : Index::lpFreq);
            const double stop = highPass ? actualCutoff / 2.0 : actualCutoff * 2.0;
            const double pass = highPass ? actualCutoff * 2.0 : actualCutoff / 2.0;

            EXPECT_NEAR (eqGainDb (eq, actualCutoff), -3.0103, 0.01);
            EXPECT_NEAR (eqGainDb (eq, stop), butterworthDb (highPass, order, actualCutoff, stop, rate), 0.05);
            EXPECT_NEAR (eqGainDb (eq, pass), butterworthDb (highPass, order, actualCutoff, pass, rate), 0.01);
        }
    }
}

// Switching a filter off passes the signal; its curve still shows what it would do.
TEST (StudioEqModel, FilterSwitchesPassTheSignalButKeepTheirCurve)
{
    StudioEqModel eq;
    eq.setSampleRate (48000.0f);
    eq.setParameterPlainValue (Index::hpFreq, 1000.0f);
    eq.setParameterValue (Index::hpSlope, slopeFor (8));
    eq.setParameterValue (Index::hpStatus, 0.0f);
    eq.setParameterValue (Index::lpStatus, 0.0f);

    const auto input = noise (4096, 1);
    EXPECT_EQ (render (eq, input, 512), input);
    EXPECT_NEAR (curveDb (eq, 0, eq.getParameterPlainValue (Index::hpFreq)), -3.0103, 0.001);
}

// The band shapes at their own frequency, against the cookbook responses: peak and shelves reach the gain (the
// shelves half of it at the corner), band-pass passes the centre, notch removes it, low- and high-pass of any
// order are -3.01 dB there. Measured with 1 s sines at 48 kHz.
TEST (StudioEqModel, BandShapesMatchTheirCookbookResponses)
{
    struct Case
    {
        Shape shape;
        int order;
        float frequency;
        float gain;
        double at;       // Hz
        double expected; // dB
        double tolerance;
    };

    const Case cases[] = {
        { peak, 2, 1000.0f, 9.0f, 1000.0, 9.0, 0.01 },
        { peak, 2, 5000.0f, -12.0f, 5000.0, -12.0, 0.01 },
        { lowShelf, 2, 500.0f, 6.0f, 500.0, 3.0, 0.01 },
        { lowShelf, 2, 500.0f, 6.0f, 20.0, 6.0, 0.02 },
        { highShelf, 2, 2000.0f, -6.0f, 2000.0, -3.0, 0.01 },
        { highShelf, 2, 2000.0f, -6.0f, 20000.0, -6.0, 0.05 },
        { bandPass, 2, 3000.0f, 5.0f, 3000.0, 0.0, 0.01 },
        { notch, 2, 3000.0f, 0.0f, 3000.0, -100.0, 1000.0 }, // deep: anything below -60 dB, checked below
        { lowPass, 2, 3000.0f, 12.0f, 3000.0, -3.0103, 0.01 },
        { lowPass, 8, 3000.0f, 0.0f, 3000.0, -3.0103, 0.01 },
        { highPass, 12, 3000.0f, 0.0f, 3000.0, -3.0103, 0.01 },
        { highPass, 16, 3000.0f, 0.0f, 3000.0, -3.0103, 0.01 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "shape " << c.shape << ", order " << c.order << " at " << c.at);
        StudioEqModel eq;
        eq.setSampleRate (48000.0f);
        eq.setParameterValue (Index::hpStatus, 0.0f);
        eq.setParameterValue (Index::lpStatus, 0.0f);
        eq.setParameterValue (Index::bandShape (0), shapeFor (c.shape));
        eq.setParameterValue (Index::bandOrder (0), bandOrderFor (c.order));
        eq.setParameterPlainValue (Index::bandFreq (0), c.frequency);
        eq.setParameterPlainValue (Index::bandGain (0), c.gain);

        const double f = c.at == c.frequency ? eq.getParameterPlainValue (Index::bandFreq (0)) : c.at;
        const double measured = eqGainDb (eq, f);

        if (c.shape == notch)
            EXPECT_LT (measured, -60.0);
        else
            EXPECT_NEAR (measured, c.expected, c.tolerance);
    }
}

// A shelf or peak has one stage whatever the order switch says; an order set while the band is a shelf is not
// kept for a later low-pass. Observed through the low-pass the band becomes: -12.3 dB an octave above for two
// poles, -72 dB for twelve.
TEST (StudioEqModel, ShelfAndPeakForceOrderTwo)
{
    const double rate = 48000.0;
    StudioEqModel eq;
    eq.setSampleRate ((float) rate);
    eq.setParameterValue (Index::hpStatus, 0.0f);
    eq.setParameterValue (Index::lpStatus, 0.0f);
    eq.setParameterPlainValue (Index::bandFreq (0), 1000.0f);
    const double f = eq.getParameterPlainValue (Index::bandFreq (0));

    eq.setParameterValue (Index::bandShape (0), shapeFor (lowPass));
    eq.setParameterValue (Index::bandOrder (0), bandOrderFor (12));
    EXPECT_NEAR (curveDb (eq, 1, (float) (2.0 * f)), butterworthDb (false, 12, f, 2.0 * f, rate), 0.01);

    eq.setParameterValue (Index::bandShape (0), shapeFor (lowShelf));
    eq.setParameterValue (Index::bandOrder (0), bandOrderFor (12));
    eq.setParameterValue (Index::bandShape (0), shapeFor (lowPass));
    EXPECT_NEAR (curveDb (eq, 1, (float) (2.0 * f)), butterworthDb (false, 2, f, 2.0 * f, rate), 0.01);
    EXPECT_NEAR (eqGainDb (eq, 2.0 * f), butterworthDb (false, 2, f, 2.0 * f, rate), 0.01);

    eq.setParameterValue (Index::bandShape (0), shapeFor (peak));
    eq.setParameterValue (Index::bandOrder (0), bandOrderFor (16));
    eq.setParameterValue (Index::bandShape (0), shapeFor (highPass));
    EXPECT_NEAR (curveDb (eq, 1, (float) (f / 2.0)), butterworthDb (true, 2, f, f / 2.0, rate), 0.01);
}

// A Q set while the band is a peak belongs to the peak: a later low-pass uses the Butterworth stage row (-3.01 dB
// at the corner). A Q set on the low-pass becomes its first stage's own: the corner then sits at Q.
TEST (StudioEqModel, QTouchedOnAFilterShapeBecomesTheFirstStagesOwn)
{
    StudioEqModel eq;
    eq.setSampleRate (48000.0f);
    eq.setParameterValue (Index::hpStatus, 0.0f);
    eq.setParameterValue (Index::lpStatus, 0.0f);
    eq.setParameterPlainValue (Index::bandFreq (0), 2000.0f);
    const double f = eq.getParameterPlainValue (Index::bandFreq (0));

    eq.setParameterPlainValue (Index::bandQ (0), 8.0f);
    eq.setParameterValue (Index::bandShape (0), shapeFor (lowPass));
    EXPECT_NEAR (eqGainDb (eq, f), -3.0103, 0.01);

    eq.setParameterPlainValue (Index::bandQ (0), 2.0f);
    const double q = eq.getParameterPlainValue (Index::bandQ (0));
    EXPECT_NEAR (eqGainDb (eq, f), toDb (q), 0.01);
    EXPECT_NEAR (curveDb (eq, 1, (float) f), toDb (q), 0.01);

    // At order 4 the own Q replaces the first row entry only: the corner is Q times the second stage's 1.3066.
    eq.setParameterValue (Index::bandOrder (0), bandOrderFor (4));
    EXPECT_NEAR (curveDb (eq, 1, (float) f), toDb (q * 1.3066), 0.01);
}

// Band-pass and notch stages are widened by sqrt (2^(1/n)) until the Q is touched on them; the widened single
// stage of Q q is a band-pass of Q sqrt(2) q, whose -3 dB edges lie f / (2 Q') * (sqrt (4 Q'^2 + 1) -+ 1) around f.
TEST (StudioEqModel, BandPassStagesAreWidenedUntilTheirQIsTouched)
{
    StudioEqModel eq;
    eq.setSampleRate (96000.0f);
    eq.setParameterValue (Index::hpStatus, 0.0f);
    eq.setParameterValue (Index::lpStatus, 0.0f);
    eq.setParameterPlainValue (Index::bandFreq (0), 1000.0f);
    eq.setParameterValue (Index::bandShape (0), shapeFor (bandPass));
    const double f = eq.getParameterPlainValue (Index::bandFreq (0));
    const double bandQ = eq.getParameterPlainValue (Index::bandQ (0));

    // The cookbook band-pass has the analogue edges at the prewarped frequencies.
    auto upperEdge = [&] (double q)
    {
        const double rate = 96000.0;
        const double warpedCentre = std::tan (std::numbers::pi * f / rate);
        const double upper = warpedCentre / (2.0 * q) * (std::sqrt (4.0 * q * q + 1.0) + 1.0);
        return std::atan (upper) * rate / std::numbers::pi;
    };

    EXPECT_NEAR (curveDb (eq, 1, (float) upperEdge (std::sqrt (2.0) * bandQ)), -3.0103, 0.01);

    eq.setParameterPlainValue (Index::bandQ (0), 3.0f);
    const double touched = eq.getParameterPlainValue (Index::bandQ (0));
    EXPECT_NEAR (curveDb (eq, 1, (float) upperEdge (touched)), -3.0103, 0.01);
}

TEST (StudioEqModel, ADisabledBandIsFlat)
{
    StudioEqModel eq;
    eq.setSampleRate (48000.0f);
    eq.setParameterValue (Index::hpStatus, 0.0f);
    eq.setParameterValue (Index::lpStatus, 0.0f);
    eq.setParameterPlainValue (Index::bandGain (1), 12.0f);
    eq.setParameterValue (Index::bandStatus (1), 0.0f);

    const auto input = noise (4096, 2);
    EXPECT_EQ (render (eq, input, 512), input);
    EXPECT_EQ (curveDb (eq, 2, 2218.0f), 0.0);

    eq.setParameterValue (Index::bandStatus (1), 1.0f);
    EXPECT_NEAR (curveDb (eq, 2, eq.getParameterPlainValue (Index::bandFreq (1))), 12.0, 0.001);
}

TEST (StudioEqModel, ResponseCurveOfAnUnknownElementIsMinusTwenty)
{
    StudioEqModel eq;
    const std::vector<float> frequencies { 20.0f, 1000.0f, 20000.0f };
    std::vector<float> curve { 1.0f };

    for (const unsigned element : { 5u, 6u, 100u })
    {
        eq.getResponseCurve (element, frequencies, curve);
        EXPECT_EQ (curve, std::vector<float> (3, -20.0f)) << element;
    }
}

//==============================================================================
// Solo regions, measured with 1 s sines through the model at 96 kHz against 16th-order Butterworth edges at the
// analytic cutoffs (plus the soloed band's own curve): within 0.02 dB at each edge and in the middle, and nothing
// (below -60 dB) outside.
TEST (StudioEqModel, SoloRegionsAreWhatTheSoloedElementWorksOn)
{
    struct Region
    {
        double lowEdge = 0.0;  // 0: none
        double highEdge = 0.0; // 0: none
        int band = -1;         // the band heard with the region, if any
    };

    // The two edges of a band of centre f and bandwidth f / Q, as the model computes them.
    auto bandEdges = [] (const StudioEqModel& eq, int band)
    {
        const float f = eq.getParameterPlainValue (Index::bandFreq (band));
        const float q = eq.getParameterPlainValue (Index::bandQ (band));
        const float w = std::sqrt (4.0f * q * q + 1.0f);
        return Region { (w - 1.0f) * f / (2.0f * q), (w + 1.0f) * f / (2.0f * q), band };
    };

    struct Case
    {
        const char* label;
        std::function<Region (StudioEqModel&)> configure;
        std::vector<double> outside;
    };

    const Case cases[] = {
        { "low-pass solo with band 2 solo on as well: only the low-pass region",
          [] (StudioEqModel& eq)
          {
              eq.setParameterPlainValue (Index::lpFreq, 5000.0f);
              eq.setParameterValue (Index::bandSolo (1), 1.0f);
              eq.setParameterValue (Index::lpSolo, 1.0f);
              return Region { eq.getParameterPlainValue (Index::lpFreq), 0.0 };
          },
          { 2500.0, 1000.0 } },
        { "high-pass solo",
          [] (StudioEqModel& eq)
          {
              eq.setParameterPlainValue (Index::hpFreq, 300.0f);
              eq.setParameterValue (Index::hpSolo, 1.0f);
              return Region { 0.0, eq.getParameterPlainValue (Index::hpFreq) };
          },
          { 600.0, 5000.0 } },
        { "peak soloed at 1000 Hz, Q 2.18, +6 dB: about 797 to 1255 Hz",
          [&] (StudioEqModel& eq)
          {
              eq.setParameterPlainValue (Index::bandFreq (0), 1000.0f);
              eq.setParameterPlainValue (Index::bandQ (0), 2.18f);
              eq.setParameterPlainValue (Index::bandGain (0), 6.0f);
              eq.setParameterValue (Index::bandSolo (0), 1.0f);
              const auto region = bandEdges (eq, 0);
              EXPECT_NEAR (region.lowEdge, 797.0, 1.5);
              EXPECT_NEAR (region.highEdge, 1255.0, 1.5);
              return region;
          },
          { 400.0, 2500.0 } },
        { "a disabled band soloed: the region without its boost",
          [&] (StudioEqModel& eq)
          {
              eq.setParameterPlainValue (Index::bandFreq (2), 1000.0f);
              eq.setParameterPlainValue (Index::bandGain (2), 12.0f);
              eq.setParameterValue (Index::bandStatus (2), 0.0f);
              eq.setParameterValue (Index::bandSolo (2), 1.0f);
              return bandEdges (eq, 2);
          },
          { 400.0, 2500.0 } },
        { "notch soloed: the region around its centre",
          [&] (StudioEqModel& eq)
          {
              eq.setParameterValue (Index::bandShape (2), shapeFor (notch));
              eq.setParameterPlainValue (Index::bandFreq (2), 3000.0f);
              eq.setParameterPlainValue (Index::bandQ (2), 1.0f);
              eq.setParameterValue (Index::bandSolo (2), 1.0f);
              return bandEdges (eq, 2);
          },
          { 800.0, 12000.0 } },
        { "low shelf soloed: up to twice its corner",
          [] (StudioEqModel& eq)
          {
              eq.setParameterValue (Index::bandShape (1), shapeFor (lowShelf));
              eq.setParameterPlainValue (Index::bandFreq (1), 400.0f);
              eq.setParameterPlainValue (Index::bandGain (1), -4.0f);
              eq.setParameterValue (Index::bandSolo (1), 1.0f);
              return Region { 0.0, 2.0f * eq.getParameterPlainValue (Index::bandFreq (1)), 1 };
          },
          { 1700.0, 5000.0 } },
        { "high shelf soloed: from half its corner",
          [] (StudioEqModel& eq)
          {
              eq.setParameterValue (Index::bandShape (1), shapeFor (highShelf));
              eq.setParameterPlainValue (Index::bandFreq (1), 4000.0f);
              eq.setParameterPlainValue (Index::bandGain (1), 5.0f);
              eq.setParameterValue (Index::bandSolo (1), 1.0f);
              return Region { eq.getParameterPlainValue (Index::bandFreq (1)) / 2.0f, 0.0, 1 };
          },
          { 900.0, 200.0 } },
        { "low-pass band soloed: below its corner",
          [] (StudioEqModel& eq)
          {
              eq.setParameterValue (Index::bandShape (2), shapeFor (lowPass));
              eq.setParameterValue (Index::bandOrder (2), bandOrderFor (16));
              eq.setParameterPlainValue (Index::bandFreq (2), 3000.0f);
              eq.setParameterValue (Index::bandSolo (2), 1.0f);
              return Region { 0.0, eq.getParameterPlainValue (Index::bandFreq (2)), 2 };
          },
          { 6000.0 } },
        { "high-pass band soloed: above its corner",
          [] (StudioEqModel& eq)
          {
              eq.setParameterValue (Index::bandShape (0), shapeFor (highPass));
              eq.setParameterPlainValue (Index::bandFreq (0), 500.0f);
              eq.setParameterValue (Index::bandSolo (0), 1.0f);
              return Region { eq.getParameterPlainValue (Index::bandFreq (0)), 0.0, 0 };
          },
          { 240.0, 50.0 } },
    };

    const double rate = 96000.0;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        StudioEqModel eq;
        eq.setSampleRate ((float) rate);
        const auto region = c.configure (eq);
        EXPECT_TRUE (eq.isListening());

        auto expected = [&] (double f)
        {
            double db = region.band >= 0 ? curveDb (eq, (unsigned) region.band + 1, (float) f) : 0.0;

            if (region.lowEdge > 0.0)
                db += butterworthDb (true, 16, region.lowEdge, f, rate);

            if (region.highEdge > 0.0)
                db += butterworthDb (false, 16, region.highEdge, f, rate);

            return db;
        };

        // Inside the region, off a notch's centre.
        const double middle = region.lowEdge > 0.0 && region.highEdge > 0.0
                                  ? std::pow (region.lowEdge, 0.7) * std::pow (region.highEdge, 0.3)
                              : region.lowEdge > 0.0 ? region.lowEdge * 2.5
                                                     : region.highEdge / 2.5;

        for (const double f : { region.lowEdge, region.highEdge, middle })
        {
            if (f > 0.0)
            {
                EXPECT_NEAR (eqGainDb (eq, f), expected (f), 0.02) << f;
            }
        }

        for (const double f : c.outside)
            EXPECT_LT (eqGainDb (eq, f), -60.0) << "outside at " << f;
    }
}

// At a low Q the lower edge of a band's region stops at 18 Hz.
TEST (StudioEqModel, LowerSoloEdgeStopsAt18Hz)
{
    const double rate = 48000.0;
    StudioEqModel eq;
    eq.setSampleRate ((float) rate);
    eq.setParameterPlainValue (Index::bandFreq (0), 60.0f);
    eq.setParameterValue (Index::bandQ (0), 0.0f);
    eq.setParameterValue (Index::bandSolo (0), 1.0f);

    // Q 0.2: the edges would be 0.0385 f and 2.69 f.
    const double f = eq.getParameterPlainValue (Index::bandFreq (0));
    const double upper = (std::sqrt (1.16) + 1.0) * f / 0.4;
    EXPECT_NEAR (eqGainDb (eq, 18.0),
                 butterworthDb (true, 16, 18.0, 18.0, rate) + butterworthDb (false, 16, upper, 18.0, rate), 0.05);
    EXPECT_LT (eqGainDb (eq, 9.0), -60.0);
}

TEST (StudioEqModel, ListensWhileAnySoloIsOn)
{
    StudioEqModel eq;

    for (const int solo :
         { Index::hpSolo, Index::bandSolo (0), Index::bandSolo (1), Index::bandSolo (2), Index::lpSolo })
    {
        eq.setParameterValue (solo, 0.5f);
        EXPECT_TRUE (eq.isListening()) << solo;
        eq.setParameterValue (solo, 0.49f);
        EXPECT_FALSE (eq.isListening()) << solo;
    }
}

//==============================================================================
// A rate change prewarps every cutoff for the new rate: a 10 kHz low-pass made at 96 kHz is still -3.01 dB at
// 10 kHz after moving to 48 kHz, and the bands keep their frequency.
TEST (StudioEqModel, RateChangesKeepEveryCutoff)
{
    StudioEqModel eq;
    eq.setParameterPlainValue (Index::lpFreq, 10000.0f);
    eq.setParameterValue (Index::lpSlope, slopeFor (4));
    eq.setParameterPlainValue (Index::bandFreq (0), 3000.0f);
    eq.setParameterPlainValue (Index::bandGain (0), 9.0f);
    eq.setSampleRate (48000.0f);

    const double lp = eq.getParameterPlainValue (Index::lpFreq);
    EXPECT_NEAR (curveDb (eq, 4, (float) lp), -3.0103, 0.001);
    EXPECT_NEAR (eqGainDb (eq, lp), -3.0103 + curveDb (eq, 0, (float) lp) + curveDb (eq, 1, (float) lp), 0.01);
    EXPECT_NEAR (curveDb (eq, 1, eq.getParameterPlainValue (Index::bandFreq (0))), 9.0, 0.001);
}

// The model's own "Status" switches its secondary mode: bypass passes the signal.
TEST (StudioEqModel, StatusBypassesThroughTheSecondaryMode)
{
    StudioEqModel eq;
    eq.setSampleRate (48000.0f);
    setBusy (eq);
    eq.setParameterValue (Index::status, 0.0f);

    EXPECT_EQ (eq.getSecondaryMode(), Sorvik::ProcessingMode::Bypass);
    EXPECT_EQ (eq.getProcessingMode(), Sorvik::ProcessingMode::Process);

    const auto input = noise (2048, 4);
    EXPECT_EQ (render (eq, input, 256), input);
}

// Blocks of 1, 7, 64 and 512 samples give the same output as one long block, bit for bit, for the plain road and
// for a solo road.
TEST (StudioEqModel, OutputDoesNotDependOnTheBlockSize)
{
    const auto input = noise (48000, 9);

    for (const bool solo : { false, true })
    {
        StudioEqModel eq;
        eq.setSampleRate (48000.0f);
        eq.setMaximumBlockSize ((int) input.size());
        setBusy (eq);

        if (solo)
            eq.setParameterValue (Index::bandSolo (1), 1.0f);

        const auto whole = render (eq, input, (int) input.size());

        for (const int blockSize : { 1, 7, 64, 512 })
            EXPECT_EQ (render (eq, input, blockSize), whole) << blockSize << (solo ? " solo" : "");
    }
}

// The fused road (up to four sections per sample loop) gives the samples of the section-by-section reference bit
// for bit: defaults, the busy setting, the steepest slopes around band-pass and notch cascades (every group size and
// mix of section forms), each solo road, a band switched off and a filter switched off, on noise plus a sweep in
// blocks of 1, 7, 64 and 512.
TEST (StudioEqModel, FusedSectionsMatchTheReferenceBitForBit)
{
    const auto setSteep = [] (StudioEqModel& eq)
    {
        setBusy (eq);
        eq.setParameterValue (Index::hpSlope, slopeFor (16));
        eq.setParameterValue (Index::lpSlope, slopeFor (12));
        eq.setParameterValue (Index::bandShape (0), shapeFor (bandPass));
        eq.setParameterValue (Index::bandOrder (0), bandOrderFor (16));
        eq.setParameterValue (Index::bandShape (1), shapeFor (notch));
        eq.setParameterValue (Index::bandOrder (1), bandOrderFor (6));
        eq.setParameterValue (Index::bandShape (2), shapeFor (highPass));
        eq.setParameterValue (Index::bandOrder (2), bandOrderFor (12));
    };

    const std::vector<std::function<void (StudioEqModel&)>> settings {
        [] (StudioEqModel&) {},
        setBusy,
        setSteep,
        [&] (StudioEqModel& eq) { setSteep (eq), eq.setParameterValue (Index::hpSolo, 1.0f); },
        [&] (StudioEqModel& eq) { setSteep (eq), eq.setParameterValue (Index::lpSolo, 1.0f); },
        [&] (StudioEqModel& eq) { setSteep (eq), eq.setParameterValue (Index::bandSolo (0), 1.0f); },
        [&] (StudioEqModel& eq) { setBusy (eq), eq.setParameterValue (Index::bandSolo (2), 1.0f); },
        [&] (StudioEqModel& eq)
        {
            setSteep (eq);
            eq.setParameterValue (Index::bandStatus (1), 0.0f);
            eq.setParameterValue (Index::hpStatus, 0.0f);
        },
    };

    auto input = noise (6000, 21);

    for (std::size_t i = 0; i < input.size(); ++i)
    {
        const double t = (double) i / 48000.0;
        input[i] = 0.5 * input[i] + 0.5 * std::sin (2.0 * std::numbers::pi * (20.0 + 40000.0 * t) * t);
    }

    for (std::size_t setting = 0; setting < settings.size(); ++setting)
    {
        StudioEqModel fused, reference;
        reference.setUsesReferenceKernels (true);

        for (auto* eq : { &fused, &reference })
        {
            eq->setSampleRate (48000.0f);
            eq->setMaximumBlockSize ((int) input.size());
            settings[setting](*eq);
        }

        const auto expected = render (reference, input, (int) input.size());

        for (const int blockSize : { 1, 7, 64, 512 })
            EXPECT_EQ (render (fused, input, blockSize), expected)
                << "setting " << setting << ", blocks of " << blockSize;
    }
}

// The chain's stereo EQ, in the section-by-section road's order of terms, runs both channels side by side and
// gives, bit for bit, what a plain stereo wrapper of two reference models gives: the same road on both sides (defaults,
// busy, steep, a solo), different roads (one side's own slope or band shape changed), and one side switched off by its
// own status. Stereo noise plus sweeps, in place, in blocks of 1, 7, 64 and 512.
TEST (StudioEqModel, StereoPairMatchesTwoReferenceModelsBitForBit)
{
    using Wrapper = Sorvik::SpecializedAudioProcessorStereoWrapper<double>;
    using Inner = Sorvik::ProgrammableSpecializedAudioProcessor<double>;

    const std::vector<std::function<void (Inner&, Inner&, Inner&)>> settings {
        [] (Inner&, Inner&, Inner&) {},
        [] (Inner& both, Inner&, Inner&)
        {
            both.setParameterPlainValue (Index::hpFreq, 60.0f);
            both.setParameterValue (Index::hpSlope, slopeFor (16));
            both.setParameterValue (Index::lpSlope, slopeFor (5));
            both.setParameterValue (Index::bandShape (0), shapeFor (bandPass));
            both.setParameterValue (Index::bandOrder (0), bandOrderFor (8));
            both.setParameterPlainValue (Index::bandGain (1), -6.0f);
        },
        [] (Inner& both, Inner&, Inner&)
        {
            both.setParameterValue (Index::bandShape (2), shapeFor (notch));
            both.setParameterValue (Index::bandOrder (2), bandOrderFor (4));
            both.setParameterValue (Index::bandSolo (2), 1.0f);
        },
        [] (Inner& both, Inner& left, Inner&)
        {
            both.setParameterValue (Index::hpSlope, slopeFor (4));
            left.setParameterValue (Index::hpSlope, slopeFor (8));
        },
        [] (Inner&, Inner&, Inner& right)
        {
            right.setParameterValue (Index::bandShape (1), shapeFor (highPass));
            right.setParameterValue (Index::bandOrder (1), bandOrderFor (6));
        },
        [] (Inner&, Inner& left, Inner&) { left.setParameterValue (Index::status, 0.0f); },
    };

    const int length = 6000;
    auto inL = noise (length, 41), inR = noise (length, 42);

    for (int i = 0; i < length; ++i)
    {
        const double t = (double) i / 48000.0;
        inL[(size_t) i] = 0.5 * inL[(size_t) i] + 0.5 * std::sin (2.0 * std::numbers::pi * (30.0 + 30000.0 * t) * t);
        inR[(size_t) i] = 0.5 * inR[(size_t) i] + 0.4 * std::sin (2.0 * std::numbers::pi * 3000.0 * t);
    }

    for (std::size_t setting = 0; setting < settings.size(); ++setting)
    {
        for (const int blockSize : { 1, 7, 64, 512 })
        {
            Sorvik::StudioEqStereoPair pair;
            auto referenceLeft = std::make_unique<StudioEqModel>();
            auto referenceRight = std::make_unique<StudioEqModel>();
            referenceLeft->setUsesReferenceKernels (true);
            referenceRight->setUsesReferenceKernels (true);
            Wrapper reference (std::move (referenceLeft), std::move (referenceRight));

            std::vector<double> outs[2][2];

            for (auto* eq : { static_cast<Wrapper*> (&pair), &reference })
            {
                eq->setSampleRate (48000.0f);
                eq->setMaximumBlockSize (blockSize);
                settings[setting](*eq, eq->getLeft(), eq->getRight());

                if (eq == &pair)
                    for (auto* side : { &pair.getLeft(), &pair.getRight() })
                        static_cast<StudioEqModel*> (side)->setShortensFeedback (false);

                auto& out = outs[eq == &pair ? 0 : 1];
                out[0] = inL;
                out[1] = inR;

                for (int start = 0; start < length; start += blockSize)
                {
                    const int n = std::min (blockSize, length - start);
                    eq->runStereo (out[0].data() + start, out[1].data() + start, out[0].data() + start,
                                   out[1].data() + start, n);
                }
            }

            EXPECT_EQ (outs[0][0], outs[1][0]) << "left, setting " << setting << ", blocks of " << blockSize;
            EXPECT_EQ (outs[0][1], outs[1][1]) << "right, setting " << setting << ", blocks of " << blockSize;
        }
    }
}

// Bands left at 0 dB give back what they take, so the stereo pair passes them and runs the other sections fused.
// It must give, bit for bit, what running them gives: with the flat bands at the start, in the middle, at the end
// of the road or alone; on music, on exact silence, and on the samples a flat band does not give back as they came
// (-0, subnormal numbers, the largest magnitudes, infinities, NaN, each of which sends the block round the whole
// road again); with subnormal numbers taken as they are and taken as zero (as the chain runs); in blocks of 1, 7,
// 64 and 512.
TEST (StudioEqModel, PassingFlatBandsGivesTheBitsOfRunningThem)
{
    using Inner = Sorvik::ProgrammableSpecializedAudioProcessor<double>;
    struct Case
    {
        const char* road;
        std::function<void (Inner&)> set;
    };
    const Case cases[] = {
        { "high-pass, three flat bands, low-pass", [] (Inner&) {} },
        { "flat bands alone",
          [] (Inner& eq)
          {
              eq.setParameterValue (Index::hpStatus, 0.0f);
              eq.setParameterValue (Index::lpStatus, 0.0f);
          } },
        { "a band, two flat ones, the low-pass",
          [] (Inner& eq)
          {
              eq.setParameterValue (Index::hpStatus, 0.0f);
              eq.setParameterPlainValue (Index::bandGain (0), 4.0f);
          } },
        { "flat bands first", [] (Inner& eq) { eq.setParameterValue (Index::hpStatus, 0.0f); } },
        { "flat bands last", [] (Inner& eq) { eq.setParameterValue (Index::lpStatus, 0.0f); } },
        { "two runs of flat bands around a band",
          [] (Inner& eq) { eq.setParameterPlainValue (Index::bandGain (1), -5.0f); } },
    };

    const int length = 4096;
    const auto music = [&] (unsigned seed)
    {
        auto signal = noise (length, seed);

        for (int i = 0; i < length; ++i)
            signal[(size_t) i] = 0.4 * signal[(size_t) i] + 0.5 * std::sin (0.013 * i * (1.0 + seed));

        std::fill (signal.begin() + 1000, signal.begin() + 1300, 0.0); // exact silence
        return signal;
    };
    const double awkward[] = { -0.0, 1.0e-310, -4.9e-324, 2.2250738585072014e-308, 1.0e300, -1.7e308, 0.0, 0.25 };
    const double fatal[] = { INFINITY, std::nan ("") };

    struct Signal
    {
        const char* name;
        std::vector<double> left, right;
    };
    std::vector<Signal> signals { { "music", music (1), music (2) },
                                  { "awkward", music (3), music (4) },
                                  { "fatal", music (5), music (6) } };

    for (int i = 0; i < 8; ++i)
    {
        signals[1].left[(size_t) (1500 + 300 * i)] = awkward[i];
        signals[1].right[(size_t) (1650 + 300 * i)] = awkward[(i + 3) % 8];
    }

    signals[2].left[3000] = fatal[0];
    signals[2].right[3500] = fatal[1];

    const auto sameBits = [] (const std::vector<double>& a, const std::vector<double>& b)
    { return a.size() == b.size() && std::memcmp (a.data(), b.data(), sizeof (double) * a.size()) == 0; };

    for (const auto& c : cases)
    {
        for (const auto& signal : signals)
        {
            for (const bool zeroSubnormals : { false, true })
            {
                for (const int blockSize : { 1, 7, 64, 512 })
                {
                    SCOPED_TRACE (testing::Message() << c.road << ", " << signal.name << (zeroSubnormals ? ", DAZ" : "")
                                                     << ", blocks of " << blockSize);
                    Sorvik::StudioEqStereoPair passing, running;
                    std::vector<double> outs[2][2];

                    for (auto* eq : { &passing, &running })
                    {
                        eq->setSampleRate (48000.0f);
                        eq->setMaximumBlockSize (blockSize);

                        for (auto* side : { &eq->getLeft(), &eq->getRight() })
                        {
                            static_cast<StudioEqModel*> (side)->setPassesFlatBands (eq == &passing);
                            c.set (*side);
                        }

                        auto& out = outs[eq == &passing ? 0 : 1];
                        out[0] = signal.left;
                        out[1] = signal.right;
                        const std::optional<juce::ScopedNoDenormals> flush =
                            zeroSubnormals ? std::optional<juce::ScopedNoDenormals> (std::in_place) : std::nullopt;

                        for (int start = 0; start < length; start += blockSize)
                        {
                            const int n = std::min (blockSize, length - start);
                            eq->runStereo (out[0].data() + start, out[1].data() + start, out[0].data() + start,
                                           out[1].data() + start, n);
                        }
                    }

                    EXPECT_TRUE (sameBits (outs[0][0], outs[1][0]));
                    EXPECT_TRUE (sameBits (outs[0][1], outs[1][1]));
                }
            }
        }
    }
}

// The stereo pair's shorter feedback chain only rounds differently from the order of the section-by-section road:
// on seeded sines, a sweep and noise, through the built, busy and steepest roads, a +15 dB peak of Q 20 and both
// 16-section solo filters of the steepest road (poles closest to the unit circle), it stays within 1e-9 of the output's
// peak of the reference order (a wrong coefficient or state would be off by far more). In blocks of 1, 7, 64 and 512 it
// gives the bits of one long block and allocates nothing.
TEST (StudioEqModel, ShortFeedbackStaysWithinABillionthOfThePeakOfTheReferenceOrder)
{
    using Inner = Sorvik::ProgrammableSpecializedAudioProcessor<double>;
    struct Case
    {
        const char* road;
        std::function<void (Inner&)> set;
    };
    const auto steepest = [] (Inner& eq)
    {
        eq.setParameterPlainValue (Index::hpFreq, 20.0f);
        eq.setParameterValue (Index::hpSlope, slopeFor (16));
        eq.setParameterPlainValue (Index::lpFreq, 22000.0f);
        eq.setParameterValue (Index::lpSlope, slopeFor (16));
        eq.setParameterValue (Index::bandShape (0), shapeFor (bandPass));
        eq.setParameterValue (Index::bandOrder (0), bandOrderFor (16));
    };
    const Case cases[] = {
        { "as built", [] (Inner&) {} },
        { "busy", [] (Inner& eq) { setBusy (static_cast<StudioEqModel&> (eq)); } },
        { "steepest", steepest },
        { "+15 dB peak, Q 20, 12th-order filters",
          [] (Inner& eq)
          {
              eq.setParameterPlainValue (Index::bandGain (1), 15.0f);
              eq.setParameterPlainValue (Index::bandQ (1), 20.0f);
              eq.setParameterPlainValue (Index::bandFreq (1), 60.0f);
              eq.setParameterValue (Index::hpSlope, slopeFor (12));
              eq.setParameterValue (Index::lpSlope, slopeFor (12));
          } },
        { "high-pass solo", [&] (Inner& eq) { steepest (eq), eq.setParameterValue (Index::hpSolo, 1.0f); } },
        { "low-pass solo", [&] (Inner& eq) { steepest (eq), eq.setParameterValue (Index::lpSolo, 1.0f); } },
    };

    const int length = 8192;
    const double rate = 48000.0;
    std::vector<std::pair<const char*, std::vector<double>>> signals { { "sines", {} },
                                                                       { "sweep", {} },
                                                                       { "noise", noise (length, 77) } };
    std::mt19937 generator (5);
    std::uniform_real_distribution<double> phase (0.0, 2.0 * std::numbers::pi);
    const double phases[] { phase (generator), phase (generator), phase (generator) };

    for (int i = 0; i < length; ++i)
    {
        const double t = (double) i / rate;
        const double w = 2.0 * std::numbers::pi * t;
        signals[0].second.push_back (0.4 * std::sin (w * 25.0 + phases[0]) + 0.3 * std::sin (w * 997.0 + phases[1])
                                     + 0.2 * std::sin (w * 21000.0 + phases[2]));
        signals[1].second.push_back (0.8 * std::sin (w * (15.0 + 23000.0 * t / (2.0 * length / rate))));
    }

    for (const auto& c : cases)
    {
        for (const auto& [name, signal] : signals)
        {
            std::vector<double> whole[2];

            for (const int blockSize : { length, 1, 7, 64, 512 })
            {
                SCOPED_TRACE (testing::Message() << c.road << ", " << name << ", blocks of " << blockSize);
                Sorvik::StudioEqStereoPair shortChain, reference;
                std::vector<double> outs[2][2];

                for (auto* eq : { &shortChain, &reference })
                {
                    eq->setSampleRate ((float) rate);
                    eq->setMaximumBlockSize (blockSize);

                    for (auto* side : { &eq->getLeft(), &eq->getRight() })
                    {
                        static_cast<StudioEqModel*> (side)->setShortensFeedback (eq == &shortChain);
                        c.set (*side);
                    }

                    auto& out = outs[eq == &shortChain ? 0 : 1];
                    out[0] = signal;
                    out[1].assign (signal.rbegin(), signal.rend());
                    std::size_t allocations = 0;

                    for (int start = 0; start < length; start += blockSize)
                    {
                        const int n = std::min (blockSize, length - start);
                        const kestrune::test::AllocationCounter counter;
                        eq->runStereo (out[0].data() + start, out[1].data() + start, out[0].data() + start,
                                       out[1].data() + start, n);
                        allocations += start == 0 ? 0u : counter.total();
                    }

                    EXPECT_EQ (allocations, 0u);
                }

                for (int side = 0; side < 2; ++side)
                {
                    const auto& expected = outs[1][side];
                    const double peak =
                        std::abs (*std::max_element (expected.begin(), expected.end(),
                                                     [] (double a, double b) { return std::abs (a) < std::abs (b); }));
                    double worst = 0.0;

                    for (int i = 0; i < length; ++i)
                        worst = std::max (worst, std::abs (outs[0][side][(size_t) i] - expected[(size_t) i]));

                    EXPECT_LE (worst, 1.0e-9 * peak) << "side " << side;

                    if (blockSize == length)
                        whole[side] = outs[0][side];
                    else
                        EXPECT_EQ (outs[0][side], whole[side]) << "side " << side;
                }
            }
        }
    }
}

// Processing allocates and frees nothing, whatever the parameters did between blocks.
TEST (StudioEqModel, ProcessingDoesNotAllocate)
{
    StudioEqModel eq;
    eq.setSampleRate (48000.0f);
    eq.setMaximumBlockSize (512);
    setBusy (eq);
    auto signal = noise (512, 6);

    for (int block = 0; block < 40; ++block)
    {
        eq.setParameterValue (block % 30, (float) (block % 7) / 6.0f);

        const kestrune::test::AllocationCounter counter;
        eq.runMono (signal.data(), signal.data(), 512);
        ASSERT_EQ (counter.total(), 0u) << block;
    }
}

// While a writer keeps redesigning band 2 between two settings (three parameters each) and the audio thread
// processes, every curve the editor reads is one of the eight whole designs those parameters can make: no read
// ever mixes coefficients of two designs. Fixed iteration counts, no timing.
TEST (StudioEqModel, CurveAndAudioSeeOnlyWholeDesignsWhileParametersChange)
{
    const std::vector<float> frequencies { 100.0f, 500.0f, 900.0f, 1000.0f, 1100.0f, 3000.0f, 9000.0f };
    const float freqs[] { 1000.0f, 3000.0f };
    const float gains[] { 12.0f, -12.0f };
    const float qs[] { 0.7f, 6.0f };

    auto configure = [&] (StudioEqModel& eq, int f, int g, int q)
    {
        eq.setParameterPlainValue (Index::bandFreq (1), freqs[f]);
        eq.setParameterPlainValue (Index::bandGain (1), gains[g]);
        eq.setParameterPlainValue (Index::bandQ (1), qs[q]);
    };

    std::vector<std::vector<float>> valid;

    for (int f = 0; f < 2; ++f)
        for (int g = 0; g < 2; ++g)
            for (int q = 0; q < 2; ++q)
            {
                StudioEqModel reference;
                reference.setSampleRate (48000.0f);
                configure (reference, f, g, q);
                valid.emplace_back();
                reference.getResponseCurve (2, frequencies, valid.back());
            }

    StudioEqModel eq;
    eq.setSampleRate (48000.0f);
    eq.setMaximumBlockSize (64);
    configure (eq, 0, 0, 0);

    std::atomic<bool> writing { true };
    std::thread writer (
        [&]
        {
            for (int i = 0; i < 3000; ++i)
                configure (eq, i % 2, (i / 2) % 2, (i / 4) % 2);

            writing = false;
        });

    int torn = 0;
    int reads = 0;
    std::thread editor (
        [&]
        {
            std::vector<float> curve;

            while (writing || reads < 100)
            {
                eq.getResponseCurve (2, frequencies, curve);
                torn += std::find (valid.begin(), valid.end(), curve) == valid.end() ? 1 : 0;
                ++reads;
            }
        });

    auto block = noise (64, 8);
    bool finite = true;

    for (int i = 0; i < 20000; ++i)
    {
        for (auto& x : block)
            x = std::clamp (x, -1.0, 1.0) * 0.5;

        eq.runMono (block.data(), block.data(), 64);

        for (const auto x : block)
            finite = finite && std::isfinite (x);
    }

    writer.join();
    editor.join();

    EXPECT_EQ (torn, 0) << "of " << reads;
    EXPECT_TRUE (finite);
}
