/*
 * Moves the user between views and keeps the steps behind the back button. Navigation goes through
 * switchToView, which records a step in mHistory, flips the views' visibility and then runs the
 * refresh stored with that step. For list views the refresh is refreshItemList, which copies sort,
 * text, user and filter into mItemList and asks for page 1. A new step is a snapshot of the
 * controls and mProfileUserName, so callers set those before switchToView. navigateBack drops the
 * last step and shows the one before it.
 */
#include "VexmoorMainComponent.h"

#include "VexmoorManager.h"
#include "core/exchange/VexmoorSignIn.h"
#include "exchange/discover/DiscoverHeaderContentWidth.h"
#include "extensions/juce/modules/sorvik_gui_basics/looks/CustomImageCache.h"
#include "extensions/juce/modules/sorvik_gui_basics/looks/FontsLookAndFeel.h"
#include "extensions/juce/modules/sorvik_gui_basics/looks/VexmoorLookAndFeel.h"
#include "presets/ArtistPackInterface.h"

#include <algorithm>

using Sorvik::juce_ext::FontsLookAndFeel;

namespace
{
struct SortChoice
{
    // Also the combo box item id, so it must not be 0, which JUCE keeps for "nothing selected".
    int id;
    const char* text;
};

// The ids are the sort kinds the paged list sends (1, 2 and 8 are the searches' own).
constexpr SortChoice sortChoices[] = { { 5, "Popular" },  { 3, "Latest" },     { 4, "Oldest" },   { 6, "Following" },
                                       { 7, "Featured" }, { 9, "Bookmarked" }, { 10, "Trending" } };

constexpr int popularSortId = 5;
constexpr int latestSortId = 3;

/** The smallest whole-pixel rectangle that holds the design rectangle at the factor. */
juce::Rectangle<int> enclosingScaled (float x, float y, float w, float h, double s)
{
    // At a factor of 1.25 the title's (34, 16, 250, 30) becomes (42.5, 20, 312.5, 37.5). Left and
    // top are rounded down, right and bottom up, which gives (42, 20, 313, 38).
    const auto f = (float) s;
    return juce::Rectangle<float> (x * f, y * f, w * f, h * f).getSmallestIntegerContainer();
}
} // namespace

