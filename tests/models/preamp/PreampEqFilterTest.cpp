/*
 * Checks the second-order preamp EQ against gains worked out in the test code, then the parameter
 * table and defaults of the base preamp model. Settings go into a filter through apply, which
 * stores them and triggers one redesign; the tests then read the coefficients directly or run
 * noise, steps and sines through processBlock. The expected values come from levelGain and
 * analogResponse, so a change to the circuit constants or the level law has to be made here as
 * well. State handling is tested by comparing two filters with the same settings, one disturbed
 * and one not.
 */
#include "models/preamp/PreampEqFilter.h"
#include "models/chain/KestruneModuleKeys.h"
#include "models/preamp/KestrunePreampModel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <vector>

namespace
{
using Sorvik::PreampEqFilter;

// Settings are normalised to 0..1. The cases below fill this struct by position, so reordering the
// fields would silently give bass values to treble or level.
struct Settings
{
    float bass, treble, level;
};

// Only the last call asks for an update, so the three values are taken up in a single redesign and
// a listener hears one notification instead of three. Moving the true to an earlier call would
// leave the later values stored but not yet in the coefficients.
void apply (PreampEqFilter& filter, const Settings& s)
{
    filter.setParameter (PreampEqFilter::bass, false, s.bass);
    filter.setParameter (PreampEqFilter::treble, false, s.treble);
    filter.setParameter (PreampEqFilter::level, true, s.level);
}

double levelGain (float level)
{
    return std::pow (10.0, (36.0 * level - 18.0) / 20.0);
}

// The tone stack's analog response at angular frequency w, from the prototype written out term by term.
std::complex<double> analogResponse (const Settings& s, double w)
{
    const double B = s.bass, T = s.treble;
    // Each setting splits 100000 into two opposing parts plus a fixed remainder, so d + e and h +
    // l stay constant. Bass 1 gives d = 1 and e = 100001; bass 0.5 gives d = e = 50001. Treble 1
    // gives h = 10000 and l = 110000.
    const double d = (1 - B) * 100000 + 1, e = B * 100000 + 1, h = (1 - T) * 100000 + 10000, l = T * 100000 + 10000;
    const double A0 = (d + 22000.01) * (h + l);
    const double A1 = 1e-9 * d * h * (e + l) + 0.00107800049 * h * (d + e) + 0.00103400047 * l * (d + e)
                      + 2.200001e-5 * h * l + 1.4520013200003 * h;
    const double A2 = h * (2.06800094e-12 * d * e + 1.03400047e-12 * l * (d + e) + 6.82440620400141e-8 * (d + e));
    // The numerator is the denominator with d and e swapped and h and l swapped; for example d * h
    // * (e + l) in A1 becomes e * l * (d + h) in B1. At mid settings the pairs are equal, so the
    // ratio is 1 and only the level gain remains. An edit to one polynomial needs its mirror image
    // in the other.
    const double B0 = (e + 22000.01) * (h + l);
    const double B1 = 1e-9 * e * l * (d + h) + 0.00103400047 * h * (d + e) + 0.00107800049 * l * (d + e)
                      + 2.200001e-5 * h * l + 1.4520013200003 * l;
    const double B2 = l * (2.06800094e-12 * d * e + 1.03400047e-12 * h * (d + e) + 6.82440620400141e-8 * (d + e));
    const std::complex<double> jw (0.0, w);
    return levelGain (s.level) * (B0 + B1 * jw + B2 * jw * jw) / (A0 + A1 * jw + A2 * jw * jw);
}

// The same seed repeats the same signal within one build. The standard fixes the generator's
// sequence but not how the distribution maps it, so results are compared with a computed gain or
// another filter, not with stored samples.
std::vector<double> noise (std::size_t length, unsigned seed)
{
    std::mt19937 generator (seed);
    std::uniform_real_distribution<double> uniform (-1.0, 1.0);
    std::vector<double> values (length);

    for (auto& v : values)
        v = uniform (generator);

    return values;
}

// Counts notifications so that a test can tell a redesign from a call that merely stored a value.
// It keeps none of the coefficient pointers it is handed.
class CountingListener : public Sorvik::BaseIIRFilter<double>::CoefficentsChangeListener
{
public:
    void coefficientsChanged (Sorvik::BaseIIRFilter<double>*, const double*, const double*, const double*,
                              const double*, int order) override
    {
        ++calls;
        lastOrder = order;
    }

