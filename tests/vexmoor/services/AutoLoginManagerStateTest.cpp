/*
 * Checks what happens to a saved sign-in around the manager's life: it is written to an enciphered
 * file, restored from it, cleared on sign-out and used to repeat earlier checks. A test usually
 * signs in through a scripted reply, then drops the manager, rewrites the file or sends an account
 * notification, and looks at the two static sign-in records, the file and the recorded requests.
 * The records belong to no manager and outlive it, so tests clear them before a restore. Messages
 * arrive when they are delivered explicitly, which has to happen before they are counted.
 */
#include "ServicesFixture.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <stdexcept>
#include <thread>

namespace
{
using namespace kestrune::test;

struct SavedSignIn : ServicesFixture
{
    // The fixture's time is in milliseconds and a token's expiry in seconds, so this token lasts
    // one hour from the fixture's present.
    const juce::String exchangeToken = makeExchangeToken ("member-3", now / 1000 + 3600);
    const juce::String productVersion = endpoints.productVersion;

    // Signs in as a registered user: the reply's "anon":false is what fills the user record
    // besides the account record. The reply must be scripted before the login call sends its
    // request. A failed assertion in here leaves just this helper, not the calling test.
    void signInRegistered (AutoLoginManager& manager)
    {
        account.setAccountIdentifier ("ann@example.com");
        account.setAccessToken (makeExchangeToken ("ann", now / 1000 + 3600));
        service.answerOn ("POST", "/v1/login_v2",
                          { 201,
                            R"({"username":"Ann","anon":false})",
                            "application/json",
                            false,
                            {},
                            { { "authorization", "Bearer " + exchangeToken.toStdString() } } });
        manager.login (false);
        ASSERT_TRUE (VexmoorSignIn::userSignIn.hasLogin());
    }

    /** Waits for a content check to end and its message to arrive. */
    template <typename Flag>
    void waitFor (const Flag& checking)
    {
        // The flag has to be set already when this is called, or the loop ends at once. There is
        // no time limit, so a check that never finishes hangs the test.
        while (checking.load())
            std::this_thread::yield();
        deliverMessages();
    }
};

// Returns the permission bits of the path itself: lstat does not follow a link. The structure
// starts zeroed, so a path that cannot be read gives 0, which matches neither expected mode.
int modeOf (const juce::File& file)
{
    struct stat info
    {
    };
    ::lstat (file.getFullPathName().toRawUTF8(), &info);
    return (int) (info.st_mode & 0777);
}

TEST_F (SavedSignIn, ANewSharedObjectRestoresTheSignInAndNeedsNoRequest)
{
    {
        // The inner scope ends this manager before the restore, so that a later one has to be made
        // from the file.
        auto manager = makeQuietManager();
        signInRegistered (*manager);
    }

    EXPECT_EQ (modeOf (signInFile().getFile()), 0600);
    EXPECT_EQ (modeOf (dataFolder), 0700);
    EXPECT_EQ (signInFileText(),
               exchangeToken.toStdString() + "|ann@example.com|" + productVersion.toStdString() + "|Ann|false");

    VexmoorSignIn::accountSignIn.clear();
    VexmoorSignIn::userSignIn.clear();
    // Counted after the sign-in, so an unchanged count shows that making the new manager sent
    // nothing.
    const auto requests = service.requests().size();

    const auto restored = AutoLoginManager::getInstance (&plugin);
    EXPECT_EQ (service.requests().size(), requests) << "the restored sign-in is still good";
    EXPECT_EQ (VexmoorSignIn::accountSignIn.getToken(), exchangeToken);
    EXPECT_EQ (VexmoorSignIn::accountSignIn.getIdentity(), productVersion);
    EXPECT_EQ (VexmoorSignIn::userSignIn.getUserName(), "Ann");
}

TEST_F (SavedSignIn, RestoresOnlyWhatTheFileWhollyHolds)
{
    const auto token = exchangeToken.toStdString();
    const auto key = SealedUserFile::deriveKey();
    auto otherKey = key;
    // One flipped bit is enough for a key that must not open the file.
    otherKey[3] ^= 1;
    const auto sealed = SealedUserFile::encipher (token + "|ann@example.com|v1|Ann|false", key);

    struct Case
    {
        const char* what;
        std::string bytes;
        bool account;
        bool user;
        const char* userName;
        const char* identity;
    };

    // The rows show how much is restored from how many fields. One field restores nothing. Two
    // give the account record with an empty name and identity, four add those two, and the user
    // record also needs a fifth field that says false, in either letter case. The padding row
    // swaps the last 16 bytes for the first 16 and so keeps the length, while the two rows after
    // it change the length by minus 3 and plus 1.
    const Case cases[] = {
        { "five fields, registered", sealed, true, true, "Ann", "v1" },
        { "fifth field TRUE", SealedUserFile::encipher (token + "|ann@example.com|v1|Ann|TRUE", key), true, false,
          "Ann", "v1" },
        { "fifth field False", SealedUserFile::encipher (token + "|ann@example.com|v1|Ann|False", key), true, true,
          "Ann", "v1" },
        { "two fields", SealedUserFile::encipher (token + "|ann@example.com", key), true, false, "", "" },
        { "four fields", SealedUserFile::encipher (token + "|ann@example.com|v1|Ann", key), true, false, "Ann", "v1" },
        { "no separator", SealedUserFile::encipher (token, key), false, false, "", "" },
        { "another key", SealedUserFile::encipher (token + "|ann@example.com|v1|Ann|false", otherKey), false, false, "",
          "" },
        { "bad padding", sealed.substr (0, sealed.size() - 16) + sealed.substr (0, 16), false, false, "", "" },
        { "truncated", sealed.substr (0, sealed.size() - 3), false, false, "", "" },
        { "wrong length", sealed + "x", false, false, "", "" },
    };

    const auto file = signInFile();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // The records are static, so without clearing them a row that restores nothing would still
        // show the sign-in of the row before.
        VexmoorSignIn::accountSignIn.clear();
        VexmoorSignIn::userSignIn.clear();
        file.getFile().deleteFile();
        file.getFile().replaceWithData (c.bytes.data(), c.bytes.size());

        AutoLoginManager::restoreSignIn (file);
        EXPECT_EQ (VexmoorSignIn::accountSignIn.hasLogin(), c.account);
        EXPECT_EQ (VexmoorSignIn::userSignIn.hasLogin(), c.user);
        // Where no account is expected, name and identity must be empty too, so a rejected file
        // leaves no partial record.
        EXPECT_EQ (VexmoorSignIn::accountSignIn.getUserName(), c.account ? c.userName : "");
        EXPECT_EQ (VexmoorSignIn::accountSignIn.getIdentity(), c.account ? c.identity : "");
    }

