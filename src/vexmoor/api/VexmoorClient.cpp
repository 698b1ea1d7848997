/*
 * Turns calls for the exchange service into HTTP requests and reads the JSON replies into the
 * caller's records. A request method builds its address from the endpoint record, passes it to
 * performRequest with the sign-in record to use, and reads the reply only when the error text
 * comes back empty. performRequest adds the headers, sends, parses the body and lets mapStatus
 * turn the status into a text, which clears the sign-in record on a 401. The client's own members
 * are set in the constructor and only read afterwards. Lists are appended to the caller's record,
 * not replaced, except the download URLs, which are cleared first.
 */
#include "VexmoorClient.h"

#include "VexmoorActionRecords.h"
#include "VexmoorItemsPage.h"
#include "VexmoorItemsQuery.h"
#include "VexmoorJsonReading.h"
#include "VexmoorLandingPageResult.h"
#include "VexmoorPresetsRequest.h"
#include "VexmoorTransfer.h"
#include "VexmoorVocabulary.h"
#include "core/codecs/JsonNestingLimit.h"
#include "core/exchange/VexmoorSignIn.h"

#include <optional>

namespace
{
// Stands in when a failed reply holds no usable "detail", and replaces a text that would quote the
// token.
const char* const unexpectedResponse = "Unexpected response from server";

// The terminating 0 is not in this set, so the scan in originOf stops at the end of the text at
// the latest.
bool isSchemeCharacter (juce::juce_wchar c)
{
    return juce::CharacterFunctions::isLetterOrDigit (c) || c == '+' || c == '-' || c == '.';
}

/** "scheme://host[:port]" of a URL: the scheme only when the URL begins with one followed by "://", the port
    only when the URL names one other than 0. */
juce::String originOf (const juce::String& url)
{
    int schemeEnd = 0;
    while (isSchemeCharacter (url[schemeEnd]))
        ++schemeEnd;

    // "host:80/x" also stops at a colon, but what follows is ":80/x" and not "://", so "host" is
    // not taken for a scheme.
    const bool hasScheme = url.substring (schemeEnd).startsWith ("://");
    const auto scheme = hasScheme ? url.substring (0, schemeEnd) : juce::String();

    int start = hasScheme ? schemeEnd + 3 : 0;
    while (url[start] == '/')
        ++start;

    int end = start;
    while (url[end] != 0 && url[end] != '/' && url[end] != '?' && url[end] != '#')
        ++end;

    // User information before the last "@" is cut off so that a name or password in the URL never
    // reaches the origin header. Without an "@" the whole text is kept.
    auto authority = url.substring (start, end).fromLastOccurrenceOf ("@", false, false);

    // A bracketed IPv6 host keeps its colons; the port follows the closing bracket.
    const auto hostEnd = authority.startsWithChar ('[') ? authority.indexOfChar (']') + 1 : 0;
    // For "[::1]:8080" the bracket closes at 4, so the search starts at 5 and finds the port's
    // colon there. If the bracket never closes, indexOfChar gives -1, hostEnd becomes 0 and the
    // search covers the whole text.
    const auto colon = authority.indexOfChar (juce::jmax (0, hostEnd), ':');
    const auto host = colon >= 0 ? authority.substring (0, colon) : authority;
    // getIntValue gives 0 for an empty or non-numeric text, so "host:" ends up without a port,
    // just like "host".
    const auto port = colon >= 0 ? authority.substring (colon + 1).getIntValue() : 0;

    auto origin = scheme + "://" + host;
    if (port != 0)
        origin << ":" << port;

    return origin;
}

/** The body parsed as JSON, or nothing when it is not JSON: empty or blank, not UTF-8, or a syntax error. */
std::optional<juce::var> parseJson (const juce::MemoryBlock& body)
{
    const auto* bytes = static_cast<const char*> (body.getData());
    const auto size = (int) body.getSize();

    // The check has to come before createStringFromData, which guesses the encoding of the bytes
    // and would make some string even of malformed UTF-8.
    if (size == 0 || ! juce::CharPointer_UTF8::isValidString (bytes, size))
        return std::nullopt;

    const auto text = juce::String::createStringFromData (bytes, size);
    // A body of blanks counts as no JSON here, so the outcome does not depend on how the parser
    // treats an empty text.
    if (text.trim().isEmpty())
        return std::nullopt;

    juce::var parsed;
    if (Sorvik::JsonNestingLimit::parse (text, parsed).failed())
        return std::nullopt;

    return parsed;
}

// The length is passed along and the bytes are read as UTF-8; juce::String's plain constructor
// from a char pointer is meant for ASCII only.
juce::String fromUtf8 (const std::string& text)
{
    return juce::String::fromUTF8 (text.data(), (int) text.size());
}

// For query parameters, which are text. landingQueryObject sets real JSON booleans instead.
const char* trueOrFalse (bool value)
{
    return value ? "true" : "false";
}

// Returned after a successful status, when the JSON is not the object the request needs or a list
// in it holds an unusable entry.
const char* const invalidResponse = "Invalid response";

using Handling = juce::URL::ParameterHandling;

// A null statusCode is fine: performRequest then uses a variable of its own.
juce::URL::InputStreamOptions addressOptions (int* statusCode)
{
    return juce::URL::InputStreamOptions (Handling::inAddress).withStatusCode (statusCode);
}

/** One listing query as the landing page sends it: set members only, in the service's order. */
juce::var landingQueryObject (const VexmoorPresetsRequest& request)
{
    // The var takes shared ownership at once, so the raw pointer is valid as long as holder lives
    // and nobody deletes it by hand.
    auto* object = new juce::DynamicObject();
    const juce::var holder (object);

    // DynamicObject keeps its properties in the order they were first set, so the order of these
    // calls is the order in the JSON text.
    object->setProperty ("product_type", fromUtf8 (request.mProductType));
    if (request.mEntityType.has_value())
        object->setProperty ("entity_type", fromUtf8 (*request.mEntityType));
    if (request.mUserName.has_value())
        object->setProperty ("user_name", fromUtf8 (*request.mUserName));
    if (request.mSearch.has_value())
        object->setProperty ("search", fromUtf8 (*request.mSearch));

    object->setProperty ("group_folders", request.mGroupFolders);
    object->setProperty ("from_followed_users", request.mFromFollowedUsers);
    object->setProperty ("featured", request.mFeatured);

    if (request.mSort.has_value())
        object->setProperty ("sort", fromUtf8 (*request.mSort));
    if (request.mPage.has_value())
        object->setProperty ("page", *request.mPage);
    // Spelled with an underscore in this body but with a hyphen in the query that getPresets
    // builds; the two names are not interchangeable.
    if (request.mPageSize.has_value())
        object->setProperty ("page_size", *request.mPageSize);

    return holder;
}

// Returns an error text, empty on success. An unknown item type is refused before anything is
// written to item.
juce::String readDiscoverItem (const juce::DynamicObject& object, DiscoverItemEntity& item)
{
    using namespace VexmoorJsonReading;

    const auto type = discoverItemTypeByName.find (textOf (object, "item_type"));
    if (type == discoverItemTypeByName.end())
        return "Invalid item type in response";

    item.mItemType = static_cast<DiscoverItemType> (type->second);
    item.mTitle = textOf (object, "title");
    item.mReleaseDate = textOf (object, "release_date");
    item.mImage = textOf (object, "image");
    item.mImageUrl = textOf (object, "image_url");
    item.mShowReleaseDate = truthOf (object, "show_release_date");

    // A preset item without a "preset" object is still accepted and simply leaves mPreset unset.
    // For other item types a "preset" member is not looked at.
    if (item.mItemType == DiscoverItemType::Preset)
        if (const auto* preset = object.getProperty ("preset").getDynamicObject())
        {
            VexmoorEntity entity;
            VexmoorEntity::fromJson (*preset, entity);
            item.mPreset = std::move (entity);
        }

    return {};
}
} // namespace

