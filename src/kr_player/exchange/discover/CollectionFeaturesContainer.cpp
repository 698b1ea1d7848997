/*
 * Builds the landing page's rows from one table, asks the server for their contents on a worker
 * thread and turns the reply into tiles on the message thread. buildQueries and updateCollections
 * walk mRows in the same order and pass over the same rows, which is the only link between a query
 * and its page of results. A change to the condition in one needs the same change in the other.
 * After a full request the strip's cards, not the rows, decide whether the page or the offline
 * link shows.
 */
#include "CollectionFeaturesContainer.h"

#include "DesignRect.h"
#include "DiscoverBrowserHeaderView.h"
#include "LandingPageViewportWrapper.h"
#include "api/VexmoorClient.h"
#include "api/VexmoorItemsPage.h"
#include "api/VexmoorItemsQuery.h"
#include "api/VexmoorLandingPageResult.h"
#include "exchange/ExchangeAlerts.h"
#include "exchange/VexmoorMainComponent.h"
#include "exchange/VexmoorManager.h"
#include "exchange/items/VexmoorItem.h"
#include "exchange/packs/ArtistPackItemV2.h"
#include "exchange/profiles/UserProfileItem.h"
#include "graphics/MyThreadWithProgressWindowSelfDestruct.h"
#include "services/AutoLoginManager.h"
#include "services/ServiceClock.h"
#include "services/SyncConfigManager.h"

#include <cmath>

namespace
{
// A row's position in rowSpecs is also the first half of its collection id, so the table's order
// has to agree with topArtistsRow and bookmarkedRow.
struct RowSpec
{
    const char* title;
    // 1 for a row filled from the server's reply, 0 for the row filled from the installed packs.
    int requested;
    /** The query's sort kind; 0 for a row no query fills. */
    int sortKind;
    int pageSize;
    const char* emptyText;
};

constexpr RowSpec rowSpecs[] = {
    { "Artist Expansions", 0, 0, 0, "" },
    { "Trending", 1, 10, 4, "" },
    { "Latest", 1, 3, 4, "" },
    { "Top Artists", 1, 0, 0, "" },
    { "Following", 1, 6, 4, "Nothing here yet! Follow your favorite artists\nto stay on top of their newest traces." },
    { "Featured", 1, 7, 4, "" },
    { "Bookmarked", 1, 9, 8,
      "Whoops! Looks like you haven't bookmarked anything yet. Try searching for your favorite gear, genre or "
      "artists!" },
};

constexpr std::int64_t msPerDay = 86400000;
constexpr int rowsShownPerCollection = 4;

VexmoorItemsQuery queryFor (int sortKind, int pageSize)
{
    VexmoorItemsQuery query;
    query.mPage = 1;
    query.mPageSize = pageSize;
    query.mSortKind = sortKind;
    return query;
}

// The text is dropped when no alert host is found.
void showError (juce::Component& on, const juce::String& text)
{
    if (auto* host = ExchangeAlerts::alertHostFor (on, "Error"))
        ExchangeAlerts::showErrorOn (*host, text);
}
} // namespace

CollectionFeaturesContainer::CollectionFeaturesContainer (VexmoorMainComponent& main, VexmoorManager& manager,
                                                          PresetListBrowserInterface& presetListBrowser)
    : mMain (main)
    , mManager (manager)
    , mPresetListBrowser (presetListBrowser)
{
    for (int index = 0; index < (int) std::size (rowSpecs); ++index)
    {
        const auto& spec = rowSpecs[index];
        std::function<void()> onShowAll;
        // Row 0 opens its own page and the query rows open a list by their sort kind; "Top
        // Artists" has no sort kind and is given an empty function.
        if (index == 0)
            onShowAll = [&main] { main.showArtistExpansions(); };
        else if (index != topArtistsRow)
            onShowAll = [&main, sortId = spec.sortKind] { main.showItemList (sortId, std::nullopt); };

        auto row = std::make_unique<SingleCollectionFeature> (
            main, spec.title, rowsShownPerCollection, 1, std::vector<std::unique_ptr<juce::Component>>(),
            SingleCollectionFeature::CollectionId (index, spec.requested), std::move (onShowAll),
            std::function<void()>(), spec.emptyText);
        addAndMakeVisible (*row);
        mRows.push_back (std::move (row));
    }
}

