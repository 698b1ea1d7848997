/*
 * Gives an item view its labels, its action widgets and the handlers behind them. A click goes
 * from a widget's onClick to a method here, which hands the item to ItemActions;
 * showDownloadMade() and showBookmarked() write a result into mEntity and the matching widget
 * together, so the two stay in step. Messages from the main component's broadcaster drive the
 * audition widget, so the constructor registers as a listener and the destructor has to
 * unregister.
 */
#include "VexmoorItemBase.h"

#include "exchange/MainComponentAccess.h"
#include "exchange/VexmoorManager.h"
#include "exchange/actions/ItemActions.h"
#include "extensions/juce/modules/sorvik_gui_basics/looks/CustomImageCache.h"

#include <cmath>

namespace
{
using Sorvik::juce_ext::CustomImageCache;
using Sorvik::juce_ext::ExchangeWidget;

juce::String utf8 (const std::string& text)
{
    return juce::String::fromUTF8 (text.c_str(), (int) text.size());
}
} // namespace

// The initialisers depend on their order. The button base reads entity.mName before entity is
// moved into mEntity, and the labels read mEntity, which the header declares ahead of them;
// declared after them, it would be read before it was built.
VexmoorItemBase::VexmoorItemBase (VexmoorEntity entity, VexmoorManager& manager, VexmoorMainComponent& mainComponent,
                                  bool showLabels)
    : UserImageHelperButton (manager, utf8 (entity.mName))
    , mEntity (std::move (entity))
    , mMainComponent (mainComponent)
    , mAuthorLabel ("Author", utf8 (mEntity.mUserName))
    , mNameLabel ("Name", utf8 (mEntity.mName))
    , mDownloadsLabel ("Downloads", formatCount (mEntity.mDownloadCount))
    , mTracesLabel ("Traces", juce::String ((int) mEntity.mChildrenPresets.size()))
    , mBookmarkWidget (CustomImageCache::getImage ("VX_Bookmark_Icon_Filmstrip.png"), false, false, "Bookmark")
    , mDownloadWidget (CustomImageCache::getImage ("VX_Download_Icon_Filmstrip.png"), true, false, "Download")
    , mDeleteWidget (CustomImageCache::getImage ("Trash_Icon.png"), false, false, "Delete")
    , mAuditionWidget (CustomImageCache::getImage ("VX_Audition_Icon_Filmstrip.png"), false, false, "Audition")
{
    mAuthorLabel.setJustificationType (juce::Justification::centredLeft);
    mNameLabel.setJustificationType (juce::Justification::centredLeft);
    mDownloadsLabel.setJustificationType (juce::Justification::centred);
    mTracesLabel.setJustificationType (juce::Justification::left);

    mNameLabel.setTooltip (utf8 (mEntity.mName));
    mNameLabel.setMinimumHorizontalScale (1.0f);
    mAuthorLabel.setColour (juce::Label::textColourId, juce::Colour (0xffb0b0b0));

    mBookmarkWidget.setClickingTogglesState (false);
    mBookmarkWidget.setToggleState (mEntity.mBookmarked, juce::dontSendNotification);
    mBookmarkWidget.onClick = [this]
    {
        // If the item is gone when the callback runs, the safe pointer yields null and the
        // bookmark is skipped; a captured this would dangle.
        juce::Component::SafePointer<VexmoorItemBase> item (this);
        mManager.ensureUserIsLogged (
            *this,
            [item]
            {
                if (auto* live = item.getComponent())
                    live->performBookmarkOrUnbookmark();
            },
            false);
    };

    mDownloadWidget.setClickingTogglesState (false);
    mDownloadWidget.setToggleState (mEntity.mDownloaded, juce::dontSendNotification);
    mDownloadWidget.onClick = [this] { initiateSave (nullptr); };

    mDeleteWidget.setClickingTogglesState (false);
    if (mEntity.mBelongs)
        mDeleteWidget.onClick = [this] { initiateDelete(); };

    mAuditionWidget.setClickingTogglesState (false);
    mAuditionWidget.setToggleState (false, juce::dontSendNotification);
    mAuditionWidget.onClick = [this] { performAudition(); };
    mAuditionWidget.setTooltip (auditionTooltip);

    setUserImage (mEntity.mImage, mEntity.mImageUrl);

    if (showLabels)
    {
        addAndMakeVisible (mAuthorLabel);
        addAndMakeVisible (mNameLabel);
    }
    addAndMakeVisible (mDownloadsLabel);
    addAndMakeVisible (mBookmarkWidget);
    addAndMakeVisible (mDownloadWidget);

    auto* adapter = mManager.mPluginInterface.get();
    // For a pack, a missing adapter or a type that cannot be auditioned the widget is not shown,
    // and VexmoorItem::resized() gives its slot to the next widget.
    if (! isFolder() && adapter != nullptr && adapter->isAuditionable (mEntity.mEntityType))
        addAndMakeVisible (mAuditionWidget);

    if (isFolder() && showLabels)
    {
        addAndMakeVisible (mTracesLabel);
        mFolderWidget = std::make_unique<ExchangeWidget> (CustomImageCache::getImage ("VX_Folder_Icon_Filmstrip.png"),
                                                          false, false, "Folder");
        mFolderWidget->setClickingTogglesState (false);
        addAndMakeVisible (*mFolderWidget);
    }

    // Registered last, when the widgets a message touches already exist.
    MainComponentAccess::broadcasterOf (mMainComponent).addActionListener (this);
}

