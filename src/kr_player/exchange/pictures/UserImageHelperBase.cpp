/*
 * Brings a picture from the shared cache to the screen. setUserImage() stores the key and asks the
 * cache; without an answer, the view waits until actionListenerCallback() hears that key and asks
 * again. Either way takeOver() stores the picture, and drawUserImage() paints it or the default
 * icon.
 */
#include "UserImageHelperBase.h"

#include "ProfileImageCache.h"
#include "exchange/VexmoorManager.h"
#include "extensions/juce/modules/sorvik_gui_basics/looks/CustomImageCache.h"

#include <cmath>

UserImageHelperBase::UserImageHelperBase (VexmoorManager& manager)
    : mManager (manager)
    , mCache (manager.mProfileImageCache)
{
}

UserImageHelperBase::~UserImageHelperBase()
{
    if (mCache != nullptr)
        mCache->removeActionListener (this);
}

const juce::Image* UserImageHelperBase::askCache()
{
    if (mCache == nullptr || mManager.mPluginInterface == nullptr)
        return nullptr;

    const juce::File folder (mManager.mPluginInterface->getServiceEndpoints().imageCacheFolder);
    return mCache->getOrFetchImage (mImage, mImageUrl, this, folder);
}

void UserImageHelperBase::takeOver (const juce::Image& image)
{
    mPicture = std::make_unique<Sorvik::juce_ext::CachedResampledImage> (image);
    // Set after mPicture, so a thread that sees the flag raised also sees the picture in place.
    mSettled.exchange (true);
}

void UserImageHelperBase::setUserImage (const std::string& image, const std::string& imageUrl)
{
    // Nothing to fetch, or nowhere to keep it: the default icon for good.
    if (image.empty() || imageUrl.empty() || mCache == nullptr)
    {
        mSettled.exchange (true);
        return;
    }

    // Stored before asking: askCache() reads both, and the callback compares messages with the
    // key.
    mImage = image;
    mImageUrl = imageUrl;

    if (const auto* picture = askCache())
        takeOver (*picture);
}

void UserImageHelperBase::actionListenerCallback (const juce::String& message)
{
    // The cache announces each key to all its listeners, so other views' pictures arrive here too.
    if (message.toStdString() != mImage || mImage.empty())
        return;

    if (const auto* picture = askCache())
        takeOver (*picture);

    // Settles even if the cache gave nothing this time; the default icon then stays.
    mSettled.exchange (true);
    asyncRepaintInternalRedirect();

    if (mCache != nullptr)
        mCache->removeActionListener (this);
}

bool UserImageHelperBase::applyLoadedImage (juce::Image image)
{
    // The flag decides, not mPicture: a view settled on the default icon also keeps it.
    if (mSettled.load())
        return true;

    takeOver (image);
    return false;
}

void UserImageHelperBase::drawUserImage (juce::Graphics& g, juce::Colour outline, juce::Rectangle<float> area)
{
    juce::Path circle;
    circle.addEllipse (area);

    {
        // The clip ends with this block, so the outline below keeps the half of its stroke that
        // lies outside the circle.
        const juce::Graphics::ScopedSaveState state (g);
        g.reduceClipRegion (circle);
        g.fillAll (juce::Colour (backgroundColour));

        if (mSettled.load() && mPicture != nullptr && mPicture->getImage().isValid())
        {
            const juce::Rectangle<int> destination ((int) std::lround (area.getX()), (int) std::lround (area.getY()),
                                                    (int) std::lround (area.getWidth()),
                                                    (int) std::lround (area.getHeight()));
            mPicture->drawAt (g, destination);
        }
        else if (auto* icon = Sorvik::juce_ext::CustomImageCache::getDrawable (defaultIconName))
        {
            // In a circle 101 wide the icon is 52 wide, with 24.5 left on each side.
            const auto w = area.getWidth() * defaultIconFraction;
            const auto h = area.getHeight() * defaultIconFraction;
            const juce::Rectangle<float> place (area.getX() + (area.getWidth() - w) / 2.0f,
                                                area.getY() + (area.getHeight() - h) / 2.0f, w, h);
            icon->drawWithin (g, place, juce::RectanglePlacement::centred, 1.0f);
        }
    }

    g.setColour (outline);
    g.strokePath (circle, juce::PathStrokeType (outlineThickness));
}