    // A link in the file's place is not followed.
    const auto elsewhere = dataFolder.getChildFile ("elsewhere");
    // These are the same bytes that restore fully in the first row, so a refusal below can come
    // from the link alone.
    elsewhere.replaceWithData (sealed.data(), sealed.size());
    // The path has to be free first, because symlink fails when something already exists there.
    file.getFile().deleteFile();
    ASSERT_EQ (::symlink (elsewhere.getFullPathName().toRawUTF8(), file.getFile().getFullPathName().toRawUTF8()), 0);
    VexmoorSignIn::accountSignIn.clear();
    AutoLoginManager::restoreSignIn (file);
    EXPECT_FALSE (VexmoorSignIn::accountSignIn.hasLogin()) << "through a link";
}

TEST_F (SavedSignIn, WithoutASignInTheFileIsWrittenEmptyThenRemoved)
{
    auto manager = makeQuietManager();
    deliverMessages();
    // Drops what the manager's start may have sent, so that the count at the end covers the two
    // calls below.
    messages.messages.clear();

    // With no sign-in the first call writes four empty fields and the flag "true". The second call
    // finds that state already on file and removes the file. Each of the two sends one message.
    manager->checkUserIdChanged();
    EXPECT_EQ (signInFileText(), "||||true");
    manager->checkUserIdChanged();
    EXPECT_FALSE (signInFile().getFile().exists());

    deliverMessages();
    EXPECT_EQ (messages.count ("USER_ID_CHANGED"), 2);
}

TEST_F (SavedSignIn, ASignOutOnAnotherThreadClearsBothRecordsAndTheFile)
{
    auto manager = makeQuietManager();
    signInRegistered (*manager);
    deliverMessages();
    messages.messages.clear();

    // The identifier is emptied before the notification, so a handler that asks the service
    // already finds nobody signed in.
    account.setAccountIdentifier ({});
    // The sign-out comes from a thread other than the test's. Joining it ends the call, and the
    // resulting message is then delivered on the test's own thread.
    std::thread ([this] { account.notify (AccountService::Notification::signedOut); }).join();
    deliverMessages();

    EXPECT_FALSE (VexmoorSignIn::accountSignIn.hasLogin());
    EXPECT_FALSE (VexmoorSignIn::userSignIn.hasLogin());
    EXPECT_EQ (VexmoorSignIn::userSignIn.getUserName(), "");
    EXPECT_FALSE (signInFile().getFile().exists());
    EXPECT_EQ (messages.count ("USER_ID_CHANGED"), 1);
}