VexmoorMainComponent::VexmoorMainComponent (VexmoorPluginInterface::PluginProcessorInterface* processor,
                                            VexmoorManager& manager, PresetListBrowserInterface& browser,
                                            juce::Component* packBrowser, std::function<void()> onExit)
    : mOnExit (std::move (onExit))
    , mManager (manager)
    , mPackBrowser (packBrowser)
    , mTextEditorLookAndFeel (Sorvik::juce_ext::VexmoorTextEditorLookAndFeel::getSharedInstance())
    , mSortLookAndFeel (Sorvik::juce_ext::VexmoorSortLookAndFeel::getSharedInstance())
    , mCloseButton (std::make_unique<Sorvik::juce_ext::CloseButtonX> ("Exit Discover"))
    , mBackButton (std::make_unique<DiscoverBrowserBackButton>())
    , mSearchBar (std::make_unique<Sorvik::juce_ext::DiscoverSearchBar> (
          Sorvik::juce_ext::CustomImageCache::getDrawable ("IconSearch.svg"),
          Sorvik::juce_ext::CustomImageCache::getDrawable ("IconReset.svg"), juce::String()))
    , mItemList (*this, manager, browser)
    , mArtistExpansionsView (*this, manager, browser)
    , mSearchResultsView (std::make_unique<SearchResultsView> (*this, manager, browser, processor))
    , mLandingPage (*this, manager, browser)
{
    setName ("VexmoorMainComponent");
    setLookAndFeel (&Sorvik::juce_ext::VexmoorLookAndFeel::getInstance());

    mCloseButton->onClick = [this]
    {
        if (mOnExit)
            mOnExit();
    };
    mBackButton->onClick = [this] { navigateBack(); };

    mSortBox.setLookAndFeel (mSortLookAndFeel.get());
    for (const auto& choice : sortChoices)
        mSortBox.addItem (choice.text, choice.id);
    mSortBox.setSelectedId (popularSortId, juce::dontSendNotification);
    mSortBox.onChange = [this] { refreshItemList (true); };
    mSortBox.getProperties().set ("DrawSortArrows", true);

    mFilterBox.setLookAndFeel (mSortLookAndFeel.get());
    mFilterBox.addItem ("All", allFilterId);
    const auto filters = getFilterChoices();
    // Ids follow on from "All", which is 1: the first choice gets 2, the second 3. refreshItemList
    // turns an id back into an index with the same offset, so 3 becomes index 1; both places must
    // change together.
    for (size_t i = 0; i < filters.size(); ++i)
        mFilterBox.addItem (filters[i].second, allFilterId + 1 + (int) i);
    addChildComponent (mArtistExpansionsView);
    mFilterBox.setSelectedId (allFilterId, juce::dontSendNotification);
    mFilterBox.onChange = [this] { refreshItemList (true); };
    mFilterBox.getProperties().set ("DrawChoiceArrows", true);

    mHeader.setVisible (true);
    addAndMakeVisible (mHeader);
    mHeader.setAlwaysOnTop (true);

    mSearchBar->setLookAndFeel (mTextEditorLookAndFeel.get());
    mSearchBar->applyFontToAllText (FontsLookAndFeel::getRegularFont().withHeight ((float) (13.504 * mScaleFactor)));
    mSearchBar->setIndents ((int) (0.45 * mSearchBar->getHeight()), 0);
    mSearchBar->setPlaceholder ("Search artists, expansions, genres, presets...", juce::Colour (0xffffffff));
    mSearchBar->onSearch = [this] { runSearch(); };

    addAndMakeVisible (*mCloseButton);
    mCloseButton->setAlwaysOnTop (true);
    addChildComponent (*mBackButton);
    mBackButton->setAlwaysOnTop (true);
    addAndMakeVisible (*mSearchBar);
    mSearchBar->setAlwaysOnTop (true);
    addChildComponent (mSortBox);
    // Without choices the box gets no parent, so the setVisible call in switchToView cannot bring
    // it onto the screen.
    if (! filters.empty())
        addChildComponent (mFilterBox);
    addAndMakeVisible (mLandingPage);
    addChildComponent (mItemList);
    mTitleLabel.setColour (juce::Label::textColourId, juce::Colour (0xffffffff));
    addChildComponent (mTitleLabel);
    addChildComponent (*mSearchResultsView);

    mManager.addActionListener (this);
}

VexmoorMainComponent::~VexmoorMainComponent()
{
    mManager.removeActionListener (this);

    // The shared looks go with the last holder; no control may still point at them then.
    mSortBox.setLookAndFeel (nullptr);
    mFilterBox.setLookAndFeel (nullptr);
    mSearchBar->setLookAndFeel (nullptr);
    setLookAndFeel (nullptr);
}

void VexmoorMainComponent::actionListenerCallback (const juce::String& message)
{
    // A message that comes while the browser is hidden is dropped, not kept for later. A refresh
    // from here uses the last step's sort and sets the filter back to "All".
    if (message == VexmoorManager::listNeedsUpdateMessage && isVisible())
        refreshItemList (false);
}

void VexmoorMainComponent::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff000000));
}

