/*
 * Owns the tiles handed to addTile and derives each position from the tile's index and the current
 * width. A new tile keeps the bounds it came with until the next resized.
 */
#include "ArtistPacksSection.h"

#include <algorithm>

ArtistPacksSection::ArtistPacksSection (VexmoorMainComponent& main, VexmoorManager& manager,
                                        PresetListBrowserInterface& browser)
    : mMain (main)
    , mManager (manager)
    , mPresetListBrowser (browser)
{
    mShadow.setShadowProperties (juce::DropShadow (juce::Colour (0x90000000), 4, {}));
}

ArtistPacksSection::~ArtistPacksSection()
{
    // mShadow is declared after mTiles and so dies first; the tiles hold a pointer to it and must
    // go before it does.
    while (! mTiles.empty())
        mTiles.pop_back();
}

void ArtistPacksSection::addTile (std::unique_ptr<juce::Component> tile)
{
    tile->setComponentEffect (&mShadow);
    addAndMakeVisible (*tile);
    mTiles.push_back (std::move (tile));
}

bool ArtistPacksSection::hitTest (int x, int y)
{
    return std::any_of (mTiles.begin(), mTiles.end(),
                        [x, y] (const auto& tile) { return tile->getBounds().contains (x, y); });
}

void ArtistPacksSection::resized()
{
    const auto s = (float) getWidth() / 1361.0f;
    mShadow.setShadowProperties (juce::DropShadow (juce::Colour (0x90000000), (int) std::max (1.0f, 6.0f * s), {}));

    for (std::size_t i = 0; i < mTiles.size(); ++i)
    {
        const auto x = 16 + 450 * (int) (i % 3);
        const auto y = 98 * (int) (i / 3);
        mTiles[i]->setBounds ((int) ((float) x * s), (int) ((float) y * s), (int) (440.0f * s), (int) (94.0f * s));
    }
}
