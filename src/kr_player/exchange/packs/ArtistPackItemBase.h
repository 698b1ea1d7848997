#pragma once

#include "exchange/pictures/UserImageHelper.h"
#include "extensions/juce/modules/sorvik_gui_basics/exchange_widgets/ExchangeWidget.h"

#include <memory>

class ArtistPackInterface;
class PresetListBrowserInterface;
class SyncConfigManager;
class VexmoorMainComponent;
class VexmoorManager;

/**
    What an artist pack's tile and its details popup share: the pack's picture, name, artist and subtitle as
    read when it is made, the round folder button with the preset count under it, and a hidden progress bar on
    the pack's load progress. It listens to the pack for its whole life but shows what it read at the start.

    The references must outlive it. Message thread.
*/
class ArtistPackItemBase : public UserImageHelperButton, public juce::ChangeListener
{
public:
    ArtistPackItemBase (VexmoorMainComponent& main, VexmoorManager& manager, PresetListBrowserInterface& browser,
                        ArtistPackInterface& pack, SyncConfigManager& syncConfig);
    ~ArtistPackItemBase() override;

    /** The tile shows the pack as it was read at construction. */
    void changeListenerCallback (juce::ChangeBroadcaster*) override
    {
    }

    /** Called once, at the end of construction; nothing here. */
    virtual void onPackAssigned (ArtistPackInterface&)
    {
    }

    /** Leaves a popup's modal state; a tile does nothing. */
    virtual void closePopup()
    {
    }

    PresetListBrowserInterface& mPresetListBrowser;
    ArtistPackInterface& mPack;
    SyncConfigManager& mSyncConfig;
    VexmoorMainComponent& mMainComponent;
    juce::ProgressBar mProgressBar;
    juce::Label mNameLabel;
    juce::Label mArtistLabel;
    juce::Label mSubtitleLabel;
    std::unique_ptr<Sorvik::juce_ext::ExchangeWidget> mFolderButton;
    juce::Label mPresetCountLabel;
};
