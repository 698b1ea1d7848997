// The studio limiter at 48 kHz on stereo blocks of 64 and 512 samples, beside JUCE's dsp::Limiter<double> run on the
// same blocks in the same loop. Both are driven 6 dB into their limit by a sine and seeded noise near 0 dBFS, so the
// gain computers work on every sample; ours with a 3 ms look-ahead and half stereo link. Every call is timed on its
// own; the counters give the mean in ns per stereo sample frame for ours and JUCE's, and our time over JUCE's
// ("ratio_mean", "ratio_worst"; below 1 is faster). Source and destination differ, so runs never feed back.
//
// The two do different work: ours runs a look-ahead line and a compensation line per channel, a logarithm and a
// power of ten per sample and channel while limiting, a safety clip and four level meters; JUCE's runs two
// compressor stages without look-ahead. Allocations per call are checked by StudioLimiterModelTest (zero), not here.

#include "models/dynamics/StudioLimiterModel.h"

#include "ReferenceRuns.h"
#include "StereoBlocks.h"

#include <juce_dsp/juce_dsp.h>

#include <benchmark/benchmark.h>

namespace
{
using kestrune::bench::runBesideJuce;
using kestrune::bench::StereoBlocks;

constexpr double sampleRate = 48000.0;

void limiterBesideJuce (benchmark::State& state)
{
    const auto blockSize = (int) state.range (0);

    Sorvik::StudioLimiterModel limiter ((float) sampleRate);
    limiter.setSampleRate ((float) sampleRate);
    limiter.setMaximumBlockSize (blockSize);
    limiter.setParameterPlainValue (1, -6.0f);  // Threshold
    limiter.setParameterPlainValue (2, 100.0f); // Release
    limiter.setParameterPlainValue (3, 3.0f);   // Look Ahead
    limiter.setParameterPlainValue (4, -0.3f);  // Ceiling
    limiter.setParameterValue (5, 0.5f);        // Stereo Link
    limiter.reset();

    juce::dsp::Limiter<double> peer;
    peer.setThreshold (-6.0f);
    peer.setRelease (100.0f);
    peer.prepare ({ sampleRate, (juce::uint32) blockSize, 2 });

    StereoBlocks blocks (blockSize, sampleRate, 0.8, 0.2);
    runBesideJuce (
        state, blocks,
        [&] {
            limiter.runStereo (blocks.inL.data(), blocks.inR.data(), blocks.outL.data(), blocks.outR.data(), blockSize);
        },
        [&] { peer.process (juce::dsp::ProcessContextNonReplacing<double> (blocks.in, blocks.out)); });
}

BENCHMARK (limiterBesideJuce)->Arg (64)->Arg (512);

// The limiter skipping the gain computer's steps in blocks where it rests throughout, beside the same limiter running
// them on every block (and JUCE's limiter), on the same blocks in the same loop: at rest under its default 0 dB
// threshold with a sine and noise near -6 dBFS (second argument 1), and driven 6 dB into its limit (0), where
// nothing is skipped and the two must cost the same.
void limiterBesideReference (benchmark::State& state)
{
    const auto blockSize = (int) state.range (0);
    const bool resting = state.range (1) != 0;
    Sorvik::StudioLimiterModel limiters[2] = { Sorvik::StudioLimiterModel ((float) sampleRate),
                                               Sorvik::StudioLimiterModel ((float) sampleRate) };
    limiters[1].setUsesReferenceKernels (true);

    for (auto& limiter : limiters)
    {
        limiter.setSampleRate ((float) sampleRate);
        limiter.setMaximumBlockSize (blockSize);

        if (! resting)
            limiter.setParameterPlainValue (1, -6.0f);

        limiter.reset();
    }

    juce::dsp::Limiter<double> peer;
    peer.setThreshold (resting ? 0.0f : -6.0f);
    peer.setRelease (100.0f);
    peer.prepare ({ sampleRate, (juce::uint32) blockSize, 2 });

    StereoBlocks blocks (blockSize, sampleRate, resting ? 0.4 : 0.8, resting ? 0.1 : 0.2);
    const auto run = [&] (Sorvik::StudioLimiterModel& limiter)
    { limiter.runStereo (blocks.inL.data(), blocks.inR.data(), blocks.outL.data(), blocks.outR.data(), blockSize); };
    kestrune::bench::runBesideReference (
        state, blocks, [&] { run (limiters[0]); }, [&] { run (limiters[1]); },
        [&] { peer.process (juce::dsp::ProcessContextNonReplacing<double> (blocks.in, blocks.out)); });
}

BENCHMARK (limiterBesideReference)->ArgsProduct ({ { 64, 512 }, { 0, 1 } });

// The limiter's four meters (and the clipper's): the two SSE2 pairs skipping the held peak's fall while both lanes
// hold, beside the same pairs computing it on every sample, on the same blocks in the same loop.
void levelFollowersBesideReference (benchmark::State& state)
{
    const auto blockSize = (int) state.range (0);
    StereoBlocks blocks (blockSize, sampleRate, 0.8, 0.2);
    Sorvik::LevelFollower meters[2][4] = { { { sampleRate, 300.0, 300.0 },
                                             { sampleRate, 300.0, 300.0 },
                                             { sampleRate, 200.0, 200.0 },
                                             { sampleRate, 200.0, 200.0 } },
                                           { { sampleRate, 300.0, 300.0 },
                                             { sampleRate, 300.0, 300.0 },
                                             { sampleRate, 200.0, 200.0 },
                                             { sampleRate, 200.0, 200.0 } } };

    const auto run = [&] (Sorvik::LevelFollower* m, bool skipsHeldFall)
    {
        Sorvik::LevelFollower::processTwoPairs (m[0], blocks.inL.data(), m[1], blocks.inR.data(), m[2],
                                                blocks.outL.data(), m[3], blocks.outR.data(), blockSize, skipsHeldFall);
    };

    kestrune::bench::runBesideReference (
        state, blocks, [&] { run (meters[0], true); }, [&] { run (meters[1], false); }, nullptr);
}

BENCHMARK (levelFollowersBesideReference)->Arg (64)->Arg (512);
} // namespace
