#pragma once

#include "dsp/processors/ProgrammableSpecializedAudioProcessor.h"

#include "AllocationCounter.h"
#include "ModuleBlockRuns.h"
#include "MutexLockCounter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <memory>
#include <random>
#include <thread>
#include <vector>

/** Checks the effect modules share, on top of the block runs of ModuleBlockRuns.h: block size does not change the
    output, processing neither allocates nor locks, and parameter changes from another thread are safe. */
namespace ModuleBlockChecks
{
using Module = Sorvik::ProgrammableSpecializedAudioProcessor<double>;

/** A test signal with transients: noise bursts with silent gaps on the left, a decaying sine on the right. */
inline std::vector<std::vector<double>> burstSignal (int length, double rate = 48000.0)
{
    std::mt19937 generator (11);
    std::uniform_real_distribution<double> noise (-0.8, 0.8);
    std::vector<std::vector<double>> channels (2, std::vector<double> (static_cast<std::size_t> (length)));

    for (int i = 0; i < length; ++i)
    {
        const auto phase = i % 4000;
        channels[0][static_cast<std::size_t> (i)] = phase < 1500 ? noise (generator) * std::exp (-phase / 400.0) : 0.0;
        channels[1][static_cast<std::size_t> (i)] =
            0.6 * std::sin (2.0 * 3.141592653589793 * 440.0 * i / rate) * std::exp (-phase / 2000.0);
    }

    return channels;
}

/** Blocks of 1, 7, 64 and 512 give the output of one block as long as the signal (exactly, unless a tolerance relative
    to full scale or the sample is given), mono and stereo, and none of them allocates or locks. A fresh module from
   make for every run. */
template <typename Make>
void expectBlockSizeIndependentAndRealTimeSafe (const Make& make, const std::vector<std::vector<double>>& input,
                                                double tolerance = 0.0)
{
    const kestrune::test::StereoSignal signal { input[0], input[1] };
    const auto length = static_cast<int> (input[0].size());

    auto run = [&] (int blockSize, bool stereo)
    {
        auto module = make();
        module->setMaximumBlockSize (length);
        return kestrune::test::runInBlocks (*module, signal, { blockSize }, stereo);
    };

    for (const bool stereo : { false, true })
    {
        SCOPED_TRACE (stereo ? "stereo" : "mono");
        const auto reference = run (length, stereo).output;

        for (const int blockSize : kestrune::test::mixedBlockSizes())
        {
            SCOPED_TRACE (blockSize);
            const auto blocks = run (blockSize, stereo);
            EXPECT_EQ (blocks.allocations, 0u);
            EXPECT_EQ (blocks.locks, 0u);

            for (std::size_t i = 0; i < blocks.output.left.size(); ++i)
            {
                ASSERT_NEAR (blocks.output.left[i], reference.left[i],
                             tolerance * std::max (1.0, std::abs (reference.left[i])))
                    << "left sample " << i;

                if (stereo)
                {
                    ASSERT_NEAR (blocks.output.right[i], reference.right[i],
                                 tolerance * std::max (1.0, std::abs (reference.right[i])))
                        << "right sample " << i;
                }
            }
        }
    }
}

/**
    One thread processes stereo blocks while another changes parameters through `change` (called with a running
    count until it returns false); the audio thread keeps going until the changes are done and it has run at
    least 64 blocks. Every output is finite and, after the first changes, the audio thread neither allocates nor
    locks. Run under ThreadSanitizer, this shows that no field is shared without synchronisation.
*/
template <typename Sample, typename Processor>
inline void expectParameterChangesRaceFree (Processor& module, const std::function<bool (int)>& change,
                                            bool stereo = true)
{
    constexpr int blockSize = 64;
    module.setMaximumBlockSize (blockSize);
    std::atomic<bool> changing { true };
    std::atomic<int> blocks { 0 };
    std::size_t allocations = 0, locks = 0;
    bool finite = true;

    std::thread audio (
        [&]
        {
            std::vector<Sample> left (blockSize), right (blockSize);
            std::mt19937 generator (3);
            std::uniform_real_distribution<double> noise (-0.5, 0.5);
            const kestrune::test::AllocationCounter allocationCounter;
            const kestrune::test::MutexLockCounter lockCounter;

            while (changing.load() || blocks.load() < 64)
            {
                for (int i = 0; i < blockSize; ++i)
                {
                    left[static_cast<std::size_t> (i)] = static_cast<Sample> (noise (generator));
                    right[static_cast<std::size_t> (i)] = static_cast<Sample> (noise (generator));
                }

                if (stereo)
                    module.runStereo (left.data(), right.data(), left.data(), right.data(), blockSize);
                else
                    module.runMono (left.data(), left.data(), blockSize);

                blocks.fetch_add (1);

                for (int i = 0; i < blockSize; ++i)
                    finite = finite && std::isfinite (left[static_cast<std::size_t> (i)])
                             && std::isfinite (right[static_cast<std::size_t> (i)]);
            }

            allocations = allocationCounter.total();
            locks = lockCounter.locks();
        });

    for (int count = 0; change (count); ++count)
    {
        // Let the audio thread run a block now and then, so that changes land between and during blocks.
        if (count % 16 == 0)
        {
            const auto target = blocks.load() + 1;

            while (blocks.load() < target)
                std::this_thread::yield();
        }
    }

    changing = false;
    audio.join();

    EXPECT_TRUE (finite);
    EXPECT_EQ (allocations, 0u);
    EXPECT_EQ (locks, 0u);
}

} // namespace ModuleBlockChecks
