#include "ExtendedPluginProcessorReporter.h"

#include <sys/time.h>

ExtendedPluginProcessorReporter::ExtendedPluginProcessorReporter (
    std::shared_ptr<IExtendedPluginProcReportHandler> reportHandler, int wrapper, int os, int host)
    : handler (std::move (reportHandler))
    , producer (handler->createProducer())
    , instanceNumber (handler->nextInstanceNumber())
    , wrapperType (wrapper)
    , osType (os)
    , hostType (host)
    , entities (std::make_shared<const UsageEntitySnapshot>())
{
}

ExtendedPluginProcessorReporter::~ExtendedPluginProcessorReporter() = default;

void ExtendedPluginProcessorReporter::publishEntities (std::shared_ptr<const UsageEntitySnapshot> snapshot)
{
    const std::lock_guard lock (publishMutex);
    // The spare may hold a snapshot the audio thread gave back: it is released here, on this thread.
    entities.publish (std::move (snapshot));
}

void ExtendedPluginProcessorReporter::report (int sampleRate, int blockLength, bool editorOpen) noexcept
{
    if (! enabled.load (std::memory_order_relaxed))
        return;

    entities.update();

    timeval now {};
    gettimeofday (&now, nullptr);

    UsageReportRecord record;
    record.wallClockMs = static_cast<std::int64_t> (now.tv_sec) * 1000 + now.tv_usec / 1000;
    record.sampleRate = sampleRate;
    record.blockLength = blockLength;
    record.instanceNumber = instanceNumber;
    record.wrapperType = wrapperType;
    record.osType = osType;
    record.hostType = hostType;
    record.editorOpen = editorOpen;
    // The current slot keeps its own reference: whatever becomes of this copy, the snapshot outlives it here.
    record.entities = entities.getCurrent();

    handler->enqueue (*producer, std::move (record));
}