TEST_F (SavedSignIn, ASignInRepeatsOnlyTheChecksRequestedBeforeInOrder)
{
    auto manager = makeQuietManager();
    signInRegistered (*manager);

    // Announcements were asked for; downloadable content never.
    service.answerOn ("GET", "/v1/user_announcements", { 200, "[]" });
    manager->requestNotificationCheck (false);
    waitFor (manager->AnnouncementManager::mIsChecking);
    ASSERT_TRUE (manager->AnnouncementManager::mHasResult);

    service.answerOn ("GET", "/v1/user_announcements", { 200, "[]" });
    // Stopped by hand, so that a timer found running below must have been started again by the
    // sign-in.
    manager->AnnouncementManager::stopTimer();
    std::thread ([this] { account.notify (AccountService::Notification::signedIn); }).join();
    waitFor (manager->AnnouncementManager::mIsChecking);

    EXPECT_EQ (requestsTo ("/v1/user_announcements").size(), 2u);
    EXPECT_TRUE (requestsTo ("/v1/downloadable_packs").empty()) << "never requested, never started";
    EXPECT_TRUE (manager->AnnouncementManager::isTimerRunning()) << "its period restarted";
    EXPECT_EQ (manager->AnnouncementManager::getTimerInterval(), AnnouncementManager::checkPeriodMs);
    EXPECT_FALSE (manager->DownloadableContentManager::isTimerRunning());

    // Once both were asked for, downloadable content goes first.
    service.answerOn ("GET", "/v1/downloadable_packs", { 200, "[]" });
    manager->requestDownloadableContentCheck (true);
    waitFor (manager->DownloadableContentManager::mIsChecking);
    service.answerOn ("GET", "/v1/downloadable_packs", { 200, "[]" });
    service.answerOn ("GET", "/v1/user_announcements", { 200, "[]" });
    // Marks where the next requests begin in the recorded list, so that their order can be read by
    // index.
    const auto before = service.requests().size();
    std::thread ([this] { account.notify (AccountService::Notification::signedIn); }).join();
    waitFor (manager->DownloadableContentManager::mIsChecking);
    waitFor (manager->AnnouncementManager::mIsChecking);

    const auto requests = service.requests();
    // An assertion rather than an expectation, because the two index reads below need both
    // requests to be there.
    ASSERT_EQ (requests.size(), before + 2);
    EXPECT_EQ (requests[before].path, "/v1/downloadable_packs");
    EXPECT_EQ (requests[before + 1].path, "/v1/user_announcements");
}

// An adapter that fails when asked for its endpoints. It makes the creation of a manager fail
// partway, and it also exposes any use of the adapter while a live manager could be handed out
// instead.
struct ThrowingPlugin final : VexmoorPluginInterface
{
    Sorvik::ServiceEndpoints getServiceEndpoints() override
    {
        throw std::runtime_error ("no endpoints");
    }
    AccountService* getAccountService() override
    {
        return nullptr;
    }
    std::vector<std::string> getExtraSyncedNamespaces() override
    {
        return {};
    }
    std::vector<std::string> getExtraLocalNamespaces() override
    {
        return {};
    }
};

TEST_F (SavedSignIn, TheHolderSharesOneObjectAndMakesANewOneAfterTheLast)
{
    const VexmoorSignIn fresh;
    // Joining the five texts tests them together: the result is empty only if each of them is.
    EXPECT_EQ (
        fresh.getToken() + fresh.getUserId() + fresh.getAccountName() + fresh.getUserName() + fresh.getIdentity(), "");
    EXPECT_EQ (fresh.getExpiryMs(), 0);

    ThrowingPlugin throwing;
    EXPECT_THROW (AutoLoginManager::getInstance (&throwing), std::runtime_error);
    EXPECT_TRUE (AutoLoginManager::instance.expired()) << "the holder stays as it was";

    TestPluginInterface second (endpoints, account);
    // A weak reference sees when the object ends without keeping it alive itself.
    std::weak_ptr<AutoLoginManager> first;
    {
        const auto a = AutoLoginManager::getInstance (&plugin);
        const auto b = AutoLoginManager::getInstance (&second);
        EXPECT_EQ (a, b);
        EXPECT_EQ (second.endpointCalls, 0) << "the second adapter is not used";
        // This adapter throws when its endpoints are read, so getting the object back shows that
        // it was not asked.
        EXPECT_EQ (AutoLoginManager::getInstance (&throwing), a) << "a live object, whatever the adapter";
        first = a;
    }
    // Both shared pointers ended with the scope. If the holder kept a strong reference of its own,
    // the object would still be alive here.
    EXPECT_TRUE (first.expired());

    const auto again = AutoLoginManager::getInstance (&second);
    EXPECT_EQ (second.endpointCalls, 1) << "made anew from the asking adapter";
}
} // namespace