void VexmoorMainComponent::resized()
{
    const auto W = mUnscaledWidth;
    const auto H = mUnscaledHeight;
    const auto s = mScaleFactor;

    setSizeScaled (mCloseButton.get(), 17, 17);
    // The design x is cut to whole units before scaling: a width of 1000 gives 977, and at 1.5 the
    // centre lands on pixel 1465, 27.
    mCloseButton->setCentrePosition ((int) ((int) (W - 22.5) * s), (int) (18 * s));

    mHeader.mFadeDistance = 64;
    setBoundsScaled (mHeader, 0, 0, (int) ((float) W * 0.99f), 64);

    // The search bar's right edge lines up with the landing page's centred column.
    const auto c = discoverHeaderContentWidth;
    // For a column of 800 in a view of 1000 the column runs from 100 to 900, and x0 is 800 + 100 -
    // 275 = 625, so the 275 wide bar ends at 900 too.
    const auto x0 = c + (W - c) / 2 - 275;
    setBoundsScaled (mSearchBar.get(), x0, 16, 275, 32);

    mBackButton->setBounds (enclosingScaled ((float) (x0 - 42), 16.0f, 32.0f, 32.0f, s));

    // From the bar's whole-pixel bounds: 60 when 16 s and 32 s are whole, else possibly 59 or 58.
    const auto y1 = (int) (mSearchBar->getY() / s + mSearchBar->getHeight() / s + 12);
    // The two boxes together are as wide as the search bar: 134 + a gap of 7 + 134 = 275.
    setBoundsScaled (mFilterBox, x0, y1, 134, 32);
    setBoundsScaled (mSortBox, x0 + 141, y1, 134, 32);

    setBoundsScaled (mItemList, 0, y1 + 40, W, H - 79);
    setBoundsScaled (mLandingPage, 0, 0, W, H);
    setBoundsScaled (mSearchResultsView.get(), 0, 87, W, H - 24);
    setBoundsScaled (mArtistExpansionsView, 0, 64, W, H - 64);

    mTitleLabel.setBounds (enclosingScaled (34.0f, 16.0f, 250.0f, 30.0f, s));
    mTitleLabel.setFont (FontsLookAndFeel::getBoldFont().withHeight ((float) (28.0 * s)));

    mSearchBar->applyFontToAllText (FontsLookAndFeel::getRegularFont().withHeight ((float) (13.504 * s)));
}

//==============================================================================
VexmoorMainComponent::HistoryEntry VexmoorMainComponent::makeEntry (ExchangeViewType view)
{
    // A landing step never keeps a profile's user: a list refreshed or opened from it would otherwise list that
    // user's items.
    return { view, mSearchBar->getText().toStdString(), mSortBox.getSelectedId(), getCallbackFunctionForView (view),
             view == landingPage ? std::nullopt : mProfileUserName };
}

void VexmoorMainComponent::clearSearchText()
{
    mSearchBar->setText ({}, false);
    mSearchBar->updateClearIconVisibility();
}

std::vector<std::pair<std::string, std::string>> VexmoorMainComponent::getFilterChoices() const
{
    if (mManager.mPluginInterface == nullptr)
        return {};

    return mManager.mPluginInterface->getFilterChoices();
}

// The returned functions hold a bare this, which works because the steps that store them belong to
// this object. switchToView calls them from inside the last element of mHistory, so nothing they
// run may add or remove steps.
std::function<void()> VexmoorMainComponent::getCallbackFunctionForView (ExchangeViewType view)
{
    switch (view)
    {
        case landingPage:
            return [this]
            {
                // isShowing also asks about the parents, so a landing page inside a hidden browser
                // sends no request.
                if (mLandingPage.isVisible() && mLandingPage.isShowing())
                    mLandingPage.requestItemsUpdate();
            };
        case searchResults:
            return [this] { mSearchResultsView->requestItemsUpdate(); };
        case artistExpansions:
            return [this]
            {
                mArtistExpansionsView.rebuildItems();
                mArtistExpansionsView.resized();
            };
        case itemList:
        case myProfile:
        case userProfile:
        default:
            return [this] { refreshItemList (false); };
    }
}

// The order inside matters. Visibility is set before the stored refresh, because the landing
// page's refresh does nothing while that page is hidden. mProfileUserName is cleared last, because
// both the recorded step and the list refresh read it.
void VexmoorMainComponent::switchToView (ExchangeViewType view, bool fromHistory)
{
    const auto packBrowserShows = mPackBrowser != nullptr && mPackBrowser->isVisible();

    if (! mHistory.empty() && view != myProfile && packBrowserShows)
    {
        // Back from the pack browser to where the user was: nothing recorded, the search text stays.
        view = mHistory.back().mView;
    }
    else
    {
        // A repeat of the last step returns before any visibility change or refresh. runSearch
        // relies on this for further keystrokes and updates the results itself.
        if (! fromHistory)
        {
            // Another user's profile is a step of its own, so Back returns to the profile before it.
            if (! mHistory.empty() && mHistory.back().mView == view
                && (view != userProfile || mHistory.back().mProfileUserName == mProfileUserName))
                return;

            if (view == landingPage)
                mHistory.clear();

            mHistory.push_back (makeEntry (view));
        }

        if (view == landingPage || mHistory.empty())
            clearSearchText();
    }

    mCurrentView = view;
    mLandingPage.setVisible (view == landingPage);
    mSearchResultsView->setVisible (view == searchResults);
    // One list component serves all three views; what differs is the user, text and sort the step
    // carries.
    const auto listView = view == itemList || view == myProfile || view == userProfile;
    mItemList.setVisible (listView);
    mSortBox.setVisible (listView);
    mFilterBox.setVisible (listView);
    mArtistExpansionsView.setVisible (view == artistExpansions);
    mBackButton->setVisible (view != landingPage);

    if (mPackBrowser != nullptr)
        mPackBrowser->setVisible (false);

    updateHeaderTitle();
    repaint();

    // After a redirect from the pack browser this runs the last step's refresh once more. A view
    // that is not the last step is shown without a refresh.
    if (! mHistory.empty() && mHistory.back().mView == view && mHistory.back().mOnShow)
        mHistory.back().mOnShow();

    if (view != myProfile && view != userProfile)
        mProfileUserName.reset();
}