CollectionFeaturesContainer::~CollectionFeaturesContainer()
{
    // Nulls the weak references before the rows are destroyed, so a late reply finds no container.
    masterReference.clear();
}

std::vector<VexmoorItemsQuery> CollectionFeaturesContainer::buildQueries() const
{
    std::vector<VexmoorItemsQuery> queries;
    for (const auto& row : mRows)
    {
        const auto [index, requested] = row->mCollectionId;
        // With the table above this yields five queries, of sort kinds 10, 3, 6, 7 and 9.
        if (requested == 1 && index != topArtistsRow && index < (int) std::size (rowSpecs))
            queries.push_back (queryFor (rowSpecs[index].sortKind, rowSpecs[index].pageSize));
    }
    return queries;
}

void CollectionFeaturesContainer::requestItemsUpdate()
{
    juce::WeakReference<CollectionFeaturesContainer> weak (this);

    // The sign-in may outlast this container, so the weak reference is tested before anything is
    // reached through the captured this.
    auto job = [this, weak]
    {
        auto* self = weak.get();
        if (self == nullptr)
            return;

        // The client and the queries are captured here, on the message thread, so the worker reads
        // nothing from the container.
        auto work = [client = mManager.mClient, queries = buildQueries(), weak]
        {
            VexmoorLandingPageResult page;
            const auto error = client->getLandingPage (queries, page);
            // Components may only be touched on the message thread, so the reply is posted there
            // and the container looked up once more.
            juce::MessageManager::callAsync (
                [weak, error, page = std::move (page)]
                {
                    auto* container = weak.get();
                    if (container == nullptr)
                        return;
                    if (error.isNotEmpty())
                        showError (*container, error);
                    else
                        container->updateCollections (page);
                    // Runs after the update because it tests the strip's cards. A failed refresh
                    // with cards from an earlier load keeps the page visible.
                    container->applyOfflineState();
                });
        };
        (new MyThreadWithProgressWindowSelfDestruct ("Loading", std::move (work), this))->launch();
    };

    // A refused or failed sign-in leaves the page as a failed request does: the offline link on a first load.
    mManager.ensureUserIsLogged (*this, std::move (job), true,
                                 [weak]
                                 {
                                     if (auto* container = weak.get())
                                         container->applyOfflineState();
                                 });
}

void CollectionFeaturesContainer::requestBookmarkedItemsUpdate()
{
    juce::WeakReference<CollectionFeaturesContainer> weak (this);

    auto job = [this, weak]
    {
        if (weak.get() == nullptr)
            return;

        auto work = [client = mManager.mClient, weak]
        {
            VexmoorItemsPage page;
            // Sort kind 9 and page size 8 repeat the "Bookmarked" entry of rowSpecs; change them
            // together.
            const auto error = client->getPresets (queryFor (9, 8), page, false);
            juce::MessageManager::callAsync (
                [weak, error, page = std::move (page.mPage)]
                {
                    auto* container = weak.get();
                    if (container == nullptr)
                        return;
                    // On an error the row keeps the items it has.
                    if (error.isNotEmpty())
                        showError (*container, error);
                    else
                        container->fillBookmarkedRow (page);
                });
        };
        (new MyThreadWithProgressWindowSelfDestruct ("Loading", std::move (work), this))->launch();
    };

    mManager.ensureUserIsLogged (*this, std::move (job), true);
}

void CollectionFeaturesContainer::fillBookmarkedRow (const VexmoorPage& page)
{
    SingleCollectionFeature* row = nullptr;
    // Starts at 1 because row 0 is the expansions row, which cannot match.
    for (std::size_t i = 1; i < mRows.size() && row == nullptr; ++i)
        if (mRows[i]->mCollectionId == SingleCollectionFeature::CollectionId (bookmarkedRow, 1))
            row = mRows[i].get();
    if (row == nullptr)
        return;

    std::vector<std::unique_ptr<juce::Component>> entries;
    for (const auto& entity : page.mItems)
        entries.push_back (std::make_unique<VexmoorItem> (entity, mManager, mMain));
    row->setItems (std::move (entries));
}

std::vector<int> CollectionFeaturesContainer::shuffledPackOrder (int n, std::int64_t dayNumber)
{
    std::vector<int> order;
    for (int i = 0; i < n; ++i)
        order.push_back (i);

    // The day is the seed, so the same day and the same n give the same order; installing a pack
    // changes n and may change the whole order.
    juce::Random random (dayNumber);
    // Fisher-Yates from the back: nextInt (m) gives 0 to m - 1, so an entry may stay in place.
    // With n of 0 or 1 nothing is drawn.
    for (int m = n; m >= 2; --m)
        std::swap (order[(std::size_t) m - 1], order[(std::size_t) random.nextInt (m)]);
    return order;
}

