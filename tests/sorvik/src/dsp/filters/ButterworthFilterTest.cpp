/*
 * Checks cascaded Butterworth filters by measuring their gain and comparing it with the
 * closed-form magnitude under the bilinear transform, then checks how the sections behave in use.
 * A filter's order, type, rate and cut-off take effect in its sections when updateSections is
 * called, so the tests call it after construction and after each change. Signals then pass through
 * runBlock or runSample, which share the sections' state. Other tests cover bypass, allocation,
 * stability at extreme corners and the notification of listeners.
 */
#include "dsp/filters/ButterworthFilter.h"

#include "AllocationCounter.h"
#include "FilterMeasurement.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <random>
#include <vector>

namespace
{
using kestrune::test::measureGainDb;
using Sorvik::BaseIIRFilter;
using Sorvik::ButterworthFilter;
using Sorvik::ButterworthType;

constexpr double pi = std::numbers::pi;

/** A filter of N sections designed for the given order, all sections in use receiving rate changes. */
template <int N>
std::unique_ptr<ButterworthFilter<N>> makeFilter (ButterworthType type, int order, float rate, float cutoff)
{
    // Rounds up, as each section covers two orders and an odd order needs one more: order 5 takes
    // 3 sections. The result must not exceed N.
    const int sections = (order + 1) / 2;
    auto filter = std::make_unique<ButterworthFilter<N>> (rate, order, type, sections, sections, cutoff);
    filter->updateSections();
    return filter;
}

template <int N>
double gainDb (ButterworthFilter<N>& filter, double frequency)
{
    // Redesigning here also applies any change made to the filter's fields since the last design.
    // All N sections are reset, not just those in use.
    filter.updateSections(); // fresh state for every measurement
    for (auto& section : filter.sections)
        section.reset();

    // The rate is read from the filter, so measurements after setSampleRate use the new rate.
    return measureGainDb ([&] (const double* in, double* out, int n) { filter.runBlock (in, out, n); }, frequency,
                          filter.sampleRate);
}

/** The bilinear-mapped Butterworth magnitude: exact for the digital low- and high-pass. */
double butterworthTargetDb (ButterworthType type, int order, double rate, double cutoff, double frequency)
{
    // The tangents undo the bilinear frequency warping. At the cut-off the ratio is 1, which gives
    // -10 log10 (2) = -3.0103 dB for any order. For order 2 at a ratio of 2 the result is -10
    // log10 (1 + 16), about -12.3 dB. The frequency has to stay below half the rate, where the
    // tangent is positive and finite.
    double ratio = std::tan (pi * frequency / rate) / std::tan (pi * cutoff / rate);

    if (type == ButterworthType::HighPass)
        ratio = 1.0 / ratio;

    return -10.0 * std::log10 (1.0 + std::pow (ratio, 2.0 * order));
}

std::vector<double> noise (int length, unsigned seed)
{
    // A fixed seed makes the signal repeatable, so two filters can be given identical input.
    std::mt19937 generator (seed);
    std::uniform_real_distribution<double> distribution (-1.0, 1.0);
    std::vector<double> samples ((size_t) length);

    for (auto& s : samples)
        s = distribution (generator);

    return samples;
}

//==============================================================================
struct ResponseCase
{
    ButterworthType type;
    int order;
    float rate;
    float cutoff;
};

// Odd orders bring in a first-order section. With four sections, 8 is the highest order that fits.
const ResponseCase responseCases[] = {
    { ButterworthType::LowPass, 1, 44100.0f, 1000.0f },  { ButterworthType::LowPass, 2, 44100.0f, 1000.0f },
    { ButterworthType::LowPass, 3, 44100.0f, 1000.0f },  { ButterworthType::LowPass, 4, 48000.0f, 250.0f },
    { ButterworthType::LowPass, 7, 96000.0f, 8000.0f },  { ButterworthType::LowPass, 8, 44100.0f, 15000.0f },
    { ButterworthType::HighPass, 1, 44100.0f, 1000.0f }, { ButterworthType::HighPass, 2, 48000.0f, 80.0f },
    { ButterworthType::HighPass, 5, 44100.0f, 3000.0f }, { ButterworthType::HighPass, 8, 96000.0f, 1000.0f },
};

/** Checks the corner and the response an octave and two either side against the exact digital target. */
template <int N>
void expectButterworthResponse (const ResponseCase& c)
{
    SCOPED_TRACE (::testing::Message() << "type " << (int) c.type << ", order " << c.order << ", rate " << c.rate
                                       << ", cut-off " << c.cutoff);
    auto filter = makeFilter<N> (c.type, c.order, c.rate, c.cutoff);

    // Holds for every order and both types, so the corner needs no per-case target.
    EXPECT_NEAR (gainDb (*filter, c.cutoff), -3.0103, 0.01);

    for (double ratio : { 0.25, 0.5, 2.0, 4.0 })
    {
        const double f = c.cutoff * ratio;
        // Leaves out points near or above Nyquist, where the target formula stops being usable.
        // For the 15000 Hz corner at 44100 Hz the limit is 21168 Hz, so 30000 and 60000 Hz are
        // skipped.
        if (f >= 0.48 * c.rate)
            continue;

        const double target = butterworthTargetDb (c.type, c.order, c.rate, c.cutoff, f);
        EXPECT_NEAR (gainDb (*filter, f), target, 0.01) << "at " << f << " Hz";
    }
}

TEST (ButterworthFilter, LowAndHighPassFollowTheButterworthMagnitude)
{
    for (const auto& c : responseCases)
        expectButterworthResponse<4> (c);
}

TEST (ButterworthFilter, SixteenSectionFilterReachesOrderSixteen)
{
    // Built at 96000 Hz and designed before any rate change, as the studio EQ does: the sections must already
    // map at the filter's own rate.
    for (auto type : { ButterworthType::LowPass, ButterworthType::HighPass })
    {
        // Order 16 fills 8 of the 16 available sections. Order 11 takes 6, one of them
        // first-order.
        expectButterworthResponse<16> ({ type, 16, 96000.0f, 1000.0f });
        expectButterworthResponse<16> ({ type, 11, 96000.0f, 150.0f });
    }
}

TEST (ButterworthFilter, StopBandFallsSixDecibelsPerOctavePerOrderAndPassBandIsFlat)
{
    struct Case
    {
        ButterworthType type;
        int order;
        float cutoff;
    };

    // Corners chosen so that both octaves lie where the bilinear warping is negligible in the stop band, and
    // orders low enough that the stop band stays well above the rounding floor of double precision (~ -300 dB).
    const Case cases[] = { { ButterworthType::LowPass, 1, 100.0f },   { ButterworthType::LowPass, 4, 100.0f },
                           { ButterworthType::LowPass, 9, 100.0f },   { ButterworthType::HighPass, 2, 6400.0f },
                           { ButterworthType::HighPass, 5, 6400.0f }, { ButterworthType::HighPass, 8, 6400.0f } };
    const float rate = 96000.0f;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (::testing::Message() << "type " << (int) c.type << ", order " << c.order);
        auto filter = makeFilter<16> (c.type, c.order, rate, c.cutoff);
        const bool low = c.type == ButterworthType::LowPass;

        // One octave in each band, walking away from the corner.
        const double stop[2] = { low ? 8.0 * c.cutoff : c.cutoff / 8.0, low ? 16.0 * c.cutoff : c.cutoff / 16.0 };
        // Index 0 is the end nearer the corner and index 1 the end an octave further away, in both
        // bands. The slopes below rely on that order.
        const double pass[2] = { low ? c.cutoff / 8.0 : 2.0 * c.cutoff, low ? c.cutoff / 16.0 : 4.0 * c.cutoff };

        // Far end minus near end, so a falling stop band gives a negative slope, about -24.08 dB
        // for order 4.
        const auto slopeOf = [&] (const double* octave)
        { return gainDb (*filter, octave[1]) - gainDb (*filter, octave[0]); };
        const auto targetSlopeOf = [&] (const double* octave)
        {
            return butterworthTargetDb (c.type, c.order, rate, c.cutoff, octave[1])
                   - butterworthTargetDb (c.type, c.order, rate, c.cutoff, octave[0]);
        };

        const double stopSlope = slopeOf (stop);
        // The straight-line slope is only an approximation of the digital response, so it gets 0.1
        // dB of slack. The exact target that follows is held to 0.01 dB.
        EXPECT_NEAR (stopSlope, -6.0206 * c.order, 0.1);
        EXPECT_NEAR (stopSlope, targetSlopeOf (stop), 0.01);
        EXPECT_NEAR (slopeOf (pass), targetSlopeOf (pass), 0.01);
        // The flattest permitted change depends on how far the points lie from the corner. A
        // first-order low-pass still changes by about 0.05 dB between an eighth and a sixteenth of
        // its cut-off; the high-pass points are closer, at 2 and 4 times.
        EXPECT_LT (std::abs (slopeOf (pass)), low ? 0.06 : 0.3);
    }
}

