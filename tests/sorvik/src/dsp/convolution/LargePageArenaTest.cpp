/*
 * Checks an arena that hands out zeroed, aligned memory blocks from large chunks, first directly
 * and then through the convolvers that use it. The first three tests each build an arena of their
 * own, so its usage counters can be compared with absolute numbers. The last two work on the
 * process-wide shared arena, where one toggles its large-page switch and the other compares usage
 * with a snapshot taken at the start. Blocks release their range when reset, overwritten or
 * destroyed, and the checks depend on when that happens.
 */
#include "dsp/convolution/LargePageArena.h"

#include "dsp/convolution/ConvolutionReverb.h"
#include "dsp/convolution/FFTConvolver.h"
#include "dsp/convolution/FFTConvolverNonUniform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <thread>
#include <vector>

namespace
{
using Sorvik::LargePageArena;
using Block = LargePageArena::Block;
constexpr std::size_t page = LargePageArena::pageBytes;

// Returns an integer so that alignment can be tested with a remainder, and so that a position can
// still be compared after its block has been freed.
std::uintptr_t address (const Block& block)
{
    return reinterpret_cast<std::uintptr_t> (block.data());
}

bool isAllZero (const Block& block)
{
    const auto* bytes = static_cast<const unsigned char*> (block.data());
    return std::all_of (bytes, bytes + block.size(), [] (unsigned char b) { return b == 0; });
}

TEST (LargePageArena, BlocksShareAlignedChunksComeZeroedAndTakeBackFreedRanges)
{
    LargePageArena arena;
    EXPECT_EQ (arena.allocate (0).data(), nullptr);

    // Sizes that are not whole cache lines, and one larger than a page, which gets a chunk of whole pages.
    std::vector<Block> blocks;

    // The order matters below: index 1 is the 100-byte block, and indices 2 and 3 are the
    // neighbours that get merged.
    for (const std::size_t bytes : { 1u, 100u, 4096u, 70000u, 300000u })
        blocks.push_back (arena.allocate (bytes));

    for (const auto& block : blocks)
    {
        EXPECT_EQ (address (block) % LargePageArena::blockAlignment, 0u);
        EXPECT_EQ (block.size() % LargePageArena::blockAlignment, 0u);
        EXPECT_TRUE (isAllZero (block));
        // Dirties the whole block, rounded-up tail included. Without this, the later zero check on
        // the merged range could pass on memory that was never written.
        std::memset (block.data(), 0xa5, block.size());
    }

    // The five requests add up to 374197 bytes before rounding, and are expected to fit in one
    // chunk and touch a single page of it.
    auto usage = arena.getUsage();
    EXPECT_EQ (usage.chunks, 1u);
    EXPECT_EQ (usage.chunkBytes, LargePageArena::minimumChunkBytes);
    EXPECT_EQ (usage.touchedBytes, page) << "only the pages the blocks lie in are in use";
    EXPECT_EQ (usage.blocks, blocks.size());

    // One byte over the minimum rounds up to a further whole page, so the two chunks together come
    // to twice the minimum plus one page.
    const auto big = arena.allocate (LargePageArena::minimumChunkBytes + 1);
    EXPECT_EQ (address (big) % page, 0u) << "a block of a fresh chunk starts it";
    usage = arena.getUsage();
    EXPECT_EQ (usage.chunks, 2u);
    EXPECT_EQ (usage.chunkBytes, 2 * LargePageArena::minimumChunkBytes + page);

    // Two neighbours freed apart merge: a block as large as both takes their place, zeroed again, and no chunk
    // is added.
    const auto second = address (blocks[2]);
    // The sizes are read before the resets, while both blocks still hold their ranges. The sum is
    // already a multiple of the alignment, so the request fits the merged gap exactly.
    const auto both = blocks[2].size() + blocks[3].size();
    blocks[3].reset();
    blocks[2].reset();
    const auto merged = arena.allocate (both);
    EXPECT_EQ (address (merged), second);
    EXPECT_TRUE (isAllZero (merged));
    EXPECT_EQ (arena.getUsage().chunks, 2u);

    // A freed block's range is reused by the next block that fits it best.
    const auto first = address (blocks[1]);
    // The blocks on both sides are still held, so this gap cannot merge and stays just large
    // enough for another 100-byte request.
    blocks[1].reset();
    EXPECT_EQ (address (arena.allocate (100)), first);
}

TEST (LargePageArena, ChunksGoBackToTheSystemWithTheirLastBlock)
{
    LargePageArena arena;
    std::vector<Block> blocks;

    // Far more blocks than a chunk holds, freed in an order unlike the one they came in.
    for (int i = 0; i < 200; ++i)
        blocks.push_back (arena.allocate (std::size_t (30000 + 977 * (i % 13))));

    // Sizes run from 30000 to 41724 bytes, 7152860 in total before rounding. The bound below
    // allows one page of slack per chunk, far less than 200 blocks on separate pages would need.
    const auto usage = arena.getUsage();
    EXPECT_EQ (usage.blocks, 200u);
    EXPECT_LE (usage.touchedBytes, usage.blockBytes + usage.chunks * page)
        << "blocks are packed, not each given pages of its own";

    std::mt19937 generator (7);
    std::shuffle (blocks.begin(), blocks.end(), generator);

    for (std::size_t i = 0; i < blocks.size(); i += 2)
        blocks[i].reset();

    EXPECT_GT (arena.getUsage().chunks, 0u);

    // Index 1 is odd, so the loop above left it allocated. After the move, clearing the vector
    // must not free its range, which leaves exactly one block counted.
    Block moved = std::move (blocks[1]);
    blocks.clear();
    EXPECT_EQ (arena.getUsage().blocks, 1u);

    // Assigning an empty block releases the range held until now, and with it the last chunk.
    moved = Block();
    const auto empty = arena.getUsage();
    EXPECT_EQ (empty.chunks, 0u);
    EXPECT_EQ (empty.chunkBytes, 0u);
    EXPECT_EQ (empty.blocks, 0u);
}

TEST (LargePageArena, ThreadsAllocatingAndFreeingAtOnceNeverShareABlock)
{
    LargePageArena arena;
    constexpr int threadCount = 6;
    // Each thread writes only its own element, so no lock is needed, and the counts are read after
    // the joins.
    std::vector<int> faults (threadCount, 0);
    std::vector<std::thread> threads;

    for (int t = 0; t < threadCount; ++t)
        threads.emplace_back (
            [&arena, &faults, t]
            {
                std::mt19937 generator (static_cast<unsigned> (t));
                std::vector<Block> held;

                for (int round = 0; round < 400; ++round)
                {
                    // Nine held blocks force a release, so a thread never holds more than nine.
                    // The emptiness test also keeps the remainder by held.size() below from
                    // dividing by zero.
                    if (held.size() > 8 || (! held.empty() && generator() % 3 == 0))
                    {
                        const auto victim = generator() % held.size();
                        const auto* bytes = static_cast<const unsigned char*> (held[victim].data());
                        // Marks run from 1 to 6, differing between threads and from zero, so a
                        // foreign write or a clearing of a live block shows up as a mismatch.
                        const auto mark = static_cast<unsigned char> (t + 1);
                        faults[(std::size_t) t] +=
                            std::any_of (bytes, bytes + held[victim].size(), [mark] (auto b) { return b != mark; });
                        held.erase (held.begin() + (long) victim);
                    }

                    auto block = arena.allocate (std::size_t (1 + generator() % 200000));
                    faults[(std::size_t) t] += ! isAllZero (block);
                    std::memset (block.data(), t + 1, block.size());
                    held.push_back (std::move (block));
                }
            });

    for (auto& thread : threads)
        thread.join();

    for (int t = 0; t < threadCount; ++t)
        EXPECT_EQ (faults[(std::size_t) t], 0) << "thread " << t;

    // Each thread's held vector is destroyed when its lambda returns, so after the joins no block
    // is left to keep a chunk alive.
    EXPECT_EQ (arena.getUsage().chunks, 0u);
}

TEST (LargePageArena, ConvolversInOrdinaryPagesGiveTheSameBits)
{
    // Where the system has no huge pages the chunks stay in ordinary ones: the same convolution, bit for bit.
    using NonUniform = Sorvik::FFTConvolverNonUniform<float, Sorvik::InstructionSet::Vector128>;
    std::mt19937 generator (5);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
    std::vector<float> response (20000), input (30000);

    for (auto* signal : { &response, &input })
        for (auto& sample : *signal)
            sample = noise (generator);

    auto& shared = LargePageArena::getShared();

    // Calls of 7 do not line up with the 64-sample block, while calls of 64 match it. Neither
    // divides 30000, so the last call is shorter: 5 and 48 samples.
    for (const int call : { 7, 64 })
    {
        std::vector<float> outputs[2];

        for (const bool large : { false, true })
        {
            // The switch is set before init and turned back on right after it, so processing runs
            // with the same setting in both passes.
            shared.setOffersLargePages (large);
            NonUniform convolver;
            convolver.init (64, response.data(), (int) response.size());
            shared.setOffersLargePages (true);
            auto& output = outputs[large ? 1 : 0];
            output.resize (input.size());

            for (std::size_t start = 0; start < input.size(); start += (std::size_t) call)
                convolver.process (input.data() + start, output.data() + start,
                                   (int) std::min<std::size_t> ((std::size_t) call, input.size() - start));
        }

        EXPECT_EQ (outputs[0], outputs[1]) << "calls of " << call;
    }
}

TEST (LargePageArena, ConvolversKeepTheirSpectraInTheSharedArenaAndGiveThemBack)
{
    using Reverb = Sorvik::ConvolutionReverb<float, Sorvik::InstructionSet::Vector128>;
    auto& shared = LargePageArena::getShared();
    // The shared arena may already hold blocks from elsewhere, so the checks below use differences
    // from this snapshot.
    const auto before = shared.getUsage();

    // Several instances, each with a long stereo response: what they hold lies in shared chunks, with no more
    // than a page of slack in all.
    std::mt19937 generator (3);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
    std::vector<float> response (76800);

    for (auto& sample : response)
        sample = noise (generator);

    std::vector<std::unique_ptr<Reverb>> reverbs;

    for (int i = 0; i < 6; ++i)
    {
        reverbs.push_back (std::make_unique<Reverb>());
        reverbs.back()->setSampleRate (48000.0f);
        reverbs.back()->setMaximumBlockSize (64);
        reverbs.back()->loadKernel (response.data(), (int) response.size(), response.data(), (int) response.size());
    }

    const auto loaded = shared.getUsage();
    const auto heldBytes = loaded.blockBytes - before.blockBytes;
    // Six instances with two channels each must add more than 12000000 bytes, although both
    // channels are loaded from the same samples.
    EXPECT_GT (heldBytes, 6u * 2u * 1000000u) << "each channel's spectra of a 76800-sample response";
    EXPECT_LE (loaded.touchedBytes - before.touchedBytes, heldBytes + 2 * page);

    reverbs.clear();
    const auto after = shared.getUsage();
    EXPECT_EQ (after.blocks, before.blocks);
    EXPECT_EQ (after.blockBytes, before.blockBytes);
    EXPECT_LE (after.chunks, before.chunks);
}
} // namespace
