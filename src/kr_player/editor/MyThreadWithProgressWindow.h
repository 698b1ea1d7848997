#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <memory>

/**
    Runs one piece of work on its own thread behind a modal alert with a progress bar, and makes the
    caller wait for it with the message loop still running. A subclass supplies run(); it may report
    progress from 0 to 1 through `progress`, which starts at -1 (an endless busy bar).

    Everything but run() happens on the message thread. The alert stays up from launch until the object
    is destroyed; Escape does not close it. The destructor asks the thread to stop and waits up to 5 s;
    a subclass whose run() uses its own members stops the thread in its own destructor first.
*/
class MyThreadWithProgressWindow : public juce::Thread, private juce::Timer
{
public:
    MyThreadWithProgressWindow (const juce::String& title, juce::Component* parent);
    ~MyThreadWithProgressWindow() override;

    /** Starts the work, shows the alert and returns once the work has finished and threadComplete ran. */
    void launch();

    /** Called on the message thread once the thread has finished. */
    virtual void threadComplete();

    /** Written by the work; the bar shows it from the next timer tick. */
    std::atomic<double> progress { -1.0 };

    juce::AlertWindow* getAlertWindow() const noexcept
    {
        return alertWindow.get();
    }

    static constexpr int timerPeriodMs = 100;

private:
    void timerCallback() override;

    // The bar's own copy: it reads it on the message thread while the work writes `progress`.
    double shownProgress = -1.0;
    std::unique_ptr<juce::AlertWindow> alertWindow;
    std::unique_ptr<juce::ProgressBar> progressBar;
};
