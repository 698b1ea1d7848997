// The popular packs and the assistant's product data over real loopback HTTP: when a stored document is used
// without a request, what each reply shape stores, what the listeners hear, and that the assistant's token never
// reaches the disk while the assistant gets its whole configuration.

#include "ServicesFixture.h"

#include "services/DbStorage.h"
#include "services/SyncConfigManager.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
using namespace kestrune::test;
using json = nlohmann::json;

// Replies are scripted by this bare path, while the recorded request target also carries the
// query.
const std::string packsPath = "/v1/usage_reports/popular";
const std::string productDataPath = "/v1/product_data_broadcast";
const std::string productDataTarget = productDataPath + "?product_type=kestrune&namespace=assistant";

/** A signed-in account with its synchronised settings (no worker), and the two managers of its owner. */
struct SharedDocuments : ServicesFixture
{
    // The tuning and the deadline are set before makeManager, because the manager and its settings
    // are made there and the tuning applies to new instances only.
    SharedDocuments()
    {
        SyncConfigManager::setTuningForNewInstances (SyncConfigManager::Tuning { {}, false });
        plugin.endpoints.requestDeadlineMs = 1000; // a stalled reply fails within a second
        makeManager();
    }

    ~SharedDocuments() override
    {
        // Leaves the listener list while the manager still exists. The tuning is process-wide, so
        // it is put back last, or the tests that run after this one would get settings without a
        // worker.
        manager->removeActionListener (&messages);
        manager.reset();
        SyncConfigManager::setTuningForNewInstances (std::nullopt);
    }

    /** A new owner, as a new process makes it, with its settings loaded from the database. */
    void makeManager()
    {
        // On the first call, from the constructor, there is no earlier manager to leave.
        if (manager != nullptr)
            manager->removeActionListener (&messages);
        // The old owner has to be gone before the next is made; the new settings then hold only
        // what the database gives back, nothing carried over in memory.
        manager.reset();
        account.setAccountIdentifier ("ann@example.com");
        manager = makeQuietManager();
        // Signing in comes before the settings are made, since their namespaces belong to a user
        // id and there are none without one.
        signIn();
        settings = &SyncConfigManager::getOrCreate (*manager);
    }

    // Also called at the start of each case in the tables below, because a 401 in an earlier case
    // clears the account record.
    void signIn()
    {
        VexmoorSignIn::accountSignIn.setFromToken (token, "ann@example.com", "Ann");
        VexmoorSignIn::accountSignIn.setIdentity (endpoints.productVersion);
    }

    // Spins until the check has ended, then runs the queued messages, so a caller can count them
    // at once. This relies on the request having raised the flag before it returned; otherwise the
    // loop would end too early. The loop has no limit of its own, and the fixture's request
    // deadline is what ends a stalled check.
    template <typename Flag>
    void waitFor (const Flag& checking)
    {
        while (checking.load())
            std::this_thread::yield();
        deliverMessages();
    }

    void checkPacks (bool force)
    {
        manager->requestPopularPacksCheck (force);
        // Both base classes of the manager have a member of this name, so the base must be spelled
        // out.
        waitFor (manager->PopularPacksManager::mIsChecking);
    }

    void checkProductData (bool force)
    {
        manager->requestAssistantBroadcastDataCheck (force);
        waitFor (manager->ProductDataBroadcastManager::mIsChecking);
    }

    // A text stands for a missing item, so that "never stored" can be told from a stored null.
    json storedPacks() const
    {
        return settings->hasItem ("local_def", "vx_popular_packs")
                   ? settings->getItemValue ("local_def", "vx_popular_packs")
                   : json ("<none>");
    }

    // Builds a complete reply with the time and the period in seconds. Its value holds the
    // assistant's token next to ordinary fields, which lets a test check that the token alone is
    // dropped on the way to disk.
    static std::string productData (std::int64_t lastModified, int expireInSeconds)
    {
        return R"({"namespace":"assistant","last_modified":)" + std::to_string (lastModified)
               + R"(,"expire_in_seconds":)" + std::to_string (expireInSeconds)
               + R"(,"value":{"chatbotId":"bot-1","token":"sk-secret-4711","endpointURL":"https://chat.example",)"
                 R"("model":"m-2","user":"u","userInputHelper":"h"}})";
    }

    // Valid across the weeks the clock is moved on by.
    const juce::String token = makeExchangeToken ("account-7", 4102444800);
    std::shared_ptr<AutoLoginManager> manager;
    // Borrowed from the manager and valid only as long as it lives; makeManager fetches it anew.
    SyncConfigManager* settings = nullptr;
};

