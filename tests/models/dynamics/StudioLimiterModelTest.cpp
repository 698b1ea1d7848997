#include "models/dynamics/StudioLimiterModel.h"

#include "core/application/ProcessingMode.h"

#include "AllocationCounter.h"
#include "LevelFollowerFields.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <numbers>
#include <random>
#include <thread>
#include <vector>

namespace
{
using Sorvik::StudioLimiterModel;

namespace Index
{
constexpr int status = 0, threshold = 1, release = 2, lookAhead = 3, ceiling = 4, stereoLink = 5;
} // namespace Index

std::vector<double> noise (int length, unsigned seed, double amplitude = 1.0)
{
    std::mt19937 generator (seed);
    std::uniform_real_distribution<double> distribution (-amplitude, amplitude);
    std::vector<double> x ((size_t) length);

    for (auto& v : x)
        v = distribution (generator);

    return x;
}

std::vector<double> sine (int length, double frequency, double rate, double amplitude)
{
    std::vector<double> x ((size_t) length);

    for (int n = 0; n < length; ++n)
        x[(size_t) n] = amplitude * std::sin (2.0 * std::numbers::pi * frequency * n / rate);

    return x;
}

struct Stereo
{
    std::vector<double> left, right;
};

/** Runs both channels in place through the limiter in blocks of the given size. */
Stereo renderStereo (StudioLimiterModel& limiter, Stereo signal, int blockSize)
{
    for (int start = 0; start < (int) signal.left.size(); start += blockSize)
    {
        const int count = std::min (blockSize, (int) signal.left.size() - start);
        auto* l = signal.left.data() + start;
        auto* r = signal.right.data() + start;
        limiter.runStereo (l, r, l, r, count);
    }

    return signal;
}

std::vector<double> renderMono (StudioLimiterModel& limiter, std::vector<double> signal, int blockSize)
{
    for (int start = 0; start < (int) signal.size(); start += blockSize)
    {
        const int count = std::min (blockSize, (int) signal.size() - start);
        limiter.runMono (signal.data() + start, signal.data() + start, count);
    }

    return signal;
}

std::unique_ptr<StudioLimiterModel> makeLimiter (float rate, int blockSize)
{
    auto limiter = std::make_unique<StudioLimiterModel> (96000.0f);
    limiter->setSampleRate (rate);
    limiter->setMaximumBlockSize (blockSize);
    limiter->reset();
    return limiter;
}

double peakOf (const std::vector<double>& x, size_t from = 0)
{
    double peak = 0.0;

    for (size_t i = from; i < x.size(); ++i)
        peak = std::max (peak, std::abs (x[i]));

    return peak;
}

double toDb (double gain)
{
    return 20.0 * std::log10 (gain);
}
} // namespace

//==============================================================================
// The latency is 5 ms in whole samples (220.5 goes to the even neighbour), whatever the look-ahead and in
// bypass as well, and it is the delay the signal really gets: an impulse below the limit comes out exactly that
// many samples later, mono and stereo, whichever order rate and look-ahead are set in.
TEST (StudioLimiterModel, LatencyIsFiveMillisecondsInProcessingAndBypass)
{
    struct Case
    {
        float rate;
        int latency;
    };

    const Case cases[] = { { 44100.0f, 220 }, { 48000.0f, 240 }, { 96000.0f, 480 } };

    std::vector<double> impulse (1024, 0.0);
    impulse[100] = 0.5;

    for (const auto& c : cases)
    {
        std::vector<double> expected (1024, 0.0);
        expected[(size_t) (100 + c.latency)] = 0.5;

        for (const float lookAhead : { 0.0f, 0.5f, 1.0f })
        {
            for (const bool rateFirst : { false, true })
            {
                StudioLimiterModel limiter (96000.0f);

                if (rateFirst)
                    limiter.setSampleRate (c.rate);

                limiter.setParameterValue (Index::lookAhead, lookAhead);

                if (! rateFirst)
                    limiter.setSampleRate (c.rate);

                limiter.setMaximumBlockSize (64);

                for (const bool bypass : { false, true })
                {
                    SCOPED_TRACE (testing::Message()
                                  << c.rate << " Hz, look-ahead " << lookAhead << (bypass ? ", bypass" : ", processing")
                                  << (rateFirst ? ", rate first" : ", rate last"));
                    limiter.setParameterValue (Index::status, bypass ? 0.0f : 1.0f);
                    limiter.reset();

                    EXPECT_EQ (limiter.getLatency(), (float) c.latency);
                    EXPECT_EQ (limiter.getProcessingLatency(), (float) c.latency);
                    EXPECT_EQ (limiter.getBypassLatency(), (float) c.latency);
                    EXPECT_EQ (renderMono (limiter, impulse, 64), expected);

                    limiter.reset();
                    const auto stereo = renderStereo (limiter, { impulse, impulse }, 64);
                    EXPECT_EQ (stereo.left, expected);
                    EXPECT_EQ (stereo.right, expected);
                }
            }
        }
    }
}

