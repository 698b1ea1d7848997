#include "models/dynamics/KestruneGateProcessor.h"
#include "models/dynamics/GateChannel.h"

#include "core/application/ProcessingMode.h"

#include "../ModuleBlockRuns.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <random>
#include <thread>
#include <vector>

namespace
{
using Sorvik::GateChannel;
using Sorvik::KestruneGateProcessor;
using Sorvik::ProcessingMode;

namespace Index
{
constexpr int status = 0, attack = 1, hold = 2, release = 3, threshold = 4, range = 5, sidechain = 6;
}

void prepare (KestruneGateProcessor& gate, float rate, int blockSize)
{
    gate.setSampleRate (rate);
    gate.setMaximumBlockSize (blockSize);
    gate.reset();
    gate.setParameterValue (Index::status, 1.0f);
}

/** A square wave at full scale: its magnitude never drops below any threshold. */
std::vector<double> square (int length, int halfPeriod, double level = 1.0)
{
    std::vector<double> s ((std::size_t) length);
    for (int i = 0; i < length; ++i)
        s[(std::size_t) i] = (i / halfPeriod) % 2 == 0 ? level : -level;
    return s;
}

std::vector<double> gainsOf (const std::vector<double>& in, const std::vector<double>& out)
{
    std::vector<double> g (in.size());
    for (std::size_t i = 0; i < in.size(); ++i)
        g[i] = out[i] / in[i];
    return g;
}

//==============================================================================
TEST (KestruneGateProcessor, AttackAndReleaseCoefficientsCoverTenToNinetyPercentInTheirTime)
{
    struct Case
    {
        float ms, rate;
        double expected;
    };

    const Case cases[] = {
        { 0.01f, 44100.0f, std::exp (-2.1972246 / 0.441) }, // e^-4.98, about 0.0069: open within a few samples
        { 0.01f, 96000.0f, std::exp (-2.1972246 / 0.96) },
        { 250.0f, 48000.0f, std::exp (-2.1972246 / 12000.0) },
        { 1000.0f, 96000.0f, std::exp (-2.1972246 / 96000.0) },
    };

    for (const auto& c : cases)
        EXPECT_NEAR (GateChannel::coefficientFor (c.ms, c.rate), c.expected, 1.0e-6 * c.expected) << c.ms << " ms";

    EXPECT_NEAR (GateChannel::coefficientFor (0.01f, 44100.0f), 0.00685, 0.00005);

    // Through the signal: a closed gate (range 100) meets a full-scale square; the first sample's gain is
    // 1 - attack coefficient, then each step closes the gap by that factor again.
    KestruneGateProcessor gate;
    prepare (gate, 44100.0f, 512);
    gate.setParameterValue (Index::release, 0.0f); // 0.01 ms
    std::vector<double> silence (4410, 0.0);
    gate.runMono (silence.data(), silence.data(), (int) silence.size());
    ASSERT_LT (gate.getChannel (0).getGain(), 1.0e-9);

    const auto in = square (8, 1000);
    auto out = in;
    double expected = gate.getChannel (0).getGain();
    gate.runMono (out.data(), out.data(), 8);
    const double a = GateChannel::coefficientFor (0.01f, 44100.0f);

    for (int i = 0; i < 8; ++i)
    {
        expected = a * expected + (1.0 - a);
        EXPECT_NEAR (out[(std::size_t) i] / in[(std::size_t) i], expected, 1.0e-6) << i;
    }

    EXPECT_NEAR (out[0] / in[0], 1.0 - a, 1.0e-6);
}

TEST (KestruneGateProcessor, HoldsForTheHoldTimeThenReleasesTowardTheRange)
{
    struct Case
    {
        float range;       // normalised; plain = 100 · range percent
        double closedGain; // 1 - range / 100
    };

    // Defaults: hold 15 ms, release 250 ms, threshold -20 dB. A signal at -40 dB from the start: the open gate
    // holds for 15 ms (1440 samples at 96 kHz), then falls toward the closed gain, 1/9 of the way left after the
    // release time.
    const Case cases[] = { { 1.0f, 0.0 }, { 0.5f, 0.5 }, { 0.25f, 0.75 }, { 0.0f, 1.0 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.range);
        KestruneGateProcessor gate;
        prepare (gate, 96000.0f, 512);
        gate.setParameterValue (Index::range, c.range);
        EXPECT_NEAR (gate.getParameterPlainValue (Index::hold), 15.0, 1.0e-3);
        EXPECT_NEAR (gate.getParameterPlainValue (Index::release), 250.0, 1.0e-2);

        const int holdSamples = 1440;
        const int releaseSamples = 24000;
        const auto in = std::vector<double> (holdSamples + releaseSamples + 96000, 0.01);
        const auto out = kestrune::test::runInBlocks (gate, { in, in }, { 512 }, false).output.left;
        const auto g = gainsOf (in, out);

        for (int i = 0; i < holdSamples - 1; ++i)
            ASSERT_EQ (g[(std::size_t) i], 1.0) << i;

        if (c.closedGain < 1.0)
        {
            EXPECT_LT (g[holdSamples + 2], 1.0);
        }

        // After the release time the distance to the closed gain is 1/9 of the step, give or take a sample.
        const auto after = g[(std::size_t) (holdSamples + releaseSamples)];
        EXPECT_NEAR (after, c.closedGain + (1.0 - c.closedGain) / 9.0, 1.0e-4);
        // A second later (five release times) it is within 9^-5 of the step.
        EXPECT_NEAR (g.back(), c.closedGain, (1.0 - c.closedGain) * 2.0e-5);

        if (c.closedGain == 1.0)
        {
            EXPECT_EQ (out, in); // range 0 never changes the signal
        }
    }
}

TEST (KestruneGateProcessor, ChannelsAreGatedIndependently)
{
    KestruneGateProcessor gate;
    prepare (gate, 48000.0f, 256);

    // Left silent from the start, right a full-scale square: the left closes, the right stays open. A threshold
    // of -60 dB (normalised 0) and full scale keep the gain at exactly 1.
    gate.setParameterValue (Index::threshold, 0.0f);
    gate.setParameterValue (Index::release, 0.0f);
    const auto loud = square (256 * 188, 24);
    std::vector<double> quiet (loud.size(), 1.0e-4); // -80 dB

    const auto run = kestrune::test::runInBlocks (gate, { quiet, loud }, { 256 }, true);

    // Held open, the release step toward 1 rounds within a float's precision of 1.
    for (std::size_t i = 0; i < loud.size(); ++i)
        ASSERT_NEAR (run.output.right[i], loud[i], 1.0e-7) << i;

    EXPECT_LT (std::abs (run.output.left.back()), 1.0e-4 * 0.2);
    EXPECT_NEAR (gate.getChannel (1).getGain(), 1.0, 1.0e-7);
    EXPECT_LT (gate.getChannel (0).getGain(), 0.2);

    // The copies hold the last block's input and output; the output follower peaks at the open side's level.
    const auto* inputCopy = gate.getChannel (1).getInputCopy();
    const auto* outputCopy = gate.getChannel (1).getOutputCopy();
    EXPECT_EQ (std::vector<double> (inputCopy, inputCopy + 256), std::vector<double> (loud.end() - 256, loud.end()));
    EXPECT_EQ (std::vector<double> (outputCopy, outputCopy + 256),
               std::vector<double> (run.output.right.end() - 256, run.output.right.end()));
    EXPECT_NEAR (gate.getOutputLevel (1), 1.0, 1.0e-7);
    EXPECT_LT (gate.getOutputLevel (0), 1.0e-4);
}

// A pair run gives each channel exactly what its own run gives: samples, the input and output copies, the gain
// and the level, with and without the side-chain filter, on bursts that open, hold and close the gate at different
// times on each side, in place, in blocks of 1, 7, 64 and 512.
// The pair runs both channels in vector lanes without branches; each must give what the channel's own run gives, bit
// for bit, through opening, holding, releasing and chatter at the threshold, and on values that take odd ways through
// the comparisons (-0, subnormal numbers, NaN, infinity).
TEST (KestruneGateProcessor, PairRunMatchesTwoSingleRunsBitForBit)
{
    using Sorvik::GateChannel;
    const int length = 8000;
    std::vector<double> bursts[2] { std::vector<double> ((size_t) length), std::vector<double> ((size_t) length) };
    std::vector<double> noisy[2] { std::vector<double> ((size_t) length), std::vector<double> ((size_t) length) };
    std::mt19937 generator (11);
    std::uniform_real_distribution<double> uniform (-1.0, 1.0);

    for (int n = 0; n < length; ++n)
    {
        bursts[0][(size_t) n] = ((n / 900) % 2 == 0 ? 0.5 : 0.001) * std::sin (0.07 * n);
        bursts[1][(size_t) n] = ((n / 1300) % 3 == 0 ? 0.3 : 0.0005) * std::sin (0.011 * n);

        // Sine and noise around the threshold, so the gate chatters.
        for (int c = 0; c < 2; ++c)
            noisy[c][(size_t) n] = 0.3 * std::sin (0.013 * (n + 40 * c)) + 0.05 * uniform (generator);
    }

    const double edges[] = { -0.0,
                             0.0,
                             1e-310,
                             -4e-320,
                             std::numeric_limits<double>::quiet_NaN(),
                             std::numeric_limits<double>::infinity(),
                             -std::numeric_limits<double>::infinity() };

    for (int c = 0; c < 2; ++c)
        for (std::size_t e = 0; e < std::size (edges); ++e)
        {
            noisy[c][2000 + 10 * e + (size_t) c] = edges[e];
            noisy[c][7000 + 3 * e] = edges[std::size (edges) - 1 - e];
        }

    const auto sameBits = [] (const double* a, const double* b, int n)
    { return std::memcmp (a, b, sizeof (double) * (size_t) n) == 0; };

    struct Case
    {
        const std::vector<double>* signal;
        GateChannel::Settings settings;
    };

    const Case cases[] = {
        { bursts, GateChannel::designSettings (48000.0f, 0.5f, 5.0f, 40.0f, -30.0f, 90.0f, 0.0f) },
        { bursts, GateChannel::designSettings (48000.0f, 0.5f, 5.0f, 40.0f, -30.0f, 90.0f, 120.0f) },
        // The module's defaults: the quickest attack, a full range.
        { noisy, GateChannel::designSettings (48000.0f, 0.01f, 15.0f, 250.0f, -20.0f, 100.0f, 0.0f) },
        { noisy, GateChannel::designSettings (48000.0f, 0.2f, 1.0f, 3.0f, -12.0f, 60.0f, 50.0f) },
    };

    for (const auto& c : cases)
        for (const int blockSize : { 1, 7, 64, 512 })
        {
            GateChannel pairL, pairR, singleL, singleR;

            for (auto* channel : { &pairL, &pairR, &singleL, &singleR })
            {
                channel->setSampleRate (48000.0);
                channel->setMaximumBlockSize (blockSize);
            }

            auto pairedL = c.signal[0], pairedR = c.signal[1], expectedL = c.signal[0], expectedR = c.signal[1];
            const auto label = ::testing::Message() << "case " << (&c - cases) << ", blocks of " << blockSize;

            for (int start = 0; start < length; start += blockSize)
            {
                const int n = std::min (blockSize, length - start);
                auto* l = pairedL.data() + start;
                auto* r = pairedR.data() + start;
                GateChannel::processPair (c.settings, pairL, pairR, l, r, l, r, n);
                singleL.process (c.settings, expectedL.data() + start, expectedL.data() + start, n);
                singleR.process (c.settings, expectedR.data() + start, expectedR.data() + start, n);

                for (const auto& [paired, single] : { std::pair { &pairL, &singleL }, std::pair { &pairR, &singleR } })
                {
                    const double pairedState[] = { paired->getGain(), paired->getOutputLevel() };
                    const double singleState[] = { single->getGain(), single->getOutputLevel() };
                    ASSERT_TRUE (sameBits (pairedState, singleState, 2)) << label << ", at " << start;
                    ASSERT_TRUE (sameBits (paired->getInputCopy(), single->getInputCopy(), n)) << label;
                    ASSERT_TRUE (sameBits (paired->getOutputCopy(), single->getOutputCopy(), n)) << label;
                }
            }

            EXPECT_TRUE (sameBits (pairedL.data(), expectedL.data(), length)) << label;
            EXPECT_TRUE (sameBits (pairedR.data(), expectedR.data(), length)) << label;
        }
}

TEST (KestruneGateProcessor, TheSideChainHighPassKeepsLowRumbleFromOpeningTheGate)
{
    // "Internal Sidechain Highpass Cutoff" spans 0 to 500 Hz on the panel's curve; it acts from 10 Hz.
    struct Mapping
    {
        float normalised;
        float hz;
    };

    const Mapping mappings[] = { { 0.0f, 0.0f }, { 0.5f, 50.0f }, { 1.0f, 500.0f } };

    for (const auto& m : mappings)
    {
        KestruneGateProcessor gate;
        gate.setParameterValue (Index::sidechain, m.normalised);
        EXPECT_NEAR (gate.getParameterPlainValue (Index::sidechain), m.hz, 1.0e-3) << m.normalised;
    }

    // A 20 Hz sine at -6 dBFS: above the -20 dB threshold it keeps the gate open; through a 400 Hz high-pass in
    // the side chain it falls about 50 dB, below the threshold, and the gate closes. The output is the unfiltered
    // sample times the gain.
    const int length = 96000;
    std::vector<double> rumble ((std::size_t) length);
    for (int i = 0; i < length; ++i)
        rumble[(std::size_t) i] = 0.5 * std::sin (2.0 * std::numbers::pi * 20.0 * i / 96000.0);

    for (const bool filtered : { false, true })
    {
        KestruneGateProcessor gate;
        prepare (gate, 96000.0f, 512);
        gate.setParameterValue (Index::hold, 0.0f);                        // 1 ms
        gate.setParameterValue (Index::release, 10.0f / 5000.0f);          // 10 ms
        gate.setParameterValue (Index::sidechain, filtered ? 0.9f : 0.0f); // about 409 Hz, or off

        const auto out = kestrune::test::runInBlocks (gate, { rumble, rumble }, { 512 }, false).output.left;

        double peakOfLastSecondHalf = 0.0;
        for (int i = length / 2; i < length; ++i)
            peakOfLastSecondHalf = std::max (peakOfLastSecondHalf, std::abs (out[(std::size_t) i]));

        if (filtered)
            EXPECT_LT (peakOfLastSecondHalf, 0.01);
        else
            EXPECT_GT (peakOfLastSecondHalf, 0.49);
    }
}

TEST (KestruneGateProcessor, StatusSwitchesTheSecondaryModeAndLatencyIsZero)
{
    KestruneGateProcessor gate;
    EXPECT_EQ (gate.getSecondaryMode(), ProcessingMode::Bypass); // "Status" defaults to 0
    EXPECT_EQ (gate.getProcessingMode(), ProcessingMode::Process);

    gate.setParameterValue (Index::status, 1.0f);
    EXPECT_EQ (gate.getSecondaryMode(), ProcessingMode::Process);
    EXPECT_EQ (gate.getLatency(), 0.0f);
    EXPECT_EQ (gate.getBypassLatency(), 0.0f);

    // An impulse after silence: the gate, open at first, passes it where the reported latency says.
    prepare (gate, 96000.0f, 512);
    gate.setParameterValue (Index::hold, 1.0f); // 250 ms: still open at the impulse
    std::vector<double> impulse (512, 0.0);
    impulse[100] = 1.0;
    gate.runMono (impulse.data(), impulse.data(), 512);
    EXPECT_EQ (kestrune::test::peakIndex (impulse), 100);
    EXPECT_EQ (impulse[100], 1.0);
}

TEST (KestruneGateProcessor, BlocksOfAnySizeEqualOneLongBlockWithoutAllocatingOrLocking)
{
    constexpr int length = 20000;
    // Bursts and gaps, so the gate opens, holds and releases many times.
    auto signal = kestrune::test::sineAndNoise (length, 96000.0, 300.0, 0.8, 0.001);
    for (int i = 0; i < length; ++i)
        if ((i / 1500) % 2 == 1)
        {
            signal.left[(std::size_t) i] *= 0.01;
            signal.right[(std::size_t) ((i + 700) % length)] *= 0.01;
        }

    for (const bool stereo : { false, true })
    {
        SCOPED_TRACE (stereo ? "stereo" : "mono");
        KestruneGateProcessor whole, parts;
        prepare (whole, 96000.0f, length);
        prepare (parts, 96000.0f, 512);

        for (auto* gate : { &whole, &parts })
        {
            gate->setParameterValue (Index::attack, 0.001f);
            gate->setParameterValue (Index::hold, 0.01f);
            gate->setParameterValue (Index::release, 0.004f);
            gate->setParameterValue (Index::range, 0.8f);
            gate->setParameterValue (Index::sidechain, 0.5f);
        }

        const auto one = kestrune::test::runInBlocks (whole, signal, { length }, stereo);
        const auto many = kestrune::test::runInBlocks (parts, signal, kestrune::test::mixedBlockSizes(), stereo);

        EXPECT_EQ (many.output.left, one.output.left);
        EXPECT_EQ (many.output.right, one.output.right);
        EXPECT_EQ (parts.getOutputLevel (0), whole.getOutputLevel (0));
        EXPECT_EQ (many.allocations, 0u);
        EXPECT_EQ (many.locks, 0u);
        EXPECT_NE (one.output.left, signal.left); // the gate did act
    }
}

// A parameter thread moving the range while blocks run: every block is gated with one range from start to end.
// With the shortest hold (1 ms, 96 samples) and release, a gate kept below its threshold settles at its closed gain
// early in a 512-sample block, so the rest of the block comes out at one level. Run it under ThreadSanitizer too.
TEST (KestruneGateProcessor, ParameterChangesOnAnotherThreadReachWholeBlocks)
{
    KestruneGateProcessor gate;
    prepare (gate, 96000.0f, 512);
    gate.setParameterValue (Index::release, 0.0f); // 0.01 ms: the gain settles within a few samples
    gate.setParameterValue (Index::hold, 0.0f);
    std::vector<double> block (512, 0.001);
    gate.runMono (block.data(), block.data(), 512);

    std::atomic<bool> done { false };
    std::thread writer (
        [&]
        {
            for (int round = 0; round < 2000; ++round)
                gate.setParameterValue (Index::range, round % 2 == 0 ? 0.5f : 1.0f);

            done = true;
        });

    int blocks = 0, mixed = 0;

    while (! done || blocks < 100)
    {
        std::fill (block.begin(), block.end(), 0.001);
        gate.runMono (block.data(), block.data(), 512);
        ++blocks;

        // After the hold and a few samples the gain is the block's closed gain: 0 or 0.5.
        const double settled = block[511] / 0.001;
        if (std::abs (settled - 0.5) > 1.0e-6 && std::abs (settled) > 1.0e-6)
            ++mixed;
        for (int i = 200; i < 512; ++i)
            if (std::abs (block[(std::size_t) i] - block[511]) > 1.0e-9)
            {
                ++mixed;
                break;
            }
    }

    writer.join();
    EXPECT_EQ (mixed, 0) << blocks;
}
} // namespace
