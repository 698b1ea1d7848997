#pragma once

#include <juce_events/juce_events.h>

#include <functional>

/**
    One call made once, a delay after it was asked for, on the message thread. Asking again replaces the waiting
    call; cancelling or destroying the timer drops it, so a call can never reach an owner that is gone.

    Tests wait by hand: in manual mode the timer only records the delay, and `fire` stands for its running out.
*/
class OneShotTimer : private juce::Timer
{
public:
    OneShotTimer() = default;
    ~OneShotTimer() override;

    void start (int delayMs, std::function<void()> action);
    void cancel();

    bool isPending() const noexcept
    {
        return action != nullptr;
    }
    int getDelayMs() const noexcept
    {
        return delayMs;
    }

    /** Makes the waiting call now, as when its delay runs out; nothing when none waits. */
    void fire();

    void setManual (bool shouldWaitByHand) noexcept
    {
        manual = shouldWaitByHand;
    }

private:
    void timerCallback() override;

    std::function<void()> action;
    int delayMs = 0;
    bool manual = false;

    JUCE_DECLARE_NON_COPYABLE (OneShotTimer)
};