// The gain is computed from the undelayed signal and applied after the look-ahead line; the compensation line
// makes up the rest. A step from 0.1 to 1.0 at t0 is first felt by the output at t0 + compensation: at 44100 Hz,
// 4.9 ms gives a look-ahead of 216 samples and a compensation of 4; 1.2 ms gives 53 and 167.
TEST (StudioLimiterModel, LookAheadAndCompensationSplitTheLatency)
{
    struct Case
    {
        float lookAhead; // normalised
        int compensation;
    };

    for (const auto c : { Case { 1.0f, 4 }, Case { 0.0f, 167 } })
    {
        SCOPED_TRACE (c.lookAhead);
        auto limiter = makeLimiter (44100.0f, 512);
        limiter->setParameterValue (Index::lookAhead, c.lookAhead);

        const int t0 = 1000;
        std::vector<double> step (2048, 0.1);
        std::fill (step.begin() + t0, step.end(), 1.0);

        const auto out = renderMono (*limiter, step, 512);

        EXPECT_EQ (out[(size_t) (t0 + c.compensation - 1)], 0.1);
        EXPECT_LT (out[(size_t) (t0 + c.compensation)], 0.1);
        EXPECT_LT (out[(size_t) (t0 + 220)], 0.98); // the step itself arrives already reduced
    }
}

// With the defaults a sine at -1 dBFS is only delayed; a full-scale sine is held at about -0.2 dBFS.
TEST (StudioLimiterModel, HoldsTheDrivenSignalAtMinusPointTwoDbfs)
{
    const float rate = 48000.0f;
    const int length = 48000;

    {
        auto limiter = makeLimiter (rate, 512);
        const auto input = sine (length, 997.0, rate, std::pow (10.0, -1.0 / 20.0));
        const auto out = renderMono (*limiter, input, 512);

        for (int n = 240; n < length; ++n)
            ASSERT_EQ (out[(size_t) n], input[(size_t) (n - 240)]) << n;
    }

    {
        auto limiter = makeLimiter (rate, 512);
        const auto out = renderMono (*limiter, sine (length, 997.0, rate, 1.0), 512);
        const double held = toDb (peakOf (out, (size_t) length / 2));
        EXPECT_GT (held, -0.25);
        EXPECT_LT (held, -0.15);
    }

    // "Threshold" drives into the fixed limit: -12 dB lifts a -20 dBFS sine by 12 dB without limiting it.
    {
        auto limiter = makeLimiter (rate, 512);
        limiter->setParameterPlainValue (Index::threshold, -12.0f);
        const auto input = sine (length, 997.0, rate, 0.1);
        const auto out = renderMono (*limiter, input, 512);
        const double drive = std::pow (10.0, 12.0 / 20.0);

        for (int n = 240; n < length; ++n)
            ASSERT_NEAR (out[(size_t) n], input[(size_t) (n - 240)] * drive, 1.0e-15) << n;
    }
}

