#pragma once

#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

class PresetListBrowserInterface;
class VexmoorMainComponent;
class VexmoorManager;

/**
    A grid of three columns of 440 x 94 design cells, 450 apart from x 16, one line every 98 units, scaled to its
    width of 1361 units. Built with a presets browser and an owner (the artist expansions view) it is armed: it
    holds one tile per artist pack of the browser and rebuilds them when shown and when the popular packs change
    ("POPULAR_PACKS_UPDATED"), asking the services for them the first time its owner shows it. The paged list uses
   unarmed ones as its page sections, filling them itself and continuing the flow at a start column. Message thread.
*/
class SinglePageItemViewer final : public juce::Component, public juce::ActionListener
{
public:
    static constexpr int designWidth = 1361;

    SinglePageItemViewer (VexmoorMainComponent& main, VexmoorManager& manager,
                          PresetListBrowserInterface* presetListBrowser, juce::Component* owner);
    ~SinglePageItemViewer() override;

    /** Armed: one new tile per artist pack, in the browser's order. Unarmed: nothing. */
    void rebuildItems();
    /** Asks the services for fresh popular packs, once per viewer; they answer with "POPULAR_PACKS_UPDATED". */
    void requestPopularPacksOnce();

    void visibilityChanged() override;
    void resized() override;
    void actionListenerCallback (const juce::String& message) override;

    /** The design x of a cell's column and the design y of its line. */
    static int cellX (int column)
    {
        return 16 + 450 * column;
    }

    VexmoorMainComponent& mMain;
    VexmoorManager& mManager;
    PresetListBrowserInterface* mPresetListBrowser;
    juce::Component* mOwner;
    std::vector<std::unique_ptr<juce::Component>> mTiles;
    juce::DropShadowEffect mShadow;
    /** 0 not requested, 1 requested, 2 filled (the paged list's page state). */
    int mLoadState = 0;
    bool mArmed;
    /** The column (0..2) the first tile takes. */
    int mStartColumn = 0;
    bool mPopularPacksRequested = false;
};
