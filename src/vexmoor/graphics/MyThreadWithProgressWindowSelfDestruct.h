#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

/**
    Runs one job on its own thread behind a small modal busy window, then closes the window and deletes
    itself, so the caller neither waits nor owns anything: create with new, call launch, forget the pointer.

    The job must not touch components; it posts what the user should see with MessageManager::callAsync.
    When it returns, the thread deletes the window under the message-manager lock, and the next timer tick
    (every 100 ms, on the message thread) deletes the object. There is no cancel: the window has no buttons
    and Escape does not close it, and a job that never returns keeps both alive.
*/
class MyThreadWithProgressWindowSelfDestruct : public juce::Thread, private juce::Timer
{
public:
    static constexpr int timerPeriodMs = 100;

    /** Builds the window inside parent; starts nothing. Message thread. */
    MyThreadWithProgressWindowSelfDestruct (const juce::String& title, std::function<void()> job,
                                            juce::Component* parent);
    ~MyThreadWithProgressWindowSelfDestruct() override;

    /** Starts the job and shows the window modally. Message thread. */
    void launch();

private:
    void run() override;
    void timerCallback() override;

    /** Always -1: JUCE's bar then shows its endless busy animation. */
    double mProgress = -1.0;
    std::unique_ptr<juce::AlertWindow> mAlertWindow;
    std::unique_ptr<juce::ProgressBar> mProgressBar;
    std::function<void()> mJob;
};
