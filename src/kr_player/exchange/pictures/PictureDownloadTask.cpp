/*
 * Fetches one picture on a thread that the constructor starts and the destructor joins. run()
 * holds the whole reply in memory, moves it to disk through a temporary file and only then reports
 * to the listener.
 */
#include "PictureDownloadTask.h"

PictureDownloadTask::PictureDownloadTask (const juce::URL& url, const juce::File& target,
                                          const Sorvik::ServiceEndpoints& endpoints, std::size_t cap,
                                          juce::URL::DownloadTask::Listener* listenerToTell)
    : juce::Thread ("Picture download")
    , fetch (url, endpoints, cap)
    , listener (listenerToTell)
{
    // Must be set before the thread starts, because run() reads it.
    targetLocation = target;
    startThread();
}

PictureDownloadTask::~PictureDownloadTask()
{
    // The exit flag goes up before the cancel, so run() already sees it when the fetch returns and
    // neither writes the file nor calls the listener.
    signalThreadShouldExit();
    fetch.cancel();
    waitForThreadToExit (-1);
}

void PictureDownloadTask::run()
{
    auto result = fetch.run();
    httpCode = result.status;
    auto success = result.outcome == VexmoorFileFetch::Outcome::received && ! threadShouldExit();

    if (success)
    {
        contentLength = downloaded = (juce::int64) result.data.getSize();

        // Beside the final name first: a picture half written is never taken for a whole one.
        juce::TemporaryFile temporary (targetLocation);
        success = temporary.getFile().replaceWithData (result.data.getData(), result.data.getSize())
                  && temporary.overwriteTargetFileWithTemporary();
    }

    error = ! success;

    if (listener != nullptr && ! threadShouldExit())
        listener->finished (this, success);
}