// The product lines are the same for each request, so they are joined once here. The block ends
// without a line feed, which is why each line added later starts with one.
VexmoorClient::VexmoorClient (const Sorvik::ServiceEndpoints& endpoints)
    : mEndpoints (endpoints)
    , mHeaderBlock ("ORV-Product-Name: " + endpoints.productName + "\nORV-Product-Version: " + endpoints.productVersion
                    + "\nORV-Preset-API-Version: " + endpoints.presetApiVersion
                    + "\nORV-System-Information: " + endpoints.systemInformation)
    , mServiceDisplayName ("Discover")
{
}

const Sorvik::ServiceEndpoints& VexmoorClient::getEndpoints() const
{
    return mEndpoints;
}

juce::URL VexmoorClient::getServiceUrl (VexmoorServiceUrl which) const
{
    // eula is the last enumerator, with value 22, so the endpoint record must have 23 slots. The
    // assertion catches a differing count but not a differing order, so a new enumerator needs its
    // URL in the same position.
    static_assert ((size_t) VexmoorServiceUrl::eula + 1 == Sorvik::ServiceEndpoints::numServiceUrls);
    return juce::URL (mEndpoints.serviceUrls[(size_t) which]);
}

juce::String VexmoorClient::buildRequestHeaders (const juce::URL& url, const juce::String& token, bool jsonBody) const
{
    auto headers = mHeaderBlock;
    headers << "\nauthorization: Bearer " << token;
    // toString (false) leaves out the query parameters, which the origin does not need.
    headers << "\norigin: " << originOf (url.toString (false));

    if (jsonBody)
        headers << "\nContent-Type: application/json";

    return headers;
}

