/*
 * Checks the fake account service on its own: who gets notified and on which thread, what
 * obtaining a token returns, and how a hold blocks the callers. A test sets the fake up, drives
 * it, sometimes from other threads, and then compares the recorded calls with exact expected
 * values. Recorders and counters are read after the threads that fill them are joined, so the
 * recorder needs no lock.
 */
#include "FakeAccountService.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace
{
using kestrune::test::FakeAccountService;
using Kind = AccountService::Notification;

struct RecordingListener final : AccountService::Listener
{
    void accountNotification (Kind kind) override
    {
        kinds.push_back (kind);
        threads.push_back (std::this_thread::get_id());
    }

    std::vector<Kind> kinds;
    std::vector<std::thread::id> threads;
};

TEST (FakeAccountService, AListenerAddedTwiceIsNotifiedOnceOnTheThreadThatNotifies)
{
    FakeAccountService service;
    RecordingListener twice, once;
    service.addListener (&twice);
    service.addListener (&once);
    service.addListener (&twice);

    std::thread::id notifier;
    // Joining right away ends the notification before the recorder's vectors are read, and gives
    // the writes a defined order before those reads.
    std::thread (
        [&]
        {
            notifier = std::this_thread::get_id();
            service.notify (Kind::signedIn);
        })
        .join();

    // Comparing whole vectors also checks the count: a second registration of the same listener
    // would show up as two entries.
    EXPECT_EQ (twice.kinds, std::vector<Kind> { Kind::signedIn });
    EXPECT_EQ (twice.threads, std::vector<std::thread::id> { notifier });
    EXPECT_EQ (once.kinds, std::vector<Kind> { Kind::signedIn });

    service.removeListener (&twice);
    service.notify (Kind::signedOut);
    EXPECT_EQ (twice.kinds.size(), 1u) << "removed once is removed";
    EXPECT_EQ (once.kinds, (std::vector<Kind> { Kind::signedIn, Kind::signedOut }));
}

TEST (FakeAccountService, AListenerMayRemoveItselfOrAnotherWhileBeingNotified)
{
    FakeAccountService service;

    struct Remover final : AccountService::Listener
    {
        void accountNotification (Kind) override
        {
            ++calls;
            // Both removals run inside the service's own notify call, so its walk over the
            // listeners must survive losing the current entry and one it has not reached.
            service->removeListener (this);
            service->removeListener (other);
        }
        AccountService* service = nullptr;
        AccountService::Listener* other = nullptr;
        int calls = 0;
    };

    RecordingListener later;
    Remover remover;
    remover.service = &service;
    remover.other = &later;
    // The remover goes in first, so that the other listener is still waiting for its turn when it
    // is removed.
    service.addListener (&remover);
    service.addListener (&later);

    service.notify (Kind::signedOut);
    EXPECT_EQ (remover.calls, 1);
    EXPECT_TRUE (later.kinds.empty()) << "removed before its turn came";

    service.notify (Kind::signedOut);
    EXPECT_EQ (remover.calls, 1);
}

TEST (FakeAccountService, CountsCallsAndAnswersObtainingFromItsScript)
{
    FakeAccountService service;
    service.setAccountIdentifier ("ann@example.com");
    service.setAccessToken ("old");
    // The first script entry carries an error and a token together. The error wins: the call
    // returns the text and the token stays "old".
    service.scriptObtain ({ "The account server could not be reached.", "ignored" });
    service.scriptObtain ({ {}, "fresh" });

    EXPECT_EQ (service.getAccountIdentifier(), "ann@example.com");
    EXPECT_EQ (service.obtainAccessToken(), "The account server could not be reached.");
    EXPECT_EQ (service.getAccessToken(), "old");
    EXPECT_EQ (service.obtainAccessToken(), "");
    EXPECT_EQ (service.getAccessToken(), "fresh");
    EXPECT_EQ (service.obtainAccessToken(), "") << "an empty script succeeds";

    EXPECT_EQ (service.identifierCalls(), 1);
    // Two direct reads, after the first and second obtain. The three obtains add nothing to this
    // count.
    EXPECT_EQ (service.tokenCalls(), 2);
    EXPECT_EQ (service.obtainCalls(), 3);
}

TEST (FakeAccountService, HeldObtainsWaitUntilReleased)
{
    FakeAccountService service;
    service.holdObtain();
    std::atomic<int> done { 0 };

    std::vector<std::thread> callers;
    for (int i = 0; i < 3; ++i)
        callers.emplace_back (
            [&]
            {
                service.obtainAccessToken();
                ++done;
            });

    // Without this wait the zero below could pass merely because no caller had started yet. With
    // three callers counted as waiting, it shows that the hold keeps them.
    while (service.obtainsWaiting() < 3)
        std::this_thread::yield();
    EXPECT_EQ (done.load(), 0);

    service.releaseObtain();
    for (auto& caller : callers)
        caller.join();
    EXPECT_EQ (done.load(), 3);
}
} // namespace
