#include "UsageReportUploader.h"

#include "UsageEntryStore.h"
#include "core/codecs/JsonNestingLimit.h"
#include "core/exchange/VexmoorSignIn.h"
#include "services/AutoLoginManager.h"
#include "services/DbStorage.h"

#include <nlohmann/json.hpp>

#include <iostream>

namespace
{
DbCondition waitingRowsOf (const std::string& account)
{
    return DbCondition::equals ("mEntryState", std::int64_t { 2 }) && DbCondition::equals ("mUserEmail", account);
}

juce::String textOf (const std::string& utf8)
{
    return juce::String::fromUTF8 (utf8.data(), (int) utf8.size());
}

/** The row's entities as the service takes them. A list that does not read whole (not JSON, not an array, an
    element without its four members of their types) is sent empty; the row itself still goes. */
juce::var usageEntitiesOf (const std::string& stored)
{
    juce::Array<juce::var> list;
    if (stored.empty())
        return list;

    try
    {
        const auto entities = Sorvik::JsonNestingLimit::parseDocument (stored);
        if (! entities.is_array())
            return juce::Array<juce::var>();

        for (const auto& entity : entities)
        {
            const auto& id = entity.at ("mId");
            const auto& ampPack = entity.at ("mIsAmpPack");
            const auto& main = entity.at ("mIsMainEntity");
            const auto& exchange = entity.at ("mIsExchangeEntity");
            if (! id.is_string() || ! ampPack.is_boolean() || ! main.is_boolean() || ! exchange.is_boolean())
                return juce::Array<juce::var>();

            auto* object = new juce::DynamicObject();
            object->setProperty ("usage_id", textOf (id.get_ref<const std::string&>()));
            object->setProperty ("is_amp_pack", ampPack.get<bool>());
            object->setProperty ("is_main_entity", main.get<bool>());
            object->setProperty ("is_exchange_entity", exchange.get<bool>());
            list.add (juce::var (object));
        }
    }
    catch (const nlohmann::json::exception&)
    {
        return juce::Array<juce::var>();
    }

    return list;
}

/** The batch as the service takes it: one object per row, in the order read, members in the service's order. */
juce::String bodyOf (const std::vector<ExtendedReportEntry>& rows, const juce::String& productType)
{
    juce::Array<juce::var> body;

    for (const auto& row : rows)
    {
        auto* object = new juce::DynamicObject();
        object->setProperty ("product_type", productType);
        object->setProperty ("initial_tstamp", (juce::int64) row.mInitialTstamp);
        object->setProperty ("total_usec", (juce::int64) row.mTotalUsec);
        object->setProperty ("system_information_wrapper_type", row.mSystemInformationWrapperType);
        object->setProperty ("system_information_os_type", row.mSystemInformationOsType);
        object->setProperty ("system_information_host_type", row.mSystemInformationHostType);
        object->setProperty ("usage_entities", usageEntitiesOf (row.mUsageEntitiesJson));
        body.add (juce::var (object));
    }

    return juce::JSON::toString (juce::var (body));
}
} // namespace

UsageReportUploader::UsageReportUploader (UsageEntryStore& entryStore, AutoLoginManager& services,
                                          Clock::time_point start, std::function<Clock::time_point()> clock)
    : store (entryStore)
    , owner (services)
    , steadyNow (std::move (clock))
    , mLastUpload (start)
    , mLastUploadCheck (start)
{
}

UsageReportUploader::Pass UsageReportUploader::runPass (Clock::time_point now)
{
    // A copy: a sign-out during the pass does not change the pass.
    const auto account = VexmoorSignIn::accountSignIn.snapshot().mAccountName.toStdString();

    if (now - mLastUpload < batchPeriod || now - mLastUploadCheck < countPeriod || account.empty())
        return Pass::notDue;

    const std::scoped_lock guard (store.mMutex);

    auto* storage = store.getStorage();
    if (storage == nullptr)
        return Pass::notDue; // the database has not opened yet: the count waits for it

    mLastUploadCheck = now;

    auto& table = storage->mStorage.extendedReport;
    const auto waiting = waitingRowsOf (account);

    try
    {
        std::int64_t count = 0;
        storage->runWithRetriesAndExceptionHandling ([&] { count = table.count (waiting); }, 1000,
                                                     "threadFuncUpload-count");
        if (count < leastRows)
            return Pass::tooFewRows;

        // Before the transaction opens, so the database is held across one request at most.
        owner.login (false);

        // Held across the request, so no other process sends these rows meanwhile.
        const DbStorage::ExclusiveTransaction transaction (*storage);

        if (table.count (waiting) < leastRows)
            return Pass::tooFewRows;

        const auto batch = table.getAll (waiting, largestBatch);
        mLastUpload = steadyNow();

        const auto& client = owner.mClient;
        const auto url = client.getServiceUrl (VexmoorServiceUrl::usageReports)
                             .getChildURL ("extended_report")
                             .withPOSTData (bodyOf (batch, client.getEndpoints().productType));
        const auto options = juce::URL::InputStreamOptions (juce::URL::ParameterHandling::inAddress);

        if (client.performRequest (url, options, nullptr, VexmoorSignIn::accountSignIn).isNotEmpty())
            return Pass::kept;

        for (const auto& row : batch)
            table.remove ({ row.mPrimaryId });

        return Pass::sent;
    }
    catch (const std::exception& error)
    {
        // The transaction closes and the lock goes with this scope; rows not yet deleted are sent again.
        std::cout << "Usage report upload given up until its next pass: " << error.what() << std::endl;
        return Pass::failed;
    }
}