juce::String VexmoorClient::performRequest (const juce::URL& url, const juce::URL::InputStreamOptions& options,
                                            juce::var* reply, VexmoorSignIn& signIn) const
{
    // The client sets every header itself; headers from the caller would be dropped.
    jassert (options.getExtraHeaders().isEmpty());

    // The status is needed below for the 401 and for the error text, so it gets a place even when
    // the caller wants none. The same goes for the reply, whose "detail" mapStatus reads.
    int localStatus = 0;
    auto* status = options.getStatusCode() != nullptr ? options.getStatusCode() : &localStatus;
    juce::var localReply;
    if (reply == nullptr)
        reply = &localReply;

    // Copy the token under the record's lock and let go of it before connecting.
    const auto token = signIn.getToken();
    // True for each request that is not a form, plain GETs included. A form must not get this
    // header, because JUCE writes the multipart content type with its boundary itself.
    const bool jsonBody = options.getParameterHandling() != juce::URL::ParameterHandling::inPostData;

    auto headers = buildRequestHeaders (url, token, jsonBody);

    // curl sends a POST or PUT without a body with no length at all, which servers refuse (411) or wait on.
    const auto verb = options.getHttpRequestCmd();
    // A form counts as having a body without a look at the URL, since its parameters and files
    // only become the body when it is sent.
    const bool hasBody = options.getParameterHandling() == juce::URL::ParameterHandling::inPostData
                         || url.getPostDataAsMemoryBlock().getSize() > 0;
    if (! hasBody && (verb == "POST" || verb == "PUT"))
        headers << "\nContent-Length: 0";

    const auto streamOptions = options.withStatusCode (status)
                                   .withConnectionTimeoutMs (mEndpoints.connectionTimeoutMs)
                                   .withExtraHeaders (headers);

    const auto transfer = VexmoorTransfer::send (url, streamOptions, mEndpoints.requestDeadlineMs, maxReplyBytes);
    // Leaves before the status is looked at, so a reply that broke off neither signs the user out
    // nor changes *reply.
    if (transfer.outcome == VexmoorTransfer::Outcome::noReply)
        return connectionErrorText();

    if (transfer.outcome == VexmoorTransfer::Outcome::tooLarge)
    {
        // The service has still said the token is no longer good, whatever came with it.
        if (*status == 401)
            signIn.clear();

        return replyTooLargeText();
    }

    // *reply is overwritten only by a body that parsed. This happens before the status is judged,
    // so a caller also gets the JSON of a failed request.
    const auto parsed = parseJson (transfer.body);
    if (parsed.has_value())
        *reply = *parsed;

    // The parsed flag goes along because *reply may still hold what the caller had in it; without
    // the flag, an old "detail" could be shown as this reply's error. A 401 may empty the sign-in
    // record in this call, so the check below uses the token copied before sending.
    auto result = mapStatus (*status, parsed.has_value(), *reply, signIn);

    // The service's own text is shown to the user; it must never carry the token along.
    if (mentionsToken (result, token))
        result = unexpectedResponse;

    return result;
}