void VexmoorMainComponent::navigateBack()
{
    // The back button shows only after a recorded step; anything else has nowhere to go back to.
    if (mHistory.size() < 2)
        return;

    // Going back from another user's profile keeps the text in the bar, for instance when that
    // profile was opened from search results.
    if (mCurrentView != userProfile)
        clearSearchText();

    // Popped before switchToView, which takes the last entry as the step to show: landing page,
    // list, profile becomes landing page, list, and the list is shown.
    mHistory.pop_back();
    const auto previous = mHistory.back().mView;

    if (previous == artistExpansions)
        mArtistExpansionsView.scrollToTop();

    if (previous == landingPage)
    {
        // The landing step is made anew, so it carries the bar's text and the sort as they are now
        // instead of its old snapshot.
        mHistory.clear();
        mHistory.push_back (makeEntry (landingPage));
    }

    updateHeaderTitle();
    switchToView (previous, true);
}

// The text depends on whether the title was visible before this call changes that. A list opened
// from the landing page therefore gets "Artist Expansions" on the first call and the sort's text
// on the second, the one at the end of refreshItemList; that second call is needed.
void VexmoorMainComponent::updateHeaderTitle()
{
    const auto title = mTitleLabel.isVisible() && mCurrentView != artistExpansions ? mSortBox.getText()
                                                                                   : juce::String ("Artist Expansions");
    mTitleLabel.setText (title, juce::dontSendNotification);

    const auto listOrGrid = mCurrentView == itemList || mCurrentView == myProfile || mCurrentView == userProfile
                            || mCurrentView == artistExpansions;
    mHeader.setVisible (! listOrGrid);
    mTitleLabel.setVisible (mCurrentView == itemList || mCurrentView == artistExpansions);

    resized();
}

void VexmoorMainComponent::refreshItemList (bool fromControls)
{
    // Nothing recorded yet (a list change announced before the browser was first opened): no list to refresh.
    if (mHistory.empty())
        return;

    const auto& last = mHistory.back();

    // The filter the box will show: its own choice from the boxes, "All" from the history.
    const auto filterId = fromControls ? mFilterBox.getSelectedId() : allFilterId;
    std::optional<std::string> filterKey;
    if (filterId > allFilterId)
    {
        // The choices are fetched again here, so the index is checked against the present count.
        // An id past the end leaves the key empty, which asks for the same as "All".
        const auto choices = getFilterChoices();
        if (const auto index = (size_t) (filterId - allFilterId - 1); index < choices.size())
            filterKey = choices[index].first;
    }

    // Set without notification: onChange calls this method, so a notification would start another
    // refresh from inside this one.
    mSortBox.setSelectedId (fromControls ? mSortBox.getSelectedId() : last.mSortId, juce::dontSendNotification);
    mFilterBox.setSelectedId (filterId, juce::dontSendNotification);

    if (last.mProfileUserName.has_value())
        mProfileUserName = last.mProfileUserName;

    const auto sortId = fromControls ? mSortBox.getSelectedId() : last.mSortId;
    // A profile is listed by its user, so any search text recorded with the step is left out of
    // the request.
    const auto searchText = mProfileUserName.has_value() ? std::string() : last.mSearchText;
    const auto userName = fromControls ? mProfileUserName : last.mProfileUserName;

    mItemList.mSortId = sortId;
    mItemList.mSearchText = juce::String::fromUTF8 (searchText.c_str());
    mItemList.mUserName = userName;
    mItemList.mFilterKey = filterKey;
    // Sections and page count are emptied before page 1 is requested, so nothing of the previous
    // sort or user remains in the list.
    mItemList.mSections.clear();
    mItemList.mTotalPages = 0;
    mItemList.requestItemsUpdate (1);

    updateHeaderTitle();
}

