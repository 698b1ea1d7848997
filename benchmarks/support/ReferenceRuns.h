#pragma once

// Ours beside the plain kernels it replaced (kept in the code as the reference) and, where one exists, a peer such as
// JUCE's dsp classes, all timed call by call in the same loop so that their ratios hold on a busy machine.

#include "BlockTimer.h"
#include "StereoBlocks.h"

#include <benchmark/benchmark.h>

#include <cstddef>
#include <type_traits>

namespace kestrune::bench
{
/** Settles all contenders on the blocks for a second of audio, then times each call of each in turn. Counters:
    "ours_ns_per_sample", "reference_ns_per_sample", "ratio_to_reference" (ours over the reference; below 1 is
    faster) and, with a peer, "peer_ns_per_sample" and "ratio_to_peer". Pass nullptr when there is no peer. */
template <typename Ours, typename Reference, typename Peer>
void runBesideReference (benchmark::State& state, StereoBlocks& blocks, Ours&& runOurs, Reference&& runReference,
                         Peer&& runPeer)
{
    constexpr bool hasPeer = ! std::is_same_v<std::decay_t<Peer>, std::nullptr_t>;

    const auto all = [&] (auto&& each)
    {
        each (runOurs);
        each (runReference);

        if constexpr (hasPeer)
            each (runPeer);
    };

    for (int done = 0; done < (int) blocks.sampleRate; done += blocks.blockSize)
        all ([] (auto& run) { run(); });

    BlockTimer ours, reference, peer;

    for (auto _ : state)
    {
        for (auto* timer : { &ours, &reference, &peer })
        {
            if (timer == &ours)
                ours.time (runOurs);
            else if (timer == &reference)
                reference.time (runReference);
            else if constexpr (hasPeer)
                peer.time (runPeer);

            benchmark::DoNotOptimize (blocks.outL.data());
            benchmark::ClobberMemory();
        }
    }

    const int n = blocks.blockSize;
    state.counters["ours_ns_per_sample"] = ours.mean() / n;
    state.counters["reference_ns_per_sample"] = reference.mean() / n;
    state.counters["ratio_to_reference"] = ours.mean() / reference.mean();

    if constexpr (hasPeer)
    {
        state.counters["peer_ns_per_sample"] = peer.mean() / n;
        state.counters["ratio_to_peer"] = ours.mean() / peer.mean();
    }

    state.SetItemsProcessed (ours.calls * n);
}
} // namespace kestrune::bench