// Each dot-separated part of the token is looked for twice, first as written and then with foreign
// characters removed from both sides. For the token "ab1.cd2", the text "a b 1" is squashed to
// "ab1" and so counts as a mention. An empty token has no parts to find and gives false.
bool VexmoorClient::mentionsToken (const juce::String& text, const juce::String& token)
{
    // Only the characters a token is written with, so an echo with blanks or other marks between them is
    // found as well as a plain one.
    const auto tokenCharactersOf = [] (const juce::String& s)
    { return s.retainCharacters ("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"); };
    const auto squashed = tokenCharactersOf (text);

    for (const auto& part : juce::StringArray::fromTokens (token, ".", ""))
    {
        // An empty part, as between two dots in a row, is contained in any text and would make
        // each message look like a mention.
        if (part.isEmpty())
            continue;
        if (text.contains (part))
            return true;
        // A part made only of other characters squashes to nothing, so it is tested for being
        // empty first, for the same reason.
        if (const auto bare = tokenCharactersOf (part); bare.isNotEmpty() && squashed.contains (bare))
            return true;
    }

    return false;
}

juce::String VexmoorClient::connectionErrorText() const
{
    return "An error has occurred while trying to connect to the " + juce::String (mServiceDisplayName)
           + " server.\nPlease check your internet connection and try again.";
}

juce::String VexmoorClient::replyTooLargeText() const
{
    // The division is in whole numbers: 8 * 1024 * 1024 bytes read as "8 MB".
    return "The reply from the " + juce::String (mServiceDisplayName) + " server is larger than "
           + juce::String (maxReplyBytes / (1024 * 1024)) + " MB.";
}

// The order of the checks matters. A 404 with {"detail": "No such item"} gives "No such item",
// while a 404 with an HTML page gives the general text.
juce::String VexmoorClient::mapStatus (int statusCode, bool parsed, const juce::var& reply, VexmoorSignIn& signIn) const
{
    // Any 2xx is a success even when the body is not JSON. Methods that need a reply must
    // therefore check its shape themselves.
    if (statusCode >= 200 && statusCode <= 299)
        return {};

    // Answered before the body is considered, so the "detail" of a 500 is never shown.
    if (statusCode == 500)
        return "Unexpected server error. Please try again later.";

    // Done before the body is judged, so a 401 signs out even when its body is unreadable. The
    // method then goes on, and the user still reads the service's reason if there is one.
    if (statusCode == 401)
        signIn.clear();

    if (! parsed || reply.getDynamicObject() == nullptr)
        return unexpectedResponse;

    // A missing member reads as a void var, whose text is empty, so it ends in the general text as
    // well.
    auto detail = reply.getDynamicObject()->getProperty ("detail").toString();
    if (detail.isEmpty())
        return unexpectedResponse;

    return detail;
}

juce::String VexmoorClient::getPresets (const VexmoorItemsQuery& query, VexmoorItemsPage& result,
                                        bool useAccountSignIn) const
{
    const auto request = VexmoorPresetsRequest::fromQuery (mEndpoints.productType, query);

    // withParameter returns a changed copy and leaves the original alone, so each result has to be
    // assigned back to url.
    auto url = getServiceUrl (VexmoorServiceUrl::presets)
                   .withParameter ("product_type", fromUtf8 (request.mProductType))
                   .withParameter ("group_folders", trueOrFalse (request.mGroupFolders));

    // Unset options are left out of the query altogether rather than sent as empty values.
    if (request.mPage.has_value())
        url = url.withParameter ("page", juce::String (*request.mPage));
    if (request.mPageSize.has_value())
        url = url.withParameter ("page-size", juce::String (*request.mPageSize));

    url = url.withParameter ("from_followed_users", trueOrFalse (request.mFromFollowedUsers))
              .withParameter ("featured", trueOrFalse (request.mFeatured));

    if (request.mSort.has_value())
        url = url.withParameter ("sort", fromUtf8 (*request.mSort));
    if (request.mSearch.has_value())
        url = url.withParameter ("search", fromUtf8 (*request.mSearch));
    if (request.mUserName.has_value())
        url = url.withParameter ("user_name", fromUtf8 (*request.mUserName));
    if (request.mEntityType.has_value())
        url = url.withParameter ("entity_type", fromUtf8 (*request.mEntityType));

    // The status is written straight into the caller's record, so it can be read there after a
    // failed request too.
    const auto options =
        juce::URL::InputStreamOptions (juce::URL::ParameterHandling::inAddress).withStatusCode (&result.mStatusCode);

    juce::var reply;
    auto& signIn = useAccountSignIn ? VexmoorSignIn::accountSignIn : VexmoorSignIn::userSignIn;
    if (auto error = performRequest (url, options, &reply, signIn); error.isNotEmpty())
        return error;

    const auto* object = reply.getDynamicObject();
    if (object == nullptr)
        return "Invalid response";

    // The status was a success by now; an error text from here is about the content of the page.
    return VexmoorPage::fromJson (*object, result.mPage);
}

