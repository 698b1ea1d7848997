#pragma once

// Runs a module over a signal in one call or in blocks of several sizes, counting what the block run allocates and
// locks, so a module's tests can show that how a host cuts its audio changes nothing.

#include "AllocationCounter.h"
#include "MutexLockCounter.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numbers>
#include <random>
#include <vector>

namespace kestrune::test
{
struct StereoSignal
{
    std::vector<double> left, right;
};

/** A sine of the given amplitude and frequency plus seeded uniform noise, a different phase and seed per side. */
inline StereoSignal sineAndNoise (int length, double rate, double frequency, double amplitude, double noise,
                                  unsigned seed = 1)
{
    std::mt19937 generator (seed);
    std::uniform_real_distribution<double> distribution (-noise, noise);
    StereoSignal s { std::vector<double> ((std::size_t) length), std::vector<double> ((std::size_t) length) };

    for (int i = 0; i < length; ++i)
    {
        const auto phase = 2.0 * std::numbers::pi * frequency * i / rate;
        s.left[(std::size_t) i] = amplitude * std::sin (phase) + distribution (generator);
        s.right[(std::size_t) i] = amplitude * std::sin (phase + 1.0) + distribution (generator);
    }

    return s;
}

/** What a block run left: the output and the heap operations and locks of its processing calls. */
struct BlockRun
{
    StereoSignal output;
    std::size_t allocations = 0;
    std::size_t locks = 0;
};

/** Processes the signal in place, in blocks whose sizes cycle through blockSizes (one block of the whole signal
    when it holds a single size that large), stereo or on the left side alone. */
template <typename Module>
BlockRun runInBlocks (Module& module, StereoSignal signal, const std::vector<int>& blockSizes, bool stereo)
{
    BlockRun run;
    const auto length = (int) signal.left.size();
    const AllocationCounter allocations;
    const MutexLockCounter locks;

    for (int done = 0, k = 0; done < length; ++k)
    {
        const auto count = std::min (blockSizes[(std::size_t) k % blockSizes.size()], length - done);
        auto* l = signal.left.data() + done;
        auto* r = signal.right.data() + done;

        if (stereo)
            module.runStereo (l, r, l, r, count);
        else
            module.runMono (l, l, count);

        done += count;
    }

    run.allocations = allocations.total();
    run.locks = locks.locks();
    run.output = std::move (signal);
    return run;
}

/** The block sizes a host may send, in turn: one sample, an odd size, a small and a large power of two. */
inline const std::vector<int>& mixedBlockSizes()
{
    static const std::vector<int> sizes { 1, 7, 64, 512 };
    return sizes;
}

/** The sample at which the largest magnitude of a response lies: the delay an impulse gets. */
inline int peakIndex (const std::vector<double>& response)
{
    const auto peak = std::max_element (response.begin(), response.end(),
                                        [] (double a, double b) { return std::abs (a) < std::abs (b); });
    return (int) (peak - response.begin());
}
} // namespace kestrune::test