    int calls = 0;
    int lastOrder = 0;
};

//==============================================================================
TEST (PreampEqFilter, StartsFlatAtMidSettingsDesignedAt44100)
{
    PreampEqFilter filter;
    EXPECT_EQ (filter.getSampleRate(), 44100.0f);

    for (int i = 0; i < 3; ++i)
        EXPECT_EQ (filter.getParameter (i), 0.5f);

    // With a[0] and b[0] both 1 and the remaining pairs equal, numerator and denominator cancel,
    // which makes a newly built filter pass its input unchanged.
    EXPECT_EQ (filter.a[0], 1.0);
    EXPECT_EQ (filter.b[0], 1.0);
    EXPECT_EQ (filter.b[1], filter.a[1]);
    EXPECT_EQ (filter.b[2], filter.a[2]);
}

TEST (PreampEqFilter, MidBassAndTrebleAreAConstantGainAtAnyRate)
{
    // The numerator is the denominator times the level gain, so every sample is scaled and nothing else; at level
    // 0.5 the gain is 1 exactly and the filter is the identity.
    const auto input = noise (4096, 1);

    for (const float rate : { 44100.0f, 48000.0f, 96000.0f, 192000.0f })
        for (const float level : { 0.0f, 0.25f, 0.5f, 1.0f })
        {
            SCOPED_TRACE (testing::Message() << "rate " << rate << " level " << level);
            PreampEqFilter filter;
            filter.setSampleRate (rate);
            apply (filter, { 0.5f, 0.5f, level });
            std::vector<double> output (input.size());
            filter.processBlock (input.data(), output.data(), static_cast<int> (input.size()));

            const double gain = levelGain (level);

            for (std::size_t i = 0; i < input.size(); ++i)
            {
                // Exact equality is demanded only at 0.5, where the gain is exactly 1. Elsewhere
                // the scaling rounds, and the tolerance shrinks with the gain so that the quiet
                // cases are held to the same relative accuracy.
                if (level == 0.5f)
                    ASSERT_EQ (output[i], input[i]) << i;
                else
                    ASSERT_NEAR (output[i], gain * input[i], 1e-12 * gain) << i;
            }
        }
}

TEST (PreampEqFilter, DirectCurrentGainIsTheBassPotentiometersRatio)
{
    // At DC the analog prototype is B0 / A0 = g (e + 22000.01) / (d + 22000.01); the bilinear transform keeps it.
    struct Case
    {
        Settings settings;
        double expected;
    };

    // The factor h + l cancels at DC, so treble must not appear in the result: the two rows that
    // move only treble expect exactly 1. In the last row bass 0.75 gives e = 75001 and d = 25001,
    // a ratio of about 2.064, which the -18 dB level brings down to about 0.26.
    const Case cases[] = {
        { { 1.0f, 0.5f, 0.5f }, (100001.0 + 22000.01) / (1.0 + 22000.01) }, // about 5.545, +14.9 dB
        { { 0.0f, 0.5f, 0.5f }, (1.0 + 22000.01) / (100001.0 + 22000.01) },
        { { 0.5f, 0.0f, 0.5f }, 1.0 },
        { { 0.5f, 1.0f, 0.5f }, 1.0 },
        { { 1.0f, 1.0f, 1.0f }, levelGain (1.0f) * (100001.0 + 22000.01) / (1.0 + 22000.01) },
        { { 0.75f, 0.25f, 0.0f }, levelGain (0.0f) * (75001.0 + 22000.01) / (25001.0 + 22000.01) },
    };

    EXPECT_NEAR (cases[0].expected, 5.545, 0.0005);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "bass " << c.settings.bass << " treble " << c.settings.treble << " level "
                                         << c.settings.level);
        PreampEqFilter filter;
        filter.setSampleRate (48000.0f);
        apply (filter, c.settings);

        // DC is z = 1, where each power of z is 1, so the transfer function reduces to the sum of
        // b over the sum of a. The check divides by the expected gain to keep the tolerance
        // relative.
        const double digital = (filter.b[0] + filter.b[1] + filter.b[2]) / (filter.a[0] + filter.a[1] + filter.a[2]);
        EXPECT_NEAR (digital / c.expected, 1.0, 1e-9);

