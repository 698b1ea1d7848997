#include "ExtendedReportHandler.h"

#include "UsageEntities.h"
#include "UsageReportUploader.h"
#include "core/exchange/VexmoorSignIn.h"
#include "services/AutoLoginManager.h"
#include "services/DbStorage.h"
#include "services/ServiceClock.h"

#include <iostream>
#include <random>

#include <concurrentqueue/concurrentqueue.h>

namespace
{
// Blocks of 32 records; a producer's block index is sized from the whole pool, so a producer can hold every
// block without its index growing, and try_enqueue never allocates.
struct QueueTraits : moodycamel::ConcurrentQueueDefaultTraits
{
    static const std::size_t BLOCK_SIZE = 32;
};

/** The account name while an account is signed in, else empty; one look under the sign-in's lock. */
std::string signedInAccountName()
{
    const auto signIn = VexmoorSignIn::accountSignIn.snapshot();
    const auto signedIn = signIn.mToken.isNotEmpty() && signIn.mUserId.isNotEmpty() && signIn.mAccountName.isNotEmpty();
    return signedIn ? signIn.mAccountName.toStdString() : std::string();
}
} // namespace

struct ExtendedReportHandler::Queue
{
    explicit Queue (std::size_t capacity)
        : records (capacity)
    {
    }

    moodycamel::ConcurrentQueue<UsageReportRecord, QueueTraits> records;
};

class ExtendedReportHandler::Producer final : public UsageReportProducer
{
public:
    explicit Producer (moodycamel::ConcurrentQueue<UsageReportRecord, QueueTraits>& records)
        : token (records)
    {
    }

    moodycamel::ProducerToken token;
};

//==============================================================================
struct ExtendedReportHandler::ExtendedReportHandlerMakeSharedEnabler final : ExtendedReportHandler
{
    explicit ExtendedReportHandlerMakeSharedEnabler (const Options& options)
        : ExtendedReportHandler (options)
    {
    }
};

ExtendedReportHandler::ExtendedReportHandler (const Options& handlerOptions)
    : options (handlerOptions)
    , queue (std::make_unique<Queue> (handlerOptions.queueCapacity))
    , owner (handlerOptions.owner)
    , steadyNow (handlerOptions.steadyNow ? handlerOptions.steadyNow : [] { return std::chrono::steady_clock::now(); })
    , entries (steadyNow)
    , madeAt (steadyNow())
{
    // Ids of different processes seldom meet in the uploaded rows: each process starts somewhere of its own.
    std::random_device device;
    std::mt19937 random (device());
    nextInstance = std::uniform_int_distribution<int> (100, 999999) (random);

    if (! options.runThread)
        return;

    builder = std::thread ([this] { run(); });

    if (owner != nullptr)
    {
        uploader = std::make_unique<UsageReportUploader> (entries, *owner, steadyNow(), steadyNow);
        uploads = std::thread ([this] { runUploads(); });
    }
}

ExtendedReportHandler::~ExtendedReportHandler()
{
    {
        const std::lock_guard lock (wakeMutex);
        stopping = true;
    }
    wake.notify_all();

    if (builder.joinable())
        builder.join();

    // An upload in flight ends its pass (its request is bounded by the client's deadline).
    if (uploads.joinable())
        uploads.join();

    // Nobody can enqueue any more (each producer holds the handler): this ends.
    while (buildPendingReports() > 0)
        continue;
    entries.closeAll();
}

std::shared_ptr<ExtendedReportHandler> ExtendedReportHandler::getInstance (std::shared_ptr<AutoLoginManager> owner)
{
    // Held while a new handler is built, so a second processor made meanwhile on another thread gets the same.
    const std::scoped_lock guard (instanceMutex);

    if (auto live = instance.lock())
        return live;

    Options options;
    if (owner != nullptr)
        options.openStorage = [owner] { return DbStorage::getInstance (*owner); };
    options.owner = std::move (owner);

    std::shared_ptr<ExtendedReportHandler> made = std::make_shared<ExtendedReportHandlerMakeSharedEnabler> (options);
    instance = made;
    return made;
}

