#pragma once

// A picture cache of the test's own on the fake service's endpoints, handed to the test's exchange manager, with
// picture buttons that count their repaint requests and a folder of pictures in the scratch data folder.

#include "../ManagerFixture.h"

#include "exchange/pictures/ProfileImageCache.h"
#include "exchange/pictures/UserImageHelper.h"

#include <memory>
#include <string>

namespace kestrune::test
{
/** A picture button that notes its repaint requests. */
struct PictureProbe final : UserImageHelperButton
{
    using UserImageHelperButton::UserImageHelperButton;

    void asyncRepaintInternalRedirect() override
    {
        ++repaints;
        UserImageHelperButton::asyncRepaintInternalRedirect();
    }

    int repaints = 0;
};

struct PictureFixture : ManagerFixture
{
    PictureFixture()
    {
        endpoints.imageCacheFolder = data.folder.getChildFile ("img_cache").getFullPathName();
    }

    void SetUp() override
    {
        ManagerFixture::SetUp();
        if (shown == nullptr)
            return;

        cache = std::make_shared<ProfileImageCache> (endpoints);
        manager->mProfileImageCache = cache;
    }

    void TearDown() override
    {
        probes.clear();
        if (manager != nullptr)
            manager->mProfileImageCache.reset();
        // What finished downloads posted runs before the cache goes.
        if (shown != nullptr)
            shown->pumpUntil ([this] { return cache == nullptr || cache->getNumPendingDownloads() == 0; });
        cache.reset();
        ManagerFixture::TearDown();
    }

    juce::File folder() const
    {
        return juce::File (endpoints.imageCacheFolder);
    }

    PictureProbe& probe()
    {
        probes.push_back (std::make_unique<PictureProbe> (*manager, juce::String()));
        return *probes.back();
    }

    /** A small PNG of one colour. */
    static std::string png (juce::Colour colour, int side = 6)
    {
        juce::Image image (juce::Image::ARGB, side, side, true);
        image.clear (image.getBounds(), colour);
        juce::MemoryOutputStream out;
        juce::PNGImageFormat().writeImageToStream (image, out);
        return std::string (static_cast<const char*> (out.getData()), out.getDataSize());
    }

    static ScriptedReply pictureReply (const std::string& body)
    {
        ScriptedReply reply { 200, body };
        reply.contentType = "image/png";
        return reply;
    }

    /** Requests for pictures: the manager's own services may talk to the service too. */
    int pictureRequests() const
    {
        int count = 0;
        for (const auto& request : service.requests())
            count += request.path.rfind ("/pictures/", 0) == 0 ? 1 : 0;
        return count;
    }

    std::string url (const std::string& path) const
    {
        return service.baseUrl() + path;
    }

    /** Runs the message loop until no download is pending and what they posted has run. */
    void settle()
    {
        shown->pumpUntil ([this] { return cache->getNumPendingDownloads() == 0; });
        shown->pump (20);
    }

    std::shared_ptr<ProfileImageCache> cache;
    std::vector<std::unique_ptr<PictureProbe>> probes;
};
} // namespace kestrune::test
