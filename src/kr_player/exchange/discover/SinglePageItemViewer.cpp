/*
 * Lays out tiles in a three-column grid and, when armed, creates them from the browser's artist
 * packs. An armed viewer replaces all its tiles when it is built, when it becomes visible and when
 * the services announce new popular packs. An unarmed one leaves its tiles alone, so those put in
 * by its owner survive these events. Layout depends on the width alone.
 */
#include "SinglePageItemViewer.h"

#include "api/VexmoorVocabulary.h"
#include "exchange/VexmoorMainComponent.h"
#include "exchange/VexmoorManager.h"
#include "exchange/packs/ArtistPackItemV2.h"
#include "services/AutoLoginManager.h"
#include "services/SyncConfigManager.h"

#include <algorithm>
#include <cmath>

SinglePageItemViewer::SinglePageItemViewer (VexmoorMainComponent& main, VexmoorManager& manager,
                                            PresetListBrowserInterface* presetListBrowser, juce::Component* owner)
    : mMain (main)
    , mManager (manager)
    , mPresetListBrowser (presetListBrowser)
    , mOwner (owner)
    , mArmed (presetListBrowser != nullptr && owner != nullptr)
{
    mShadow.setShadowProperties (juce::DropShadow (juce::Colour (0x90000000), 4, {}));

    // The check itself waits until the grid is first shown: an editor whose exchange browser never opens sends
    // nothing for it.
    rebuildItems();
    // Registration is paired with the removal in the destructor; without services both are
    // skipped.
    if (auto* services = mManager.mAutoLoginManager.get())
        services->addActionListener (this);
}

SinglePageItemViewer::~SinglePageItemViewer()
{
    if (auto* services = mManager.mAutoLoginManager.get())
        services->removeActionListener (this);
    mTiles.clear();
}

void SinglePageItemViewer::rebuildItems()
{
    if (! mArmed)
        return;

    mTiles.clear();
    for (auto* pack : mMain.mArtistPacks)
    {
        // A skipped pack takes no cell, since positions follow the index in mTiles and not the
        // pack's index.
        if (pack == nullptr || mManager.mAutoLoginManager == nullptr)
            continue;
        auto& settings = SyncConfigManager::getOrCreate (*mManager.mAutoLoginManager);
        auto tile = std::make_unique<ArtistPackItemV2> (mMain, mManager, *mPresetListBrowser, *pack, settings);
        addAndMakeVisible (*tile);
        mTiles.push_back (std::move (tile));
    }

    resized();
    repaint();
}

void SinglePageItemViewer::requestPopularPacksOnce()
{
    if (mPopularPacksRequested)
        return;
    // The flag is set before the services are looked up, so the single request counts as made even
    // when there are none.
    mPopularPacksRequested = true;
    if (auto* services = mManager.mAutoLoginManager.get())
        services->requestPopularPacksCheck (false);
}

void SinglePageItemViewer::visibilityChanged()
{
    if (isVisible() && mArmed)
        rebuildItems();
}

void SinglePageItemViewer::actionListenerCallback (const juce::String& message)
{
    if (message == juce::String (popularPacksUpdatedMessage))
        rebuildItems();
}

void SinglePageItemViewer::resized()
{
    const auto a = (float) getWidth() / (float) designWidth;
    // The shadow's radius shrinks with the grid but stays at least one pixel.
    mShadow.setShadowProperties (juce::DropShadow (juce::Colour (0x90000000), (int) std::max (6.0f * a, 1.0f), {}));

    for (std::size_t i = 0; i < mTiles.size(); ++i)
    {
        // The start column shifts the whole flow: with mStartColumn 2, the second tile has j = 3
        // and opens the next line at x = 16, y = 98.
        const auto j = mStartColumn + (int) i;
        const auto x = (float) cellX (j % 3) * a;
        const auto y = (float) (98 * (j / 3)) * a;
        // Edges round outwards, so a tile never loses part of its scaled cell.
        const auto left = (int) std::floor (x), top = (int) std::floor (y);
        mTiles[i]->setBounds (left, top, (int) std::ceil (x + 440.0f * a) - left,
                              (int) std::ceil (y + 94.0f * a) - top);
    }
}