        // A step settles to the same gain.
        const std::vector<double> ones (96000, 1.0);
        std::vector<double> output (ones.size());
        filter.processBlock (ones.data(), output.data(), static_cast<int> (ones.size()));
        // Only the last sample is compared, two seconds after the step, when the transient has
        // died away. The limit is looser than the one on the coefficients because it also covers
        // the remaining transient and the rounding of the recursion.
        EXPECT_NEAR (output.back() / c.expected, 1.0, 1e-6);
    }
}

TEST (PreampEqFilter, SinesFollowTheAnalogResponseAtTheBilinearFrequency)
{
    // Without prewarping, digital frequency f plays the analog response at 2 fs tan(pi f / fs). Each sine is
    // measured over the second half of one second: the in-phase and quadrature projections give gain and phase.
    struct Case
    {
        Settings settings;
        double frequency;
        float rate;
    };

    const Case cases[] = {
        { { 1.0f, 0.5f, 0.5f }, 50.0, 48000.0f },    { { 1.0f, 0.5f, 0.5f }, 1000.0, 48000.0f },
        { { 0.0f, 0.5f, 0.5f }, 100.0, 44100.0f },   { { 0.5f, 1.0f, 0.5f }, 8000.0, 44100.0f },
        { { 0.5f, 0.0f, 0.5f }, 12000.0, 96000.0f }, { { 0.2f, 0.9f, 0.7f }, 3000.0, 96000.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "bass " << c.settings.bass << " treble " << c.settings.treble << " at "
                                         << c.frequency << " Hz, " << c.rate << " Hz");
        PreampEqFilter filter;
        filter.setSampleRate (c.rate);
        apply (filter, c.settings);

        // One second of signal makes each half hold a whole number of periods of the component at
        // twice the test frequency, provided the frequency is a whole number of hertz and the rate
        // is even. That component then sums to zero in the projection below.
        const auto length = static_cast<std::size_t> (c.rate);
        const double w = 2.0 * std::numbers::pi * c.frequency / c.rate;
        std::vector<double> input (length), output (length);

        for (std::size_t i = 0; i < length; ++i)
            input[i] = std::sin (w * static_cast<double> (i));

        filter.processBlock (input.data(), output.data(), static_cast<int> (length));

        std::complex<double> projection;

        // The index runs from the start of the signal, not from the start of the window, so the
        // measured phase refers to the input sine itself.
        for (std::size_t i = length / 2; i < length; ++i)
            projection += output[i] * std::polar (1.0, -w * static_cast<double> (i));

        // For an output A sin(w i + phi) the sum over N samples is N A e^(j phi) / (2j), so
        // multiplying by 2j / N leaves A e^(j phi).
        const auto measured = projection * std::complex<double> (0.0, 2.0 / static_cast<double> (length / 2));
        // Here w / 2 is pi f / fs. For 8000 Hz at 44100 Hz the tangent is about 0.641, so the
        // digital filter is compared with the analog response near 8996 Hz.
        const auto expected = analogResponse (c.settings, 2.0 * c.rate * std::tan (w / 2.0));

        EXPECT_NEAR (20.0 * std::log10 (std::abs (measured)), 20.0 * std::log10 (std::abs (expected)), 0.01);
        // The angle of the quotient is taken instead of the difference of two angles, which could
        // jump by a whole turn near plus or minus pi.
        EXPECT_NEAR (std::arg (measured / expected), 0.0, 0.002);
    }
}

// No filter takes part here. The test checks the reference function itself, so that the sine test
// does not rest on a curve of the wrong shape.
TEST (PreampEqFilter, RaisingBassAndTrebleLiftsTheirEnds)
{
    const double low = 2.0 * std::numbers::pi * 30.0, high = 2.0 * std::numbers::pi * 15000.0;
    const Settings flat { 0.5f, 0.5f, 0.5f }, bass { 1.0f, 0.5f, 0.5f }, treble { 0.5f, 1.0f, 0.5f };

    EXPECT_NEAR (20.0 * std::log10 (std::abs (analogResponse (bass, 0.0))), 14.88, 0.01);
    EXPECT_GT (20.0 * std::log10 (std::abs (analogResponse (bass, low))), 12.0);
    EXPECT_NEAR (std::abs (analogResponse (flat, low)), 1.0, 1e-12);
    EXPECT_GT (std::abs (analogResponse (treble, high)), 2.0);
    EXPECT_LT (std::abs (analogResponse (treble, low)), 1.01);
}

