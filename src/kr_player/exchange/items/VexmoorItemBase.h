#pragma once

#include "api/VexmoorEntity.h"
#include "exchange/actions/ExchangeItemView.h"
#include "exchange/pictures/UserImageHelper.h"
#include "extensions/juce/modules/sorvik_gui_basics/exchange_widgets/ExchangeWidget.h"

#include <memory>
#include <string>

class VexmoorMainComponent;
class VexmoorManager;

/**
    The base of every display of one exchange item (a preset, a capture, a pack of captures): the list row, the
    item details popup, the pack popup, and the hidden item with which the search views save a hit. A picture
    button of the item's author carrying the item's labels (author, name, downloads, number of traces) and its
    action widgets (bookmark, download, delete, audition, and for a pack a folder widget), with the actions every
    item view shares behind them (ItemActions).

    The widgets never toggle themselves: only the item's state does. The audition widget is on while the last
    "loadedTraceWithId:" message of the exchange browser named this item. Layout and painting belong to the
    subclasses. Message thread only.
*/
class VexmoorItemBase : public UserImageHelperButton, public ExchangeItemView
{
public:
    static constexpr const char* auditionTooltip =
        "Click the Headphone Icon to audition this Trace and stream audio through the plugin. You'll hear the "
        "selected Trace in action.";

    VexmoorItemBase (VexmoorEntity entity, VexmoorManager& manager, VexmoorMainComponent& mainComponent,
                     bool showLabels);
    ~VexmoorItemBase() override;

    /** "loadedTraceWithId:" and an id sets the audition widget to whether the id is this item's; any other
        message is a picture's arrival. */
    void actionListenerCallback (const juce::String& message) override;

    /** Called once a download's files arrived (after the counters rose) and after a successful delete while the
        item exists; the popups close here. */
    void itemStateChanged() override
    {
    }

    /** The count as the downloads label shows it: 999, 1.2k, 10k, 1.0M, 25M; negative counts as they are. */
    static std::string formatCount (int count);

    /** Builds the "Download Trace" dialog and shows it; with a processor, the first program saved is also loaded
        into it. */
    void initiateSave (VexmoorPluginInterface::PluginProcessorInterface* processor);
    void showSaveModal();
    void performAudition();
    void performBookmarkOrUnbookmark();
    void initiateDelete();

    bool isFolder() const
    {
        return mEntity.mEntityType == "folder_type";
    }

    juce::Component& getViewComponent() override
    {
        return *this;
    }
    const VexmoorEntity* getViewedEntity() const override
    {
        return &mEntity;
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
        return mSaveWindow;
    }
    VexmoorPluginInterface::PluginProcessorInterface*& getLoadIntoSlot() override
    {
        return mProcessorInterface;
    }
    ExchangeItemView* getOpenerView() override
    {
        return mSourceItem.getComponent();
    }
    void showDownloadMade() override;
    void showBookmarked (bool bookmarked) override;

    std::unique_ptr<juce::AlertWindow> mSaveWindow;
    VexmoorEntity mEntity;
    VexmoorMainComponent& mMainComponent;
    juce::Label mAuthorLabel;
    juce::Label mNameLabel;
    juce::Label mDownloadsLabel;
    juce::Label mTracesLabel;
    Sorvik::juce_ext::ExchangeWidget mBookmarkWidget;
    Sorvik::juce_ext::ExchangeWidget mDownloadWidget;
    Sorvik::juce_ext::ExchangeWidget mDeleteWidget;
    Sorvik::juce_ext::ExchangeWidget mAuditionWidget;
    /** Only for a pack built with labels. */
    std::unique_ptr<Sorvik::juce_ext::ExchangeWidget> mFolderWidget;
    /** A picture of the item itself; this plug-in supplies none. */
    juce::Image mEntityImage;
    /** The item this one was opened from, while it exists. */
    juce::Component::SafePointer<VexmoorItemBase> mSourceItem;
    VexmoorPluginInterface::PluginProcessorInterface* mProcessorInterface = nullptr;
    std::string mExchangeName = "Discover";
};