SingleCollectionFeature* CollectionFeaturesContainer::findRow (int index) const
{
    for (const auto& row : mRows)
        if (row->mCollectionId.first == index)
            return row.get();
    return nullptr;
}

void CollectionFeaturesContainer::updateCollections (const VexmoorLandingPageResult& page)
{
    mMain.mLandingPage.mView.mHeader.setDiscoverItems (page.mDiscoverItems);

    int nextPage = 0;
    for (auto& row : mRows)
    {
        const auto [index, requested] = row->mCollectionId;
        std::vector<std::unique_ptr<juce::Component>> entries;

        if (requested == 0)
        {
            // Leaves other unrequested rows as they are, without using up a page of the reply.
            if (index != 0)
                continue;

            const auto packs = mMain.mArtistPacks;
            // Whole days by integer division: 172900000 ms is day 2.
            const auto order = shuffledPackOrder ((int) packs.size(), ServiceClock::wallMs() / msPerDay);
            for (std::size_t i = 0; i < order.size() && i < (std::size_t) rowsShownPerCollection; ++i)
            {
                // A null pack uses up its turn, so the row can show fewer than four tiles.
                auto* pack = packs[(std::size_t) order[i]];
                if (pack == nullptr || mManager.mAutoLoginManager == nullptr)
                    continue;
                auto& settings = SyncConfigManager::getOrCreate (*mManager.mAutoLoginManager);
                entries.push_back (
                    std::make_unique<ArtistPackItemV2> (mMain, mManager, mPresetListBrowser, *pack, settings));
            }
        }
        else if (index == topArtistsRow)
        {
            for (std::size_t i = 0; i < page.mTopCreators.size() && i < (std::size_t) rowsShownPerCollection; ++i)
                entries.push_back (std::make_unique<UserProfileItem> (mMain, mManager, page.mTopCreators[i]));
        }
        else
        {
            // Counts up even when the reply is short, which keeps later rows aligned. "Following"
            // is row 4 but takes page 2, after "Trending" and "Latest"; a row whose page is absent
            // is given an empty list.
            const auto pageIndex = nextPage++;
            if (pageIndex < page.mPresetResults.size())
                for (const auto& entity : page.mPresetResults.getReference (pageIndex).mItems)
                    entries.push_back (std::make_unique<VexmoorItem> (entity, mManager, mMain));
        }

        row->setItems (std::move (entries));
    }
}

void CollectionFeaturesContainer::applyOfflineState()
{
    auto& wrapper = mMain.mLandingPage;
    const auto noCards = wrapper.mView.mHeader.mCards.empty();
    wrapper.mViewport->setVisible (! noCards);
    wrapper.mOfflineLabel.setVisible (noCards);
    wrapper.mNoCards = noCards;
    wrapper.resized();
}

void CollectionFeaturesContainer::resized()
{
    if (mRows.empty())
        return;

    const auto s = (float) mMain.mScaleFactor;
    const auto W = mMain.mUnscaledWidth;
    const auto gap = (int) (W * 0.5 * 0.01);
    // For a width of 1403 the gap is 7, the margin (1403 - 14 - 1320) / 2 cut to 34, and the
    // columns start at 34, 481 and 928.
    const auto margin = (int) ((W - (int) (2 * W * 0.5 * 0.01) - 3 * rowWidth) * 0.5);
    const auto pitch = gap + rowWidth;

    for (std::size_t i = 0; i < mRows.size(); ++i)
    {
        const auto x = (float) ((int) (i % 3) * pitch + margin);
        const auto y = (float) ((int) (i / 3) * linePitch);
        // At a factor of 0.75 the second column runs from 360.75 to 690.75, so it gets left 360
        // and width 331.
        const auto left = (int) std::floor (x * s), top = (int) std::floor (y * s);
        mRows[i]->setBounds (left, top, (int) std::ceil (x * s + rowWidth * s) - left,
                             (int) std::ceil (y * s + rowHeight * s) - top);
        // setBounds calls resized only when the size changes; this lays the row out in every case.
        mRows[i]->resized();
    }
}
