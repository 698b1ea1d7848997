#pragma once

#include <juce_events/juce_events.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <functional>
#include <string>

class AutoLoginManager;
class SyncConfigManager;

/**
    The base of the content managers that the shared AutoLoginManager carries: each checks the exchange in
    the background on its owner's one-thread job pool, signs in first through its owner and tells listeners
    through its owner's broadcaster.
*/
class BaseManagerExtension
{
public:
    explicit BaseManagerExtension (AutoLoginManager& owner);
    virtual ~BaseManagerExtension() = default;

    /** Set by every request and timer tick; the owner repeats the checks of requested managers after the
        account signs in. */
    std::atomic<bool> mCheckRequested { false };

protected:
    /** The request every timed manager makes: marks the manager requested and restarts its period; while a
        result is held an unforced request only re-sends the message; otherwise the job is queued unless one
        is pending already. */
    void requestCheck (bool force, juce::Timer& timer, int periodMs, const std::atomic<bool>& hasResult,
                       std::atomic<bool>& isChecking, const std::string& message, std::function<void()> job);

    /** A check's end, in this order: result held, message sent, no check pending. */
    void finishCheck (std::atomic<bool>& hasResult, std::atomic<bool>& isChecking, const std::string& message);

    /**
        The common start of a check job: signs in through the owner, then GETs the endpoint with
        "product_type", authorised by the account record. The reply is an array or the check has failed (the
        error text is returned and dropped by the callers). No request goes out while nobody is signed in.
    */
    juce::String fetchList (const juce::URL& endpoint, juce::var& reply);

    /** Signs in through the owner and GETs the URL, authorised by the account record; the request core's
        error text, empty on success; a 2xx whose body is not JSON is "Invalid response". No request goes out
        while nobody is signed in ("Not signed in"): the documents are the account's, and the service could
        only refuse. */
    juce::String fetchDocument (const juce::URL& url, juce::var& reply);

    /** The owner's synchronised settings when they have been made, else null: a request on the message thread
        never waits for the database. */
    SyncConfigManager* madeSettings() const;

    /** The owner's synchronised settings, made now when needed (which opens the database: job threads only);
        null when they cannot be made. */
    SyncConfigManager* settings() const;

    /** A JSON member as nlohmann JSON (null when absent); throws nlohmann's parse error for what JUCE
        writes but nlohmann does not read. */
    static nlohmann::json jsonOf (const juce::var& value);

    /** A member as text: a string as it is, a number as its digits, an absent member empty. */
    static std::string textOf (const juce::var& object, const char* key);

    AutoLoginManager* mOwner;
};
