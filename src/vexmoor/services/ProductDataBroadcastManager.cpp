/*
 * Fetches the assistant broadcast and splits it in two: the entry goes to the stored settings,
 * while its token stays in memory only. check() makes that split on a pool thread, and
 * getAssistantBroadcastData() joins the halves again when their modification times agree. The lock
 * guards the held token and the last error, which the job and callers share.
 */
#include "ProductDataBroadcastManager.h"

#include "AutoLoginManager.h"
#include "ServiceClock.h"
#include "SyncConfigManager.h"
#include "api/VexmoorVocabulary.h"

namespace
{
const std::string localNamespace = "local_def";
const std::string broadcastKey = "vx_assistant_broadcast_data";
const std::string tokenKey = "token";
} // namespace

ProductDataBroadcastManager::ProductDataBroadcastManager (AutoLoginManager& owner)
    : BaseManagerExtension (owner)
{
}

std::optional<ProductDataBroadcastEntry> ProductDataBroadcastManager::getAssistantBroadcastData()
{
    auto* stored = madeSettings();
    if (stored == nullptr || ! stored->hasItem (localNamespace, broadcastKey))
        return std::nullopt;

    ProductDataBroadcastEntry entry;
    try
    {
        // Throws for the null that a failed check stores, so such an item reads as no data.
        entry = ProductDataBroadcastEntry::fromJson (stored->getItemValue (localNamespace, broadcastKey));
    }
    catch (const std::exception&)
    {
        return std::nullopt;
    }

    const std::scoped_lock guard (lock);
    // A stored entry counts only beside the token record of the same broadcast. After a restart
    // none is held yet, so nothing is returned and an unforced request fetches anew.
    if (! heldToken.has_value() || heldToken->lastModified != entry.mLastModified)
        return std::nullopt;

    if (heldToken->token.has_value() && entry.mValue.is_object())
        entry.mValue[tokenKey] = *heldToken->token;

    return entry;
}

std::optional<std::string> ProductDataBroadcastManager::getLastError() const
{
    const std::scoped_lock guard (lock);
    return mLastError;
}

void ProductDataBroadcastManager::requestAssistantBroadcastDataCheck (bool force)
{
    mCheckRequested = true;

    // Validity runs from the broadcast's own change time, not from when it was fetched: changed at
    // second 1000000 with 3600 to live, it is used through second 1003600.
    if (const auto entry = force ? std::nullopt : getAssistantBroadcastData();
        entry.has_value() && ServiceClock::wallMs() / 1000 - entry->mLastModified <= entry->mExpireInSeconds)
    {
        mOwner->sendActionMessage (juce::String (assistantBroadcastDataUpdatedMessage));
        return;
    }

    if (! mIsChecking.exchange (true))
        mOwner->mJobPool.addJob ([this] { check(); });
}

ProductDataBroadcastEntry ProductDataBroadcastManager::entryOf (const juce::var& reply)
{
    auto document = jsonOf (reply);
    // The stored form names the namespace "_namespace"; a reply without one leaves a null there, which fails.
    document["_namespace"] = document["namespace"];
    if (! document.is_object())
        throw std::invalid_argument ("not an object");
    // Only the renamed key is stored.
    document.erase ("namespace");
    return ProductDataBroadcastEntry::fromJson (document);
}

void ProductDataBroadcastManager::check()
{
    // Nothing may leave a job: the pool thread would end, and the message must go out whatever happened.
    try
    {
        const auto url = mOwner->mClient.getServiceUrl (VexmoorServiceUrl::productDataBroadcast)
                             .withParameter ("product_type", mOwner->mClient.getEndpoints().productType)
                             .withParameter ("namespace", "assistant");
        juce::var reply;
        auto error = fetchDocument (url, reply);

        ProductDataBroadcastEntry entry;
        if (error.isEmpty())
        {
            try
            {
                entry = entryOf (reply);
            }
            catch (const std::exception&)
            {
                error = "Invalid response";
            }
        }

        auto* stored = settings();

        if (error.isNotEmpty())
        {
            {
                const std::scoped_lock guard (lock);
                mLastError = error.toStdString();
            }
            // Overwrites the earlier entry, so a failed check leaves no old broadcast in use.
            if (stored != nullptr)
                stored->setItemValue (localNamespace, broadcastKey, nullptr);
        }
        else
        {
            // Made even when the value has no token, because getAssistantBroadcastData() needs the
            // modification time to accept the entry.
            HeldToken held { entry.mLastModified, std::nullopt };
            if (entry.mValue.is_object() && entry.mValue.contains (tokenKey))
            {
                held.token = entry.mValue[tokenKey];
                // Must come before toJson() below, or the token would be written to the settings.
                entry.mValue.erase (tokenKey);
            }
            {
                const std::scoped_lock guard (lock);
                mLastError.reset();
                // Replaced before the new entry is stored; a reader in between sees differing
                // times and gets nothing, not an old entry with a new token.
                heldToken = std::move (held);
            }
            if (stored != nullptr)
                stored->setItemValue (localNamespace, broadcastKey, entry.toJson());
        }
    }
    catch (const std::exception&)
    {
    }

    mOwner->sendActionMessage (juce::String (assistantBroadcastDataUpdatedMessage));
    // Cleared after the message, so until then further requests queue no other job.
    mIsChecking = false;
}
