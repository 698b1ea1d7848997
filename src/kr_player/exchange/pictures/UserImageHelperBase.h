#pragma once

#include "extensions/juce/modules/sorvik_gui_basics/looks/CachedResampledImage.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <memory>
#include <string>

class ProfileImageCache;
class VexmoorManager;

/**
    The round picture of an exchange user or item, for every card, row, tile and profile view: asks the shared
    picture cache for the picture of a record's key ("image") and address ("image_url"), waits for the cache to
    announce a download, keeps the decoded picture and paints it inside a circle on a dark ground, with the
    default pack icon while there is none.

    The settled flag is set once a picture has been taken over, or once it is clear that none will come from
    this object's own request (no key or address, no cache); it is never cleared, and another thread may wait on
    it. Everything else runs on the message thread.
*/
class UserImageHelperBase : public juce::ActionListener
{
public:
    static constexpr juce::uint32 backgroundColour = 0xff222222;
    static constexpr const char* defaultIconName = "Artist Pack Icon.svg";
    /** The default icon's side as a fraction of the circle's. */
    static constexpr float defaultIconFraction = 52.0f / 101.0f;
    static constexpr float outlineThickness = 0.75f;

    explicit UserImageHelperBase (VexmoorManager& manager);
    /** Leaves the cache's listeners, so the cache never calls a view that is gone. */
    ~UserImageHelperBase() override;

    UserImageHelperBase (const UserImageHelperBase&) = delete;
    UserImageHelperBase& operator= (const UserImageHelperBase&) = delete;

    /** Starts showing a record's picture: at once when the cache has it, else once it has been downloaded. An
        empty key or address settles at once on the default icon. */
    void setUserImage (const std::string& image, const std::string& imageUrl);

    /** A picture that reaches the key's announcement: asks the cache again, takes what comes, repaints and leaves
        the cache's listeners. Other messages are ignored. */
    void actionListenerCallback (const juce::String& message) override;

    /** Takes over a picture the owner holds itself, unless one was taken over before; returns the settled flag
        as it was. */
    bool applyLoadedImage (juce::Image image);

    /** The picture (or the default icon) clipped to the ellipse in the area, on the dark ground, with an outline
        of outlineThickness pixels in the colour (a transparent colour leaves none). */
    void drawUserImage (juce::Graphics& g, juce::Colour outline, juce::Rectangle<float> area);

    /** Asks for a repaint of the owner, from the message thread, once it may have a picture. */
    virtual void asyncRepaintInternalRedirect() = 0;

    bool isSettled() const noexcept
    {
        return mSettled.load();
    }

    /** The picture held, or null. */
    const juce::Image* getLoadedImage() const noexcept
    {
        return mPicture != nullptr ? &mPicture->getImage() : nullptr;
    }

protected:
    std::unique_ptr<Sorvik::juce_ext::CachedResampledImage> mPicture;
    VexmoorManager& mManager;
    /** The manager's cache as it was when this object was made: the one it registers with and leaves. */
    const std::shared_ptr<ProfileImageCache> mCache;
    std::string mImage;
    std::string mImageUrl;
    std::atomic<bool> mSettled { false };

private:
    /** The cache's answer for the held key, or null. */
    const juce::Image* askCache();
    void takeOver (const juce::Image& image);
};
