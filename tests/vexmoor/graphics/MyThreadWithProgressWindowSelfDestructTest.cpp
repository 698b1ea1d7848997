// The self-deleting progress window over the plug-in's editor in a real window while audio runs: what it
// shows, Escape, an alert the job posts, when the object goes, and an empty job. Skipped without a display
// (scripts/run-tests.sh provides one).

#include "EditorWithAudio.h"

#include "extensions/juce/modules/sorvik_gui_basics/widgets/AlertManager.h"
#include "graphics/MyThreadWithProgressWindowSelfDestruct.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

namespace
{
using namespace kestrune::test;

// The variable exists only so that its initialiser registers the environment before the tests run;
// googletest owns and deletes the object.
const auto* const environment = ::testing::AddGlobalTestEnvironment (new EditorEnvironment);

/** Notes, from the job's own captures, when the object that holds the job is deleted. */
struct DeletionProbe
{
    // Runs when the last shared pointer to the probe goes. The atomic flag is set last, so a test
    // that sees it true also sees the three plain results written before it.
    ~DeletionProbe()
    {
        onMessageThread = juce::MessageManager::existsAndIsCurrentThread();
        jobHadReturned = jobReturned->load();
        windowWasGone = editorWithAudio->progressWindow ("Loading") == nullptr;
        *deleted = true;
    }

    // Used in the destructor, so the editor must outlive the job that holds the probe.
    EditorWithAudio* editorWithAudio;
    std::shared_ptr<std::atomic<bool>> jobReturned;
    std::shared_ptr<std::atomic<bool>> deleted;
    // Static, because the test reads the results after the probe has been deleted.
    static inline bool onMessageThread = false;
    static inline bool jobHadReturned = false;
    static inline bool windowWasGone = false;
};

// Counts this process's threads through Linux's /proc, where comm holds a thread's name. The
// kernel keeps only 15 characters of it, so callers pass a prefix no longer than that, such as
// "MyThreadWithPro".
int threadsNamed (const juce::String& prefix)
{
    int count = 0;
    for (const auto& task :
         juce::RangedDirectoryIterator (juce::File ("/proc/self/task"), false, "*", juce::File::findDirectories))
        if (task.getFile().getChildFile ("comm").loadFileAsString().trim().startsWith (prefix))
            ++count;
    return count;
}

TEST (MyThreadWithProgressWindowSelfDestruct, ShowsTheTitleAndACentredBusyBarWithoutButtonsAndIgnoresEscape)
{
    if (! hasDisplay())
        GTEST_SKIP() << "needs a display";

    EditorWithAudio shown;
    // Holds the job, and with it the window, until the checks are done; the job's wait gives up
    // after 20 seconds if no signal comes.
    juce::WaitableEvent release;
    std::atomic<bool> jobRunning { false };

    (new MyThreadWithProgressWindowSelfDestruct (
         "Uploading",
         [&]
         {
             jobRunning = true;
             release.wait (20000);
         },
         shown.editor.get()))
        ->launch();

    // Looked up without pumping messages first: the window must already be there when launch
    // returns.
    auto* window = shown.progressWindow ("Uploading");
    ASSERT_NE (window, nullptr);
    shown.pumpUntil ([&] { return jobRunning.load(); });
    shown.pump (150);

    EXPECT_TRUE (window->isCurrentlyModal());
    EXPECT_TRUE (window->isShowing());
    EXPECT_EQ (window->getNumButtons(), 0);
    ASSERT_EQ (window->getNumCustomComponents(), 1);
    auto* bar = window->getCustomComponent (0);
    EXPECT_EQ (bar->getWidth(), 30);
    EXPECT_EQ (bar->getHeight(), 30);
    // Allows one pixel for rounding: in a window 301 wide the middle is 150.5, while a 30-wide bar
    // at 135 has its middle at 150.
    EXPECT_NEAR (bar->getX() + bar->getWidth() / 2.0, window->getWidth() / 2.0, 1.0);
    // Where the window sits is the alerts' own business (centred when shown; the window manager may still
    // resize the editor afterwards).
    EXPECT_TRUE (shown.editor->getLocalBounds().contains (window->getBounds()));
    saveScreenshot (*shown.editor, "progress-window-uploading.png");

    // Escape, typed where a user would type it, leaves the window up.
    shown.editor->getPeer()->handleKeyPress (juce::KeyPress (juce::KeyPress::escapeKey));
    // Lets a dismissal take effect if the key had caused one; only then does finding the same
    // window prove anything.
    shown.pump (30);
    EXPECT_EQ (shown.progressWindow ("Uploading"), window);
    EXPECT_TRUE (window->isCurrentlyModal());

    release.signal();
    // The job uses locals of this test by reference, so the test waits for the window to go before
    // it returns.
    shown.pumpUntil ([&] { return shown.progressWindow ("Uploading") == nullptr; });
    EXPECT_GT (shown.blocks(), 0) << "audio ran throughout";
}

/** Painted inside the posted alert: notes whether the progress window was still there when it first drew. */
struct FirstPaintProbe : juce::Component
{
    FirstPaintProbe (EditorWithAudio& shownEditor)
        : shown (shownEditor)
    {
        // A component without a size is never painted, and the probe would then record nothing.
        setSize (10, 10);
    }

