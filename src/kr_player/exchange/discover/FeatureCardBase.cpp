#include "FeatureCardBase.h"

#include "api/VexmoorActionRecords.h"
#include "api/VexmoorClient.h"
#include "exchange/ExchangeAlerts.h"
#include "exchange/FindPluginProcessorInterface.h"
#include "exchange/MainComponentAccess.h"
#include "exchange/VexmoorManager.h"
#include "exchange/actions/SaveToFolderDialog.h"
#include "extensions/juce/modules/sorvik_gui_basics/looks/CustomImageCache.h"
#include "graphics/MyThreadWithProgressWindowSelfDestruct.h"

namespace
{
using Sorvik::juce_ext::CustomImageCache;
using Sorvik::juce_ext::ExchangeWidget;

constexpr const char* traceLoadedPrefix = "loadedTraceWithId:";

std::shared_ptr<ExchangeWidget> makeWidget (const char* filmStrip, bool greenWhenOn, const char* name)
{
    return std::make_shared<ExchangeWidget> (CustomImageCache::getImage (filmStrip), greenWhenOn, false, name);
}

/** Starts a self-deleting progress thread over the parent. */
void launchProgress (const juce::String& title, std::function<void()> job, juce::Component* parent)
{
    (new MyThreadWithProgressWindowSelfDestruct (title, std::move (job), parent))->launch();
}
} // namespace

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

        mDownloadWidget->setClickingTogglesState (false);
        mDownloadWidget->setToggleState (exchangeItem->mDownloaded, juce::dontSendNotification);
        mDownloadWidget->onClick = [this] { initiateSave (nullptr); };
    }

    MainComponentAccess::broadcasterOf (mMainComponent).addActionListener (this);
}

FeatureCardBase::~FeatureCardBase()
{
    MainComponentAccess::broadcasterOf (mMainComponent).removeActionListener (this);
    mSaveDialog.reset();
}

void FeatureCardBase::closePopup()
{
}

void FeatureCardBase::actionListenerCallback (const juce::String& message)
{
    if (! message.startsWith (traceLoadedPrefix))
    {
        UserImageHelperBase::actionListenerCallback (message);
        return;
    }

    if (const auto* exchangeItem = getExchangeItem(); exchangeItem != nullptr && mAuditionWidget != nullptr)
    {
        const auto id = message.substring (juce::String (traceLoadedPrefix).length()).toStdString();
        mAuditionWidget->setToggleState (id == exchangeItem->mId, juce::dontSendNotification);
    }
}

void FeatureCardBase::notify (const juce::String& title, const juce::String& text, std::function<void()> onClosed)
{
    ExchangeAlerts::showNotice (*this, title, text, std::move (onClosed));
}

//==============================================================================
// Download and save.

void FeatureCardBase::initiateSave (VexmoorPluginInterface::PluginProcessorInterface* processor)
{
    const auto* exchangeItem = getExchangeItem();
    auto* editor = ExchangeAlerts::alertHostFor (*this, SaveToFolderDialog::title);
    if (exchangeItem == nullptr || editor == nullptr || mManager.mPluginInterface == nullptr)
        return;

    mLoadIntoProcessor = processor;

    const auto proposed = exchangeItem->mEntityType == ItemDownloads::folderItemType
                              ? juce::String::fromUTF8 (exchangeItem->mName.c_str())
                              : juce::String();
    mSaveDialog = SaveToFolderDialog::create (
        *editor, mManager.mPluginInterface->getFolderNames (exchangeItem->mEntityType), proposed);
    showSaveModal();
}

void FeatureCardBase::showSaveModal()
{
    if (mSaveDialog == nullptr)
        return;

    juce::Component::SafePointer<FeatureCardBase> card (this);
    juce::Component::SafePointer<juce::AlertWindow> dialog (mSaveDialog.get());
    juce::Component::SafePointer<juce::Component> parent (mSaveDialog->getParentComponent());

    SaveToFolderDialog::showModal (*mSaveDialog, juce::ModalCallbackFunction::create (
                                                     [card, dialog, parent] (int result)
                                                     {
                                                         if (parent == nullptr)
                                                             return;
                                                         if (auto* live = card.getComponent())
                                                             live->saveDialogAnswered (result, dialog.getComponent());
                                                     }));
}