//==============================================================================
juce::String VexmoorClient::escapePathSegment (const juce::String& text)
{
    // curl removes dot segments from the path, so "." or ".." would name another resource.
    if (text == "." || text == "..")
        return text.replace (".", "%2E");

    // Dots within a longer segment stay as they are, as in "a.b". A slash becomes "%2F", so the id
    // "a/b" remains one segment instead of two.
    return juce::URL::addEscapeChars (text, false);
}

// Passing no reply target does not lose the service's error text: performRequest parses into a var
// of its own and reads "detail" from that.
juce::String VexmoorClient::sendWithoutReply (const juce::URL& url, const char* verb, int* statusCode,
                                              VexmoorSignIn& signIn) const
{
    return performRequest (url, addressOptions (statusCode).withHttpRequestCmd (verb), nullptr, signIn);
}

juce::String VexmoorClient::bookmarkEntity (const VexmoorEntityRequest& request, int* statusCode) const
{
    const auto url =
        getServiceUrl (VexmoorServiceUrl::actionsBookmark).getChildURL (escapePathSegment (request.mEntityId));
    return sendWithoutReply (url, "POST", statusCode, VexmoorSignIn::userSignIn);
}

juce::String VexmoorClient::removeBookmark (const VexmoorEntityRequest& request, int* statusCode) const
{
    // The address is the same as in bookmarkEntity; the DELETE verb alone makes it a removal.
    const auto url =
        getServiceUrl (VexmoorServiceUrl::actionsBookmark).getChildURL (escapePathSegment (request.mEntityId));
    return sendWithoutReply (url, "DELETE", statusCode, VexmoorSignIn::userSignIn);
}

juce::String VexmoorClient::followUser (const juce::String& userName, int* statusCode) const
{
    const auto url = getServiceUrl (VexmoorServiceUrl::userActionsFollow).getChildURL (escapePathSegment (userName));
    return sendWithoutReply (url, "POST", statusCode, VexmoorSignIn::userSignIn);
}

juce::String VexmoorClient::unfollowUser (const juce::String& userName, int* statusCode) const
{
    // As with bookmarks, following and unfollowing share one address and differ only in the verb.
    const auto url = getServiceUrl (VexmoorServiceUrl::userActionsFollow).getChildURL (escapePathSegment (userName));
    return sendWithoutReply (url, "DELETE", statusCode, VexmoorSignIn::userSignIn);
}

juce::String VexmoorClient::requestDownloadUrls (const VexmoorEntityRequest& request, VexmoorDownloadUrls& result) const
{
    const auto url =
        getServiceUrl (VexmoorServiceUrl::actionsDownload).getChildURL (escapePathSegment (request.mEntityId));

    juce::var reply;
    const auto options = addressOptions (&result.mStatusCode).withHttpRequestCmd (request.mUseGet ? "GET" : "POST");
    if (auto error = performRequest (url, options, &reply, VexmoorSignIn::userSignIn); error.isNotEmpty())
        return error;

    // Clearing waits until the request has succeeded, so a failed one keeps the earlier addresses.
    // It comes before the shape check, so after an "Invalid response" no old address is left that
    // could be taken for the new answer.
    result.mUrl.clear();
    result.mUrls.clear();

    const auto* object = reply.getDynamicObject();
    if (object == nullptr)
        return invalidResponse;

    if (object->hasProperty ("url"))
        result.mUrl = object->getProperty ("url").toString();

    // getArray gives null for a missing member as well as for one of another type, so both leave
    // the list empty without an error.
    if (const auto* urls = object->getProperty ("urls").getArray())
        for (const auto& each : *urls)
            result.mUrls.push_back (each.toString());

    return {};
}

