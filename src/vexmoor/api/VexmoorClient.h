#pragma once

#include "extensions/juce/PluginProperties.h"

#include <juce_core/juce_core.h>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

class VexmoorSignIn;
struct VexmoorItemsQuery;
struct VexmoorItemsPage;
struct VexmoorEntityRequest;
struct VexmoorDownloadUrls;
struct VexmoorUserInfo;
struct VexmoorUserInfoUpdate;
struct VexmoorUserList;
struct VexmoorMagicLink;
struct VexmoorEula;
struct VexmoorLandingPageResult;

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

    Requests block the calling thread for the whole exchange, which the endpoint record's request deadline
    bounds (a reply cut short, or still coming at the deadline, is a connection failure, never a reply): call
    them from worker threads, never from the audio thread. Calls share no state but the sign-in records, so any
    number of threads may use one client. The bearer token is never logged and never part of an error text.
*/
class VexmoorClient
{
public:
    /** One program ready to be uploaded. */
    struct PostPresetRequest
    {
        /** "compressor", "full_signal_chain", "entity_type_9" or empty. */
        juce::String mEntityType;
        juce::String mName;
        /** An object of the program's descriptive entries. */
        juce::var mEntityMetadata;
        /** The program file. */
        juce::MemoryBlock mData;
        /** mName followed by ".ph". */
        juce::String mFileName;
        /** Sent only when not empty. */
        juce::String mPresetFolderId;
        /** Sent as "true" only when it holds true. */
        std::optional<bool> mHidden;
        /** The user the upload acts for; sent only when set. */
        std::optional<std::string> mImpersonateUserId;
    };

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

    //==============================================================================
    // Actions on one item or user, authorised by the user record unless said otherwise. Each returns the
    // request's error text, empty on success. Item ids and user names travel as one escaped path segment.

    juce::String bookmarkEntity (const VexmoorEntityRequest& request, int* statusCode) const;
    juce::String removeBookmark (const VexmoorEntityRequest& request, int* statusCode) const;

    /**
        Asks where the item's files are. On success the record's "url" and "urls" are replaced by the reply's
        (either may be absent; a "urls" that is not an array is ignored); a transport or status failure leaves
        them as they were. "Invalid response" when the reply is not an object.
    */
    juce::String requestDownloadUrls (const VexmoorEntityRequest& request, VexmoorDownloadUrls& result) const;

    /** A multipart form that always holds an empty "placeholder" file part, then "bio" and "profile_pic" when
        the update sets them. */
    juce::String updateUserInfo (const VexmoorUserInfoUpdate& update, int* statusCode) const;

    juce::String followUser (const juce::String& userName, int* statusCode) const;
    juce::String unfollowUser (const juce::String& userName, int* statusCode) const;

    /** Appends the users of a user-list reply: "Failed parsing response" when it is not an array of objects or
        holds more than `VexmoorPage::maxItems`, keeping the users read before the bad element. */
    juce::String parseUserInfoList (const juce::var& reply, VexmoorUserList& result) const;

    /** A one-time web sign-in address; account record. */
    juce::String requestMagicLink (VexmoorMagicLink& result) const;

    /** The signed-in user's own profile (GET of the user-information address); "Invalid response" when the reply
        is not an object. */
    juce::String getUserInfo (VexmoorUserInfo& result) const;

    /** Turns on earnings for the signed-in user; url receives the reply's "url" (empty when absent). "Invalid
        response" when the reply is not an object. */
    juce::String enableMonetization (juce::String& url) const;

    /** The named server text; account record. */
    juce::String getEula (const juce::String& name, VexmoorEula& result) const;

    /**
        The landing page: one page per query (in query order on the wire), the discover items and the top
        creators, in one request authorised by the user record. Each of its lists holding more than
        `VexmoorPage::maxItems` entries is a shape error; on one the result keeps what was read before it.
    */
    juce::String getLandingPage (const std::vector<VexmoorItemsQuery>& queries, VexmoorLandingPageResult& result) const;

    /** What the user reads when no whole reply came: no connection, a timeout, a reply cut short. */
    juce::String connectionErrorText() const;

    /** What the user reads when a reply is longer than maxReplyBytes. */
    juce::String replyTooLargeText() const;

    /** True when the text quotes the token or any of its three parts (the signature is what makes it a token),
        also with blanks or other characters between the token's characters. Such a text is never shown. */
    static bool mentionsToken (const juce::String& text, const juce::String& token);

    /** A text as one path segment: every byte but letters, digits and ",$_-.*!'()" escaped, and a segment of
        only "." or ".." escaped whole, so that it can never walk up the path. */
    static juce::String escapePathSegment (const juce::String& text);

private:
    juce::String sendWithoutReply (const juce::URL& url, const char* verb, int* statusCode,
                                   VexmoorSignIn& signIn) const;

    juce::String mapStatus (int statusCode, bool parsed, const juce::var& reply, VexmoorSignIn& signIn) const;

    Sorvik::ServiceEndpoints mEndpoints;
    juce::String mHeaderBlock;
    std::string mServiceDisplayName;
};