VexmoorItemBase::~VexmoorItemBase()
{
    // Unregistering first keeps messages away from an item that is being torn down. The dialog is
    // reset explicitly because mSaveWindow is declared before mEntity and the labels, and would
    // otherwise be destroyed after them.
    MainComponentAccess::broadcasterOf (mMainComponent).removeActionListener (this);
    mFolderWidget.reset();
    mSaveWindow.reset();
}

void VexmoorItemBase::actionListenerCallback (const juce::String& message)
{
    if (! message.startsWith (ItemActions::traceLoadedPrefix))
    {
        UserImageHelperBase::actionListenerCallback (message);
        return;
    }

    // A message with another item's id switches this widget off, so the item auditioned before
    // needs no message of its own.
    mAuditionWidget.setToggleState (ItemActions::namesItem (message, mEntity.mId), juce::dontSendNotification);
}

std::string VexmoorItemBase::formatCount (int count)
{
    // One decimal, cut rather than rounded, so a count never shows more than it has reached.
    const auto oneDecimal = [] (int value, double unit, const char* suffix)
    {
        // 1299 gives 12.99 tenths, floored to 12 and shown as 1.2k. 9999 gives 9.9k, where
        // rounding to one decimal would print 10.0k.
        const auto tenths = std::floor ((double) value / unit * 10.0);
        return juce::String (tenths / 10.0, 1).toStdString() + suffix;
    };

    if (count < 1000)
        return std::to_string (count);
    if (count < 10000)
        return oneDecimal (count, 1000.0, "k");
    // Integer division cuts too: 999999 becomes 999k, and 1000000 is the first count shown in
    // millions, as 1.0M.
    if (count < 1000000)
        return std::to_string (count / 1000) + "k";
    if (count < 10000000)
        return oneDecimal (count, 1000000.0, "M");
    return std::to_string (count / 1000000) + "M";
}

void VexmoorItemBase::initiateSave (VexmoorPluginInterface::PluginProcessorInterface* processor)
{
    ItemActions::initiateSave (*this, processor);
}

void VexmoorItemBase::showSaveModal()
{
    ItemActions::showSaveModal (*this);
}

void VexmoorItemBase::performAudition()
{
    ItemActions::startAudition (*this);
}

void VexmoorItemBase::performBookmarkOrUnbookmark()
{
    ItemActions::performBookmarkOrUnbookmark (*this);
}

void VexmoorItemBase::initiateDelete()
{
    // Tested here as well as in the constructor, because the method is public and can be called
    // without the widget.
    if (mEntity.mBelongs)
        ItemActions::initiateDelete (*this, mExchangeName);
}

void VexmoorItemBase::showDownloadMade()
{
    ++mEntity.mDownloadCount;
    mDownloadsLabel.setText (formatCount (mEntity.mDownloadCount), juce::sendNotification);
    mEntity.mDownloaded = true;
    // With a notification JUCE would treat the change as a click and run onClick, which starts
    // another save.
    mDownloadWidget.setToggleState (true, juce::dontSendNotification);
}

void VexmoorItemBase::showBookmarked (bool bookmarked)
{
    mEntity.mBookmarked = bookmarked;
    mBookmarkWidget.setToggleState (bookmarked, juce::dontSendNotification);
}
