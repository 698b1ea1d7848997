/*
 * Exercises ConnectionHold from two threads: the test thread takes holds while threads started
 * with std::async try for the same object with a bounded wait and hand the outcome back through a
 * future.
 */
#include "services/storage/ConnectionHold.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

// The database's transactions rest on this: a thread's holds nest, another thread's bounded wait gives up while
// any of them stands and succeeds once the last has ended.
TEST (ConnectionHold, NestsOnOneThreadAndKeepsOtherThreadsOutUntilTheLastRelease)
{
    ConnectionHold hold;
    // Tries on a fresh thread, because a try on the test thread would just nest; get() blocks
    // until a successful try has been released again.
    const auto otherTakesIt = [&hold] (std::chrono::milliseconds wait)
    {
        return std::async (std::launch::async,
                           [&hold, wait]
                           {
                               const bool took = hold.try_lock_for (wait);
                               if (took)
                                   hold.unlock();
                               return took;
                           })
            .get();
    };

    ASSERT_TRUE (hold.try_lock_for (std::chrono::milliseconds (0)));
    hold.lock();
    ASSERT_TRUE (hold.try_lock_for (std::chrono::milliseconds (0)));

    EXPECT_FALSE (otherTakesIt (std::chrono::milliseconds (0)));
    hold.unlock();
    hold.unlock();
    // Three holds taken minus two released leaves one, so the 20 ms wait runs out.
    EXPECT_FALSE (otherTakesIt (std::chrono::milliseconds (20))) << "one hold still stands";
    hold.unlock();
    EXPECT_TRUE (otherTakesIt (std::chrono::milliseconds (0)));
}

TEST (ConnectionHold, AWaitingThreadTakesItWhenTheHolderLetsGo)
{
    ConnectionHold hold;
    hold.lock();
    std::promise<void> waiting;
    auto other = std::async (std::launch::async,
                             [&]
                             {
                                 waiting.set_value();
                                 const bool took = hold.try_lock_for (std::chrono::minutes (1));
                                 if (took)
                                     hold.unlock();
                                 return took;
                             });
    // The signal comes just before the try, so the release may precede it; the try should succeed
    // in either order.
    waiting.get_future().wait();
    hold.unlock();
    EXPECT_TRUE (other.get());
}
