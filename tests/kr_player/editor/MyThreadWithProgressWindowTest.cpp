// The progress window in a real window (an alert must be showing to be modal): work shorter than one
// timer tick, Escape while the work runs, and destruction waiting for the thread. Skipped without a
// display (scripts/run-tests.sh provides one). JUCE's GUI comes from PanelsEnvironment.cpp.

#include "editor/MyThreadWithProgressWindow.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>

namespace
{
bool hasDisplay()
{
    return juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isNotEmpty();
}

struct ShownParent
{
    ShownParent()
    {
        component.setSize (800, 500);
        component.addToDesktop (0);
        component.setVisible (true);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (30); // mapped and focused
    }
    ~ShownParent()
    {
        component.removeFromDesktop();
    }

    juce::Component component;
};

/** The work is a function; what the completion hook saw is kept. */
struct Job final : MyThreadWithProgressWindow
{
    Job (juce::Component& parent, std::function<void (Job&)> work)
        : MyThreadWithProgressWindow ("Analyzing audio", &parent)
        , work (std::move (work))
    {
    }
    ~Job() override
    {
        stopThread (5000);
    }

    void run() override
    {
        work (*this);
    }

    void threadComplete() override
    {
        ++completions;
        alertModalAtCompletion = getAlertWindow()->isCurrentlyModal();
        threadRunningAtCompletion = isThreadRunning();
    }

    std::function<void (Job&)> work;
    int completions = 0;
    bool alertModalAtCompletion = false;
    bool threadRunningAtCompletion = true;
};

TEST (MyThreadWithProgressWindow, WorkShorterThanATickShowsTheAlertUntilTheTickThenLaunchReturns)
{
    if (! hasDisplay())
        GTEST_SKIP() << "needs a display";

    ShownParent shown;
    std::atomic<bool> worked { false };
    Job job (shown.component,
             [&] (Job& self)
             {
                 self.progress = 1.0;
                 worked = true;
             });

    auto* alert = job.getAlertWindow();
    EXPECT_EQ (alert->getParentComponent(), &shown.component);
    EXPECT_EQ (alert->getNumButtons(), 0);
    EXPECT_EQ (alert->getName(), "Analyzing audio");

    job.launch();

    EXPECT_TRUE (worked);
    EXPECT_EQ (job.completions, 1);
    EXPECT_TRUE (job.alertModalAtCompletion) << "the alert is up when the work is done";
    EXPECT_FALSE (job.threadRunningAtCompletion);
    EXPECT_TRUE (alert->isShowing()) << "and stays up until the object goes";
}

TEST (MyThreadWithProgressWindow, EscapeWhileTheWorkRunsLeavesTheAlertUp)
{
    if (! hasDisplay())
        GTEST_SKIP() << "needs a display";

    ShownParent shown;
    juce::WaitableEvent escapeTyped;
    bool modalAfterEscape = false;
    bool escapeGoesToTheAlert = false;

    Job job (shown.component, [&] (Job&) { escapeTyped.wait (10000); });

    // Typed while the work waits for it; the work then ends.
    juce::MessageManager::callAsync (
        [&]
        {
            auto* alert = job.getAlertWindow();
            // With nothing focused, the peer hands a key for the blocked window to the modal alert.
            escapeGoesToTheAlert = juce::Component::getCurrentlyModalComponent() == alert
                                   && shown.component.isCurrentlyBlockedByAnotherModalComponent();
            shown.component.getPeer()->handleKeyPress (juce::KeyPress (juce::KeyPress::escapeKey));
            juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
            modalAfterEscape = alert->isCurrentlyModal();
            escapeTyped.signal();
        });

    job.launch();

    EXPECT_TRUE (escapeGoesToTheAlert) << "the key reached the alert";
    EXPECT_TRUE (modalAfterEscape);
    EXPECT_EQ (job.completions, 1);
}

std::atomic<bool> spinnerStarted { false };
std::atomic<bool> spinnerStopped { false };

/** Work that runs until asked to stop and touches nothing of its own, so the base's destructor is the one
    that stops it. */
struct Spinner final : MyThreadWithProgressWindow
{
    using MyThreadWithProgressWindow::MyThreadWithProgressWindow;

    void run() override
    {
        spinnerStarted = true;

        while (! threadShouldExit())
            wait (1);

        spinnerStopped = true;
    }
};

TEST (MyThreadWithProgressWindow, DestructionWaitsForTheThreadToStop)
{
    ShownParent shown;
    auto spinner = std::make_unique<Spinner> ("Loading", &shown.component);
    spinner->startThread();

    while (! spinnerStarted) // a thread not yet in run() would meet the half-destroyed object
        juce::Thread::yield();

    spinner.reset();

    EXPECT_TRUE (spinnerStopped);
    EXPECT_EQ (shown.component.getNumChildComponents(), 0) << "the alert went with it";
}
} // namespace
