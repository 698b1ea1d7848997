/*
 * Fills a pack item's labels and picture from the pack, adds the child components and registers as
 * the pack's listener until destruction.
 */
#include "ArtistPackItemBase.h"

#include "exchange/VexmoorManager.h"
#include "extensions/juce/modules/sorvik_gui_basics/looks/CustomImageCache.h"
#include "presets/ArtistPackInterface.h"

// juce::ProgressBar keeps a reference to the progress value it is given and polls it, which is one
// reason the pack must outlive the item.
ArtistPackItemBase::ArtistPackItemBase (VexmoorMainComponent& main, VexmoorManager& manager,
                                        PresetListBrowserInterface& browser, ArtistPackInterface& pack,
                                        SyncConfigManager& syncConfig)
    : UserImageHelperButton (manager, juce::String())
    , mPresetListBrowser (browser)
    , mPack (pack)
    , mSyncConfig (syncConfig)
    , mMainComponent (main)
    , mProgressBar (pack.getLoadProgress())
    , mFolderButton (std::make_unique<Sorvik::juce_ext::ExchangeWidget> (
          Sorvik::juce_ext::CustomImageCache::getImage ("VX_Folder_Icon_Filmstrip.png"), false, false, "Folder"))
    , mPresetCountLabel ("Presets", juce::String (pack.getNumPresets()))
{
    // The button acts on a click without staying switched on.
    mFolderButton->setClickingTogglesState (false);
    mFolderButton->setInterceptsMouseClicks (true, false);
    mPresetCountLabel.setJustificationType (juce::Justification::centred);

    applyLoadedImage (pack.getImage());

    // The pack's texts are UTF-8, which fromUTF8 decodes; juce::String's plain char constructor
    // expects ASCII.
    mNameLabel.setText (juce::String::fromUTF8 (pack.getName().c_str()), juce::dontSendNotification);
    mArtistLabel.setText (juce::String::fromUTF8 (pack.getArtistName().c_str()), juce::dontSendNotification);
    mSubtitleLabel.setText (juce::String::fromUTF8 (pack.getSubtitle().c_str()), juce::dontSendNotification);

    for (juce::Component* child :
         { (juce::Component*) &mNameLabel, (juce::Component*) &mArtistLabel, (juce::Component*) &mSubtitleLabel,
           (juce::Component*) mFolderButton.get(), (juce::Component*) &mPresetCountLabel })
        addAndMakeVisible (*child);
    // Added but left invisible, unlike the children above.
    addChildComponent (mProgressBar);

    mPack.addChangeListener (this);
    onPackAssigned (mPack);
}

ArtistPackItemBase::~ArtistPackItemBase()
{
    // Keeps the pack from calling a deleted item; the pack must still exist at this point.
    mPack.removeChangeListener (this);
}