void FeatureCardBase::saveDialogAnswered (int result, juce::AlertWindow* dialog)
{
    // The answer of a dialog this card no longer holds (a later download click replaced it) changes nothing.
    if (dialog == nullptr || dialog != mSaveDialog.get())
        return;

    if (result != 1)
    {
        mSaveDialog.reset();
        return;
    }

    const auto* exchangeItem = getExchangeItem();
    const auto folderName = ItemDownloads::cleanFolderName (SaveToFolderDialog::getTypedName (*mSaveDialog));
    juce::Component::SafePointer<FeatureCardBase> card (this);
    const auto showAgain = [card]
    {
        if (auto* live = card.getComponent())
            live->showSaveModal();
    };

    if (folderName.empty())
    {
        mSaveDialog->setVisible (false);
        return notify ("Error", ItemDownloads::emptyFolderNameText, showAgain);
    }

    if (const auto refusal = ItemDownloads::checkDestination (*mManager.mPluginInterface, folderName,
                                                              ItemDownloads::copyOf (*exchangeItem));
        refusal.isNotEmpty())
    {
        mSaveDialog->setVisible (false);
        return notify ("Error", refusal, showAgain);
    }

    mSaveDialog.reset();
    startDownload (folderName);
}

void FeatureCardBase::startDownload (std::string folderName)
{
    auto* editor = ExchangeAlerts::alertHostFor (*this, "Downloading");
    if (editor == nullptr)
        return;

    juce::Component::SafePointer<FeatureCardBase> card (this);
    mManager.ensureUserIsLogged (
        *editor,
        [card, folderName]
        {
            auto* live = card.getComponent();
            if (live == nullptr)
                return;

            auto* host = ExchangeAlerts::alertHostFor (*live, "Downloading");
            if (host == nullptr)
                return;

            // What the worker needs, copied here: the card may go while it runs.
            const auto item = ItemDownloads::copyOf (*live->getExchangeItem());
            launchProgress (
                "Downloading",
                [client = live->mManager.mClient, item, folderName, card]
                {
                    juce::String error;
                    auto batch = performDownload (*client, item, folderName, item.mName, error);
                    juce::MessageManager::callAsync (
                        [card, error, batch = std::move (batch)]() mutable
                        {
                            auto* arrived = card.getComponent();
                            if (arrived == nullptr)
                                return;
                            if (error.isNotEmpty())
                                return arrived->notify ("Error", error);
                            batch.mOwner = arrived;
                            arrived->downloadArrived (std::move (batch));
                        });
                },
                host);
        },
        false);
}

DownloadBatch FeatureCardBase::performDownload (const VexmoorClient& client, const ItemDownloads::ItemCopy& item,
                                                std::string folderName, std::string itemName, juce::String& error)
{
    DownloadBatch batch;
    batch.mFolderName = std::move (folderName);
    error = ItemDownloads::fetchForSave (client, item, itemName, batch);
    return batch;
}

void FeatureCardBase::downloadArrived (DownloadBatch batch)
{
    // The icon lights whether or not every file came: the download was made.
    for (auto* card : { this, mLinkedCard.getComponent() })
        if (card != nullptr && card->mItem.mPreset.has_value())
        {
            card->mItem.mPreset->mDownloaded = true;
            card->mDownloadWidget->setToggleState (true, juce::dontSendNotification);
        }

    // What the rest needs, taken before a popup closes itself.
    const auto userName = getExchangeItem()->mUserName;
    auto* loadInto = mLoadIntoProcessor;
    juce::Component::SafePointer<juce::Component> host (ExchangeAlerts::alertHostFor (*this, "Downloading"));
    auto* adapter = mManager.mPluginInterface.get();

    closePopup();

    const auto error = ItemDownloads::saveBatch (*adapter, batch, userName, loadInto);
    if (error.isNotEmpty() && host != nullptr)
        ExchangeAlerts::showNoticeOn (*host, "Error", error);
}

