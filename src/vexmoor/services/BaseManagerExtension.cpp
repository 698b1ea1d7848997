/*
 * Carries the steps the content managers share: queueing a check, signing in, fetching a document
 * and announcing the end. A manager passes its own flags, timer and job to requestCheck; the job
 * runs on the owner's pool, fetches through fetchList or fetchDocument, and ends with finishCheck,
 * which lets the next job be queued.
 */
#include "BaseManagerExtension.h"

#include "AutoLoginManager.h"
#include "SyncConfigManager.h"
#include "core/exchange/VexmoorSignIn.h"

#include <iostream>

BaseManagerExtension::BaseManagerExtension (AutoLoginManager& owner)
    : mOwner (&owner)
{
}

void BaseManagerExtension::requestCheck (bool force, juce::Timer& timer, int periodMs,
                                         const std::atomic<bool>& hasResult, std::atomic<bool>& isChecking,
                                         const std::string& message, std::function<void()> job)
{
    // Marked before the early return, since the owner reads this flag after a sign-in to decide
    // which checks to repeat.
    mCheckRequested = true;
    timer.startTimer (periodMs);

    if (hasResult && ! force)
    {
        mOwner->sendActionMessage (juce::String (message));
        return;
    }

    // The exchange tests and sets in one step: of two threads asking together, one sees false and
    // queues the job.
    if (! isChecking.exchange (true))
        mOwner->mJobPool.addJob (std::move (job));
}

void BaseManagerExtension::finishCheck (std::atomic<bool>& hasResult, std::atomic<bool>& isChecking,
                                        const std::string& message)
{
    hasResult = true;
    mOwner->sendActionMessage (juce::String (message));
    // Cleared last, so a request arriving while the message is being sent queues no second job.
    isChecking = false;
}

juce::String BaseManagerExtension::fetchList (const juce::URL& endpoint, juce::var& reply)
{
    const auto url = endpoint.withParameter ("product_type", mOwner->mClient.getEndpoints().productType);
    if (auto error = fetchDocument (url, reply); error.isNotEmpty())
        return error;

    if (! reply.isArray())
        return "Invalid response";

    return {};
}

juce::String BaseManagerExtension::fetchDocument (const juce::URL& url, juce::var& reply)
{
    // login reports no failure, so the record itself is tested next.
    mOwner->login (false);

    if (! VexmoorSignIn::accountSignIn.hasLogin())
        return "Not signed in";

    // The core leaves the reply as it was when the body is not JSON: a 2xx of anything else is no document.
    reply = juce::var::undefined();
    const auto options = juce::URL::InputStreamOptions (juce::URL::ParameterHandling::inAddress);
    if (auto error = mOwner->mClient.performRequest (url, options, &reply, VexmoorSignIn::accountSignIn);
        error.isNotEmpty())
        return error;

    return reply.isUndefined() ? juce::String ("Invalid response") : juce::String();
}

SyncConfigManager* BaseManagerExtension::madeSettings() const
{
    // Without the slot's lock, which is held while the settings are being made.
    return mOwner->madeSettings();
}

SyncConfigManager* BaseManagerExtension::settings() const
{
    try
    {
        return &SyncConfigManager::getOrCreate (*mOwner);
    }
    catch (const std::exception& error)
    {
        // The failure becomes null here, so callers have to test the pointer.
        std::cout << "Settings could not be made: " << error.what() << std::endl;
        return nullptr;
    }
}

nlohmann::json BaseManagerExtension::jsonOf (const juce::var& value)
{
    return nlohmann::json::parse (juce::JSON::toString (value, true).toStdString());
}

std::string BaseManagerExtension::textOf (const juce::var& object, const char* key)
{
    return object.getProperty (key, {}).toString().toStdString();
}