// The output never exceeds the ceiling: full-scale and driven noise, bursts out of silence and single-sample
// spikes on block edges, at several ceilings, drives, look-aheads, block sizes and rates.
TEST (StudioLimiterModel, CeilingIsNeverExceeded)
{
    struct Signal
    {
        const char* label;
        std::function<Stereo (int length, int blockSize)> make;
    };

    const Signal signals[] = {
        { "full-scale noise",
          [] (int length, int) {
              return Stereo { noise (length, 1), noise (length, 2) };
          } },
        { "noise 12 dB over full scale",
          [] (int length, int) {
              return Stereo { noise (length, 3, 4.0), noise (length, 4, 4.0) };
          } },
        { "bursts out of silence",
          [] (int length, int)
          {
              Stereo s { std::vector<double> ((size_t) length), std::vector<double> ((size_t) length) };
              const auto burst = noise (length, 5, 8.0);

              for (int n = 0; n < length; ++n)
                  if ((n / 480) % 4 == 1)
                      s.left[(size_t) n] = s.right[(size_t) n] = burst[(size_t) n];

              return s;
          } },
        { "spikes on block edges",
          [] (int length, int blockSize)
          {
              Stereo s { noise (length, 6, 0.05), noise (length, 7, 0.05) };

              for (int n = blockSize; n < length; n += blockSize * 3)
              {
                  s.left[(size_t) n - 1] = 20.0;
                  s.left[(size_t) n] = -20.0;
                  s.right[(size_t) n] = 10.0;
              }

              return s;
          } },
    };

    struct Setting
    {
        float ceiling;   // dB
        float threshold; // dB
        float lookAhead; // normalised
    };

    const Setting settings[] = {
        { 0.0f, 0.0f, 0.0f }, { -6.0f, -12.0f, 1.0f }, { -0.1f, -30.0f, 0.5f }, { -20.0f, 0.0f, 1.0f }
    };

    // One limiter per rate and setting, reset between runs: the state a previous run left in the gain computer
    // only makes the case harder.
    for (const float rate : { 44100.0f, 96000.0f })
    {
        for (const auto& setting : settings)
        {
            auto limiter = makeLimiter (rate, 512);
            limiter->setParameterPlainValue (Index::ceiling, setting.ceiling);
            limiter->setParameterPlainValue (Index::threshold, setting.threshold);
            limiter->setParameterValue (Index::lookAhead, setting.lookAhead);
            const double ceiling = std::pow (10.0, limiter->getParameterPlainValue (Index::ceiling) / 20.0);

            for (const auto& signal : signals)
            {
                for (const int blockSize : { 1, 7, 64, 512 })
                {
                    SCOPED_TRACE (testing::Message()
                                  << signal.label << " at " << rate << " Hz, ceiling " << setting.ceiling
                                  << " dB, threshold " << setting.threshold << " dB, blocks of " << blockSize);
                    limiter->reset();
                    const auto out = renderStereo (*limiter, signal.make (9600, blockSize), blockSize);

                    EXPECT_LE (peakOf (out.left), ceiling);
                    EXPECT_LE (peakOf (out.right), ceiling);
                }
            }
        }
    }
}

// The gain falls by at most 10 dB per millisecond and rises by at most 10 dB per release time.
TEST (StudioLimiterModel, GainIsSlewLimited)
{
    for (const float releaseMs : { 50.0f, 500.0f })
    {
        SCOPED_TRACE (releaseMs);
        const float rate = 48000.0f;
        auto limiter = makeLimiter (rate, 256);
        limiter->setParameterPlainValue (Index::release, releaseMs);
        const double release = limiter->getParameterPlainValue (Index::release);

        // A loud burst, then quiet.
        auto signal = noise (48000, 9, 0.1);

        for (int n = 4800; n < 9600; ++n)
            signal[(size_t) n] *= 100.0;

        double previous = 0.0;
        double deepest = 0.0;
        bool rose = false;

        for (int start = 0; start < (int) signal.size(); start += 256)
        {
            const int count = std::min (256, (int) signal.size() - start);
            limiter->runMono (signal.data() + start, signal.data() + start, count);

            for (int i = 0; i < count; ++i)
            {
                const double db = toDb (limiter->getGainBufferLeft()[i]);
                ASSERT_GE (db - previous, -10000.0 / (rate * 1.0) - 1.0e-4) << start + i;
                ASSERT_LE (db - previous, 10000.0 / (rate * release) + 1.0e-4) << start + i;
                rose = rose || db > previous;
                deepest = std::min (deepest, db);
                previous = db;
            }
        }

        EXPECT_LT (deepest, -15.0);
        EXPECT_TRUE (rose);
    }
}

