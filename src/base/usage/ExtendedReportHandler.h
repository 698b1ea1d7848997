#pragma once

#include "IExtendedPluginProcReportHandler.h"
#include "UsageEntryStore.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

class AutoLoginManager;
class DbStorage;
class UsageReportUploader;

/**
    The process-wide usage-report handler. Every processor's audio thread hands it one fixed-size record per
    processed block through a lock-free queue whose memory is taken when the handler is built; the handler's own
    thread turns the records into reports (reading the signed-in account's name under its lock there) and folds
    them into usage entries (UsageEntryStore) stored in the local database; the entries are what is kept of the
    reports. A second thread sends the closed entries of the signed-in account to the exchange
    (UsageReportUploader).

    The database is opened on the handler's own thread, never in a processor's constructor, once the first report
    is built or two seconds after the handler was made, and tried again every 60 s while it cannot be opened; the
    entries are folded in memory meanwhile. Once it opens, what dead
    processes left behind is bounded (UsageEntryStore::removeStaleRows). When the handler goes, every queued
    record is built and folded, every open entry closed, and an upload in flight finishes first.

    One per process, made only through getInstance (its holder: a blocking mutex and a weak reference, so the
    object lives while a processor holds it and the last one to close destroys it); make builds one outside the
    holder for tests and tools.
*/
class ExtendedReportHandler : public IExtendedPluginProcReportHandler
{
public:
    struct Options
    {
        /** Records the queue holds across all producers before it drops. */
        std::size_t queueCapacity = 8192;
        /** Whether the handler's thread builds reports; without it only buildPendingReports does. */
        bool runThread = true;
        std::chrono::milliseconds buildPeriod { 50 };
        /** Opens the local database (throws when it cannot); none: the entries stay in memory. */
        std::function<std::shared_ptr<DbStorage>()> openStorage = {};
        std::chrono::milliseconds storageRetryPeriod { 60000 };
        /** With no report built yet, the database waits this long after the handler is made: a host scanning the
            plug-in makes an instance and closes it at once, and would otherwise wait for the database's key to be
            derived (a tenth of a second of the CPU) as the handler goes. */
        std::chrono::milliseconds storageSettlePeriod { 2000 };
        /** The steady clock the entries' and the upload's periods are measured on. */
        std::function<std::chrono::steady_clock::time_point()> steadyNow = {};
        /** The services whose account the closed entries are uploaded for (with runThread); none: no upload. */
        std::shared_ptr<AutoLoginManager> owner = {};
    };

    ~ExtendedReportHandler() override;
    ExtendedReportHandler (const ExtendedReportHandler&) = delete;
    ExtendedReportHandler& operator= (const ExtendedReportHandler&) = delete;

    /** The live handler, or a new one made for these services (its entries stored in their local database and
        uploaded for their account) when nobody holds one; the argument only serves a new handler. Any thread. */
    static std::shared_ptr<ExtendedReportHandler> getInstance (std::shared_ptr<AutoLoginManager> owner = nullptr);

    /** A handler outside the holder, for tests and tools. */
    static std::shared_ptr<ExtendedReportHandler> make (const Options& options);

    /** The live handler or null; for tests and diagnostics. */
    static std::shared_ptr<ExtendedReportHandler> peekInstance();

    std::unique_ptr<UsageReportProducer> createProducer() override;
    void enqueue (UsageReportProducer& producer, UsageReportRecord&& record) noexcept override;
    /** The process's first number is drawn from 100 to 999999; later ones follow it. Any thread. */
    int nextInstanceNumber() override;

    /** Builds and folds in the records queued when the call starts, on the calling thread; returns how many.
        Records queued meanwhile wait for the next call, so producers that keep up with it cannot hold it (and
        the folding, and the database's opening) for ever. The handler's thread calls it every build period,
        and at once again while records wait. */
    std::size_t buildPendingReports();

    /** Shown every report as it is built, before it is folded in, on the building thread; none: nobody. For
        tests and diagnostics: the entries keep what the upload needs, not each block. */
    void setReportObserver (std::function<void (const ExtendedPluginProcReport&)> observer);

    /** Records dropped because the queue was full. */
    std::uint64_t getDroppedRecords() const noexcept
    {
        return droppedRecords.load (std::memory_order_relaxed);
    }

    /** The open entries, the store's lock around the table (the upload's too). */
    UsageEntryStore& getEntryStore() noexcept
    {
        return entries;
    }

    /** Opens the database now when it is not open, the retry period has passed and either a report has been built
        or the settle period has passed; true when it is open. */
    bool tryOpenStorage();

    /** The report a record stands for, with the account name given. */
    static ExtendedPluginProcReport buildReport (const UsageReportRecord& record, const std::string& accountName);

    static inline std::mutex instanceMutex;
    static inline std::weak_ptr<ExtendedReportHandler> instance;

protected:
    explicit ExtendedReportHandler (const Options& options);

private:
    struct Queue;
    class Producer;
    struct ExtendedReportHandlerMakeSharedEnabler;

    void run();
    void runUploads();

    const Options options;
    std::unique_ptr<Queue> queue;
    std::atomic<int> nextInstance { 0 };
    std::atomic<std::uint64_t> droppedRecords { 0 };

    std::mutex buildMutex;
    std::function<void (const ExtendedPluginProcReport&)> reportObserver;

    std::shared_ptr<AutoLoginManager> owner;
    std::function<std::chrono::steady_clock::time_point()> steadyNow;
    UsageEntryStore entries;
    bool storageOpen = false;
    bool reportBuilt = false;
    const std::chrono::steady_clock::time_point madeAt;
    std::optional<std::chrono::steady_clock::time_point> lastStorageAttempt;

    std::mutex wakeMutex;
    std::condition_variable wake;
    bool stopping = false;
    std::unique_ptr<UsageReportUploader> uploader;
    std::thread builder;
    std::thread uploads;
};
