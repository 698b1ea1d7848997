#pragma once

#include "api/DiscoverItemEntity.h"
#include "exchange/actions/ExchangeItemView.h"
#include "exchange/actions/ItemDownloads.h"
#include "exchange/pictures/UserImageHelper.h"
#include "extensions/juce/modules/sorvik_gui_basics/exchange_widgets/ExchangeWidget.h"
#include "program/PluginProcessorInterface.h"

#include <memory>
#include <string>

class VexmoorMainComponent;
class VexmoorManager;

/**
    The base of every discover feature card and of the detail popups opened from one: one discover item (an
    exchange item, or an artist expansion) on a picture button, with three round action icons and the item
    actions behind them:

    - download-and-save: the user picks or names a folder of their own ("Download Trace"), the item's file (or
      every child's of a folder item) is fetched and saved there through the plug-in's adapter;
    - audition: the item's file is fetched into memory and loaded into the running processor, unsaved;
    - bookmark and unbookmark: the item's mark on the exchange is toggled, and the browser's "Bookmarked" row
      follows.

    Each action passes the exchange manager's sign-in gate on the message thread, runs its requests on a
    self-deleting progress thread ("Downloading" or "Loading") from copies of the item, and comes back through
    the message manager holding a weak reference to the card: a card deleted meanwhile (a popup is deleted when
    dismissed) hears nothing, and its alerts never show. Failures are alerts on the plug-in editor above the
    card; a card with no editor above it ends its flow with one line on standard error.

    Layout and painting belong to the subclasses. Message thread only.
*/
class FeatureCardBase : public UserImageHelperButton, public ExchangeItemView
{
public:
    static constexpr const char* auditionTooltip =
        "Click the Headphone Icon to audition this Trace and stream audio through the plugin. You'll hear the "
        "selected Trace in action.";

    FeatureCardBase (VexmoorMainComponent& main, VexmoorManager& manager, const DiscoverItemEntity& item);
    ~FeatureCardBase() override;

    /** "loadedTraceWithId:" and an id lights the headphones of exactly that item; any other message is a
        picture's arrival. */
    void actionListenerCallback (const juce::String& message) override;

    /** Builds the "Download Trace" dialog and shows it; the first program saved is also loaded into the
        processor when one is given. */
    void initiateSave (VexmoorPluginInterface::PluginProcessorInterface* processor);

    /** Shows the held dialog modally again; nothing without one. */
    void showSaveModal();

    /** Signs in, then toggles the item's bookmark on a "Loading" thread. */
    void performBookmarkOrUnbookmark();

    /** Signs in, then auditions the item on a "Loading" thread. */
    void startAudition();

    /** Leaves a popup's modal state; a card does nothing. */
    virtual void closePopup();

    juce::Component& getViewComponent() override
    {
        return *this;
    }
    const VexmoorEntity* getViewedEntity() const override
    {
        return getExchangeItem();
    }
    VexmoorManager& getViewManager() override
    {
        return mManager;
    }
    VexmoorMainComponent& getViewMainComponent() override
    {
        return mMainComponent;
    }
    std::unique_ptr<juce::AlertWindow>& getSaveDialogSlot() override
    {
        return mSaveDialog;
    }
    VexmoorPluginInterface::PluginProcessorInterface*& getLoadIntoSlot() override
    {
        return mLoadIntoProcessor;
    }
    ExchangeItemView* getOpenerView() override
    {
        return mLinkedCard.getComponent();
    }
    void showDownloadMade() override;
    void showBookmarked (bool bookmarked) override;
    void itemStateChanged() override
    {
        closePopup();
    }

    /** The worker of the download: where the files are, then the files, for a folder of that name. */
    static DownloadBatch performDownload (const VexmoorClient& client, const ItemDownloads::ItemCopy& item,
                                          std::string folderName, std::string itemName, juce::String& error);

    /** The worker of the audition: where the file is, then the file. */
    static TraceDownloadEntry performAudition (const VexmoorClient& client, const ItemDownloads::ItemCopy& item,
                                               juce::String& error);

    /** The exchange item the card carries, when it carries one. */
    const VexmoorEntity* getExchangeItem() const
    {
        return mItem.mPreset.has_value() ? &*mItem.mPreset : nullptr;
    }

    VexmoorMainComponent& mMainComponent;
    DiscoverItemEntity mItem;
    std::unique_ptr<juce::AlertWindow> mSaveDialog;
    std::shared_ptr<Sorvik::juce_ext::ExchangeWidget> mDownloadWidget;
    std::shared_ptr<Sorvik::juce_ext::ExchangeWidget> mAuditionWidget;
    std::shared_ptr<Sorvik::juce_ext::ExchangeWidget> mBookmarkWidget;
    std::shared_ptr<Sorvik::juce_ext::ExchangeWidget> mFolderWidget;
    juce::Label mUserNameLabel;
    juce::Label mItemNameLabel;
    VexmoorPluginInterface::PluginProcessorInterface* mLoadIntoProcessor = nullptr;
    /** The card a popup was opened from; empty for cards and once that card has gone. */
    juce::Component::SafePointer<FeatureCardBase> mLinkedCard;
};
