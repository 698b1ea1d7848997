// The profiles manager's side of the announcements: descriptions of announced downloadable packs that are
// missing or older here, written into the content folder, and only on the announcements' own message.

#include "presets/KestruneProfilesManager.h"
#include "ServicesFixture.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
using namespace kestrune::test;

// Version 3 gives mVersion 3 and the bucket name tape-3.zip, while the metadata keeps version 1
// whatever is passed. The two differ on purpose in the checks below: a written description that
// says 3 can only have taken it from the announcement.
VexmoorNotification pack (const std::string& title, int version, const std::string& id = "n1")
{
    VexmoorNotification notification;
    notification.mId = id;
    notification.mTitle = title;
    notification.mNotificationType = NotificationType::DownloadablePack;
    notification.mVersion = version;
    notification.mEntityMetadata = nlohmann::json { { "files", { "a.vx" } }, { "version", 1 } };
    notification.mFilenameInBucket = "tape-" + std::to_string (version) + ".zip";
    return notification;
}

struct AnnouncedPacks : ServicesFixture
{
    AnnouncedPacks()
    {
        profiles.setContentFolder (content);
    }

    KestruneProfilesManager profiles;
    // Declared after profiles but still set before the constructor body runs, so setContentFolder
    // gets a finished path.
    juce::File content = dataFolder.getChildFile ("Content");
};

TEST_F (AnnouncedPacks, DescribesOnlyPacksThatAreMissingOrOlder)
{
    // One pack level with its announcement (3 and 3) and one behind it (2 and 3); New Pack is not
    // listed at all.
    profiles.addProduct (std::make_unique<ProgramBankReference> ("Same Pack", "same")).setVersion (3);
    profiles.addProduct (std::make_unique<ProgramBankReference> ("Old Pack", "old")).setVersion (2);

    // No listed product has this title, so by title and version it would count as missing; only
    // its type keeps it out.
    auto trace = pack ("Trace Pack", 9);
    trace.mNotificationType = NotificationType::TracePack;

    profiles.describeAnnouncedPacks (
        { pack ("New Pack", 3, "n7"), pack ("Same Pack", 3), pack ("Old Pack", 3), trace });
    // The files are written by the call itself, but the product list changes in a follow-up
    // message, so this must run before the versions are read below.
    deliverMessages();

    // The two files are New Pack.json and Old Pack.json.
    const auto written = content.findChildFiles (juce::File::findFiles, false, "*");
    EXPECT_EQ (written.size(), 2);
    EXPECT_FALSE (content.getChildFile ("Same Pack.json").exists());
    EXPECT_FALSE (content.getChildFile ("Trace Pack.json").exists());

    const auto text = content.getChildFile ("New Pack.json").loadFileAsString();
    EXPECT_TRUE (text.contains ("\n    \"")) << "four-space indentation";
    const auto description = nlohmann::json::parse (text.toStdString());
    // The whole object is compared: files is kept, version 1 from the metadata becomes 3, and id
    // and _filename_in_bucket are added from the announcement. An extra key would fail too.
    EXPECT_EQ (
        description,
        (nlohmann::json {
            { "files", { "a.vx" } }, { "version", 3 }, { "id", "n7" }, { "_filename_in_bucket", "tape-3.zip" } }));

    // The follow-up on the message thread: the new pack is listed, the old one carries its new version.
    const auto added = profiles.findProductIndex ("New Pack");
    // A missing product gives -1, which the cast to size_t would turn into a huge index, so the
    // test has to stop here.
    ASSERT_GE (added, 0);
    EXPECT_EQ (profiles.getProducts()[(size_t) added]->getVersion(), 3);
    EXPECT_EQ (profiles.getProducts()[(size_t) profiles.findProductIndex ("Old Pack")]->getVersion(), 3);

    // Announced again, nothing is missing or older any more.
    content.deleteRecursively();
    profiles.describeAnnouncedPacks ({ pack ("New Pack", 3), pack ("Old Pack", 3) });
    EXPECT_FALSE (content.exists());
}

TEST_F (AnnouncedPacks, TitlesStayInsideTheContentFolder)
{
    struct Case
    {
        const char* title;
        const char* file; // nullptr: skipped
    };

    // Slashes are dropped and dots are kept, so "a/../../b" becomes "a....b". Titles that are
    // empty or just dots once the slashes are gone get no file.
    const Case cases[] = {
        { "../x", "..x.json" }, { "a/../../b", "a....b.json" }, { "..", nullptr }, { ".", nullptr }, { "", nullptr },
        { "/", nullptr },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.title);
        // Each title starts without the folder, so a file left by an earlier case cannot be
        // counted.
        content.deleteRecursively();
        profiles.describeAnnouncedPacks ({ pack (c.title, 1) });

        // A title used as a path would put "../x" here, one level above the content folder.
        EXPECT_EQ (dataFolder.findChildFiles (juce::File::findFiles, false, "*").size(), 0) << "nothing beside it";
        // This search goes into subfolders, so a title that made its own folder would be found and
        // then fail the parent check.
        const auto written = content.findChildFiles (juce::File::findFiles, true, "*");
        if (c.file == nullptr)
            EXPECT_EQ (written.size(), 0);
        else
        {
            ASSERT_EQ (written.size(), 1);
            EXPECT_EQ (written[0].getFileName(), c.file);
            EXPECT_EQ (written[0].getParentDirectory(), content);
        }
    }
    deliverMessages();
}

TEST_F (AnnouncedPacks, ActsOnlyOnTheAnnouncementsOwnMessage)
{
    account.setAccountIdentifier ("ann@example.com");
    auto manager = makeQuietManager();
    ASSERT_TRUE (profiles.connectAutoLoginManager (manager));
    EXPECT_FALSE (profiles.connectAutoLoginManager (manager)) << "once";

    VexmoorSignIn::accountSignIn.setFromToken (makeExchangeToken ("account-7", now / 1000 + 3600), "ann@example.com",
                                               "Ann");
    VexmoorSignIn::accountSignIn.setIdentity (endpoints.productVersion);
    service.answerOn ("GET", "/v1/user_announcements",
                      { 200, R"([{"notification_type":"downloadable_pack","title":"Tape","version":2}])" });
    manager->requestNotificationCheck (true);
    // The check runs in the background. Delivering messages before it ends could miss its message,
    // and Tape.json would not be there yet.
    while (manager->AnnouncementManager::mIsChecking.load())
        std::this_thread::yield();

    // The check's own message is delivered here, with the others.
    for (const char* other : { "DOWNLOADABLE_CONTENT_UPDATED", "num_notifications_updated",
                               "NUM_NOTIFICATIONS_UPDATED ", "USER_ID_CHANGED" })
        manager->sendActionMessage (other);
    deliverMessages();
    EXPECT_TRUE (content.getChildFile ("Tape.json").existsAsFile());

    content.deleteRecursively();
    // In the first round the check's own message was among the others, so the file proved nothing
    // about them. Now they are sent alone: another text, the right one in lower case, and the
    // right one with a trailing space.
    for (const char* other :
         { "DOWNLOADABLE_CONTENT_UPDATED", "num_notifications_updated", "NUM_NOTIFICATIONS_UPDATED " })
        manager->sendActionMessage (other);
    deliverMessages();
    EXPECT_FALSE (content.exists()) << "other texts are ignored";

    // The exact text does reach the handler, but the first delivery already listed Tape at version
    // 2, so the same announcement is neither missing nor newer.
    manager->sendActionMessage ("NUM_NOTIFICATIONS_UPDATED");
    deliverMessages();
    EXPECT_FALSE (content.exists()) << "the pack is listed at that version now";
}
} // namespace