// Link 0: each channel limits alone. Link 1: both take the deeper reduction. In between, each moves towards it.
TEST (StudioLimiterModel, StereoLinkSharesTheDeeperReduction)
{
    const float rate = 48000.0f;
    const int length = 9600;
    const Stereo input { sine (length, 440.0, rate, 2.0), sine (length, 440.0, rate, 0.1) };

    struct Gains
    {
        std::vector<double> left, right;
    };

    auto run = [&] (float link)
    {
        auto limiter = makeLimiter (rate, length);
        limiter->setParameterValue (Index::stereoLink, link);
        auto signal = input;
        limiter->runStereo (signal.left.data(), signal.right.data(), signal.left.data(), signal.right.data(), length);
        Gains gains { { limiter->getGainBufferLeft(), limiter->getGainBufferLeft() + length },
                      { limiter->getGainBufferRight(), limiter->getGainBufferRight() + length } };
        EXPECT_EQ (limiter->getGainLeft(), gains.left.back());
        EXPECT_EQ (limiter->getGainRight(), gains.right.back());
        return gains;
    };

    const auto unlinked = run (0.0f);
    const auto linked = run (1.0f);
    const auto half = run (0.5f);

    EXPECT_LT (*std::min_element (unlinked.left.begin(), unlinked.left.end()), 0.5);

    for (int i = 0; i < length; ++i)
    {
        ASSERT_EQ (unlinked.right[(size_t) i], 1.0) << i;
        ASSERT_EQ (linked.left[(size_t) i], unlinked.left[(size_t) i]) << i;
        ASSERT_EQ (linked.right[(size_t) i], unlinked.left[(size_t) i]) << i;
        ASSERT_NEAR (half.right[(size_t) i], 0.5 + 0.5 * unlinked.left[(size_t) i], 1.0e-6) << i;
        ASSERT_EQ (half.left[(size_t) i], unlinked.left[(size_t) i]) << i;
    }
}

// Blocks of 1, 7, 64 and 512 samples give the same output and meters as one long block, bit for bit.
TEST (StudioLimiterModel, OutputDoesNotDependOnTheBlockSize)
{
    const int length = 24000;
    const Stereo input { noise (length, 12, 3.0), noise (length, 13, 1.5) };

    auto run = [&] (int blockSize)
    {
        auto limiter = makeLimiter (48000.0f, length);
        limiter->setParameterPlainValue (Index::threshold, -6.0f);
        limiter->setParameterValue (Index::stereoLink, 0.3f);
        limiter->setParameterValue (Index::lookAhead, 0.7f);
        auto out = renderStereo (*limiter, input, blockSize);
        return std::make_tuple (out.left, out.right, limiter->getGainLeft(), limiter->getGainRight(),
                                limiter->getOutputLevelLeft(), limiter->getOutputLevelRight());
    };

    const auto whole = run (length);

    for (const int blockSize : { 1, 7, 64, 512 })
        EXPECT_TRUE (run (blockSize) == whole) << blockSize;
}

// The input meters read the block as it came, also where the output overwrites it: in place, into other arrays and
// into the other channel's input give the same samples, gains and meters, at rest and limiting.
TEST (StudioLimiterModel, MetersTheInputAsItCameWhateverTheOutputOverwrites)
{
    const int length = 4096, blockSize = 64;
    const Stereo input { noise (length, 21, 1.6), noise (length, 22, 0.5) };

    for (const float threshold : { 0.0f, -6.0f })
    {
        std::vector<std::vector<double>> results;

        for (const int route : { 0, 1, 2 }) // in place, other arrays, each output over the other channel's input
        {
            auto limiter = makeLimiter (48000.0f, blockSize);
            limiter->setParameterPlainValue (Index::threshold, threshold);
            Stereo in = input, out { std::vector<double> ((size_t) length), std::vector<double> ((size_t) length) };
            std::vector<double> meters;

            for (int start = 0; start < length; start += blockSize)
            {
                double* l = in.left.data() + start;
                double* r = in.right.data() + start;

                if (route == 0)
                    limiter->runStereo (l, r, l, r, blockSize);
                else if (route == 1)
                    limiter->runStereo (l, r, out.left.data() + start, out.right.data() + start, blockSize);
                else
                    limiter->runStereo (l, r, r, l, blockSize);

                meters.insert (meters.end(), { limiter->getInputLevelLeft(), limiter->getInputLevelRight(),
                                               limiter->getOutputLevelLeft(), limiter->getOutputLevelRight(),
                                               limiter->getGainLeft(), limiter->getGainRight() });
            }

            const auto& left = route == 0 ? in.left : route == 1 ? out.left : in.right;
            const auto& right = route == 0 ? in.right : route == 1 ? out.right : in.left;
            meters.insert (meters.end(), left.begin(), left.end());
            meters.insert (meters.end(), right.begin(), right.end());
            results.push_back (meters);
        }

        EXPECT_GT (results[0][0], 0.1) << threshold;
        EXPECT_TRUE (results[1] == results[0]) << threshold;
        EXPECT_TRUE (results[2] == results[0]) << threshold;
    }
}

