// Alerts in a real window (JUCE only lets a showing component be modal): size and place, the keys of a
// one-button message, the keep-window flag, the look-and-feel, and a parent deleted under an open alert.
// Skipped without a display (scripts/run-tests.sh provides one). JUCE's GUI comes from the suite's
// environment in WidgetKitTest.cpp.

#include "extensions/juce/modules/sorvik_gui_basics/widgets/AlertManager.h"
#include "extensions/juce/modules/sorvik_gui_basics/looks/PopupAlertsLookAndFeel.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace
{
// Only the DISPLAY variable is read, with an empty string as the default, so unset and empty both
// count as no display.
bool hasDisplay()
{
    return juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isNotEmpty();
}

// Runs the message loop for 30 ms. The tests need this because JUCE finishes a modal state from a
// queued message: callbacks run and windows are deleted here, not inside exitModalState or a key
// press.
void pump()
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (30);
}

/** A window on the desktop for alerts to appear in. */
struct ShownParent
{
    ShownParent()
    {
        component = std::make_unique<juce::Component>();
        component->setSize (700, 500);
        component->addToDesktop (0);
        component->setVisible (true);
        pump();
    }

    // The pointer may already be empty, because the deletion test resets the component itself
    // while this object still lives.
    ~ShownParent()
    {
        if (component != nullptr)
            component->removeFromDesktop();
    }

    std::unique_ptr<juce::Component> component;
};

/** Counts its calls and notes its own deletion. */
struct RecordingCallback final : juce::ModalComponentManager::Callback
{
    // Kept apart from the callback because the test still reads it after the callback object has
    // been deleted.
    struct Record
    {
        std::vector<int> results;
        bool deleted = false;
    };

    // Holds a reference, so the record must outlive the callback. The tests declare the record as
    // a local and let the loop run before it goes out of scope.
    explicit RecordingCallback (Record& record)
        : record (record)
    {
    }
    ~RecordingCallback() override
    {
        record.deleted = true;
    }
    void modalStateFinished (int result) override
    {
        record.results.push_back (result);
    }

    Record& record;
};

/** Notes its name in a shared list when deleted. */
struct NamedExtra final : juce::Component
{
    NamedExtra (std::string name, std::vector<std::string>& deletions)
        : name (std::move (name))
        , deletions (deletions)
    {
    }
    // Each deletion appends a name, so the list gives the order of the deletions as well as their
    // number.
    ~NamedExtra() override
    {
        deletions.push_back (name);
    }

    std::string name;
    std::vector<std::string>& deletions;
};

// A macro and not a function, because GTEST_SKIP returns from the function it stands in, which has
// to be the test body. It comes first in each test here, before ShownParent puts a window on the
// desktop.
#define SKIP_WITHOUT_DISPLAY()                                                                                         \
    if (! hasDisplay())                                                                                                \
    GTEST_SKIP() << "needs a display"

