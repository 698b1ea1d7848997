// The user-picture cache over the fake service: one download however many views ask, files kept from an
// earlier run, a request while a download runs, failed downloads and their retry, files that are no picture,
// keys that are no plain file name, pictures over the cap, and a cache destroyed while it downloads.

#include "PictureFixture.h"

#include "exchange/FindPluginProcessorInterface.h"

#include <openssl/sha.h>

namespace
{
using namespace kestrune::test;

struct ProfileImageCacheTest : PictureFixture
{
    // Works out the expected file name with OpenSSL directly, so the cache's naming is checked
    // against a separate calculation.
    static juce::String sha256 (const std::string& key)
    {
        unsigned char digest[SHA256_DIGEST_LENGTH];
        SHA256 (reinterpret_cast<const unsigned char*> (key.data()), key.size(), digest);
        juce::String hex;
        // A byte below 16 gives a single digit, so 10 is padded from "a" to "0a"; without that the
        // name could be shorter than 64 characters.
        for (const auto byte : digest)
            hex << juce::String::toHexString ((int) byte).paddedLeft ('0', 2);
        return hex;
    }
};

TEST_F (ProfileImageCacheTest, TwoViewsOfOneUserShareOneDownloadAndOnePicture)
{
    service.answerOn ("GET", "/pictures/ann.png", pictureReply (png (juce::Colours::red)));

    auto& first = probe();
    auto& second = probe();
    first.setUserImage ("ann", url ("/pictures/ann.png"));
    // Asked before the message loop has run, while the first view is still waiting, so this
    // request has to join the download already under way.
    second.setUserImage ("ann", url ("/pictures/ann.png"));
    EXPECT_FALSE (first.isSettled());
    settle();

    EXPECT_EQ (requestsTo ("/pictures/ann.png"), 1);
    ASSERT_TRUE (first.isSettled() && second.isSettled()) << "both heard the announcement";
    EXPECT_EQ (first.repaints, 1);
    EXPECT_EQ (second.repaints, 1);
    ASSERT_NE (first.getLoadedImage(), nullptr);
    EXPECT_EQ (first.getLoadedImage()->getPixelAt (2, 2), juce::Colours::red);

    const auto* again = cache->getOrFetchImage ("ann", url ("/pictures/ann.png"), nullptr, folder());
    // The same pointer twice: the cache holds one decoded picture and hands that out.
    EXPECT_EQ (again, cache->getOrFetchImage ("ann", url ("/pictures/ann.png"), nullptr, folder()));
    EXPECT_TRUE (folder().getChildFile ("ann").existsAsFile()) << "named after the key, no extension";

    // Another user's announcement is not for them.
    first.actionListenerCallback ("bob");
    // Its own announcement made this 1; a view that ignored the key would now be at 2.
    EXPECT_EQ (first.repaints, 1);
}

TEST_F (ProfileImageCacheTest, AFileFromAnEarlierRunIsShownAtOnceWithoutARequest)
{
    // The file can't be written until its folder exists, and no download has run in this test.
    folder().createDirectory();
    const auto bytes = png (juce::Colours::blue);
    folder().getChildFile ("cara").replaceWithData (bytes.data(), bytes.size());

    auto& view = probe();
    view.setUserImage ("cara", url ("/pictures/cara.png"));

    // Nothing pumps the message loop before this check, so the file must have been read within
    // setUserImage() itself.
    EXPECT_TRUE (view.isSettled());
    ASSERT_NE (view.getLoadedImage(), nullptr);
    EXPECT_EQ (view.getLoadedImage()->getPixelAt (1, 1), juce::Colours::blue);
    // Gives an unwanted request time to reach the service before the count.
    shown->pump (50);
    EXPECT_EQ (pictureRequests(), 0);
}

TEST_F (ProfileImageCacheTest, ARequestWhileTheDownloadRunsWaitsEvenWhenAFileIsAlreadyThere)
{
    auto reply = pictureReply (png (juce::Colours::green));
    // The service holds this reply back until releaseStalled().
    reply.stall = true;
    service.answerOn ("GET", "/pictures/dan.png", reply);

    auto& first = probe();
    first.setUserImage ("dan", url ("/pictures/dan.png"));
    // Waits until the service has the request, so the download is certainly running when the stray
    // file is written.
    shown->pumpUntil ([this] { return requestsTo ("/pictures/dan.png") == 1; });

    // A file under the key's name while its download runs may be half written: it does not count.
    const auto stray = png (juce::Colours::black);
    // The stray file is a complete, valid picture, so the second view would settle at once if the
    // cache looked at it.
    folder().getChildFile ("dan").replaceWithData (stray.data(), stray.size());
    auto& second = probe();
    second.setUserImage ("dan", url ("/pictures/dan.png"));
    EXPECT_FALSE (second.isSettled());
    // Still one: the second view waits on the first one's download.
    EXPECT_EQ (cache->getNumPendingDownloads(), 1);

    service.releaseStalled();
    settle();
    EXPECT_EQ (requestsTo ("/pictures/dan.png"), 1);
    EXPECT_FALSE (first.isSettled()) << "a stalled reply ends as a 504: no picture, no announcement";
    EXPECT_FALSE (second.isSettled());
}

TEST_F (ProfileImageCacheTest, AFailedDownloadAnnouncesNothingAndALaterRequestTriesAgain)
{
    // The two replies are used in order: the first request gets the 404, the retry gets the
    // picture.
    service.answerOn ("GET", "/pictures/eve.png", { 404, "{}" });
    service.answerOn ("GET", "/pictures/eve.png", pictureReply (png (juce::Colours::yellow)));

    auto& waiting = probe();
    waiting.setUserImage ("eve", url ("/pictures/eve.png"));
    settle();
    EXPECT_FALSE (waiting.isSettled());
    EXPECT_EQ (waiting.repaints, 0);
    EXPECT_FALSE (folder().getChildFile ("eve").exists()) << "an error page is no picture";

    auto& later = probe();
    // This can only fetch again because the failed download is no longer pending and left no file;
    // otherwise the view would join it or read the file.
    later.setUserImage ("eve", url ("/pictures/eve.png"));
    settle();
    EXPECT_EQ (requestsTo ("/pictures/eve.png"), 2);
    EXPECT_TRUE (later.isSettled());
    EXPECT_TRUE (waiting.isSettled()) << "the retry's announcement reaches the one still waiting";
}

TEST_F (ProfileImageCacheTest, AFileThatIsNoPictureIsCachedInvalidAndNotFetchedAgain)
{
    // The status and content type are those of a good picture, so the download succeeds and only
    // the decoding fails.
    service.answerOn ("GET", "/pictures/fay.png", pictureReply ("this is not a picture"));

    auto& view = probe();
    view.setUserImage ("fay", url ("/pictures/fay.png"));
    settle();

    ASSERT_TRUE (view.isSettled());
    // A null pointer means no picture yet; an invalid image means the answer is in and can't be
    // drawn. That difference is what stops a second fetch.
    ASSERT_NE (view.getLoadedImage(), nullptr);
    EXPECT_FALSE (view.getLoadedImage()->isValid());
    const auto* cached = cache->getOrFetchImage ("fay", url ("/pictures/fay.png"), nullptr, folder());
    ASSERT_NE (cached, nullptr);
    EXPECT_FALSE (cached->isValid());
    shown->pump (30);
    EXPECT_EQ (requestsTo ("/pictures/fay.png"), 1);

    // Drawn, an invalid picture falls back to the default icon over the dark ground.
    juce::Image canvas (juce::Image::ARGB, 40, 40, true);
    juce::Graphics g (canvas);
    view.drawUserImage (g, juce::Colours::transparentBlack, { 0, 0, 40, 40 });
    // The canvas began transparent, so an opaque pixel here was painted by the view.
    EXPECT_EQ (canvas.getPixelAt (3, 20), juce::Colour (0xff222222));
}

TEST_F (ProfileImageCacheTest, KeysThatAreNoPlainNameAreStoredHashedInsideTheFolder)
{
    struct Row
    {
        std::string key;
        bool plain;
    };
    // The last key is made of ordinary letters and is refused for its length alone; the third
    // starts with a two-byte UTF-8 letter.
    const Row rows[] = {
        { "../outside", false }, { "a/b", false }, { "\xc3\xbcser", false }, { "..", false },
        { ".", false },          { "", false },    { "user_7-x.png", true }, { std::string (129, 'k'), false },
    };

    for (const auto& row : rows)
    {
        const auto file = ProfileImageCache::fileForKey (folder(), row.key);
        // Used as it stands, ".." would name the folder's parent and "a/b" a file one level
        // further down.
        EXPECT_EQ (file.getParentDirectory(), folder()) << row.key;
        const auto hashed = sha256 (row.key);
        EXPECT_EQ (file.getFileName(), row.plain ? juce::String (row.key) : hashed) << row.key;
        if (! row.plain)
        {
            // Checks the helper too, so the comparison above can't pass on two malformed names.
            EXPECT_TRUE (hashed.length() == 64 && hashed.containsOnly ("0123456789abcdef")) << row.key;
        }
    }

    // End to end: the download of such a key lands inside the folder, under the hash.
    const std::string key = "../../escape";
    service.answerOn ("GET", "/pictures/x.png", pictureReply (png (juce::Colours::white)));
    auto& view = probe();
    view.setUserImage (key, url ("/pictures/x.png"));
    settle();
    EXPECT_TRUE (view.isSettled());
    EXPECT_TRUE (folder().getChildFile (sha256 (key)).existsAsFile());
    EXPECT_FALSE (folder().getParentDirectory().getChildFile ("escape").exists());
    // Two levels up is where "../../escape" would land if it were joined to the folder unchanged;
    // the line above covers one level.
    EXPECT_FALSE (folder().getParentDirectory().getParentDirectory().getChildFile ("escape").exists());
}

TEST_F (ProfileImageCacheTest, PicturesOverTheCapAreNeitherKeptNorDecoded)
{
    // Over the wire: the download is refused once the body passes 8 MiB, and nothing is announced.
    service.answerOn ("GET", "/pictures/big.png", pictureReply (std::string (9 * 1024 * 1024, 'x')));
    // The body is 9,437,184 bytes against a cap of 8,388,608.
    auto& view = probe();
    view.setUserImage ("big", url ("/pictures/big.png"));
    settle();
    EXPECT_FALSE (view.isSettled());
    EXPECT_FALSE (folder().getChildFile ("big").exists());

    // On disk: a valid picture padded past the cap is not decoded.
    auto bytes = png (juce::Colours::red);
    // Decoding a PNG stops at its end marker, so the zeros do no harm to the picture and only the
    // size, one byte over, can rule it out.
    bytes.resize (ProfileImageCache::maxPictureBytes + 1, '\0');
    folder().getChildFile ("huge").replaceWithData (bytes.data(), bytes.size());
    const auto* picture = cache->getOrFetchImage ("huge", url ("/pictures/huge.png"), nullptr, folder());
    ASSERT_NE (picture, nullptr);
    EXPECT_FALSE (picture->isValid());
}

TEST_F (ProfileImageCacheTest, OnlyWebAddressesAreFetchedAndEmptyKeysSettleAtOnce)
{
    for (const auto* address : { "file:///etc/passwd", "ftp://127.0.0.1/x.png", "javascript:alert(1)", "" })
    {
        auto& view = probe();
        view.setUserImage ("gus", address);
        // An empty address settles, as there is nothing to wait for. The other three are refused
        // without settling the view.
        EXPECT_EQ (view.isSettled(), juce::String (address).isEmpty()) << address;
    }
    auto& noKey = probe();
    noKey.setUserImage ("", url ("/pictures/gus.png"));
    // Without a key the view settles even though the address is a proper one.
    EXPECT_TRUE (noKey.isSettled());

    shown->pump (30);
    EXPECT_EQ (pictureRequests(), 0);
    EXPECT_EQ (cache->getNumPendingDownloads(), 0);
}

TEST_F (ProfileImageCacheTest, ACacheDestroyedWhileItDownloadsStopsItsTransfersAndPostsNothing)
{
    // 64 KiB dripped 64 bytes at a time: the transfers are still running when the cache goes.
    auto reply = pictureReply (png (juce::Colours::red) + std::string (64 * 1024, '\0'));
    // At 64 bytes a time the padding alone takes 1024 pieces.
    reply.drip = true;
    for (int i = 0; i < 3; ++i)
        service.answerOn ("GET", "/pictures/slow" + std::to_string (i) + ".png", reply);

    {
        // A cache separate from the fixture's, so that leaving this block destroys it at a known
        // moment.
        auto doomed = std::make_shared<ProfileImageCache> (endpoints);
        for (int i = 0; i < 3; ++i)
        {
            EXPECT_EQ (doomed->getOrFetchImage ("slow" + std::to_string (i),
                                                url ("/pictures/slow" + std::to_string (i) + ".png"), nullptr,
                                                folder()),
                       nullptr);
        }
        // All three requests must have arrived, so that the destructor meets running transfers and
        // not ones yet to start.
        shown->pumpUntil ([this] { return pictureRequests() == 3; });
        EXPECT_EQ (doomed->getNumPendingDownloads(), 3);
    }

    service.releaseStalled();
    // Gives anything still posted for the destroyed cache its chance to run here, inside the test.
    shown->pump (100);
    for (int i = 0; i < 3; ++i)
    {
        // A transfer cut short must not leave part of a picture under the key's name, where a
        // later run would take it for a finished one.
        EXPECT_FALSE (folder().getChildFile ("slow" + std::to_string (i)).exists());
    }
}

TEST_F (ProfileImageCacheTest, NoProcessorIsFoundOutsideThePluginEditor)
{
    juce::Component loose;
    EXPECT_EQ (findPluginProcessorInterface (nullptr), nullptr);
    EXPECT_EQ (findPluginProcessorInterface (&loose), nullptr);
    // The row belongs to the shown editor, so the search from it has to end at that editor's
    // processor, seen through the interface.
    EXPECT_EQ (findPluginProcessorInterface (row.get()),
               dynamic_cast<VexmoorPluginInterface::PluginProcessorInterface*> (shown->processor.get()));
}
} // namespace