juce::String VexmoorClient::updateUserInfo (const VexmoorUserInfoUpdate& update, int* statusCode) const
{
    // The placeholder part keeps the body a multipart form when only text fields change.
    auto url = getServiceUrl (VexmoorServiceUrl::userInfo)
                   .withDataToUpload ("placeholder", "placeholder", juce::MemoryBlock(), "application/octet-stream");

    // An absent member adds no part to the form, while a set but empty bio is still sent as an
    // empty text.
    if (update.mBio.has_value())
        url = url.withParameter ("bio", *update.mBio);

    if (update.mProfilePic.has_value())
        url = url.withDataToUpload ("profile_pic", "profile_pic", *update.mProfilePic, "application/octet-stream");

    // inPostData puts the text fields into the body instead of the address, and it keeps
    // performRequest from adding the JSON content type.
    const auto options =
        juce::URL::InputStreamOptions (Handling::inPostData).withHttpRequestCmd ("POST").withStatusCode (statusCode);
    return performRequest (url, options, nullptr, VexmoorSignIn::userSignIn);
}

// Sends nothing itself; it reads a reply that the caller has already fetched and parsed.
juce::String VexmoorClient::parseUserInfoList (const juce::var& reply, VexmoorUserList& result) const
{
    const auto* users = reply.getArray();
    if (users == nullptr)
        return "Failed parsing response";

    for (const auto& each : *users)
    {
        const auto* object = each.getDynamicObject();
        // The size is tested before adding, so exactly maxItems users fit and the next one is
        // refused. The list is not cleared here, so users already in the record count towards the
        // limit.
        if (object == nullptr || result.mUsers.size() >= VexmoorPage::maxItems)
            return "Failed parsing response";

        VexmoorUserInfo user;
        VexmoorUserInfo::fromJson (*object, user);
        result.mUsers.add (std::move (user));
    }

    return {};
}

juce::String VexmoorClient::requestMagicLink (VexmoorMagicLink& result) const
{
    juce::var reply;
    // The verb has to be named because the request carries no body; performRequest then adds the
    // zero length that a POST needs.
    const auto options = addressOptions (&result.mStatusCode).withHttpRequestCmd ("POST");
    if (auto error = performRequest (getServiceUrl (VexmoorServiceUrl::magicLink), options, &reply,
                                     VexmoorSignIn::accountSignIn);
        error.isNotEmpty())
        return error;

    // Drops an earlier link once the request has succeeded, so a reply without "url" or of the
    // wrong shape leaves the address empty. A failed request leaves it as it was.
    result.mUrl.clear();

    const auto* object = reply.getDynamicObject();
    if (object == nullptr)
        return invalidResponse;

    if (object->hasProperty ("url"))
        result.mUrl = VexmoorJsonReading::textOf (*object, "url");

    return {};
}

juce::String VexmoorClient::getUserInfo (VexmoorUserInfo& result) const
{
    juce::var reply;
    // The caller gets no status code from this request, only the error text.
    if (auto error = performRequest (getServiceUrl (VexmoorServiceUrl::userInfo), addressOptions (nullptr), &reply,
                                     VexmoorSignIn::userSignIn);
        error.isNotEmpty())
        return error;

    const auto* object = reply.getDynamicObject();
    if (object == nullptr)
        return invalidResponse;

    return VexmoorUserInfo::fromJson (*object, result);
}

juce::String VexmoorClient::enableMonetization (juce::String& url) const
{
    juce::var reply;
    if (auto error =
            performRequest (getServiceUrl (VexmoorServiceUrl::enableMonetization),
                            addressOptions (nullptr).withHttpRequestCmd ("POST"), &reply, VexmoorSignIn::userSignIn);
        error.isNotEmpty())
        return error;

    const auto* object = reply.getDynamicObject();
    if (object == nullptr)
        return invalidResponse;

    // Reached only with an object reply; on each earlier return url keeps the value the caller
    // gave it.
    url = VexmoorJsonReading::textOf (*object, "url");
    return {};
}

