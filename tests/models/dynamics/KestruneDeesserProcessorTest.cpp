#include "models/dynamics/KestruneDeesserProcessor.h"

#include "../ModuleBlockRuns.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <complex>
#include <numbers>
#include <thread>
#include <vector>

namespace
{
using Sorvik::DeesserEngine;
using Sorvik::KestruneDeesserProcessor;
using Complex = std::complex<double>;

namespace Index
{
constexpr int status = 0, outputGain = 1, threshold = 2, mix = 3, frequency = 4, listen = 5, wideband = 6, bandPass = 7;
}

constexpr double pi = std::numbers::pi;

/** A second-order section's numerator over the split's shared denominator at angular frequency w. */
Complex section (const double (&n)[3], const DeesserEngine::Split& s, double w)
{
    const auto z1 = std::polar (1.0, -w);
    const auto z2 = z1 * z1;
    return (n[0] + n[1] * z1 + n[2] * z2) / (1.0 + s.a1 * z1 + s.a2 * z2);
}

Complex allPass (const DeesserEngine::Split& s, double w)
{
    const double n[3] { s.a2, s.a1, 1.0 };
    return section (n, s, w);
}

/** Rate and block size, and the three switches off: the module's own defaults (0.5) turn listen, wideband and the
    band-pass split on, where the chain's defaults turn them off. */
void prepare (KestruneDeesserProcessor& deesser, float rate, int blockSize)
{
    deesser.setSampleRate (rate);
    deesser.setMaximumBlockSize (blockSize);
    deesser.reset();

    for (const int index : { Index::listen, Index::wideband, Index::bandPass })
        deesser.setParameterValue (index, 0.0f);
}

std::vector<double> sine (int length, double rate, double frequency, double amplitude)
{
    std::vector<double> s ((std::size_t) length);
    for (int i = 0; i < length; ++i)
        s[(std::size_t) i] = amplitude * std::sin (2.0 * pi * frequency * i / rate);
    return s;
}

/** Signed gain of a sine through the module: the output's projection on the input over the last half. */
double sineGain (const std::vector<double>& in, const std::vector<double>& out)
{
    double cross = 0.0, power = 0.0;
    for (auto i = in.size() / 2; i < in.size(); ++i)
    {
        cross += in[i] * out[i];
        power += in[i] * in[i];
    }
    return cross / power;
}

/** Amplitude of a sine of known frequency in the second half of a signal. */
double amplitudeOf (const std::vector<double>& x, double rate, double frequency)
{
    double re = 0.0, im = 0.0;
    const auto n = x.size() - x.size() / 2;
    for (auto i = x.size() / 2; i < x.size(); ++i)
    {
        re += x[i] * std::cos (2.0 * pi * frequency * (double) i / rate);
        im += x[i] * std::sin (2.0 * pi * frequency * (double) i / rate);
    }
    return 2.0 * std::sqrt (re * re + im * im) / (double) n;
}

//==============================================================================
// Band and rest sum to the all-pass of the split's poles, for both splits at the edges and the middle of the
// frequency range (the high-pass split to the precision of its single-precision square root of one half); the high-pass
// split's band is -3 dB twice over (-6.02 dB) at its frequency, and the band-pass split gives its frequency to the band
// with inverted sign and nothing to the rest.
TEST (KestruneDeesserProcessor, SplitBandAndRestSumToTheAllPass)
{
    for (const double rate : { 44100.0, 96000.0 })
        for (const double f : { 600.0, 5300.0, 10000.0 })
            for (const bool bandPass : { false, true })
            {
                SCOPED_TRACE (std::to_string (rate) + " Hz, " + std::to_string (f) + (bandPass ? " band-pass" : ""));
                const auto s = DeesserEngine::designSplit (rate, f, bandPass);

                for (const double probe : { 20.0, 300.0, f, 0.5 * f, 2.0 * f, 15000.0, 0.49 * rate })
                {
                    const double w = 2.0 * pi * probe / rate;
                    const auto band = section (s.n1, s, w) * section (s.n2, s, w);
                    const auto rest = section (s.m1, s, w) * section (s.m2, s, w);
                    EXPECT_LT (std::abs (band + rest - allPass (s, w)), bandPass ? 1.0e-12 : 1.0e-7) << probe;
                    EXPECT_NEAR (std::abs (allPass (s, w)), 1.0, 1.0e-12) << probe;
                }

                const double w = 2.0 * pi * f / rate;
                const auto band = section (s.n1, s, w) * section (s.n2, s, w);
                const auto rest = section (s.m1, s, w) * section (s.m2, s, w);

                if (bandPass)
                {
                    EXPECT_NEAR (band.real(), -1.0, 1.0e-9);
                    EXPECT_NEAR (band.imag(), 0.0, 1.0e-9);
                    EXPECT_LT (std::abs (rest), 1.0e-9);
                }
                else
                {
                    EXPECT_NEAR (20.0 * std::log10 (std::abs (band)), -6.0206, 1.0e-3);
                    EXPECT_NEAR (20.0 * std::log10 (std::abs (rest)), -6.0206, 1.0e-3);
                }
            }
}

// "Frequency" v maps to 600 + 9400 v Hz: listening on the band-pass split, a sine at the mapped frequency comes out
// of the band inverted at full level.
TEST (KestruneDeesserProcessor, FrequencyMapsOntoTheSplitAndListenOutputsTheBand)
{
    struct Case
    {
        float value;
        double hz;
    };

    const Case cases[] = { { 0.0f, 600.0 }, { 0.5f, 5300.0 }, { 1.0f, 10000.0 }, { 0.25f, 2950.0 } };

    for (const auto& c : cases)
    {
        KestruneDeesserProcessor deesser;
        prepare (deesser, 96000.0f, 512);
        deesser.setParameterValue (Index::frequency, c.value);
        deesser.setParameterValue (Index::bandPass, 1.0f);
        deesser.setParameterValue (Index::listen, 1.0f);
        EXPECT_TRUE (deesser.isListening());

        const auto in = sine (96000, 96000.0, c.hz, 0.5);
        const auto run = kestrune::test::runInBlocks (deesser, { in, in }, { 512 }, true);
        EXPECT_NEAR (sineGain (in, run.output.left), -1.0, 1.0e-3) << c.hz;
        EXPECT_NEAR (sineGain (in, run.output.right), -1.0, 1.0e-3) << c.hz;

        // An octave away the squared band-pass (Q 6) lets through about a sixtieth.
        const auto away = sine (96000, 96000.0, c.hz * 2.0, 0.5);
        const auto awayRun = kestrune::test::runInBlocks (deesser, { away, away }, { 512 }, false);
        EXPECT_LT (amplitudeOf (awayRun.output.left, 96000.0, c.hz * 2.0), 0.5 * 0.02) << c.hz;
    }

    // On the high-pass split, listening keeps a 15 kHz sine and drops a 100 Hz one.
    KestruneDeesserProcessor deesser;
    prepare (deesser, 96000.0f, 512);
    deesser.setParameterValue (Index::listen, 1.0f);
    const auto high = sine (48000, 96000.0, 15000.0, 0.5);
    const auto low = sine (48000, 96000.0, 100.0, 0.5);
    const auto run = kestrune::test::runInBlocks (deesser, { high, low }, { 512 }, true);
    EXPECT_NEAR (amplitudeOf (run.output.left, 96000.0, 15000.0), 0.5 * 0.9, 0.05);
    EXPECT_LT (amplitudeOf (run.output.right, 96000.0, 100.0), 1.0e-6);
    EXPECT_EQ (deesser.getReportedGain(), 1.0);

    // "Status" off: the switch stays, but the module no longer listens.
    deesser.setParameterValue (Index::status, 0.0f);
    EXPECT_FALSE (deesser.isListening());
}

// Far below the threshold the gain is the output gain alone; at 0 dB the output is the all-passed input whatever
// the mix and the mode, and a mix of 0 gives the all-passed input at any setting.
TEST (KestruneDeesserProcessor, QuietSignalsComeOutAllPassedAndTheMixBlendsWithTheAllPass)
{
    struct Case
    {
        const char* label;
        float mix, outputGain, wideband;
        double expectedGain; // on a quiet 8 kHz sine, at -80 dB, below the -40 dB threshold
    };

    const Case cases[] = {
        { "mix 0.5, 0 dB", 0.5f, 0.5f, 0.0f, 1.0 },
        { "mix 1, 0 dB, wideband", 1.0f, 0.5f, 1.0f, 1.0 },
        { "mix 0, +12 dB", 0.0f, 1.0f, 0.0f, 1.0 },
        { "mix 1, +12 dB, wideband", 1.0f, 1.0f, 1.0f, std::pow (10.0, 12.0 / 20.0) },
        { "mix 1, -12 dB, wideband", 1.0f, 0.0f, 1.0f, std::pow (10.0, -12.0 / 20.0) },
    };

    for (const auto& c : cases)
    {
        KestruneDeesserProcessor deesser;
        prepare (deesser, 48000.0f, 512);
        deesser.setParameterValue (Index::mix, c.mix);
        deesser.setParameterValue (Index::outputGain, c.outputGain);
        deesser.setParameterValue (Index::wideband, c.wideband);

        const auto in = sine (48000, 48000.0, 8000.0, 1.0e-4);
        const auto run = kestrune::test::runInBlocks (deesser, { in, in }, { 512 }, false);
        EXPECT_NEAR (amplitudeOf (run.output.left, 48000.0, 8000.0) / 1.0e-4, c.expectedGain, 1.0e-4) << c.label;
    }
}

// A loud sine well above the split drives the compressor: ratio 4, so the gain falls by three quarters of the
// excess of the 40 ms mean square over the threshold. Wideband, the whole signal takes that gain.
TEST (KestruneDeesserProcessor, LoudSibilanceIsReducedByTheStaticCurve)
{
    struct Case
    {
        float threshold; // normalised: 80 v - 80 dB
        double amplitude;
    };

    const Case cases[] = { { 0.5f, 0.5 }, { 0.75f, 0.5 }, { 0.75f, 0.05 }, { 0.9f, 1.0 } };

    for (const auto& c : cases)
    {
        KestruneDeesserProcessor deesser;
        prepare (deesser, 96000.0f, 512);
        deesser.setParameterValue (Index::frequency, 0.0f); // 600 Hz split: a 15 kHz sine is all band
        deesser.setParameterValue (Index::threshold, c.threshold);
        deesser.setParameterValue (Index::wideband, 1.0f);
        deesser.setParameterValue (Index::mix, 1.0f);

        const auto in = sine (96000, 96000.0, 15000.0, c.amplitude);
        const auto run = kestrune::test::runInBlocks (deesser, { in, in }, { 512 }, true);

        const double thresholdDb = 80.0 * c.threshold - 80.0;
        const double level = 10.0 * std::log10 (c.amplitude * c.amplitude / 2.0);
        const double expectedDb = std::min (0.75 * (thresholdDb - level), 0.0);
        const double measuredDb = 20.0 * std::log10 (amplitudeOf (run.output.left, 96000.0, 15000.0) / c.amplitude);
        EXPECT_NEAR (measuredDb, expectedDb, 0.05) << c.threshold << ", " << c.amplitude;
        EXPECT_NEAR (20.0 * std::log10 (deesser.getReportedGain()), expectedDb, 0.2);
        EXPECT_EQ (run.output.left, run.output.right);
    }
}

TEST (KestruneDeesserProcessor, BlocksOfAnySizeEqualOneLongBlockWithoutAllocatingOrLocking)
{
    constexpr int length = 12000;
    auto signal = kestrune::test::sineAndNoise (length, 96000.0, 7000.0, 0.5, 0.2);

    for (const bool stereo : { false, true })
        for (const bool listen : { false, true })
        {
            SCOPED_TRACE (std::string (stereo ? "stereo" : "mono") + (listen ? ", listening" : ""));
            KestruneDeesserProcessor whole, parts;
            prepare (whole, 96000.0f, length);
            prepare (parts, 96000.0f, 512);

            for (auto* deesser : { &whole, &parts })
            {
                deesser->setParameterValue (Index::threshold, 0.6f);
                deesser->setParameterValue (Index::mix, 0.8f);
                deesser->setParameterValue (Index::listen, listen ? 1.0f : 0.0f);
            }

            const auto one = kestrune::test::runInBlocks (whole, signal, { length }, stereo);
            const auto many = kestrune::test::runInBlocks (parts, signal, kestrune::test::mixedBlockSizes(), stereo);

            EXPECT_EQ (many.output.left, one.output.left);
            EXPECT_EQ (many.output.right, one.output.right);
            EXPECT_EQ (many.allocations, 0u);
            EXPECT_EQ (many.locks, 0u);
        }

    // No pure delay, as the reported latency says: the impulse response starts at the impulse (the all-pass's
    // first tap a2 is not zero).
    KestruneDeesserProcessor deesser;
    prepare (deesser, 96000.0f, 512);
    EXPECT_EQ (deesser.getLatency(), 0.0f);
    std::vector<double> impulse (512, 0.0);
    impulse[100] = 1.0;
    deesser.runMono (impulse.data(), impulse.data(), 512);

    for (int i = 0; i < 100; ++i)
        ASSERT_EQ (impulse[(std::size_t) i], 0.0) << i;

    EXPECT_GT (std::abs (impulse[100]), 0.01);
}

// The listen switch flipped by a parameter thread while blocks run: a block is either all band or all processed.
// On a 10 kHz split a 100 Hz sine has next to nothing in the band, so each quarter of a block shows which.
// Run it under ThreadSanitizer too.
// Stereo blocks run in SSE2 lanes give, bit for bit, what the channel-by-channel scalar reference gives, samples and
// the reported gain: thresholds that never, sometimes and always reduce (so the logarithm and the exponential run
// on one lane, the other or both), wideband, a partial mix, the band-pass split and listening, on sibilant bursts
// that differ between the channels, in blocks of 1, 7, 64 and 512.
TEST (KestruneDeesserProcessor, StereoLanesMatchTheScalarReferenceBitForBit)
{
    struct Case
    {
        double thresholdDb, outputGainDb, mix;
        bool listen, wideband, bandPass;
    };

    const Case cases[] = {
        { 0.0, 0.0, 1.0, false, false, false },   { -30.0, 2.0, 1.0, false, false, false },
        { -60.0, -3.0, 0.6, false, true, false }, { -45.0, 0.0, 1.0, false, false, true },
        { -30.0, 0.0, 1.0, true, false, false },
    };

    const int length = 9000;
    std::vector<double> left ((size_t) length), right ((size_t) length);

    for (int n = 0; n < length; ++n)
    {
        const double t = n / 48000.0;
        const double burst = (n / 1500) % 2 == 0 ? 1.0 : 0.05;
        left[(size_t) n] = burst * 0.6 * std::sin (2.0 * std::numbers::pi * 7000.0 * t) + 0.2 * std::sin (300.0 * t);
        right[(size_t) n] = (n / 2100) % 2 == 0 ? 0.7 * std::sin (2.0 * std::numbers::pi * 9000.0 * t) : 0.01;
    }

    for (const auto& c : cases)
    {
        const auto settings = DeesserEngine::design (48000.0, c.thresholdDb, c.outputGainDb, c.mix, 6500.0, c.listen,
                                                     c.wideband, c.bandPass);

        for (const int blockSize : { 1, 7, 64, 512 })
        {
            DeesserEngine lanes, reference;
            reference.setUsesReferenceKernels (true);
            auto laneL = left, laneR = right, referenceL = left, referenceR = right;

            for (int start = 0; start < length; start += blockSize)
            {
                const int n = std::min (blockSize, length - start);
                lanes.processStereo (settings, laneL.data() + start, laneR.data() + start, laneL.data() + start,
                                     laneR.data() + start, n);
                reference.processStereo (settings, referenceL.data() + start, referenceR.data() + start,
                                         referenceL.data() + start, referenceR.data() + start, n);
                ASSERT_EQ (lanes.getLastGain(), reference.getLastGain()) << c.thresholdDb << " at " << start;
            }

            EXPECT_EQ (laneL, referenceL) << "threshold " << c.thresholdDb << ", blocks of " << blockSize;
            EXPECT_EQ (laneR, referenceR) << "threshold " << c.thresholdDb << ", blocks of " << blockSize;
        }
    }
}

TEST (KestruneDeesserProcessor, ListenFlipsOnAnotherThreadReachWholeBlocks)
{
    KestruneDeesserProcessor deesser;
    prepare (deesser, 96000.0f, 512);
    deesser.setParameterValue (Index::frequency, 1.0f);

    const auto in = sine (96000, 96000.0, 100.0, 0.5);
    std::atomic<bool> done { false };
    std::thread writer (
        [&]
        {
            for (int round = 0; round < 2000; ++round)
                deesser.setParameterValue (Index::listen, round % 2 == 0 ? 1.0f : 0.0f);

            done = true;
        });

    int blocks = 0, mixed = 0;
    std::vector<double> block (512);

    while (! done || blocks < 100)
    {
        const auto start = (std::size_t) (blocks % 180) * 512;
        std::copy (in.begin() + (long) start, in.begin() + (long) start + 512, block.begin());
        deesser.runMono (block.data(), block.data(), 512);
        ++blocks;

        int loudQuarters = 0;
        for (int q = 0; q < 4; ++q)
        {
            double peak = 0.0;
            for (int i = q * 128; i < (q + 1) * 128; ++i)
                peak = std::max (peak, std::abs (block[(std::size_t) i]));
            loudQuarters += peak > 0.01 ? 1 : 0;
        }

        if (loudQuarters != 0 && loudQuarters != 4)
            ++mixed;
    }

    writer.join();
    EXPECT_EQ (mixed, 0) << blocks;
}
} // namespace
