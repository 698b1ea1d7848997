/*
 * Holds the state and wiring shared by feature cards and their popups, and forwards the item
 * actions to ItemActions, which works on the card through its ExchangeItemView side. Clicks start
 * an action; its outcome comes back through showDownloadMade, showBookmarked or a broadcast
 * message, and those set the icons. The card listens to the main component's broadcaster from the
 * end of its constructor to the start of its destructor.
 */
#include "FeatureCardBase.h"

#include "exchange/MainComponentAccess.h"
#include "exchange/VexmoorManager.h"
#include "exchange/actions/ItemActions.h"
#include "extensions/juce/modules/sorvik_gui_basics/looks/CustomImageCache.h"

namespace
{
using Sorvik::juce_ext::CustomImageCache;
using Sorvik::juce_ext::ExchangeWidget;

std::shared_ptr<ExchangeWidget> makeWidget (const char* filmStrip, bool greenWhenOn, const char* name)
{
    return std::make_shared<ExchangeWidget> (CustomImageCache::getImage (filmStrip), greenWhenOn, false, name);
}
} // namespace

// The picture base receives the exchange item's id, or an empty string when the item carries no
// preset. mFolderWidget is not created here and stays null unless another class fills it, so
// shared code must check it.
FeatureCardBase::FeatureCardBase (VexmoorMainComponent& main, VexmoorManager& manager, const DiscoverItemEntity& item)
    : UserImageHelperButton (manager, item.mPreset.has_value() ? juce::String::fromUTF8 (item.mPreset->mId.c_str())
                                                               : juce::String())
    , mMainComponent (main)
    , mItem (item)
    , mDownloadWidget (makeWidget ("VX_Download_Icon_Filmstrip.png", true, "Download"))
    , mAuditionWidget (makeWidget ("VX_Audition_Icon_Filmstrip.png", false, "Audition"))
    , mBookmarkWidget (makeWidget ("VX_Bookmark_Icon_Filmstrip.png", false, "Bookmark"))
{
    addAndMakeVisible (*mDownloadWidget);
    addChildComponent (*mBookmarkWidget);

    // A click must not light the icon by itself: its state follows the trace-loaded message
    // handled in actionListenerCallback.
    mAuditionWidget->setClickingTogglesState (false);
    mAuditionWidget->onClick = [this] { startAudition(); };
    mAuditionWidget->setTooltip (auditionTooltip);
    addChildComponent (*mAuditionWidget);

    if (const auto* exchangeItem = getExchangeItem())
    {
        mBookmarkWidget->setClickingTogglesState (false);
        mBookmarkWidget->setToggleState (exchangeItem->mBookmarked, juce::dontSendNotification);
        mBookmarkWidget->onClick = [this]
        {
            // The sign-in may finish after this card has been deleted, so the callback holds a
            // weak pointer and does nothing once the card is gone.
            juce::Component::SafePointer<FeatureCardBase> card (this);
            mManager.ensureUserIsLogged (
                *this,
                [card]
                {
                    if (auto* live = card.getComponent())
                        live->performBookmarkOrUnbookmark();
                },
                false);
        };

        // The icon starts from the item's stored mark and is switched on by showDownloadMade, not
        // by the click. A null processor means that the saved program is not loaded as well.
        mDownloadWidget->setClickingTogglesState (false);
        mDownloadWidget->setToggleState (exchangeItem->mDownloaded, juce::dontSendNotification);
        mDownloadWidget->onClick = [this] { initiateSave (nullptr); };
    }

    MainComponentAccess::broadcasterOf (mMainComponent).addActionListener (this);
}

FeatureCardBase::~FeatureCardBase()
{
    // Leaving the broadcaster comes first so that no message reaches a card being torn down. The
    // dialog is then destroyed while the card's other members still exist.
    MainComponentAccess::broadcasterOf (mMainComponent).removeActionListener (this);
    mSaveDialog.reset();
}

void FeatureCardBase::closePopup()
{
}

void FeatureCardBase::actionListenerCallback (const juce::String& message)
{
    // Messages without the trace prefix belong to the picture base, which must get them or the
    // card would miss its picture's arrival.
    if (! message.startsWith (ItemActions::traceLoadedPrefix))
    {
        UserImageHelperBase::actionListenerCallback (message);
        return;
    }

    // The state is set for a match and for a mismatch alike, so loading another trace turns this
    // card's headphones off.
    if (const auto* exchangeItem = getExchangeItem(); exchangeItem != nullptr && mAuditionWidget != nullptr)
        mAuditionWidget->setToggleState (ItemActions::namesItem (message, exchangeItem->mId),
                                         juce::dontSendNotification);
}

void FeatureCardBase::initiateSave (VexmoorPluginInterface::PluginProcessorInterface* processor)
{
    ItemActions::initiateSave (*this, processor);
}

void FeatureCardBase::showSaveModal()
{
    ItemActions::showSaveModal (*this);
}

void FeatureCardBase::startAudition()
{
    ItemActions::startAudition (*this);
}

void FeatureCardBase::performBookmarkOrUnbookmark()
{
    ItemActions::performBookmarkOrUnbookmark (*this);
}

DownloadBatch FeatureCardBase::performDownload (const VexmoorClient& client, const ItemDownloads::ItemCopy& item,
                                                std::string folderName, std::string itemName, juce::String& error)
{
    return ItemActions::performDownload (client, item, std::move (folderName), std::move (itemName), error);
}

TraceDownloadEntry FeatureCardBase::performAudition (const VexmoorClient& client, const ItemDownloads::ItemCopy& item,
                                                     juce::String& error)
{
    return ItemActions::performAudition (client, item, error);
}

void FeatureCardBase::showDownloadMade()
{
    // Without an exchange item there is no mark to keep, and the icon stays as it is. Otherwise
    // the card's own copy and the icon change together.
    if (! mItem.mPreset.has_value())
        return;

    mItem.mPreset->mDownloaded = true;
    mDownloadWidget->setToggleState (true, juce::dontSendNotification);
}

void FeatureCardBase::showBookmarked (bool bookmarked)
{
    // The icon is updated even when no exchange item is there to hold the mark.
    if (mItem.mPreset.has_value())
        mItem.mPreset->mBookmarked = bookmarked;
    mBookmarkWidget->setToggleState (bookmarked, juce::dontSendNotification);
}
