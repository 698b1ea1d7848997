#include "core/containers/ResourceKeeper.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

namespace
{
using namespace std::chrono_literals;
using Sorvik::ResourceKeeper;

constexpr std::size_t megabyte = 1024 * 1024;

TEST (ResourceKeeper, HoldsWhatItIsHandedAfterItsLastHolderUntilItsTimeIsUp)
{
    ResourceKeeper keeper (1h, megabyte);
    auto object = std::make_shared<int> (7);
    const std::weak_ptr<int> watched = object;

    keeper.keep (object, 100);
    object.reset();
    EXPECT_FALSE (watched.expired());
    EXPECT_EQ (keeper.getHeldCount(), 1u);
    EXPECT_EQ (keeper.getHeldBytes(), 100u);

    // A keep time that has passed for everything held lets it go at once.
    keeper.setLimits (0ms, megabyte);
    EXPECT_TRUE (watched.expired());
    EXPECT_EQ (keeper.getHeldCount(), 0u);
    EXPECT_EQ (keeper.getHeldBytes(), 0u);
}

TEST (ResourceKeeper, AnObjectHandedInAgainIsHeldOnceFromThenOn)
{
    ResourceKeeper keeper (1h, megabyte);
    const auto object = std::make_shared<int> (1);
    const auto other = std::make_shared<int> (2);

    keeper.keep (object, 100);
    keeper.keep (other, 50);
    keeper.keep (object, 120);
    EXPECT_EQ (keeper.getHeldCount(), 2u);
    EXPECT_EQ (keeper.getHeldBytes(), 170u);

    // It is now the newest: the room a smaller capacity asks for comes from the other one first.
    keeper.setLimits (1h, 150);
    EXPECT_EQ (keeper.getHeldCount(), 1u);
    EXPECT_EQ (keeper.getHeldBytes(), 120u);
    EXPECT_EQ (other.use_count(), 1);
    EXPECT_EQ (object.use_count(), 2);
}

TEST (ResourceKeeper, TheOldestGoFirstWhenTheCapacityWouldBePassedAndNothingLargerIsHeld)
{
    ResourceKeeper keeper (1h, 250);
    const auto first = std::make_shared<int> (1), second = std::make_shared<int> (2), third = std::make_shared<int> (3);

    keeper.keep (first, 100);
    keeper.keep (second, 100);
    keeper.keep (third, 100);
    EXPECT_EQ (first.use_count(), 1);
    EXPECT_EQ (second.use_count(), 2);
    EXPECT_EQ (third.use_count(), 2);
    EXPECT_EQ (keeper.getHeldBytes(), 200u);

    const auto huge = std::make_shared<int> (4);
    keeper.keep (huge, 251);
    keeper.keep (nullptr, 1);
    EXPECT_EQ (huge.use_count(), 1);
    EXPECT_EQ (keeper.getHeldCount(), 2u);
}

TEST (ResourceKeeper, ReleaseAllLetsEverythingGoAndTheNextObjectIsHeldAgain)
{
    ResourceKeeper keeper (1h, megabyte);
    auto object = std::make_shared<int> (1);
    const std::weak_ptr<int> watched = object;
    keeper.keep (std::move (object), 10);

    keeper.releaseAll();
    EXPECT_TRUE (watched.expired());
    EXPECT_EQ (keeper.getHeldCount(), 0u);

    const auto next = std::make_shared<int> (2);
    keeper.keep (next, 10);
    EXPECT_EQ (next.use_count(), 2);
}

/** An object whose destruction hands another object in, as a module's resource that holds a shared one does. */
struct HandsInWhenDestroyed
{
    ResourceKeeper& keeper;
    std::shared_ptr<int> held;

    ~HandsInWhenDestroyed()
    {
        keeper.keep (held, 10);
    }
};

TEST (ResourceKeeper, WhatGoesIsDestroyedOutsideItsLock)
{
    ResourceKeeper keeper (1h, 100);
    const auto inner = std::make_shared<int> (5);
    keeper.keep (std::make_shared<HandsInWhenDestroyed> (HandsInWhenDestroyed { keeper, inner }), 60);

    // Room for this one drops the first, whose destructor hands `inner` back in: no deadlock, and it is held.
    keeper.keep (std::make_shared<int> (6), 60);
    EXPECT_EQ (inner.use_count(), 2);
    EXPECT_EQ (keeper.getHeldCount(), 2u);
    EXPECT_EQ (keeper.getHeldBytes(), 70u);
}

TEST (ResourceKeeper, LetsObjectsGoOnItsOwnThreadWhenTheirTimeIsUp)
{
    ResourceKeeper keeper (20ms, megabyte);
    auto object = std::make_shared<int> (1);
    const std::weak_ptr<int> watched = object;
    keeper.keep (std::move (object), 10);

    // The one wait here: the keeper's thread is what is tested.
    for (int i = 0; i < 1000 && ! watched.expired(); ++i)
        std::this_thread::sleep_for (5ms);

    EXPECT_TRUE (watched.expired());
}

TEST (ResourceKeeper, TheProcessKeeperHoldsForThirtySecondsAndSixtyFourMegabytes)
{
    EXPECT_EQ (ResourceKeeper::defaultKeepTime, 30s);
    EXPECT_EQ (ResourceKeeper::defaultCapacity, 64 * megabyte);
    EXPECT_EQ (&ResourceKeeper::shared(), &ResourceKeeper::shared());
}
} // namespace