std::shared_ptr<ExtendedReportHandler> ExtendedReportHandler::make (const Options& options)
{
    return std::make_shared<ExtendedReportHandlerMakeSharedEnabler> (options);
}

std::shared_ptr<ExtendedReportHandler> ExtendedReportHandler::peekInstance()
{
    const std::scoped_lock guard (instanceMutex);
    return instance.lock();
}

//==============================================================================
std::unique_ptr<UsageReportProducer> ExtendedReportHandler::createProducer()
{
    return std::make_unique<Producer> (queue->records);
}

void ExtendedReportHandler::enqueue (UsageReportProducer& producer, UsageReportRecord&& record) noexcept
{
    if (! queue->records.try_enqueue (static_cast<Producer&> (producer).token, std::move (record)))
        droppedRecords.fetch_add (1, std::memory_order_relaxed);
}

int ExtendedReportHandler::nextInstanceNumber()
{
    return nextInstance.fetch_add (1);
}

//==============================================================================
ExtendedPluginProcReport ExtendedReportHandler::buildReport (const UsageReportRecord& record,
                                                             const std::string& accountName)
{
    ExtendedPluginProcReport report;
    report.wallClockMs = record.wallClockMs;
    report.sampleRate = record.sampleRate;
    report.blockLength = record.blockLength;
    report.instanceNumber = record.instanceNumber;
    report.editorOpen = record.editorOpen;
    report.accountName = accountName;
    report.wrapperType = record.wrapperType;
    report.osType = record.osType;
    report.hostType = record.hostType;

    if (record.entities != nullptr)
        report.entities = resolveUsageEntities (*record.entities);

    return report;
}

std::size_t ExtendedReportHandler::buildPendingReports()
{
    const std::lock_guard building (buildMutex);
    std::vector<ExtendedPluginProcReport> built;
    std::string accountName;
    UsageReportRecord record;

    // Exact for every record queued before the call; audio threads refill the queue as fast as it is emptied.
    const auto queued = queue->records.size_approx();

    while (built.size() < queued && queue->records.try_dequeue (record))
    {
        if (built.empty())
            accountName = signedInAccountName();

        built.push_back (buildReport (record, accountName));
        record = {};
    }

    // Also without records (after the settle period): the upload and the clean-up of stale rows need it too.
    reportBuilt = reportBuilt || ! built.empty();
    tryOpenStorage();

    for (const auto& report : built)
    {
        if (reportObserver)
            reportObserver (report);

        entries.add (report, steadyNow());
    }

    return built.size();
}

void ExtendedReportHandler::setReportObserver (std::function<void (const ExtendedPluginProcReport&)> observer)
{
    const std::lock_guard building (buildMutex);
    reportObserver = std::move (observer);
}

bool ExtendedReportHandler::tryOpenStorage()
{
    if (storageOpen || ! options.openStorage)
        return storageOpen;

    const auto now = steadyNow();
    if (lastStorageAttempt.has_value() && now - *lastStorageAttempt < options.storageRetryPeriod)
        return false;

    if (! reportBuilt && now - madeAt < options.storageSettlePeriod)
        return false;

    lastStorageAttempt = now;

    try
    {
        entries.setStorage (options.openStorage());
        storageOpen = true;
    }
    catch (const std::exception& error)
    {
        std::cout << "Usage entries are kept in memory until the local database opens: " << error.what() << std::endl;
        return false;
    }

    entries.removeStaleRows (ServiceClock::wallMs());
    return true;
}

void ExtendedReportHandler::run()
{
    std::unique_lock lock (wakeMutex);

    while (! stopping)
    {
        // No pause while records wait: each call takes only what was queued when it started.
        if (queue->records.size_approx() == 0)
            wake.wait_for (lock, options.buildPeriod, [this] { return stopping; });

        lock.unlock();
        buildPendingReports();
        lock.lock();
    }
}

void ExtendedReportHandler::runUploads()
{
    std::unique_lock lock (wakeMutex);

    while (! stopping)
    {
        lock.unlock();
        const auto pass = uploader->runPass (steadyNow());
        lock.lock();

        if (UsageReportUploader::pausesAfter (pass))
            wake.wait_for (lock, std::chrono::milliseconds (100), [this] { return stopping; });
    }
}