    void paint (juce::Graphics&) override
    {
        // Only the first paint counts; later ones come when the window is long gone and would hide
        // a wrong order.
        if (paints++ == 0)
            progressWindowAtFirstPaint = shown.progressWindow ("Downloading") != nullptr;
    }

    EditorWithAudio& shown;
    int paints = 0;
    // Starts as true, so a probe that was never painted fails the test instead of passing it.
    bool progressWindowAtFirstPaint = true;
};

TEST (MyThreadWithProgressWindowSelfDestruct, AnAlertTheJobPostsIsFirstDrawnAfterTheWindowHasGone)
{
    if (! hasDisplay())
        GTEST_SKIP() << "needs a display";

    EditorWithAudio shown;
    juce::Component::SafePointer<juce::AlertWindow> posted;
    FirstPaintProbe* probe = nullptr;

    (new MyThreadWithProgressWindowSelfDestruct (
         "Downloading",
         [&]
         {
             // Components belong to the message thread, so the job only posts this callback, which
             // then runs while the test pumps messages below.
             juce::MessageManager::callAsync (
                 [&]
                 {
                     auto* alert =
                         AlertManager::createAlertWindow (juce::MessageBoxIconType::WarningIcon, "Error",
                                                          "The item could not be downloaded.", shown.editor.get());
                     alert->addButton ("Close", 0, juce::KeyPress (juce::KeyPress::escapeKey),
                                       juce::KeyPress (juce::KeyPress::returnKey));
                     probe = new FirstPaintProbe (shown);
                     alert->addCustomComponent (probe);
                     AlertManager::showAlert (alert, nullptr, false, probe, 8);
                     posted = alert;
                 });
         },
         shown.editor.get()))
        ->launch();

    // posted is set last in the callback, so once it is not null probe is set too; testing it
    // first keeps a null probe from being read.
    shown.pumpUntil ([&] { return posted != nullptr && probe->paints > 0; });
    shown.pump (50);

    EXPECT_FALSE (probe->progressWindowAtFirstPaint);
    EXPECT_EQ (shown.progressWindow ("Downloading"), nullptr);
    EXPECT_TRUE (posted->isCurrentlyModal());
    saveScreenshot (*shown.editor, "progress-window-then-alert.png");

    posted->exitModalState (0);
    // The safe pointer turns null when the alert is deleted, so this waits for its real end and
    // not just for the end of its modal state.
    shown.pumpUntil ([&] { return posted == nullptr; });
}

TEST (MyThreadWithProgressWindowSelfDestruct, TheObjectGoesOnATimerTickAfterTheJobReturnedNeverBefore)
{
    if (! hasDisplay())
        GTEST_SKIP() << "needs a display";

    EditorWithAudio shown;
    auto jobReturned = std::make_shared<std::atomic<bool>> (false);
    auto deleted = std::make_shared<std::atomic<bool>> (false);
    juce::WaitableEvent release;

    {
        // The inner block drops the test's own pointer to the probe. After it only the job's
        // captures hold the probe, so its destructor marks the moment the job is destroyed.
        std::shared_ptr<DeletionProbe> probe (new DeletionProbe { &shown, jobReturned, deleted });
        (new MyThreadWithProgressWindowSelfDestruct (
             "Loading",
             [probe, jobReturned, &release]
             {
                 release.wait (20000);
                 *jobReturned = true;
             },
             shown.editor.get()))
            ->launch();
    }

    // However long the job takes, the object stays.
    shown.pump (3 * MyThreadWithProgressWindowSelfDestruct::timerPeriodMs);
    EXPECT_FALSE (deleted->load());
    EXPECT_NE (shown.progressWindow ("Loading"), nullptr);

    // From here the job sets jobReturned as its last step, and the probe reads that flag when the
    // object is deleted.
    release.signal();
    shown.pumpUntil ([&] { return deleted->load(); });
    EXPECT_TRUE (DeletionProbe::onMessageThread);
    EXPECT_TRUE (DeletionProbe::jobHadReturned);
    EXPECT_TRUE (DeletionProbe::windowWasGone);
}

TEST (MyThreadWithProgressWindowSelfDestruct, AnEmptyJobShowsTheWindowBrieflyAndLeavesNothingBehind)
{
    if (! hasDisplay())
        GTEST_SKIP() << "needs a display";

    EditorWithAudio shown;
    const auto childrenBefore = shown.editor->getNumChildComponents();
    const auto threadsBefore = threadsNamed ("MyThreadWithPro");

    // Calling an empty std::function throws, so the thread has to finish without calling it.
    auto* progress = new MyThreadWithProgressWindowSelfDestruct ("Loading", {}, shown.editor.get());
    // The constructor itself adds the window to the editor, before launch.
    EXPECT_EQ (shown.editor->getNumChildComponents(), childrenBefore + 1);
    progress->launch();

    // The object deletes itself after launch, so progress is not used again; the window, the
    // thread and the child count are watched instead. Two more timer periods leave room for a last
    // tick before the final count.
    shown.pumpUntil ([&] { return shown.progressWindow ("Loading") == nullptr; });
    shown.pumpUntil ([&] { return threadsNamed ("MyThreadWithPro") == threadsBefore; });
    shown.pump (2 * MyThreadWithProgressWindowSelfDestruct::timerPeriodMs);
    EXPECT_EQ (shown.editor->getNumChildComponents(), childrenBefore);
    EXPECT_EQ (juce::Component::getCurrentlyModalComponent(), nullptr);
}
} // namespace