TEST (PreampEqFilter, AnUnchangedRateNeitherRemapsNorNotifies)
{
    PreampEqFilter filter;
    CountingListener listener;
    filter.addListener (&listener);
    apply (filter, { 0.9f, 0.1f, 0.5f });
    ASSERT_EQ (listener.calls, 1);

    const double a1 = filter.a[1], b1 = filter.b[1];
    // This is the rate the filter starts with, so the call must leave the coefficients and the
    // listener's count alone.
    filter.setSampleRate (44100.0f);
    EXPECT_EQ (listener.calls, 1);
    EXPECT_EQ (filter.a[1], a1);
    EXPECT_EQ (filter.b[1], b1);

    filter.setSampleRate (48000.0f);
    EXPECT_EQ (listener.calls, 2);
    EXPECT_EQ (listener.lastOrder, 2);
    EXPECT_NE (filter.a[1], a1);

    // The analog pair is unchanged by a rate change; only its mapping follows the rate.
    double d[3], n[3];
    PreampEqFilter::designAnalog (0.9f, 0.1f, 0.5f, d, n);

    for (int i = 0; i < 3; ++i)
    {
        // The tolerance is relative to each coefficient, since the terms of the design differ by
        // many orders of magnitude.
        EXPECT_NEAR (filter.analogDenominator[i], d[i], 1e-9 * std::abs (d[i]));
        EXPECT_NEAR (filter.analogNumerator[i], n[i], 1e-9 * std::abs (n[i]));
    }
}

TEST (PreampEqFilter, StoringWithoutUpdateOnlyStores)
{
    PreampEqFilter filter;
    CountingListener listener;
    filter.addListener (&listener);
    const double b0 = filter.b[0];

    filter.setParameter (PreampEqFilter::bass, false, 1.0f);
    EXPECT_EQ (filter.getParameter (PreampEqFilter::bass), 1.0f);
    EXPECT_EQ (filter.b[0], b0);
    EXPECT_EQ (listener.calls, 0);

    // Treble is set to the value it already has, so the change in b[0] can come only from the bass
    // stored earlier. An update must therefore redesign even when its own value is unchanged.
    filter.setParameter (PreampEqFilter::treble, true, 0.5f);
    EXPECT_NE (filter.b[0], b0);
    EXPECT_EQ (listener.calls, 1);

    filter.setParameter (7, true, 1.0f); // no such setting
    EXPECT_EQ (listener.calls, 1);
}

TEST (PreampEqFilter, ImpulseResponseLeavesTheStateAndStartsWithB0)
{
    PreampEqFilter filter, twin;

    for (auto* f : { &filter, &twin })
    {
        f->setSampleRate (48000.0f);
        apply (*f, { 0.8f, 0.3f, 0.6f });
    }

    const auto input = noise (200, 3);
    std::vector<double> out1 (200), out2 (200);
    // Both filters get the same past first, so there is a non-zero state for getImpulseResponse to
    // disturb.
    filter.processBlock (input.data(), out1.data(), 100);
    twin.processBlock (input.data(), out2.data(), 100);

    std::vector<double> response (64);
    filter.getImpulseResponse (response.data(), 64, 48000.0f);
    EXPECT_EQ (response[0], filter.b[0]);
    // For the input 1, 0 the recursion gives y[0] = b0 and y[1] = b1 - a1 * y[0].
    EXPECT_EQ (response[1], filter.b[1] - filter.a[1] * filter.b[0]);

    // At another rate it maps the analog pair for that rate into temporaries.
    std::vector<double> other (8);
    filter.getImpulseResponse (other.data(), 8, 96000.0f);
    double a[3], b[3];
    Sorvik::bilinearTransform (filter.analogDenominator, filter.analogNumerator, a, b, 96000.0);
    EXPECT_EQ (other[0], b[0]);
    EXPECT_EQ (filter.getSampleRate(), 48000.0f);

    // The twin was never asked for a response. Had either request touched the state or the
    // coefficients, the second hundred samples would differ.
    filter.processBlock (input.data() + 100, out1.data() + 100, 100);
    twin.processBlock (input.data() + 100, out2.data() + 100, 100);
    EXPECT_EQ (out1, out2);
}

