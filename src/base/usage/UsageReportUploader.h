#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

class AutoLoginManager;
class UsageEntryStore;

/**
    Sends the closed usage entries of the signed-in account to the exchange ("/v1/usage_reports/extended_report")
    and deletes their rows once the service has taken them. Only for a signed-in account, only when at least 10
    closed rows of that account wait, at most 50 rows a batch, at most one batch every 360 s (from the moment the
    previous batch was read, whatever became of it) and one look at the table every 15 s. Open rows, rows of other
    accounts and rows without an account stay.

    A batch is counted, read, sent and deleted under the store's lock and one exclusive transaction, so neither
    this process's entries nor another process's upload can touch those rows meanwhile; a process that dies before
    the deletions commit leaves the rows, which are sent again (delivery is at least once, nothing is lost).

    runPass is one pass of the handler's upload thread; tests call it with a clock of their own.
*/
class UsageReportUploader
{
public:
    using Clock = std::chrono::steady_clock;

    static constexpr std::chrono::seconds batchPeriod { 360 };
    static constexpr std::chrono::seconds countPeriod { 15 };
    static constexpr std::int64_t leastRows = 10;
    static constexpr std::int64_t largestBatch = 50;

    /** What a pass did. */
    enum class Pass
    {
        notDue,     // no account, or too early for a count or a batch
        tooFewRows, // counted fewer than 10
        sent,       // the service took the batch: its rows are gone
        kept,       // the request failed: every row of the batch stays
        failed      // the table could not be read or changed: the pass was given up
    };

    /** The periods start at start; steadyNow is read when a batch has been read. */
    UsageReportUploader (UsageEntryStore& store, AutoLoginManager& owner, Clock::time_point start,
                         std::function<Clock::time_point()> steadyNow);

    /** One pass at now. Blocks for the table, the sign-in refresh and the request. */
    Pass runPass (Clock::time_point now);

    /** Whether the thread waits 100 ms before its next pass: always but right after a batch. */
    static bool pausesAfter (Pass pass) noexcept
    {
        return pass != Pass::sent && pass != Pass::kept;
    }

private:
    UsageEntryStore& store;
    AutoLoginManager& owner;
    std::function<Clock::time_point()> steadyNow;
    Clock::time_point mLastUpload;
    Clock::time_point mLastUploadCheck;
};