TEST_F (SharedDocuments, PopularPacksStoreWhatTheServiceSentAndKeepItOnEveryFailure)
{
    struct Case
    {
        const char* what;
        ScriptedReply reply;
        bool stored;
    };

    // Two bytes over the limit, the brackets around maxReplyBytes spaces. It is a valid empty
    // array, so size is the only ground for refusing it.
    const std::string huge = "[" + std::string (VexmoorClient::maxReplyBytes, ' ') + "]";
    const Case cases[] = {
        { "a list", { 200, R"([{"pack":"tape","rank":1}])" }, true },
        { "an object, stored as sent", { 200, R"({"packs":[]})" }, true },
        { "malformed", { 200, "[{" }, false },
        { "404", { 404, R"({"detail":"gone"})" }, false },
        { "409", { 409, R"({"detail":"conflict"})" }, false },
        { "500", { 500, "" }, false },
        { "401", { 401, R"({"detail":"expired"})" }, false },
        { "a reply that never comes", { 200, "[]", "application/json", false, {}, {}, true }, false },
        { "huge", { 200, huge }, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        signIn();
        // Every case starts from a known stored list, so a failure shows as "before" staying in
        // place and a success as the case's own body.
        service.answerOn ("GET", packsPath, { 200, R"(["before"])" });
        checkPacks (true);
        ASSERT_EQ (storedPacks(), json::parse (R"(["before"])"));

        service.answerOn ("GET", packsPath, c.reply);
        messages.messages.clear();
        checkPacks (true);
        EXPECT_EQ (storedPacks(), c.stored ? json::parse (c.reply.body) : json::parse (R"(["before"])"));
        EXPECT_EQ (messages.count ("POPULAR_PACKS_UPDATED"), 1) << "told, whatever happened";

        // The last request is the one for the case; the one before it fetched the starting list.
        const auto request = requestsTo (packsPath).back();
        EXPECT_EQ (request.method, "GET");
        EXPECT_EQ (request.target, packsPath + "?product_type=kestrune");
        EXPECT_EQ (request.headerValues ("authorization"),
                   std::vector<std::string> { "Bearer " + token.toStdString() });
    }
    // Lets go of the reply that never came, once no case needs it held any longer.
    service.releaseStalled();
}

TEST_F (SharedDocuments, PopularPacksAreUsedWithoutARequestForSevenDays)
{
    service.answerOn ("GET", packsPath, { 200, "[1]" });
    checkPacks (false);
    ASSERT_EQ (requestsTo (packsPath).size(), 1u) << "nothing stored: fetched";

    struct Case
    {
        std::int64_t age;
        bool force;
        bool fetched;
    };

    // The clock has not moved since the fetch above, so this is the stored item's timestamp, from
    // which its age is counted.
    const std::int64_t storedAt = clockMs;
    // Seven days are 7 * 24 * 3600 * 1000 = 604800000 ms. A list of exactly that age is still
    // used, one millisecond more makes it stale, and force fetches even at age 0.
    for (const auto& c : { Case { 604800000, false, false }, Case { 604800001, false, true }, Case { 0, true, true } })
    {
        SCOPED_TRACE (c.age);
        if (c.fetched)
            service.answerOn ("GET", packsPath, { 200, "[1]" });
        messages.messages.clear();
        const auto before = requestsTo (packsPath).size();
        clockMs = storedAt + c.age;
        checkPacks (c.force);
        EXPECT_EQ (requestsTo (packsPath).size(), before + (c.fetched ? 1 : 0));
        // The listeners are told even when the stored list was good enough and no request was
        // made.
        EXPECT_EQ (messages.count ("POPULAR_PACKS_UPDATED"), 1);

        // Stored again by a fetch: the next case counts from the same time as the first.
        clockMs = storedAt;
        settings->setItemValue ("local_def", "vx_popular_packs", json::array ({ 1 }));
    }
}

TEST_F (SharedDocuments, ASecondViewWhileACheckIsPendingQueuesNothing)
{
    MessageCounter second;
    manager->addActionListener (&second);

    // The stalled reply keeps the first check pending for as long as the test needs.
    service.answerOn ("GET", packsPath, { 200, "[]", "application/json", false, {}, {}, true });
    manager->requestPopularPacksCheck (false);
    // Waits until the request has reached the service, so the second call certainly meets a check
    // in flight.
    while (requestsTo (packsPath).empty())
        std::this_thread::yield();
    manager->requestPopularPacksCheck (false);
    service.releaseStalled();
    waitFor (manager->PopularPacksManager::mIsChecking);

    EXPECT_EQ (requestsTo (packsPath).size(), 1u);
    EXPECT_EQ (messages.count ("POPULAR_PACKS_UPDATED"), 1);
    EXPECT_EQ (second.count ("POPULAR_PACKS_UPDATED"), 1) << "every listener hears the one check";
    // The counter lives on this test's stack and must leave the list before it goes out of scope.
    manager->removeActionListener (&second);
}

TEST_F (SharedDocuments, ProductDataRepliesByTheTable)
{
    const auto nowSeconds = now / 1000;

    struct Case
    {
        const char* what;
        ScriptedReply reply;
        std::optional<std::int64_t> lastModified; // none: the check fails
        std::string error = {};
        int expireInSeconds = 600;
    };

    // Valid JSON that is 12 bytes over the limit, ten before the filler and two after it, so the
    // size check has to refuse it.
    const std::string huge = "{\"value\":\"" + std::string (VexmoorClient::maxReplyBytes, 'x') + "\"}";
    // Numbers are cut, not rounded: 1765000000.9 becomes 1765000000 and 60.7 becomes 60, while
    // true counts as 1. A number written as text is refused. For the error statuses the reply's
    // "detail" becomes the error, and the 500 with its empty body gets a general text.
    const Case cases[] = {
        { "whole", { 200, productData (nowSeconds, 600) }, nowSeconds },
        { "a fractional time, truncated",
          { 200, R"({"namespace":"assistant","last_modified":1765000000.9,"expire_in_seconds":60.7,"value":{}})" },
          1765000000,
          {},
          60 },
        { "a bool for the period",
          { 200, R"({"namespace":"assistant","last_modified":5,"expire_in_seconds":true,"value":null})" },
          5,
          {},
          1 },
        { "no namespace", { 200, R"({"last_modified":5,"expire_in_seconds":60,"value":{}})" }, {}, "Invalid response" },
        { "a text for the time",
          { 200, R"({"namespace":"assistant","last_modified":"5","expire_in_seconds":60,"value":{}})" },
          {},
          "Invalid response" },
        { "an array", { 200, "[" + productData (nowSeconds, 600) + "]" }, {}, "Invalid response" },
        { "malformed", { 200, "{\"namespace\":" }, {}, "Invalid response" },
        { "500", { 500, "" }, {}, "Unexpected server error. Please try again later." },
        { "404", { 404, R"({"detail":"No broadcast"})" }, {}, "No broadcast" },
        { "409", { 409, R"({"detail":"Conflict"})" }, {}, "Conflict" },
        { "401", { 401, R"({"detail":"expired"})" }, {}, "expired" },
        { "huge", { 200, huge }, {}, "The reply from the Discover server is larger than 8 MB." },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        signIn();
        // A success ten seconds older comes first, so that a failing case has an entry to lose.
        // Unlike the popular packs, which keep the old list, a failure here leaves no entry.
        service.answerOn ("GET", productDataPath, { 200, productData (nowSeconds - 10, 600) });
        checkProductData (true);
        ASSERT_TRUE (manager->getAssistantBroadcastData().has_value()) << "a success first";

        service.answerOn ("GET", productDataPath, c.reply);
        messages.messages.clear();
        checkProductData (true);
        EXPECT_EQ (messages.count ("ASSISTANT_BROADCAST_DATA_UPDATED"), 1);
        EXPECT_EQ (requestsTo (productDataPath).back().target, productDataTarget);
        EXPECT_EQ (requestsTo (productDataPath).back().method, "GET");

        const auto entry = manager->getAssistantBroadcastData();
        EXPECT_EQ (entry.has_value(), c.lastModified.has_value());
        if (c.lastModified.has_value())
        {
            // The preceding success or the case itself must have cleared any error left by an
            // earlier case.
            EXPECT_FALSE (manager->getLastError().has_value());
            ASSERT_TRUE (entry.has_value());
            EXPECT_EQ (entry->mLastModified, *c.lastModified);
            EXPECT_EQ (entry->mExpireInSeconds, c.expireInSeconds);
            EXPECT_EQ (entry->mNamespace, "assistant");
        }
        else
        {
            EXPECT_EQ (manager->getLastError(), c.error);
            EXPECT_TRUE (settings->getItemValue ("local_def", "vx_assistant_broadcast_data").is_null())
                << "a failure stores null";
        }
    }
}

TEST_F (SharedDocuments, ProductDataIsUsedWhileValidAndFetchedWhenForcedOrExpired)
{
    const auto nowSeconds = now / 1000;

    struct Case
    {
        const char* what;
        int expireInSeconds;
        bool force;
        bool fetched;
    };

    // Age is counted from the reply's last_modified, not from the moment of fetching: with 1000 s
    // the entry is valid to the very last second, with 999 s it has expired although it has only
    // just arrived.
    const Case cases[] = {
        { "1000 s old, valid for 1000", 1000, false, false },
        { "1000 s old, valid for 999", 999, false, true },
        { "valid, but forced", 1000, true, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        service.answerOn ("GET", productDataPath, { 200, productData (nowSeconds - 1000, c.expireInSeconds) });
        checkProductData (true);

        // Counted after the forced check that stores the entry, so only the check under test can
        // add to it.
        const auto before = requestsTo (productDataPath).size();
        messages.messages.clear();
        if (c.fetched)
            service.answerOn ("GET", productDataPath, { 200, productData (nowSeconds - 1000, c.expireInSeconds) });
        checkProductData (c.force);
        EXPECT_EQ (requestsTo (productDataPath).size(), before + (c.fetched ? 1 : 0));
        EXPECT_EQ (messages.count ("ASSISTANT_BROADCAST_DATA_UPDATED"), 1);
    }
}

TEST_F (SharedDocuments, TheAssistantsTokenStaysInMemoryAndANewProcessFetchesAgain)
{
    const auto nowSeconds = now / 1000;
    service.answerOn ("GET", productDataPath, { 200, productData (nowSeconds, 3600) });
    checkProductData (false);

    const auto entry = manager->getAssistantBroadcastData();
    ASSERT_TRUE (entry.has_value());
    EXPECT_EQ (entry->mValue, json::parse (productData (nowSeconds, 3600)).at ("value")) << "the whole configuration";

    // Read back with the key as another process would: everything but the token.
    DbStorage::Options options;
    options.path = endpoints.databaseFile.toStdString();
    // The row's key is the user id followed by the namespace's name.
    const auto row = DbStorage::make (options)->mStorage.configNamespaces.getOptional ({ "account-7", "local_def" });
    ASSERT_TRUE (row.has_value());
    const auto stored = row->mItems.at ("vx_assistant_broadcast_data").mValue;
    EXPECT_EQ (stored.at ("value").at ("chatbotId"), "bot-1");
    EXPECT_FALSE (stored.at ("value").contains ("token"));
    // Searches the whole text of the row, so the token may not turn up under another key or in
    // another item either.
    EXPECT_EQ (row->getItemsText().find ("sk-secret-4711"), std::string::npos);

    // A new process holds no token: the stored entry is not whole, so an unforced request fetches once.
    makeManager();
    EXPECT_FALSE (manager->getAssistantBroadcastData().has_value());
    service.answerOn ("GET", productDataPath, { 200, productData (nowSeconds, 3600) });
    const auto before = requestsTo (productDataPath).size();
    // Two unforced checks, one request: the first fetches because the token is missing, the second
    // finds the whole entry in memory.
    checkProductData (false);
    checkProductData (false);
    EXPECT_EQ (requestsTo (productDataPath).size(), before + 1);
    EXPECT_EQ (manager->getAssistantBroadcastData()->mValue.at ("token"), "sk-secret-4711");
}

TEST_F (SharedDocuments, SigningInRepeatsTheRequestedChecks)
{
    service.answerOn ("GET", packsPath, { 200, "[]" });
    service.answerOn ("GET", productDataPath, { 200, productData (now / 1000, 3600) });
    checkPacks (false);
    checkProductData (false);

    service.answerOn ("GET", packsPath, { 200, "[]" });
    service.answerOn ("GET", productDataPath, { 200, productData (now / 1000, 3600) });
    // Stands in for a new sign-in, which has to repeat both checks that were asked for earlier. No
    // request call is made here, so the second request of each kind can come from the notification
    // alone.
    manager->accountNotification (AccountService::Notification::signedIn);
    waitFor (manager->PopularPacksManager::mIsChecking);
    waitFor (manager->ProductDataBroadcastManager::mIsChecking);
    EXPECT_EQ (requestsTo (packsPath).size(), 2u) << "forced, although the stored list is fresh";
    EXPECT_EQ (requestsTo (productDataPath).size(), 2u);
}

TEST (SharedDocumentsTransport, ARefusedConnectionFailsTheProductDataCheck)
{
    // Outside the SharedDocuments fixture, so waitFor is not at hand. The loop below waits for the
    // flag only, and no messages are delivered or checked.
    RefusedServices services;
    services.manager->requestAssistantBroadcastDataCheck (true);
    while (services.manager->ProductDataBroadcastManager::mIsChecking.load())
        std::this_thread::yield();
    EXPECT_TRUE (services.manager->getLastError().has_value());
    EXPECT_FALSE (services.manager->getAssistantBroadcastData().has_value());
}
} // namespace
