#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

class PresetListBrowserInterface;
class VexmoorMainComponent;
class VexmoorManager;

/**
    An artist's expansion packs above the artist's items on a profile page: tiles of 440 x 94 design units, three
    to a line from x 16, 450 apart, one line every 98, scaled to the section's width of 1361 units. Clicks between
    tiles fall through to what lies behind. Message thread.
*/
class ArtistPacksSection final : public juce::Component
{
public:
    ArtistPacksSection (VexmoorMainComponent& main, VexmoorManager& manager, PresetListBrowserInterface& browser);
    ~ArtistPacksSection() override;

    /** Appends a tile, with the section's shadow, shown. */
    void addTile (std::unique_ptr<juce::Component> tile);

    bool hitTest (int x, int y) override;
    void resized() override;

    VexmoorMainComponent& mMain;
    VexmoorManager& mManager;
    PresetListBrowserInterface& mPresetListBrowser;
    std::vector<std::unique_ptr<juce::Component>> mTiles;
    juce::DropShadowEffect mShadow;
};
