/*
 * Runs a job on a background thread while an alert window shows its progress. launch starts the
 * thread and a timer, then dispatches messages until the timer finds the thread finished. The
 * job's progress reaches the bar through the timer, which copies it into a value used on the
 * message thread.
 */
#include "MyThreadWithProgressWindow.h"

#include "extensions/juce/modules/sorvik_gui_basics/looks/PopupAlertsLookAndFeel.h"
#include "extensions/juce/modules/sorvik_gui_basics/widgets/AlertManager.h"

MyThreadWithProgressWindow::MyThreadWithProgressWindow (const juce::String& title, juce::Component* parent)
    : juce::Thread ("MyThreadWithProgressWindow")
{
    alertWindow.reset (AlertManager::createAlertWindow (juce::MessageBoxIconType::NoIcon, title, {}, parent,
                                                        &Sorvik::juce_ext::PopupAlertsLookAndFeel::getInstance()));
    alertWindow->setEscapeKeyCancels (false);

    // The bar keeps a reference to shownProgress and reads it whenever it updates, so the member
    // must outlive the bar.
    progressBar = std::make_unique<juce::ProgressBar> (shownProgress);
    progressBar->setSize ((int) (alertWindow->getWidth() * 0.8), 22);
    alertWindow->addCustomComponent (progressBar.get());
}

MyThreadWithProgressWindow::~MyThreadWithProgressWindow()
{
    stopThread (5000);
    stopTimer();

    // The window holds only a plain pointer to the bar, so the bar is taken out before it is
    // deleted.
    for (int i = 0; i < alertWindow->getNumCustomComponents(); ++i)
        if (alertWindow->getCustomComponent (i) == progressBar.get())
            alertWindow->removeCustomComponent (i);

    progressBar.reset();
    alertWindow.reset();
}

void MyThreadWithProgressWindow::launch()
{
    JUCE_ASSERT_MESSAGE_THREAD

    startThread (juce::Thread::Priority::normal);
    startTimer (timerPeriodMs);
    // Kept: this object owns the window, which stays up until it is destroyed.
    AlertManager::showAlert (alertWindow.get(), nullptr, true, nullptr, 4);

    while (isTimerRunning())
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
}

void MyThreadWithProgressWindow::threadComplete()
{
}

void MyThreadWithProgressWindow::timerCallback()
{
    shownProgress = progress.load();

    if (isThreadRunning())
        return;

    // Stopped first, so that threadComplete runs once per launch even if it dispatches messages
    // itself; launch returns only after it.
    stopTimer();
    threadComplete();
}
