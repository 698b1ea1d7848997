/*
 * Keeps the popular-packs list in the stored settings up to date, without handing the list to
 * callers directly. A request either finds a fresh enough item and just announces it, or queues
 * check() on the owner's job pool. The job writes the new document before sending the message, so
 * a view that reacts by reading the settings finds it there.
 */
#include "PopularPacksManager.h"

#include "AutoLoginManager.h"
#include "ServiceClock.h"
#include "SyncConfigManager.h"
#include "api/VexmoorVocabulary.h"

namespace
{
const std::string localNamespace = "local_def";
const std::string popularPacksKey = "vx_popular_packs";
} // namespace

PopularPacksManager::PopularPacksManager (AutoLoginManager& owner)
    : BaseManagerExtension (owner)
{
}

void PopularPacksManager::requestPopularPacksCheck (bool force)
{
    mCheckRequested = true;

    if (auto* stored = madeSettings();
        ! force && stored != nullptr && stored->hasItem (localNamespace, popularPacksKey))
    {
        // Age is counted from the item's own timestamp; a list exactly freshForMs old still counts
        // as fresh.
        if (ServiceClock::wallMs() - stored->getItem (localNamespace, popularPacksKey).mTimestamp <= freshForMs)
        {
            mOwner->sendActionMessage (juce::String (popularPacksUpdatedMessage));
            return;
        }
    }

    // The exchange lets only the caller that turns the flag from false to true queue a job.
    if (! mIsChecking.exchange (true))
        mOwner->mJobPool.addJob ([this] { check(); });
}

void PopularPacksManager::check()
{
    // Nothing may leave a job: the pool thread would end, and the message must go out whatever happened.
    try
    {
        const auto url = mOwner->mClient.getServiceUrl (VexmoorServiceUrl::usageReports)
                             .getChildURL ("popular")
                             .withParameter ("product_type", mOwner->mClient.getEndpoints().productType);
        juce::var reply;
        auto error = fetchDocument (url, reply);

        nlohmann::json document;
        if (error.isEmpty())
        {
            try
            {
                document = jsonOf (reply);
            }
            catch (const nlohmann::json::exception&)
            {
                error = "Invalid response";
            }
        }

        // A failed check keeps what is stored; its text is not shown anywhere.
        if (auto* stored = settings(); error.isEmpty() && stored != nullptr)
            stored->setItemValue (localNamespace, popularPacksKey, document);
    }
    catch (const std::exception&)
    {
    }

    mOwner->sendActionMessage (juce::String (popularPacksUpdatedMessage));
    // Cleared last, so requests arriving while the job runs queue no second one.
    mIsChecking = false;
}