// Bypass delays by the same latency, reports unity gain and feeds only the input meters.
TEST (StudioLimiterModel, BypassDelaysAndMetersTheInputOnly)
{
    auto limiter = makeLimiter (48000.0f, 512);
    limiter->setParameterValue (Index::status, 0.0f);
    EXPECT_EQ (limiter->getSecondaryMode(), Sorvik::ProcessingMode::Bypass);

    const auto input = noise (4800, 14, 4.0);
    const auto out = renderStereo (*limiter, { input, input }, 512);

    for (int n = 0; n < 4800; ++n)
        ASSERT_EQ (out.left[(size_t) n], n < 240 ? 0.0 : input[(size_t) (n - 240)]) << n;

    for (int i = 0; i < 512; ++i)
    {
        EXPECT_EQ (limiter->getGainBufferLeft()[i], 1.0);
        EXPECT_EQ (limiter->getGainBufferRight()[i], 1.0);
    }

    EXPECT_GT (limiter->inputLeft.smoothedPeak, 0.0);
    EXPECT_EQ (limiter->inputLeft.peak, peakOf (input));
    EXPECT_EQ (limiter->getOutputLevelLeft(), 0.0);
    EXPECT_EQ (limiter->outputLeft.sampleCount, 0);
}

// Processing and bypass allocate and free nothing, mono and stereo, with parameters (the look-ahead among them)
// changing between blocks.
TEST (StudioLimiterModel, ProcessingDoesNotAllocate)
{
    auto limiter = makeLimiter (48000.0f, 256);
    auto left = noise (256, 15, 2.0), right = noise (256, 16, 2.0);

    for (int block = 0; block < 48; ++block)
    {
        limiter->setParameterValue (Index::lookAhead, (float) (block % 5) / 4.0f);
        limiter->setParameterValue (Index::threshold, (float) (block % 3) / 2.0f);
        limiter->setParameterValue (Index::status, block % 8 < 6 ? 1.0f : 0.0f);

        const kestrune::test::AllocationCounter counter;

        if (block % 2 == 0)
            limiter->runStereo (left.data(), right.data(), left.data(), right.data(), 256);
        else
            limiter->runMono (left.data(), left.data(), 256);

        ASSERT_EQ (counter.total(), 0u) << block;
    }
}

// While another thread keeps retuning look-ahead, threshold and release, full-scale noise through the limiter
// never exceeds the ceiling and the latency never moves. Fixed iteration counts, no timing.
TEST (StudioLimiterModel, RetuningFromAnotherThreadNeverTearsTheLines)
{
    auto limiter = makeLimiter (48000.0f, 64);
    limiter->setParameterPlainValue (Index::ceiling, -3.0f);
    const double ceiling = std::pow (10.0, limiter->getParameterPlainValue (Index::ceiling) / 20.0);

    std::thread writer (
        [&]
        {
            for (int i = 0; i < 5000; ++i)
            {
                limiter->setParameterValue (Index::lookAhead, (float) (i % 11) / 10.0f);
                limiter->setParameterValue (Index::threshold, (float) (i % 7) / 6.0f);
                limiter->setParameterValue (Index::release, (float) (i % 5) / 4.0f);
            }
        });

    auto left = noise (64, 17, 2.0), right = noise (64, 18, 2.0);
    double peak = 0.0;

    for (int block = 0; block < 20000; ++block)
    {
        auto l = left, r = right;
        limiter->runStereo (l.data(), r.data(), l.data(), r.data(), 64);
        peak = std::max ({ peak, peakOf (l), peakOf (r) });
    }

    writer.join();

    EXPECT_LE (peak, ceiling);
    EXPECT_EQ (limiter->getLatency(), 240.0f);
}

// A non-finite sample does not leave the limiter broken: once it has passed the lines, the output is finite again.
TEST (StudioLimiterModel, RecoversFromANonFiniteSample)
{
    auto limiter = makeLimiter (48000.0f, 256);
    auto signal = sine (4800, 440.0, 48000.0, 2.0);
    signal[1000] = std::numeric_limits<double>::quiet_NaN();
    signal[1001] = std::numeric_limits<double>::infinity();

    const auto out = renderMono (*limiter, signal, 256);

    for (int n = 1024 + 240; n < 4800; ++n)
        ASSERT_TRUE (std::isfinite (out[(size_t) n]) && std::abs (out[(size_t) n]) <= 1.0) << n;

    // And it is limiting, not muting.
    EXPECT_GT (peakOf (out, 2400), 0.9);
}