TEST (ButterworthFilter, BandPassAndBandStopAtTheirCentre)
{
    // Every second-order band section is unity (band-pass) or a zero (band-stop) at the centre; an odd order
    // adds a first-order high-pass (band-pass) or low-pass (band-stop).
    const struct
    {
        int order;
        // Even orders have only second-order sections, each unity at the centre. Orders 5 and 1
        // include the first-order high-pass, whose corner is the centre, and so lose 3.0103 dB.
        double centreDb;
    } bandPassCases[] = { { 2, 0.0 }, { 6, 0.0 }, { 5, -3.0103 }, { 1, -3.0103 } };

    for (const auto& c : bandPassCases)
    {
        auto filter = makeFilter<4> (ButterworthType::BandPass, c.order, 48000.0f, 2000.0f);
        EXPECT_NEAR (gainDb (*filter, 2000.0), c.centreDb, 0.01) << "order " << c.order;
    }

    for (int order : { 2, 3, 4 })
    {
        auto filter = makeFilter<4> (ButterworthType::BandStop, order, 48000.0f, 2000.0f);
        // Rounding keeps the notch from measuring as an exact zero, so the test asks for a depth
        // instead.
        EXPECT_LT (gainDb (*filter, 2000.0), -120.0) << "order " << order;
        EXPECT_NEAR (gainDb (*filter, 20.0), 0.0, 0.01) << "order " << order;
    }

    // Only an even order is checked near Nyquist, because the first-order low-pass in an odd
    // band-stop would attenuate there.
    auto evenBandStop = makeFilter<4> (ButterworthType::BandStop, 4, 48000.0f, 2000.0f);
    EXPECT_NEAR (gainDb (*evenBandStop, 23500.0), 0.0, 0.01);
}