TEST (PreampEqFilter, SettingChangesKeepTheStateAndResetClearsIt)
{
    // A settings change mid-stream continues from the same state: the output equals a filter that was redesigned
    // at the same moment from its own identical past. After a reset it equals a fresh filter.
    const auto input = noise (400, 4);
    PreampEqFilter changed, fresh;

    changed.setSampleRate (48000.0f);
    apply (changed, { 1.0f, 0.5f, 0.5f });
    std::vector<double> output (400);
    changed.processBlock (input.data(), output.data(), 200);

    const double a1 = changed.a[1];
    apply (changed, { 0.2f, 0.7f, 0.5f });
    ASSERT_NE (changed.a[1], a1);

    // Continuing: the first output after the change uses the old state, so it differs from a fresh filter's.
    std::vector<double> continued (200), restarted (200);
    fresh.setSampleRate (48000.0f);
    apply (fresh, { 0.2f, 0.7f, 0.5f });
    // One sample is enough to show the old state at work: both filters have the same coefficients
    // and input here, and only their pasts differ.
    changed.processBlock (input.data() + 200, continued.data(), 1);
    fresh.processBlock (input.data() + 200, restarted.data(), 1);
    EXPECT_NE (continued[0], restarted[0]);

    // Both are reset because the fresh filter has also taken in one sample by now. From index 201
    // on they start from the same cleared state and must agree exactly.
    changed.reset();
    fresh.reset();
    changed.processBlock (input.data() + 201, continued.data(), 199);
    fresh.processBlock (input.data() + 201, restarted.data(), 199);

    for (int i = 0; i < 199; ++i)
        ASSERT_EQ (continued[(std::size_t) i], restarted[(std::size_t) i]) << i;
}

//==============================================================================
TEST (KestrunePreampModel, RegistersTheEightSharedParametersAndTheModelEntry)
{
    Sorvik::KestrunePreampModel model ("Some Preamp", 96000.0f);
    EXPECT_EQ (model.getComponentName(), "Some Preamp");
    EXPECT_EQ (model.getSampleRate(), 96000.0f);
    EXPECT_EQ (model.getCurrentProgram().getName(), "Default");
    EXPECT_EQ (model.getReferenceProgram().getName(), "Default");

    // The order is part of the contract, because parameters are addressed by index: 0 is the
    // status, 2 the bass and 7 the level.
    const char* names[] = { "Status", "Drive", "Bass", "Mids", "Treble", "Tube Mix", "Tape Mix", "Level" };
    ASSERT_EQ (model.getNumParameters(), 8);

    for (int i = 0; i < 8; ++i)
    {
        SCOPED_TRACE (i);
        EXPECT_EQ (model.getParameter (i).name, names[i]);
        EXPECT_EQ (model.getParameterDefault (i), i == 0 ? 1.0f : 0.5f);
        const auto& range = model.getParameterRange (i);
        EXPECT_EQ (range.min, 0.0f);
        EXPECT_EQ (range.max, 1.0f);
        EXPECT_EQ (range.curve, 0);
        EXPECT_EQ (range.skew, 0.0f);
        EXPECT_EQ (range.centre, 0.0f);
        EXPECT_TRUE (range.minIncluded && range.maxIncluded);
    }

    EXPECT_EQ (model.getMetadataValue (Sorvik::KestruneModuleKeys::SaturationModel), nlohmann::json (""));
    EXPECT_EQ (model.getLatency(), 0.0f);
    EXPECT_EQ (model.getBypassLatency(), 0.0f);
    EXPECT_FALSE (model.isListening());

    // Processing is the implementations' business: the base leaves the output as it was.
    const double in[4] = { 1, 2, 3, 4 };
    // The output is filled with a value that does not occur in the input, so copying the input
    // through or clearing the buffer would both be noticed.
    double out[4] = { 9, 9, 9, 9 };
    model.runMono (in, out, 4);
    EXPECT_EQ (out[0], 9.0);
    EXPECT_EQ (out[3], 9.0);
}
} // namespace