TEST (AlertManager, IsAChildInFrontOfItsParentExtraHeightTallerAndCentredOverIt)
{
    SKIP_WITHOUT_DISPLAY();
    ShownParent shown;
    auto& parent = *shown.component;
    parent.addAndMakeVisible (new juce::Component()); // an older child the alert goes in front of
    // A JUCE parent does not own its children, so this pointer takes the child over. Index 0 is
    // right only while it is the sole child, before the alert is added.
    std::unique_ptr<juce::Component> olderChild (parent.getChildComponent (0));

    auto* window = AlertManager::createAlertWindow (juce::MessageBoxIconType::NoIcon, "Error", "It did not work.",
                                                    &parent, &Sorvik::juce_ext::PopupAlertsLookAndFeel::getInstance());
    window->addButton ("OK", 0);
    EXPECT_FALSE (window->isVisible()) << "hidden until shown";
    EXPECT_FALSE (window->isOnDesktop());
    EXPECT_EQ (window->getParentComponent(), &parent);
    EXPECT_EQ (parent.getIndexOfChildComponent (window), parent.getNumChildComponents() - 1);
    EXPECT_FALSE (window->isOpaque());
    EXPECT_TRUE (window->isAlwaysOnTop());

    // Read after the button is added and before the alert is shown, so that the only growth left
    // to measure is the 8 pixels passed to showAlert.
    const auto computed = window->getBounds();
    juce::Component::SafePointer<juce::AlertWindow> safe (window);
    AlertManager::showAlert (window, nullptr, false, nullptr, 8);

    EXPECT_TRUE (window->isCurrentlyModal());
    EXPECT_TRUE (window->isVisible());
    EXPECT_EQ (window->getWidth(), computed.getWidth());
    EXPECT_EQ (window->getHeight(), computed.getHeight() + 8);
    // The parent is 700 by 500, so the centre should be 350, 250. One pixel of slack allows for
    // the rounding when an odd width or height is halved.
    EXPECT_NEAR (window->getBounds().getCentreX(), parent.getWidth() / 2, 1);
    EXPECT_NEAR (window->getBounds().getCentreY(), parent.getHeight() / 2, 1);

    window->exitModalState (0);
    pump();
    // After the loop has run, the raw window pointer dangles, so only the SafePointer, which turns
    // null on deletion, may be looked at.
    EXPECT_EQ (safe, nullptr) << "the modal manager deletes it";
    olderChild.reset();
}

TEST (AlertManager, ReturnAndEscapeCloseAMessageWithZeroAndCallTheCallbackOnce)
{
    SKIP_WITHOUT_DISPLAY();

    for (const auto key : { juce::KeyPress::returnKey, juce::KeyPress::escapeKey })
    {
        // Parent and record are made afresh for each key, since the first key press ends with its
        // alert deleted.
        ShownParent shown;
        RecordingCallback::Record record;
        juce::Component::SafePointer<juce::AlertWindow> window = AlertManager::showMessage (
            juce::MessageBoxIconType::WarningIcon, "Error", "Could not save the preset.", "OK", shown.component.get(),
            new RecordingCallback (record), &Sorvik::juce_ext::PopupAlertsLookAndFeel::getInstance());
        // Lets the window and the keyboard focus settle before the key is sent.
        pump();

        // Typed into the plug-in's window: the peer hands the key to the focused alert, or, when the window has
        // no focus, to the modal alert that blocks it.
        auto* focused = juce::Component::getCurrentlyFocusedComponent();
        EXPECT_TRUE (focused == nullptr || focused == window.getComponent() || window->isParentOf (focused));
        EXPECT_TRUE (shown.component->getPeer()->handleKeyPress (juce::KeyPress (key))) << key;
        pump();

        // Comparing the whole list checks two things at once: the result is 0, and the callback
        // ran once and not twice.
        EXPECT_EQ (record.results, std::vector<int> { 0 }) << key;
        EXPECT_TRUE (record.deleted);
        EXPECT_EQ (window, nullptr) << "no window after the callback";
    }
}

TEST (AlertManager, AKeptWindowLeavesItsParentAfterTheCallbackAndLivesOn)
{
    SKIP_WITHOUT_DISPLAY();
    ShownParent shown;
    RecordingCallback::Record record;
    // Starts as false, so a callback that never runs fails the test just as one that runs after
    // the window has left its parent.
    bool parentHadItDuringTheCallback = false;
    // Declared ahead of the call because the lambda captures it by reference and reads it later.
    // By the time the loop delivers the callback, showMessage has returned and the assignment is
    // done.
    juce::AlertWindow* window = nullptr;

    window = AlertManager::showMessage (
        juce::MessageBoxIconType::NoIcon, "Notice", "Kept.", "Close", shown.component.get(),
        juce::ModalCallbackFunction::create (
            [&] (int) { parentHadItDuringTheCallback = window->getParentComponent() != nullptr; }),
        nullptr, true);
    // The final argument, true, asks for the window to be kept, so nothing else deletes it and the
    // test has to.
    std::unique_ptr<juce::AlertWindow> owned (window);
    juce::Component::SafePointer<juce::AlertWindow> safe (window);

    window->exitModalState (0);
    pump();

    EXPECT_TRUE (parentHadItDuringTheCallback);
    ASSERT_NE (safe, nullptr) << "the caller owns a kept window";
    // Together with the flag set in the callback this fixes the order: the callback runs first,
    // with the window still in its parent, and the removal follows.
    EXPECT_EQ (window->getParentComponent(), nullptr);
    EXPECT_FALSE (window->isCurrentlyModal());
}

