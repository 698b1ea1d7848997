#pragma once

#include "UsageReportRecord.h"

#include <memory>

/** A producer's place in the usage-report handler's queue: one per processor, made off the audio thread, used by
    one thread at a time. */
class UsageReportProducer
{
public:
    virtual ~UsageReportProducer() = default;
};

/** The process-wide usage-report handler as a processor sees it. */
class IExtendedPluginProcReportHandler
{
public:
    virtual ~IExtendedPluginProcReportHandler() = default;

    /** Makes the producer a processor enqueues through. Allocates: call it off the audio thread. */
    virtual std::unique_ptr<UsageReportProducer> createProducer() = 0;

    /** Audio thread: moves the block's record into the handler's queue without locking, allocating or waiting.
        A full queue drops the record and counts it; the caller never sees a failure. */
    virtual void enqueue (UsageReportProducer& producer, UsageReportRecord&& record) noexcept = 0;

    /** The next instance number; each processor asks once, while it is built. */
    virtual int nextInstanceNumber() = 0;
};
