#include "dsp/buffers/ConcurrentObject.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <memory>
#include <random>
#include <set>
#include <thread>
#include <vector>

namespace
{
using Sorvik::ConcurrentObject;

//==============================================================================
TEST (ConcurrentObject, ReaderTakesTheNewestValuePublishedSinceItLastLooked)
{
    // Each step publishes the listed values in order, then lets the reader look once.
    struct Step
    {
        std::vector<int> published;
        bool expectTaken;
        int expectedCurrent;
    };
    const Step steps[] = {
        { {}, false, 0 },         { { 1 }, true, 1 }, { {}, false, 1 },   { { 2, 3 }, true, 3 },
        { { 4, 5, 6 }, true, 6 }, { {}, false, 6 },   { { 7 }, true, 7 },
    };

    ConcurrentObject<int> object (0);

    for (const auto& step : steps)
    {
        for (auto value : step.published)
            object.publish (value);

        EXPECT_EQ (object.hasPending(), ! step.published.empty());
        EXPECT_EQ (object.update(), step.expectTaken);
        EXPECT_EQ (object.getCurrent(), step.expectedCurrent);
        EXPECT_FALSE (object.hasPending());
    }
}

TEST (ConcurrentObject, WriterNeverHoldsTheSlotTheReaderUses)
{
    // Any interleaving of publications and looks: the writer's spare is never the reader's current slot, and
    // nothing the writer does changes what the reader holds.
    std::mt19937 random (11);
    ConcurrentObject<int> object (0);
    int expectedCurrent = 0;
    int next = 1;

    for (int i = 0; i < 2000; ++i)
    {
        if (random() % 3 != 0)
        {
            object.getSpare() = -1; // scribble first, as a writer filling a slot in stages would
            object.publish (next++);
        }
        else if (object.update())
        {
            expectedCurrent = next - 1;
        }

        ASSERT_NE (&object.getSpare(), &object.getCurrent()) << "step " << i;
        ASSERT_EQ (object.getCurrent(), expectedCurrent) << "step " << i;
    }
}

//==============================================================================
struct Payload
{
    int sequence = 0;
    std::array<int, 64> samples {};
};

TEST (ConcurrentObject, ValuesCrossThreadsWholeAndInOrder)
{
    // The reader must never see a value the writer is still filling (a torn payload), never go back in
    // sequence, and finally see the last value.
    constexpr int count = 20000;
    ConcurrentObject<Payload> object;

    std::thread writer (
        [&object]
        {
            for (int sequence = 1; sequence <= count; ++sequence)
            {
                auto& spare = object.getSpare();
                spare.sequence = sequence;
                spare.samples.fill (sequence);
                object.publish();
            }
        });

    int last = 0, taken = 0, torn = 0, backwards = 0;

    while (last < count)
    {
        if (! object.update())
        {
            std::this_thread::yield();
            continue;
        }

        const auto& value = object.getCurrent();
        ++taken;

        for (auto sample : value.samples)
            torn += sample != value.sequence ? 1 : 0;

        backwards += value.sequence <= last ? 1 : 0;
        last = value.sequence;
    }

    writer.join();

    EXPECT_EQ (torn, 0);
    EXPECT_EQ (backwards, 0);
    EXPECT_EQ (last, count);
    EXPECT_LE (taken, count);
}

/** Records the thread that destroys it. */
struct Owned
{
    explicit Owned (std::vector<std::thread::id>& log)
        : destroyedOn (log)
    {
    }
    ~Owned()
    {
        destroyedOn.push_back (std::this_thread::get_id());
    }

    std::vector<std::thread::id>& destroyedOn;
};

TEST (ConcurrentObject, WriterReleasesWhatTheReaderGaveBack)
{
    // Objects handed to the reader come back to the writer, which deletes them on its own thread; the reader
    // deletes nothing. The log is only written by the writer thread while it runs.
    constexpr int count = 5000;
    std::vector<std::thread::id> destroyedOn;
    destroyedOn.reserve (count + 4);
    ConcurrentObject<std::unique_ptr<Owned>> object;
    std::atomic<bool> writerDone { false };
    std::thread::id writerId;

    std::thread writer (
        [&]
        {
            writerId = std::this_thread::get_id();

            for (int i = 0; i < count; ++i)
            {
                object.getSpare() = std::make_unique<Owned> (destroyedOn);
                object.publish();
                object.getSpare().reset();
            }

            writerDone.store (true, std::memory_order_release);
        });

    int taken = 0;

    while (! writerDone.load (std::memory_order_acquire) || object.hasPending())
        taken += object.update() ? 1 : 0;

    writer.join();

    EXPECT_GT (taken, 0);
    ASSERT_NE (object.getCurrent(), nullptr);
    EXPECT_EQ (std::set<std::thread::id> (destroyedOn.begin(), destroyedOn.end()),
               std::set<std::thread::id> { writerId });
    // All but the one the reader holds and at most one given back and not yet collected are gone.
    EXPECT_GE ((int) destroyedOn.size(), count - 2);
}
} // namespace
