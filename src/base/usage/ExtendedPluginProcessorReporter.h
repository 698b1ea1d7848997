#pragma once

#include "IExtendedPluginProcReportHandler.h"
#include "dsp/buffers/ConcurrentObject.h"

#include <atomic>
#include <memory>
#include <mutex>

/**
    A processor's side of the usage report: its share of the process-wide handler, the instance number the
    handler gave it and the host values taken once, and the entities its current program names.

    The audio thread calls report once per processed block: it takes the newest entity snapshot (current / latest
    / spare hand-over), fills a fixed-size record and enqueues it; no lock, no allocation, no freeing. Snapshots
    are published from the threads that change the program; they serialise on the reporter's own mutex, which the
    audio thread never takes.
*/
class ExtendedPluginProcessorReporter
{
public:
    ExtendedPluginProcessorReporter (std::shared_ptr<IExtendedPluginProcReportHandler> handler, int wrapperType,
                                     int osType, int hostType);
    ~ExtendedPluginProcessorReporter();

    ExtendedPluginProcessorReporter (const ExtendedPluginProcessorReporter&) = delete;
    ExtendedPluginProcessorReporter& operator= (const ExtendedPluginProcessorReporter&) = delete;

    /** Makes the snapshot the one the following blocks report. Not for the audio thread. */
    void publishEntities (std::shared_ptr<const UsageEntitySnapshot> snapshot);

    /** Audio thread: the block's record, into the handler's queue. */
    void report (int sampleRate, int blockLength, bool editorOpen) noexcept;

    int getInstanceNumber() const noexcept
    {
        return instanceNumber;
    }

    /** Reports are on from construction; off only to measure what they cost. */
    void setEnabled (bool shouldReport) noexcept
    {
        enabled.store (shouldReport, std::memory_order_relaxed);
    }

private:
    // Declared before the producer: the producer goes first, while the queue it belongs to still exists.
    const std::shared_ptr<IExtendedPluginProcReportHandler> handler;
    const std::unique_ptr<UsageReportProducer> producer;
    const int instanceNumber;
    const int wrapperType, osType, hostType;

    Sorvik::ConcurrentObject<std::shared_ptr<const UsageEntitySnapshot>> entities;
    std::mutex publishMutex;
    std::atomic<bool> enabled { true };
};
