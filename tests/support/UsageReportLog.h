#pragma once

#include "usage/ExtendedReportHandler.h"

#include <mutex>
#include <utility>
#include <vector>

namespace kestrune::test
{
/**
    The reports a usage-report handler builds while the log lives, as they are built (by its own thread or by
    buildPendingReports), for tests that look at single blocks; the handler itself keeps only the entries.
*/
class UsageReportLog
{
public:
    explicit UsageReportLog (std::shared_ptr<ExtendedReportHandler> handlerToWatch)
        : handler (std::move (handlerToWatch))
    {
        if (handler != nullptr)
            handler->setReportObserver (
                [this] (const ExtendedPluginProcReport& report)
                {
                    const std::lock_guard lock (mutex);
                    reports.push_back (report);
                });
    }

    ~UsageReportLog()
    {
        if (handler != nullptr)
            handler->setReportObserver ({});
    }

    UsageReportLog (const UsageReportLog&) = delete;
    UsageReportLog& operator= (const UsageReportLog&) = delete;

    /** Builds what is queued, then hands over every report seen since the last call, oldest first; those of
        one instance only when instance is not negative. */
    std::vector<ExtendedPluginProcReport> take (int instance = -1)
    {
        if (handler == nullptr)
            return {};

        handler->buildPendingReports();
        const std::lock_guard lock (mutex);
        std::vector<ExtendedPluginProcReport> taken;
        for (auto& report : reports)
            if (instance < 0 || report.instanceNumber == instance)
                taken.push_back (std::move (report));
        reports.clear();
        return taken;
    }

private:
    const std::shared_ptr<ExtendedReportHandler> handler;
    std::mutex mutex;
    std::vector<ExtendedPluginProcReport> reports;
};
} // namespace kestrune::test
