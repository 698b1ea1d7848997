/*
 * Runs a job behind a busy window in three stages that must follow one another. launch starts the
 * thread, the timer and the window; run does the job and then removes the window; timerCallback
 * sees that the thread has ended and deletes the object.
 */
#include "MyThreadWithProgressWindowSelfDestruct.h"

#include "extensions/juce/modules/sorvik_gui_basics/looks/PopupAlertsLookAndFeel.h"
#include "extensions/juce/modules/sorvik_gui_basics/widgets/AlertManager.h"

MyThreadWithProgressWindowSelfDestruct::MyThreadWithProgressWindowSelfDestruct (const juce::String& title,
                                                                                std::function<void()> job,
                                                                                juce::Component* parent)
    : juce::Thread ("MyThreadWithProgressWindowSelfDestruct")
    , mJob (std::move (job))
{
    mAlertWindow.reset (AlertManager::createAlertWindow (juce::MessageBoxIconType::NoIcon, title, {}, parent,
                                                         &Sorvik::juce_ext::PopupAlertsLookAndFeel::getInstance()));
    mAlertWindow->setEscapeKeyCancels (false);

    mProgressBar = std::make_unique<juce::ProgressBar> (mProgress);
    mProgressBar->setSize (30, 30);
    mProgressBar->setPercentageDisplay (false);
    mAlertWindow->addCustomComponent (mProgressBar.get());
    // Adding the bar has already given it a y position, which is kept; only x changes, to centre
    // it: in a window 350 wide, (350 - 30) / 2 = 160.
    mProgressBar->setTopLeftPosition ((mAlertWindow->getWidth() - mProgressBar->getWidth()) / 2, mProgressBar->getY());
}

MyThreadWithProgressWindowSelfDestruct::~MyThreadWithProgressWindowSelfDestruct()
{
    // The thread goes first because run uses mJob and mAlertWindow, both cleared below. When
    // timerCallback deletes the object, the thread has already ended and this returns at once.
    stopThread (5000);
    stopTimer();
    mJob = nullptr;

    // Null once run has finished. Otherwise the bar is taken out first, since the window does not
    // own it.
    if (mAlertWindow != nullptr)
        mAlertWindow->removeCustomComponent (0);

    mProgressBar.reset();
    mAlertWindow.reset();
}

void MyThreadWithProgressWindowSelfDestruct::launch()
{
    JUCE_ASSERT_MESSAGE_THREAD

    startThread (juce::Thread::Priority::normal);
    startTimer (timerPeriodMs);
    // Kept: the thread deletes the window itself once the job is done.
    AlertManager::showAlert (mAlertWindow.get(), nullptr, true, nullptr, 4);
}

void MyThreadWithProgressWindowSelfDestruct::run()
{
    if (mJob)
        mJob();

    const juce::MessageManagerLock lock;
    mAlertWindow.reset();
}

void MyThreadWithProgressWindowSelfDestruct::timerCallback()
{
    if (isThreadRunning())
        return;

    stopTimer();
    // No member may be touched after this.
    delete this;
}