TEST (ButterworthFilter, OrderThreeOfTheModuleChainUsesOneFirstOrderSection)
{
    // Starts at order 4 so that both sections first hold second-order coefficients. The later
    // change to order 3 then has old values to clear.
    ButterworthFilter<4> filter (44100.0f, 4, ButterworthType::LowPass, 2, 2, 1000.0f);
    filter.updateSections();

    for (auto& section : { &filter.sections[0], &filter.sections[1] })
        EXPECT_NE (section->a[2], 0.0);

    // Setting the field alone does not redesign the sections; the call that follows does.
    filter.order = 3;
    filter.updateSections();

    EXPECT_NE (filter.sections[0].a[2], 0.0);
    // A leftover second-order term from order 4 would turn this section into a different filter,
    // so both terms must be exactly zero.
    EXPECT_EQ (filter.sections[1].a[2], 0.0);
    EXPECT_EQ (filter.sections[1].b[2], 0.0);
    EXPECT_NEAR (gainDb (filter, 1000.0), -3.0103, 0.01);
    EXPECT_NEAR (gainDb (filter, 4000.0), butterworthTargetDb (ButterworthType::LowPass, 3, 44100.0, 1000.0, 4000.0),
                 0.01);
}

TEST (ButterworthFilter, RateChangeThenRedesignKeepsTheCorner)
{
    // Order 4 makes makeFilter pass 2 for both section counts, so only the first two sections take
    // part in the rate change.
    auto filter = makeFilter<4> (ButterworthType::HighPass, 4, 44100.0f, 5000.0f);
    filter->setSampleRate (96000.0f);

    for (int i = 0; i < 2; ++i)
        EXPECT_EQ (filter->sections[i].getSampleRate(), 96000.0f);
    EXPECT_EQ (filter->sections[2].getSampleRate(), 44100.0f); // beyond maxSections: never rated

    // Coefficients designed for 44100 Hz would put the corner at another frequency at 96000 Hz, so
    // the sections are designed again.
    filter->updateSections();
    EXPECT_NEAR (gainDb (*filter, 5000.0), -3.0103, 0.01);
    EXPECT_NEAR (gainDb (*filter, 2500.0), butterworthTargetDb (ButterworthType::HighPass, 4, 96000.0, 5000.0, 2500.0),
                 0.01);
}

