/*
 * Checks a player that reads a window of its own sample buffer, from start to end inclusive, once
 * or looped. Most tests store the value i in sample i, so a wrong index shows directly in the
 * rendered block. One table of cases drives both render and advance, which have to leave the
 * position in the same place. The other tests cover silence after the end, correction of the
 * bounds, what resizing keeps, and playback without heap allocation.
 */
#include "dsp/processors/SamplePlayer.h"

#include "AllocationCounter.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
using Player = Sorvik::SamplePlayer<double>;

/** A player of the given length whose sample i holds the value i, so rendered values name their indices. */
void setUp (Player& player, int length, int start, int end, int position, bool looping)
{
    // The length comes first because the loop below writes into the storage it creates. The
    // position comes last, so it is requested against the window just set.
    player.setLength (length);

    for (int i = 0; i < length; ++i)
        player.getData()[i] = i;

    player.setStart (start);
    player.setEnd (end);
    player.setLooping (looping);
    player.setPosition (position);
}

struct RenderCase
{
    const char* name;
    int length, start, end, position;
    bool looping;
    int n;
    std::vector<double> expected;
    int expectedPosition;
};

// A position of end + 1 marks a finished one-shot: from 8 with end 9, five samples give 8, 9 and
// three zeros, and the position stays at 10. A loop returns to start as soon as end has been
// played, so 6 to 9 with start 2 leaves 2.
const RenderCase renderCases[] = {
    { "one-shot runs out into zeros", 20, 0, 9, 8, false, 5, { 8, 9, 0, 0, 0 }, 10 },
    { "finished one-shot stays silent", 20, 0, 9, 10, false, 4, { 0, 0, 0, 0 }, 10 },
    { "loop wraps again and again", 20, 2, 5, 4, true, 10, { 4, 5, 2, 3, 4, 5, 2, 3, 4, 5 }, 2 },
    { "inside the window", 20, 2, 15, 3, false, 4, { 3, 4, 5, 6 }, 7 },
    { "one-shot ends exactly at its end", 20, 0, 9, 6, false, 4, { 6, 7, 8, 9 }, 10 },
    { "loop ends exactly at its end", 20, 2, 9, 6, true, 4, { 6, 7, 8, 9 }, 2 },
    { "loop of one sample", 20, 3, 3, 3, true, 4, { 3, 3, 3, 3 }, 3 },
    { "loop from the finished mark", 20, 2, 5, 6, true, 5, { 2, 3, 4, 5, 2 }, 3 },
    { "empty player renders zeros", 0, 0, 0, 0, true, 3, { 0, 0, 0 }, 0 },
};

TEST (SamplePlayer, RendersOnceOrLoopedBetweenStartAndEnd)
{
    for (const auto& c : renderCases)
    {
        Player player;
        setUp (player, c.length, c.start, c.end, c.position, c.looping);
        // No case expects -1, so a sample that render leaves unwritten cannot pass for a zero.
        std::vector<double> rendered (c.expected.size(), -1.0);
        player.render (rendered.data(), c.n);

        EXPECT_EQ (rendered, c.expected) << c.name;
        EXPECT_EQ (player.getPosition(), c.expectedPosition) << c.name;
    }
}

TEST (SamplePlayer, AdvanceMovesAsRenderWould)
{
    for (const auto& c : renderCases)
    {
        if (c.length == 0)
            continue;

        Player player;
        setUp (player, c.length, c.start, c.end, c.position, c.looping);
        player.advance (c.n);
        EXPECT_EQ (player.getPosition(), c.expectedPosition) << c.name;
    }
}

TEST (SamplePlayer, FinishedOneShotRendersOnlyZerosUntilMoved)
{
    Player player;
    setUp (player, 20, 0, 9, 8, false);
    std::vector<double> block (5);
    player.render (block.data(), 5);
    // The first call still plays 8 and 9; this one overwrites the block entirely from the finished
    // state.
    player.render (block.data(), 5);
    EXPECT_EQ (block, (std::vector<double> (5, 0.0)));

    player.setPosition (3);
    player.render (block.data(), 5);
    EXPECT_EQ (block, (std::vector<double> { 3, 4, 5, 6, 7 }));
}

TEST (SamplePlayer, SetPositionNormalisesTheWindow)
{
    struct Case
    {
        const char* name;
        int length, start, end, requested;
        int expectedStart, expectedEnd, expectedPosition;
    };
    // The finished mark follows the corrected end: window 2 to 6 turns a request for 50 into 7,
    // and the empty player's window 0 to 0 turns 4 into 1.
    const Case cases[] = {
        { "start past the length resets to 0", 5, 7, 2, 1, 0, 4, 1 },
        { "end below start is raised to it", 10, 4, 2, 6, 4, 4, 5 },
        { "end past the length is the last sample", 10, 2, 30, 5, 2, 9, 5 },
        { "position past the end is the finished mark", 10, 2, 6, 50, 2, 6, 7 },
        { "position below start is raised to it", 10, 4, 8, 1, 4, 8, 4 },
        { "negative start resets to 0", 10, -3, 5, 2, 0, 5, 2 },
        { "empty player", 0, 3, 5, 4, 0, 0, 1 },
    };

    for (const auto& c : cases)
    {
        Player player;
        player.setLength (c.length);
        player.setStart (c.start);
        player.setEnd (c.end);
        player.setPosition (c.requested);

        EXPECT_EQ (player.getStart(), c.expectedStart) << c.name;
        EXPECT_EQ (player.getEnd(), c.expectedEnd) << c.name;
        EXPECT_EQ (player.getPosition(), c.expectedPosition) << c.name;
    }
}

TEST (SamplePlayer, SetLengthKeepsTheSamplesAndZeroesGrowth)
{
    Player player;
    setUp (player, 6, 0, 5, 0, true);
    // Shrinking drops the values 3, 4 and 5, and growing back must yield zeros there.
    player.setLength (3);
    player.setLength (5);

    EXPECT_EQ (std::vector<double> (player.getData(), player.getData() + 5), (std::vector<double> { 0, 1, 2, 0, 0 }));

    player.setLength (0);
    EXPECT_EQ (player.getData(), nullptr);
    EXPECT_EQ (player.getLength(), 0);
}

TEST (SamplePlayer, RenderingAndAdvancingNeverTouchTheHeap)
{
    Player looped, once;
    setUp (looped, 1000, 100, 899, 100, true);
    setUp (once, 1000, 0, 999, 0, false);
    std::vector<double> block (4096);

    // Counting starts after the players and the block have allocated. The largest count exceeds
    // both the 800-sample loop and the 1000-sample one-shot, so wrapping and running out are
    // included.
    kestrune::test::AllocationCounter counter;

    for (const int n : { 1, 64, 799, 4096 })
    {
        looped.render (block.data(), n);
        looped.advance (n);
        once.render (block.data(), n);
        once.advance (n);
    }

    EXPECT_EQ (counter.total(), 0u);
}
} // namespace
