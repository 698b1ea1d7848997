#pragma once

#include "api/VexmoorFileFetch.h"

#include <juce_core/juce_core.h>

/**
    One user picture's download into the picture cache's folder, as a JUCE download task of its own making: the
    connection, the transfer and the file's writing all happen on the task's own thread (never on the thread that
    starts it), bounded by the endpoint record's timeouts and the client's reply cap. The picture lands under
    its final name only once it came whole: it is written beside it and renamed over it.

    The listener hears finished (success or not) once, on the task's thread, unless the task is being destroyed.
    Its finished flag is set by markFinished, which the cache calls under its own lock, so the cache reads
    isFinished under that lock. The destructor cancels the transfer and waits for the thread.
*/
class PictureDownloadTask final : public juce::URL::DownloadTask, private juce::Thread
{
public:
    PictureDownloadTask (const juce::URL& url, const juce::File& target, const Sorvik::ServiceEndpoints& endpoints,
                         std::size_t cap, juce::URL::DownloadTask::Listener* listener);
    ~PictureDownloadTask() override;

    /** Called by the listener under the lock it reads isFinished with. */
    void markFinished() noexcept
    {
        finished = true;
    }

private:
    void run() override;

    VexmoorFileFetch fetch;
    juce::URL::DownloadTask::Listener* const listener;
};