//==============================================================================
// The meter record: instant rise, exponential fall of the smoothed peak; the held peak waits its hold time and
// then falls three times as fast; reset starts a new measurement but keeps the smoothed peak.
TEST (LevelFollower, RisesAtOnceHoldsAndFalls)
{
    const double rate = 1000.0; // one sample per millisecond
    Sorvik::LevelFollower follower (rate, 10.0, 100.0);
    const double coefficient = 1.0 - std::exp (-1000.0 / (100.0 * rate));
    EXPECT_DOUBLE_EQ (follower.releaseCoefficient, coefficient);
    EXPECT_EQ (follower.holdSamples, 10);

    const double one[] { 0.8 };
    follower.process (one, 1);
    EXPECT_EQ (follower.smoothedPeak, 0.8);
    EXPECT_EQ (follower.heldPeak, 0.8);

    const std::vector<double> silence (20, 0.0);
    follower.process (silence.data(), 10);
    EXPECT_EQ (follower.heldPeak, 0.8);
    EXPECT_NEAR (follower.smoothedPeak, 0.8 * std::pow (1.0 - coefficient, 10), 1.0e-12);

    follower.process (silence.data(), 1);
    EXPECT_NEAR (follower.heldPeak, 0.8 * (1.0 - 3.0 * coefficient), 1.0e-12);
    EXPECT_EQ (follower.peak, 0.8);
    EXPECT_EQ (follower.sampleCount, 12);
    EXPECT_NEAR (follower.sumOfSquares, 0.64, 1.0e-12);

    const double smoothed = follower.smoothedPeak;
    follower.reset();
    EXPECT_EQ (follower.peak, 0.0);
    EXPECT_EQ (follower.heldPeak, 0.0);
    EXPECT_EQ (follower.sumOfSquares, 0.0);
    EXPECT_EQ (follower.sampleCount, 0);
    EXPECT_EQ (follower.smoothedPeak, smoothed);
}

// Two followers run as a pair, and two pairs run together (skipping the held peak's fall while both lanes hold, or
// computing it on every sample), end every block exactly where each run on its own does, in every field: different
// rates, hold and release times (down to a release too short for the pairs to take rises as maxima), a sine, seeded
// noise, silence long enough for the hold to run out, subnormal and huge levels, and a NaN and infinities on one
// side only, in blocks of 1, 7, 64 and 512.
TEST (LevelFollower, PairMatchesTwoSingleRunsBitForBit)
{
    const int length = 9000;
    std::vector<double> first ((size_t) length), second ((size_t) length);
    std::mt19937 generator (17);
    std::uniform_real_distribution<double> noise (-1.0, 1.0);

    for (int n = 0; n < length; ++n)
    {
        first[(size_t) n] = n < 6000 ? 0.7 * std::sin (0.05 * n) : 0.0;
        second[(size_t) n] = n % 3000 < 1500 ? noise (generator) : 0.0;
    }

    first[4000] = std::numeric_limits<double>::quiet_NaN();
    second[2500] = std::numeric_limits<double>::infinity();
    second[5200] = -std::numeric_limits<double>::infinity();

    for (int n = 6100; n < 6400; ++n)
        first[(size_t) n] = (n % 2 == 0 ? 1.0 : -3.0) * std::numeric_limits<double>::denorm_min() * (n - 6000);

    for (int n = 7000; n < 7100; ++n)
        first[(size_t) n] = 1.0e300 * std::sin (0.3 * n);

    const auto fields = kestrune::test::levelFollowerFields;

    const auto expectSame = [] (const std::vector<double>& x, const std::vector<double>& y, int blockSize, int start)
    {
        for (std::size_t k = 0; k < x.size(); ++k)
            ASSERT_TRUE (std::memcmp (&x[k], &y[k], sizeof (double)) == 0)
                << "field " << k << ": " << x[k] << " vs " << y[k] << ", blocks of " << blockSize << " at " << start;
    };

    struct Timing
    {
        double rate, holdMs, releaseMs;
    };

    const Timing pairings[][2] = { { { 48000.0, 10.0, 100.0 }, { 44100.0, 300.0, 300.0 } },
                                   { { 48000.0, 0.1, 0.12 }, { 96000.0, 2.0, 1.0 } }, // moves up to 0.16 a sample
                                   { { 48000.0, 0.1, 0.05 }, { 44100.0, 300.0, 300.0 } } };

    for (const auto& timing : pairings)
    {
        for (const int blockSize : { 1, 7, 64, 512 })
        {
            Sorvik::LevelFollower a (timing[0].rate, timing[0].holdMs, timing[0].releaseMs),
                b (timing[1].rate, timing[1].holdMs, timing[1].releaseMs);
            Sorvik::LevelFollower pairedA = a, pairedB = b;
            Sorvik::LevelFollower quadA = a, quadB = b, quadC = b, quadD = a;
            Sorvik::LevelFollower fullA = a, fullB = b, fullC = b, fullD = a;

            for (int start = 0; start < length; start += blockSize)
            {
                const int n = std::min (blockSize, length - start);
                a.process (first.data() + start, n);
                b.process (second.data() + start, n);
                Sorvik::LevelFollower::processPair (pairedA, first.data() + start, pairedB, second.data() + start, n);
                Sorvik::LevelFollower::processTwoPairs (quadA, first.data() + start, quadB, second.data() + start,
                                                        quadC, second.data() + start, quadD, first.data() + start, n);
                Sorvik::LevelFollower::processTwoPairs (fullA, first.data() + start, fullB, second.data() + start,
                                                        fullC, second.data() + start, fullD, first.data() + start, n,
                                                        false);

                for (const auto* same : { &pairedA, &quadA, &quadD, &fullA, &fullD })
                    expectSame (fields (*same), fields (a), blockSize, start);

                for (const auto* same : { &pairedB, &quadB, &quadC, &fullB, &fullC })
                    expectSame (fields (*same), fields (b), blockSize, start);

                if (start % 4096 == 0)
                    for (auto* f :
                         { &a, &b, &pairedA, &pairedB, &quadA, &quadB, &quadC, &quadD, &fullA, &fullB, &fullC, &fullD })
                        f->reset();
            }
        }
    }
}