TEST (AlertManager, UsesTheGivenLookAndFeelOrElseTheParents)
{
    SKIP_WITHOUT_DISPLAY();
    ShownParent shown;
    juce::LookAndFeel_V4 parentLook;
    shown.component->setLookAndFeel (&parentLook);
    auto& popupLook = Sorvik::juce_ext::PopupAlertsLookAndFeel::getInstance();

    for (auto* given : { static_cast<juce::LookAndFeel*> (nullptr), static_cast<juce::LookAndFeel*> (&popupLook) })
    {
        auto* window = AlertManager::createAlertWindow (juce::MessageBoxIconType::NoIcon, "Look", "Which look?",
                                                        shown.component.get(), given);
        // Addresses are compared, so an equal but separate look-and-feel would not pass. With none
        // given, the window has to resolve to the look set on its parent.
        EXPECT_EQ (&window->getLookAndFeel(), given != nullptr ? given : &parentLook);
        // This window is never shown, so it never becomes modal and the modal manager has no part
        // in deleting it.
        delete window;
    }

    // parentLook is declared after shown and so is destroyed before it. The component has to let
    // go of it first.
    shown.component->setLookAndFeel (nullptr);
}

TEST (AlertManager, AParentDeletedUnderAnOpenAlertSkipsTheCallbackAndFreesEverything)
{
    SKIP_WITHOUT_DISPLAY();

    for (const bool keepWindow : { false, true })
    {
        ShownParent shown;
        RecordingCallback::Record record;
        // Declared before the extras are made, because their destructors write to it.
        std::vector<std::string> deletions;

        auto* window = AlertManager::createAlertWindow (juce::MessageBoxIconType::QuestionIcon, "Delete",
                                                        "Delete the folder?", shown.component.get());
        window->addButton ("Yes", 1);
        window->addButton ("No", 0);
        auto* first = new NamedExtra ("first", deletions);
        auto* second = new NamedExtra ("second", deletions);
        // The extras get their size before they are added, as the alert lays itself out around the
        // sizes of its custom components.
        first->setSize (100, 20);
        second->setSize (100, 20);
        window->addCustomComponent (first);
        window->addCustomComponent (second);
        juce::Component::SafePointer<juce::AlertWindow> safe (window);
        // Passing the extras here hands them over with the alert: the test never deletes them, yet
        // expects both to be gone.
        AlertManager::showAlert (window, new RecordingCallback (record), keepWindow, { first, second }, 8);

        shown.component->removeFromDesktop();
        // Deletes the parent while the alert is still modal. No result was chosen, so the callback
        // may be deleted but must not be called.
        shown.component.reset();
        pump();

        EXPECT_TRUE (record.results.empty()) << keepWindow;
        EXPECT_TRUE (record.deleted);
        // The extras go in reverse of the order given, and they go in both passes, even when the
        // window itself is kept.
        EXPECT_EQ (deletions, (std::vector<std::string> { "second", "first" }));
        EXPECT_EQ (safe == nullptr, ! keepWindow) << "a kept window stays the caller's";
        // Deletes the window in the kept pass. In the other pass the pointer is already null and
        // the delete does nothing.
        delete safe.getComponent();
    }
}
} // namespace
