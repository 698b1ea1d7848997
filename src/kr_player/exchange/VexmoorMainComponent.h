#pragma once

#include "DiscoverBrowserBackButton.h"
#include "core/exchange/VexmoorPluginInterface.h"
#include "exchange/discover/ArtistExpansionsViewV2.h"
#include "exchange/discover/BrowserHeader.h"
#include "exchange/discover/LandingPageViewportWrapper.h"
#include "exchange/items/ItemListViewerWithNav.h"
#include "exchange/search/SearchResultsView.h"
#include "extensions/juce/modules/sorvik_gui_basics/exchange_widgets/DiscoverSearchBar.h"
#include "extensions/juce/modules/sorvik_gui_basics/layout/AutoScalingMixin.h"
#include "extensions/juce/modules/sorvik_gui_basics/looks/VexmoorSortLookAndFeel.h"
#include "extensions/juce/modules/sorvik_gui_basics/looks/VexmoorTextEditorLookAndFeel.h"
#include "extensions/juce/modules/sorvik_gui_basics/widgets/CloseButtonX.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class ArtistPackInterface;
class PresetListBrowserInterface;
class VexmoorManager;
struct VexmoorEntity;

/**
    The exchange browser ("Discover"): a header with "Exit Discover", a back button, the search bar, the sort and
    filter boxes and a title, over the views the user moves between (the landing page, the search results, the
    paged item list for plain lists and for the own and other users' profiles, and the artist expansions), with the
    history behind the back button. Views, cards and rows navigate through it, read its pack list and announce
    auditions through its broadcaster ("loadedTraceWithId:" then the id).

    It lays out in design units at the factor its parent gives it. It listens to the exchange manager from
    construction to destruction and refreshes its item list on "Vexmoor list needs update" while visible.

    Message thread only. A sign-in it waits for reaches it only through a weak reference, so a view closed in the
    meantime ignores it.
*/
class VexmoorMainComponent : public juce::ActionListener,
                             public AutoScalingMixin<juce::Component>,
                             public juce::ActionBroadcaster
{
public:
    enum ExchangeViewType
    {
        landingPage = 0,
        searchResults = 1,
        itemList = 2,
        myProfile = 3,
        userProfile = 4,
        artistExpansions = 5
    };

    /** One step of navigation. */
    struct HistoryEntry
    {
        ExchangeViewType mView = landingPage;
        /** The search bar's text (UTF-8) when the step was made. */
        std::string mSearchText;
        /** The sort box's id when the step was made. */
        int mSortId = 5;
        /** The view's refresh, run each time the step is shown. */
        std::function<void()> mOnShow;
        std::optional<std::string> mProfileUserName;
    };

    /** The audition message's text before the item id. */
    static constexpr const char* traceLoadedMessagePrefix = "loadedTraceWithId:";
    /** The filter box's first choice. */
    static constexpr int allFilterId = 1;

    /** The processor goes to the search results only (null allowed); the browser to the views. The pack browser is
        the editor's, asked whether it shows and hidden, never owned. onExit is run by "Exit Discover". */
    VexmoorMainComponent (VexmoorPluginInterface::PluginProcessorInterface* processor, VexmoorManager& manager,
                          PresetListBrowserInterface& browser, juce::Component* packBrowser,
                          std::function<void()> onExit);
    ~VexmoorMainComponent() override;

    void actionListenerCallback (const juce::String& message) override;
    void paint (juce::Graphics& g) override;
    void resized() override;

    //==============================================================================
    /** Shows a view; unless it comes from the history, records the step (the same view twice in a row, or the same
        user's profile, is one step; the landing page restarts the history). While the pack browser shows, any view
        but the own profile shows the last step again. */
    void switchToView (ExchangeViewType view, bool fromHistory);
    /** The back button: the step before the last. With fewer than two steps it does nothing. */
    void navigateBack();
    /** A user's items: for the signed-in user the own profile (after the landing page), else another user's profile
        (a step of its own per user). Sorted "Latest", unfiltered. */
    void showUserProfile (const std::string& userName);
    /** The signed-in user's own profile, signing in first when needed. */
    void requestMyProfileScreen();
    /** The paged list with that sort and search text, unfiltered. */
    void showItemList (int sortId, const std::optional<std::string>& searchText);
    void showArtistExpansions();
    /** Requests the paged list again: from the boxes (fromControls) or as the last step recorded it. A refresh from
        the history sends the filter the box then shows, "All". Nothing before the first step. */
    void refreshItemList (bool fromControls);
    /** The title (the sort's text for lists, "Artist Expansions") and the header's and title's visibility. */
    void updateHeaderTitle();
    /** A bookmark change the server confirmed, applied to the landing page while it shows. */
    void updateBookmarkedCollection (const VexmoorEntity& entity);
    /** Tells the cards and rows that this item was loaded for audition. */
    void broadcastTraceLoaded (const std::string& id);
    /** Keeps the artist packs sorted by name (byte order), not owned. */
    void sortAndStorePointerList (std::vector<ArtistPackInterface*> packs);
    /** The refresh a step of that view runs when it is shown. */
    std::function<void()> getCallbackFunctionForView (ExchangeViewType view);

    //==============================================================================
    std::function<void()> mOnExit;
    VexmoorManager& mManager;
    juce::Component* mPackBrowser;
    std::vector<ArtistPackInterface*> mArtistPacks;
    std::shared_ptr<Sorvik::juce_ext::VexmoorTextEditorLookAndFeel> mTextEditorLookAndFeel;
    std::shared_ptr<Sorvik::juce_ext::VexmoorSortLookAndFeel> mSortLookAndFeel;
    std::unique_ptr<Sorvik::juce_ext::CloseButtonX> mCloseButton;
    std::unique_ptr<DiscoverBrowserBackButton> mBackButton;
    std::unique_ptr<Sorvik::juce_ext::DiscoverSearchBar> mSearchBar;
    BrowserHeader mHeader { *this };
    juce::ComboBox mFilterBox { "Filter" };
    juce::ComboBox mSortBox { "Sort" };
    juce::Label mTitleLabel;
    ItemListViewerWithNav mItemList;
    ArtistExpansionsViewV2 mArtistExpansionsView;
    std::optional<std::string> mProfileUserName;
    std::unique_ptr<SearchResultsView> mSearchResultsView;
    LandingPageViewportWrapper mLandingPage;
    ExchangeViewType mCurrentView = artistExpansions;
    std::vector<HistoryEntry> mHistory;

private:
    /** The search bar's text changed or Return was pressed. */
    void runSearch();
    /** A step of that view with the bar's text, the sort and (but for the landing page) the profile's user as
        they are now. */
    HistoryEntry makeEntry (ExchangeViewType view);
    void clearSearchText();
    /** The plug-in's filter choices (entity-type key, display text); none without an adapter. */
    std::vector<std::pair<std::string, std::string>> getFilterChoices() const;
};