// A follower resting at zero over a block of zeros may skip its steps (`passZeros`); anything else must be refused.
// Each case runs `process` beside the shortcut, when taken, and compares every field bit for bit: hold counters
// that outlast the block and run out within it, ±0 samples, and the refusals (a subnormal sample, a -0 or negative
// value in the state, a negative counter, a NaN coefficient).
TEST (LevelFollower, RestingAtZeroPassesZerosBitForBit)
{
    struct Case
    {
        const char* name;
        std::vector<double> samples;
        std::function<void (Sorvik::LevelFollower&)> prepare;
        bool rests;
    };

    const std::vector<double> zeros { 0.0, -0.0, 0.0, 0.0, -0.0, 0.0, 0.0 };
    const Case cases[] = {
        { "fresh", zeros, [] (Sorvik::LevelFollower&) {}, true },
        { "counter outlasts the block", zeros, [] (Sorvik::LevelFollower& f) { f.holdCounter = 50; }, true },
        { "counter runs out", zeros, [] (Sorvik::LevelFollower& f) { f.holdCounter = 3; }, true },
        { "peak and sum kept", zeros,
          [] (Sorvik::LevelFollower& f)
          {
              f.peak = 0.7;
              f.sumOfSquares = 2.5;
          },
          true },
        { "subnormal sample", { 0.0, 4.9e-324, 0.0 }, [] (Sorvik::LevelFollower&) {}, false },
        { "smoothed at -0", zeros, [] (Sorvik::LevelFollower& f) { f.smoothedPeak = -0.0; }, false },
        { "held above zero", zeros, [] (Sorvik::LevelFollower& f) { f.heldPeak = 1.0e-300; }, false },
        { "sum at -0", zeros, [] (Sorvik::LevelFollower& f) { f.sumOfSquares = -0.0; }, false },
        { "negative counter", zeros, [] (Sorvik::LevelFollower& f) { f.holdCounter = -1; }, false },
        { "NaN release", zeros,
          [] (Sorvik::LevelFollower& f) { f.releaseCoefficient = std::numeric_limits<double>::quiet_NaN(); }, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Sorvik::LevelFollower stepped (48000.0, 300.0, 300.0);
        c.prepare (stepped);
        auto skipped = stepped;
        const int n = (int) c.samples.size();

        ASSERT_EQ (skipped.staysAtZeroThrough (c.samples.data(), n), c.rests);
        stepped.process (c.samples.data(), n);

        if (! c.rests)
            continue;

        skipped.passZeros (n);
        const double a[] = { stepped.peak, stepped.heldPeak, stepped.sumOfSquares, stepped.meanSquare,
                             stepped.smoothedPeak };
        const double b[] = { skipped.peak, skipped.heldPeak, skipped.sumOfSquares, skipped.meanSquare,
                             skipped.smoothedPeak };
        EXPECT_EQ (std::memcmp (a, b, sizeof (a)), 0);
        EXPECT_EQ (stepped.holdCounter, skipped.holdCounter);
        EXPECT_EQ (stepped.sampleCount, skipped.sampleCount);
    }
}

// A block where the computer rests throughout skips its steps; it must leave exactly what the steps leave. Quiet
// sines and noise (resting), non-finite samples while resting, a burst that limits and releases back to rest, and
// samples just at the quiet power (0.01 dB below the threshold), 1 dB below and 0.1 dB above it, with the link at 0,
// 0.3 and 1, in blocks of 1, 7, 64 and 512: samples, gain buffers and meters against the steps run on every block
// (which take the logarithm for every sample).
TEST (StudioLimiterModel, RestingBlocksSkipTheStepsBitForBit)
{
    const double quietAmplitude = std::sqrt (std::pow (10.0, -0.12));     // the square 1 dB below the threshold
    const double quietestAmplitude = std::sqrt (std::pow (10.0, -0.021)); // the square at the quiet power
    auto left = sine (30000, 440.0, 48000.0, 0.5);
    auto right = noise (30000, 21, 0.6);

    for (int n = 8000; n < 9000; ++n)
        left[(size_t) n] *= 3.0; // limits, then releases back to rest

    left[2000] = std::numeric_limits<double>::quiet_NaN();
    right[2500] = std::numeric_limits<double>::infinity();
    right[3000] = -std::numeric_limits<double>::infinity();
    left[20000] = quietAmplitude;
    right[20001] = std::nextafter ((double) (float) quietAmplitude, 0.0);
    left[24000] = quietestAmplitude;
    right[24001] = std::nextafter ((double) (float) quietestAmplitude, 0.0);
    left[25000] = std::nextafter ((double) (float) quietestAmplitude, 1.0);
    left[26000] = std::pow (10.0, -0.1 / 20.0); // a tenth of a decibel above the threshold: limits from rest

    for (const float link : { 0.0f, 0.3f, 1.0f })
    {
        for (const int blockSize : { 1, 7, 64, 512 })
        {
            SCOPED_TRACE (std::to_string (link) + " " + std::to_string (blockSize));
            auto skipping = makeLimiter (48000.0f, blockSize), reference = makeLimiter (48000.0f, blockSize);
            reference->setUsesReferenceKernels (true);
            std::vector<double> gains[2][4];

            for (auto* limiter : { skipping.get(), reference.get() })
                limiter->setParameterValue (Index::stereoLink, link);

            Stereo outs[2] = { { left, right }, { left, right } };
            StudioLimiterModel* limiters[2] = { skipping.get(), reference.get() };

            for (int k = 0; k < 2; ++k)
            {
                for (int start = 0; start < (int) left.size(); start += blockSize)
                {
                    const int count = std::min (blockSize, (int) left.size() - start);
                    auto* l = outs[k].left.data() + start;
                    auto* r = outs[k].right.data() + start;
                    limiters[k]->runStereo (l, r, l, r, count);
                    gains[k][0].insert (gains[k][0].end(), limiters[k]->getGainBufferLeft(),
                                        limiters[k]->getGainBufferLeft() + count);
                    gains[k][1].insert (gains[k][1].end(), limiters[k]->getGainBufferRight(),
                                        limiters[k]->getGainBufferRight() + count);
                }
            }

            // NaN compares unequal to itself, so the samples are compared as bits.
            ASSERT_EQ (0, std::memcmp (outs[0].left.data(), outs[1].left.data(), left.size() * sizeof (double)));
            ASSERT_EQ (0, std::memcmp (outs[0].right.data(), outs[1].right.data(), right.size() * sizeof (double)));
            EXPECT_EQ (gains[0][0], gains[1][0]);
            EXPECT_EQ (gains[0][1], gains[1][1]);
            // The NaN sample reaches the output meter in both.
            const auto same = [] (double a, double b) { return std::isnan (a) ? std::isnan (b) : a == b; };
            EXPECT_EQ (skipping->getGainLeft(), reference->getGainLeft());
            EXPECT_EQ (skipping->getGainRight(), reference->getGainRight());
            EXPECT_TRUE (same (skipping->getOutputLevelLeft(), reference->getOutputLevelLeft()));
            EXPECT_TRUE (same (skipping->getOutputLevelRight(), reference->getOutputLevelRight()));
        }
    }
}
