#pragma once

#include "SingleCollectionFeature.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <memory>
#include <vector>

class PresetListBrowserInterface;
class VexmoorMainComponent;
class VexmoorManager;
struct VexmoorLandingPageResult;
struct VexmoorItemsQuery;
struct VexmoorPage;

/**
    The landing page's seven collections below "New releases": "Artist Expansions" (four of the installed packs,
    the same four all day), "Trending", "Latest", "Top Artists", "Following", "Featured" and "Bookmarked", on a
    centred grid of three columns. One landing-page request fills the rows and the strip above; a smaller one
    refreshes "Bookmarked" alone. Requests run behind "Loading" once the user is signed in; their replies come back
    through a weak reference, so a page closed meanwhile ignores them. Message thread.
*/
class CollectionFeaturesContainer final : public AutoScalingMixin<juce::Component>
{
public:
    static constexpr int rowWidth = 440;
    static constexpr int rowHeight = 429;
    static constexpr int linePitch = 442;
    static constexpr int topArtistsRow = 3;
    static constexpr int bookmarkedRow = 6;

    CollectionFeaturesContainer (VexmoorMainComponent& main, VexmoorManager& manager,
                                 PresetListBrowserInterface& presetListBrowser);
    ~CollectionFeaturesContainer() override;

    /** Signs in when needed, then asks for the strip and every requested row at once. */
    void requestItemsUpdate();
    /** Signs in when needed, then asks for the "Bookmarked" row alone. */
    void requestBookmarkedItemsUpdate();
    /** Fills the strip and the rows from a reply. */
    void updateCollections (const VexmoorLandingPageResult& page);

    /** The queries of the requested rows, in row order. */
    std::vector<VexmoorItemsQuery> buildQueries() const;
    /** The indices of n packs in today's order (the day is wall-clock milliseconds / 86400000). */
    static std::vector<int> shuffledPackOrder (int n, std::int64_t dayNumber);
    /** The first requested row of that index, or null. */
    SingleCollectionFeature* findRow (int index) const;

    void resized() override;

    VexmoorMainComponent& mMain;
    VexmoorManager& mManager;
    PresetListBrowserInterface& mPresetListBrowser;
    std::vector<std::unique_ptr<SingleCollectionFeature>> mRows;

private:
    /** The page's offline state after a reply or a refused sign-in: the viewport without cards gives way to the
        offline link. */
    void applyOfflineState();
    void fillBookmarkedRow (const VexmoorPage& page);

    JUCE_DECLARE_WEAK_REFERENCEABLE (CollectionFeaturesContainer)
};