juce::String VexmoorClient::getEula (const juce::String& name, VexmoorEula& result) const
{
    const auto url = getServiceUrl (VexmoorServiceUrl::eula)
                         .withParameter ("product_type", mEndpoints.productType)
                         .withParameter ("name", name);

    juce::var reply;
    if (auto error = performRequest (url, addressOptions (&result.mStatusCode), &reply, VexmoorSignIn::accountSignIn);
        error.isNotEmpty())
        return error;

    const auto* object = reply.getDynamicObject();
    if (object == nullptr)
        return invalidResponse;

    using namespace VexmoorJsonReading;
    // The text fields and the version are written only after the reply has proved to be an object,
    // so a failure before this leaves them unchanged. The status code is written even then.
    result.mId = textOf (*object, "id");
    result.mName = textOf (*object, "name");
    result.mContents = textOf (*object, "contents");
    result.mVersion = integerOf (*object, "version");
    return {};
}

juce::String VexmoorClient::getLandingPage (const std::vector<VexmoorItemsQuery>& queries,
                                            VexmoorLandingPageResult& result) const
{
    juce::Array<juce::var> presetRequests;
    // One entry is added per query, in the caller's order, and each gets the client's own product
    // type.
    for (const auto& query : queries)
        presetRequests.add (landingQueryObject (VexmoorPresetsRequest::fromQuery (mEndpoints.productType, query)));

    auto* body = new juce::DynamicObject();
    // As in landingQueryObject, the var owns the object, and the raw pointer is used only while it
    // lives.
    const juce::var bodyHolder (body);
    body->setProperty ("preset_requests", presetRequests);
    body->setProperty ("discover_product_type", mEndpoints.productType);

    // The JSON travels as the body. With inAddress handling, performRequest labels it as JSON and,
    // as the body is not empty, adds no zero length.
    const auto url =
        getServiceUrl (VexmoorServiceUrl::presetsMultipleWithDiscover).withPOSTData (juce::JSON::toString (bodyHolder));

    juce::var reply;
    if (auto error = performRequest (url, addressOptions (&result.mStatusCode), &reply, VexmoorSignIn::userSignIn);
        error.isNotEmpty())
        return error;

    const auto* object = reply.getDynamicObject();
    if (object == nullptr)
        return invalidResponse;

    const auto* pages = object->getProperty ("preset_results").getArray();
    // An empty array is fine and gives no pages; only a missing member or one of another type is
    // an error.
    if (pages == nullptr)
        return "Invalid response - missing preset_results";

    // Pages, discover items and creators are read in this order straight into result, and nothing
    // is cleared first. A caller that reuses a record gets the new entries after the old ones, and
    // the old ones count towards maxItems.
    for (const auto& each : *pages)
    {
        const auto* pageObject = each.getDynamicObject();
        if (pageObject == nullptr || result.mPresetResults.size() >= VexmoorPage::maxItems)
            return invalidResponse;

        VexmoorPage page;
        // One bad page ends the whole call. It is read into a local first, so a half-read page
        // never lands in result.
        if (auto error = VexmoorPage::fromJson (*pageObject, page); error.isNotEmpty())
            return error;

        result.mPresetResults.add (std::move (page));
    }

    const auto* items = object->getProperty ("discover_items").getArray();
    if (items == nullptr)
        return "Invalid response - missing discover_items";

    for (const auto& each : *items)
    {
        const auto* itemObject = each.getDynamicObject();
        // The cast is needed because this list counts in size_t while maxItems is compared with
        // JUCE's int sizes elsewhere.
        if (itemObject == nullptr || result.mDiscoverItems.size() >= (size_t) VexmoorPage::maxItems)
            return invalidResponse;

        DiscoverItemEntity item;
        if (auto error = readDiscoverItem (*itemObject, item); error.isNotEmpty())
            return error;

        result.mDiscoverItems.push_back (std::move (item));
    }

    // Creators are an extra: a member of another type reads as none.
    if (const auto* creators = object->getProperty ("top_creators").getArray())
        for (const auto& each : *creators)
        {
            const auto* creatorObject = each.getDynamicObject();
            // Once the member is an array, its entries are held to the same rules as the other
            // lists: one that is not an object fails the call, though the pages and items read
            // before stay in result.
            if (creatorObject == nullptr || result.mTopCreators.size() >= (size_t) VexmoorPage::maxItems)
                return invalidResponse;

            VexmoorUserInfo user;
            VexmoorUserInfo::fromJson (*creatorObject, user);
            result.mTopCreators.push_back (std::move (user));
        }

    return {};
}