//==============================================================================
// Audition.

void FeatureCardBase::startAudition()
{
    auto* editor = ExchangeAlerts::alertHostFor (*this, "Loading");
    if (editor == nullptr || getExchangeItem() == nullptr)
        return;

    juce::Component::SafePointer<FeatureCardBase> card (this);
    juce::Component::SafePointer<juce::Component> parent (editor);
    mManager.ensureUserIsLogged (
        *editor,
        [card, parent]
        {
            auto* live = card.getComponent();
            if (live == nullptr || parent == nullptr)
                return;

            const auto item = ItemDownloads::copyOf (*live->getExchangeItem());
            launchProgress (
                "Loading",
                [client = live->mManager.mClient, item, card]
                {
                    juce::String error;
                    auto entry = performAudition (*client, item, error);
                    juce::MessageManager::callAsync (
                        [card, error, entry = std::move (entry)]() mutable
                        {
                            auto* arrived = card.getComponent();
                            if (arrived == nullptr)
                                return;
                            if (error.isNotEmpty())
                                return arrived->notify ("Error", error);
                            arrived->auditionArrived (std::move (entry));
                        });
                },
                parent.getComponent());
        },
        false);
}

TraceDownloadEntry FeatureCardBase::performAudition (const VexmoorClient& client, const ItemDownloads::ItemCopy& item,
                                                     juce::String& error)
{
    TraceDownloadEntry entry;
    error = ItemDownloads::fetchForAudition (client, item, entry);
    return entry;
}

void FeatureCardBase::auditionArrived (TraceDownloadEntry entry)
{
    const auto* exchangeItem = getExchangeItem();
    const auto error = ItemDownloads::auditionEntry (*mManager.mPluginInterface, entry, exchangeItem->mUserName,
                                                     findPluginProcessorInterface (this));
    if (error.isNotEmpty())
        return notify ("Error", error);

    MainComponentAccess::broadcastTraceLoaded (mMainComponent, exchangeItem->mId);
}

//==============================================================================
// Bookmark.

void FeatureCardBase::performBookmarkOrUnbookmark()
{
    if (getExchangeItem() == nullptr)
        return;

    juce::Component::SafePointer<FeatureCardBase> card (this);
    mManager.ensureUserIsLogged (
        *this,
        [card]
        {
            auto* live = card.getComponent();
            if (live == nullptr)
                return;

            const auto* exchangeItem = live->getExchangeItem();
            const auto id = juce::String::fromUTF8 (exchangeItem->mId.c_str());
            const auto remove = exchangeItem->mBookmarked;
            launchProgress (
                "Loading",
                [client = live->mManager.mClient, id, remove, card]
                {
                    const VexmoorEntityRequest request { id, false };
                    const auto error =
                        remove ? client->removeBookmark (request, nullptr) : client->bookmarkEntity (request, nullptr);
                    juce::MessageManager::callAsync (
                        [card, error]
                        {
                            if (auto* arrived = card.getComponent())
                                arrived->bookmarkAnswered (error);
                        });
                },
                &MainComponentAccess::componentOf (live->mMainComponent));
        },
        false);
}

void FeatureCardBase::bookmarkAnswered (const juce::String& error)
{
    if (error.isNotEmpty())
        return notify ("Item Bookmark Failed", error);

    auto* exchangeItem = mItem.mPreset.has_value() ? &*mItem.mPreset : nullptr;
    if (exchangeItem == nullptr)
        return;

    const auto bookmarked = ! exchangeItem->mBookmarked;

    // The popup, and every card it was opened from, show the new mark.
    for (auto* card = this; card != nullptr; card = card->mLinkedCard.getComponent())
    {
        if (card->mItem.mPreset.has_value())
            card->mItem.mPreset->mBookmarked = bookmarked;
        card->mBookmarkWidget->setToggleState (bookmarked, juce::dontSendNotification);
    }

    MainComponentAccess::updateBookmarkedCollection (mMainComponent, *exchangeItem);
}