void VexmoorMainComponent::showUserProfile (const std::string& userName)
{
    ExchangeViewType target = userProfile;

    if (userName == VexmoorSignIn::currentUserName())
    {
        // With the switchToView call below, the history becomes landing page, own profile. One
        // step back then reaches the landing page however deep the user was before.
        mHistory.clear();
        mHistory.push_back (makeEntry (landingPage));
        target = myProfile;
    }

    // Set before switchToView, which compares it with the last step's user and stores it in the
    // new one.
    mProfileUserName = userName;
    mSortBox.setSelectedId (latestSortId, juce::dontSendNotification);
    mFilterBox.setSelectedId (allFilterId, juce::dontSendNotification);
    switchToView (target, false);
}

void VexmoorMainComponent::requestMyProfileScreen()
{
    juce::Component::SafePointer<VexmoorMainComponent> alive (this);

    mManager.ensureUserIsLogged (
        *this,
        [alive]
        {
            // The name is read after the sign-in, when it is known. showUserProfile compares it
            // with the same source and so picks the own profile.
            if (auto* main = alive.getComponent())
                main->showUserProfile (VexmoorSignIn::currentUserName());
        },
        true);
}

// Text and sort go into the controls first, because the new step reads them there and the list
// request then takes them from the step. No search text empties the bar.
void VexmoorMainComponent::showItemList (int sortId, const std::optional<std::string>& searchText)
{
    mSearchBar->setText (juce::String::fromUTF8 (searchText.value_or ("").c_str()), false);
    mSearchBar->updateClearIconVisibility();
    mFilterBox.setSelectedId (allFilterId, juce::dontSendNotification);
    mSortBox.setSelectedId (sortId, juce::dontSendNotification);
    switchToView (itemList, false);
}

void VexmoorMainComponent::showArtistExpansions()
{
    clearSearchText();
    mSearchBar->giveAwayKeyboardFocus();
    switchToView (artistExpansions, false);
    // Scrolled and rebuilt here as well, because switchToView returns early when this view is
    // already the last step.
    mArtistExpansionsView.scrollToTop();
    mArtistExpansionsView.rebuildItems();
    mArtistExpansionsView.resized();
}

void VexmoorMainComponent::runSearch()
{
    // A second keystroke finds the search step last and records nothing more.
    switchToView (searchResults, false);
    mProfileUserName.reset();
    mSearchResultsView->updateSearch (false);
    mSearchResultsView->updateSearch (true);

    const auto characters = mSearchBar->getText().length();
    mSearchResultsView->setCommunityResultsVisible (characters > 0);

    // Emptying the bar takes the search step off again: landing page, search becomes landing page.
    // The landing page also keeps a step of its own, so the pop leaves one to show.
    if (characters == 0)
        navigateBack();

    // Focus returns to the bar after the view change, so the user can go on typing.
    mSearchBar->grabKeyboardFocus();
}

void VexmoorMainComponent::updateBookmarkedCollection (const VexmoorEntity& entity)
{
    if (mCurrentView != landingPage)
        return;

    mLandingPage.requestItemsUpdate();
    mLandingPage.applyBookmarkChange (entity);
}

void VexmoorMainComponent::broadcastTraceLoaded (const std::string& id)
{
    sendActionMessage (traceLoadedMessagePrefix + juce::String::fromUTF8 (id.c_str()));
}

void VexmoorMainComponent::sortAndStorePointerList (std::vector<ArtistPackInterface*> packs)
{
    // The comparison dereferences the pointers, so the list must hold no null. The packs must also
    // outlive their place in mArtistPacks, which keeps bare pointers.
    std::sort (packs.begin(), packs.end(),
               [] (const ArtistPackInterface* a, const ArtistPackInterface* b) { return a->getName() < b->getName(); });
    mArtistPacks = std::move (packs);
}