TEST (ButterworthFilter, UnknownTypeDesignsSilence)
{
    ButterworthFilter<4> filter (48000.0f, 4, (ButterworthType) 7, 2, 2, 1000.0f);
    filter.updateSections();

    auto buffer = noise (1024, 9);
    filter.runBlock (buffer.data(), buffer.data(), (int) buffer.size());

    // Exact zeros are expected, so the numerator must vanish completely rather than just
    // attenuate.
    for (double y : buffer)
        ASSERT_EQ (y, 0.0);
}

TEST (ButterworthFilter, BypassPassesInputAndKeepsTheSectionsState)
{
    const auto input = noise (3000, 21);
    auto processed = makeFilter<4> (ButterworthType::LowPass, 5, 44100.0f, 3000.0f);
    auto interrupted = makeFilter<4> (ButterworthType::LowPass, 5, 44100.0f, 3000.0f);

    // The reference filter never sees input samples 1000 to 1999. The other filter receives them
    // while bypassed, so the two match afterwards only if bypass leaves the section state frozen.
    std::vector<double> expected (2000), actual (2000);
    processed->runBlock (input.data(), expected.data(), 1000);
    processed->runBlock (input.data() + 2000, expected.data() + 1000, 1000);

    interrupted->runBlock (input.data(), actual.data(), 1000);
    interrupted->setBypassed (true);

    std::vector<double> passed (1000);
    interrupted->runBlock (input.data() + 1000, passed.data(), 500);
    // The second half goes through runSample, so both processing paths are checked in bypass.
    for (int n = 500; n < 1000; ++n)
        passed[(size_t) n] = interrupted->runSample (input[1000 + (size_t) n]);

    // Bypass must copy the samples bit for bit, hence the exact comparison.
    EXPECT_EQ (passed, std::vector<double> (input.begin() + 1000, input.begin() + 2000));

    interrupted->setBypassed (false);
    interrupted->runBlock (input.data() + 2000, actual.data() + 1000, 500);
    // Output index n corresponds to input index n + 1000 because the bypassed stretch is left out:
    // output 1500 comes from input 2500.
    for (int n = 1500; n < 2000; ++n)
        actual[(size_t) n] = interrupted->runSample (input[1000 + (size_t) n]);

    for (size_t n = 0; n < expected.size(); ++n)
        ASSERT_NEAR (actual[n], expected[n], 1e-12) << n;
}

