#pragma once

#include "extensions/juce/PluginProperties.h"

#include <juce_core/juce_core.h>

#include <cstddef>
#include <string>

class VexmoorSignIn;
struct VexmoorItemsQuery;
struct VexmoorItemsPage;

/** The service's request URLs, by their slot in the endpoint record. */
enum class VexmoorServiceUrl
{
    registration, // "/v1/register"
    login,
    loginV2,
    presets,
    presetsMultiple,
    presetsMultipleWithDiscover,
    presetsFoldersOneShot,
    actionsDownload,
    actionsLike,
    actionsBookmark,
    userActionsFollow,
    userInfo,
    userFollowers,
    userFollowees,
    usageReports,
    searchUser,
    userAnnouncements,
    userConfigSync,
    downloadablePacks,
    magicLink,
    productDataBroadcast,
    enableMonetization,
    eula // "/v1/eula"
};

/**
    The exchange service's HTTP and JSON client. Every request carries the product headers, the bearer token of
    the sign-in record the request names and an origin header, and comes back as parsed JSON and one error text
    for the user (empty on success).

    Requests block the calling thread for the whole exchange (up to the connection timeout plus the transfer):
    call them from worker threads, never from the audio thread. Calls share no state but the sign-in records,
    so any number of threads may use one client. The bearer token is never logged and never part of an error
    text.
*/
class VexmoorClient
{
public:
    /** Replies are read up to this many bytes; a longer one is refused with an error text before it is held. */
    static constexpr std::size_t maxReplyBytes = 8 * 1024 * 1024;

    explicit VexmoorClient (const Sorvik::ServiceEndpoints& endpoints);

    VexmoorClient (const VexmoorClient&) = delete;
    VexmoorClient& operator= (const VexmoorClient&) = delete;

    const Sorvik::ServiceEndpoints& getEndpoints() const;

    /** The full URL of one of the service's requests. */
    juce::URL getServiceUrl (VexmoorServiceUrl which) const;

    /**
        The request's header block: the product headers, "authorization: Bearer " and the token (sent even when
        the token is empty), "origin: " with the URL's scheme, host and any port, and "Content-Type:
        application/json" when jsonBody is set; one per line, no trailing line feed.
    */
    juce::String buildRequestHeaders (const juce::URL& url, const juce::String& token, bool jsonBody) const;

    /**
        Sends one request and reads its reply.

        The URL carries its query parameters or body already; the options carry the parameter handling
        (inAddress for requests without a body and for JSON bodies, inPostData for forms), the verb for all but
        GET and optionally a status-code target, and no extra headers (the client sets them). The reply, parsed
        as JSON, goes to *reply when given; it stays as it was when the body is not JSON, and it is kept on
        failure too. A 401 signs out the sign-in record the request used.

        Returns empty on success (any 2xx status), else the text to show the user.
    */
    juce::String performRequest (const juce::URL& url, const juce::URL::InputStreamOptions& options, juce::var* reply,
                                 VexmoorSignIn& signIn) const;

    /**
        One page of items: a GET of the presets endpoint with the query's parameters, authorised by the account
        record when useAccountSignIn is set, else by the user record. Returns empty on success, the request's
        error text, or "Invalid response" when the reply is not a page; the page keeps what was read before a
        bad item.
    */
    juce::String getPresets (const VexmoorItemsQuery& query, VexmoorItemsPage& result, bool useAccountSignIn) const;

private:
    juce::String mapStatus (int statusCode, bool parsed, const juce::var& reply, VexmoorSignIn& signIn) const;

    Sorvik::ServiceEndpoints mEndpoints;
    juce::String mHeaderBlock;
    std::string mServiceDisplayName;
};
