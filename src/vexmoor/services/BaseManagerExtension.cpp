#include "BaseManagerExtension.h"

#include "AutoLoginManager.h"
#include "core/VexmoorSignIn.h"

BaseManagerExtension::BaseManagerExtension (AutoLoginManager& owner)
    : mOwner (&owner)
{
}

void BaseManagerExtension::requestCheck (bool force, juce::Timer& timer, int periodMs,
                                         const std::atomic<bool>& hasResult, std::atomic<bool>& isChecking,
                                         const std::string& message, std::function<void()> job)
{
    mCheckRequested = true;
    timer.startTimer (periodMs);

    if (hasResult && ! force)
    {
        mOwner->sendActionMessage (juce::String (message));
        return;
    }

    if (! isChecking.exchange (true))
        mOwner->mJobPool.addJob (std::move (job));
}

void BaseManagerExtension::finishCheck (std::atomic<bool>& hasResult, std::atomic<bool>& isChecking,
                                        const std::string& message)
{
    hasResult = true;
    mOwner->sendActionMessage (juce::String (message));
    isChecking = false;
}

juce::String BaseManagerExtension::fetchList (const juce::URL& endpoint, juce::var& reply)
{
    mOwner->login (false);

    // The list is the signed-in account's; asked for without a token the service can only refuse.
    if (! VexmoorSignIn::accountSignIn.hasLogin())
        return "Not signed in";

    const auto url = endpoint.withParameter ("product_type", mOwner->mClient.getEndpoints().productType);
    if (auto error = mOwner->mClient.performRequest (
            url, juce::URL::InputStreamOptions (juce::URL::ParameterHandling::inAddress), &reply,
            VexmoorSignIn::accountSignIn);
        error.isNotEmpty())
        return error;

    if (! reply.isArray())
        return "Invalid response";

    return {};
}

nlohmann::json BaseManagerExtension::jsonOf (const juce::var& value)
{
    return nlohmann::json::parse (juce::JSON::toString (value, true).toStdString());
}

std::string BaseManagerExtension::textOf (const juce::var& object, const char* key)
{
    return object.getProperty (key, {}).toString().toStdString();
}