TEST (ButterworthFilter, SampleAndBlockPathsAgreeAndDoNotAllocate)
{
    // Order 13 takes seven sections, one of them first-order. Each path gets its own filter
    // because running one would change the state the other starts from.
    auto byBlock = makeFilter<16> (ButterworthType::HighPass, 13, 48000.0f, 200.0f);
    auto bySample = makeFilter<16> (ButterworthType::HighPass, 13, 48000.0f, 200.0f);
    auto block = noise (512, 4);
    std::vector<double> samples (block.size());

    {
        // The vectors are allocated before this scope opens, so the count covers only the
        // processing calls.
        kestrune::test::AllocationCounter counter;
        for (size_t n = 0; n < block.size(); ++n)
            samples[n] = bySample->runSample (block[n]);
        // Works in place and overwrites the input, so it has to follow the sample loop that still
        // reads it.
        byBlock->runBlock (block.data(), block.data(), (int) block.size());
        byBlock->setBypassed (true);
        // Bypass returns its input unchanged, so the first 16 results are still valid for the
        // comparison below.
        byBlock->runBlock (block.data(), block.data(), 16);
        EXPECT_EQ (counter.total(), 0u);
    }

    for (size_t n = 0; n < block.size(); ++n)
        ASSERT_NEAR (block[n], samples[n], 1e-12) << n;
}

TEST (ButterworthFilter, ExtremeCornersStayStableAndDecay)
{
    for (float cutoff : { 18.0f, 21950.0f })
    {
        for (auto type : { ButterworthType::LowPass, ButterworthType::HighPass })
        {
            SCOPED_TRACE (::testing::Message() << "type " << (int) type << ", cut-off " << cutoff);
            // At 18 Hz and 96000 Hz the poles lie very close to the unit circle, where small
            // coefficient errors matter most.
            auto filter = makeFilter<16> (type, 16, 96000.0f, cutoff);

            auto signal = noise (96000, 17);
            filter->runBlock (signal.data(), signal.data(), (int) signal.size());
            for (double y : signal)
                ASSERT_TRUE (std::isfinite (y) && std::abs (y) < 10.0);

            // After the input stops, the ringing dies away.
            std::vector<double> tail (96000 * 4, 0.0);
            // No reset comes before this, so the tail starts from the state the noise left behind.
            // For 18 Hz the least damped pole pair decays at about 2 pi * 18 * sin (pi / 32), or
            // 11 per second, which is roughly e^-44 after four seconds.
            filter->runBlock (tail.data(), tail.data(), (int) tail.size());
            EXPECT_LT (std::abs (tail.back()), 1e-9);
        }
    }
}

TEST (ButterworthFilter, RedesignTellsTheListenersOfEverySectionInUse)
{
    // Copies what it needs during the callback instead of keeping the coefficient pointers.
    struct Counter : BaseIIRFilter<double>::CoefficentsChangeListener
    {
        void coefficientsChanged (BaseIIRFilter<double>*, const double*, const double*, const double* a, const double*,
                                  int order) override
        {
            ++calls;
            lastOrder = order;
            lastA2 = a[2];
        }

        int calls = 0, lastOrder = 0;
        // Starts at a value the test does not expect, so the 0.0 checked later can only have come
        // from a callback.
        double lastA2 = -1.0;
    };

    // Order 3 needs two sections, though the filter has four. Listeners go on all four so that a
    // notification from an idle section would be noticed.
    ButterworthFilter<4> filter (44100.0f, 3, ButterworthType::LowPass, 4, 2, 500.0f);
    Counter counters[4];
    for (int i = 0; i < 4; ++i)
        filter.sections[i].addListener (&counters[i]);

    filter.updateSections();

    EXPECT_EQ (counters[0].calls, 1);
    EXPECT_EQ (counters[1].calls, 1);
    // The first-order section still reports order 2; its zero a[2] is what marks it as
    // first-order.
    EXPECT_EQ (counters[1].lastOrder, 2);
    EXPECT_EQ (counters[1].lastA2, 0.0); // the first-order section, already mapped when told
    EXPECT_EQ (counters[2].calls, 0);
    EXPECT_EQ (counters[3].calls, 0);
}
} // namespace
