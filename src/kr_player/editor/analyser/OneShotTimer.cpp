#include "OneShotTimer.h"

OneShotTimer::~OneShotTimer()
{
    cancel();
}

void OneShotTimer::start (int delay, std::function<void()> call)
{
    action = std::move (call);
    delayMs = std::max (1, delay);

    if (! manual)
        startTimer (delayMs);
}

void OneShotTimer::cancel()
{
    stopTimer();
    action = nullptr;
}

void OneShotTimer::fire()
{
    stopTimer();

    // The call may start the timer again: it runs from a local copy, the member already cleared.
    auto call = std::move (action);
    action = nullptr;

    if (call)
        call();
}

void OneShotTimer::timerCallback()
{
    fire();
}
