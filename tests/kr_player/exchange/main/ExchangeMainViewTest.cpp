// The exchange browser away from the screen: its layout at the design widths and factors, its sort and filter
// choices, the list-changed message, the back button's drawing, and its navigation as history sequences (the
// step before, one operation, then the history, the search text, the boxes, the view and what the item list was
// asked), with the landing page's bookmark rule, the audition message and the pack order.

#include "ExchangeMainFixture.h"
#include "NamedArtistPack.h"

#include "presets/ArtistPackInterface.h"

#include <functional>

namespace
{
using namespace kestrune::test;
using Main = VexmoorMainComponent;

using ExchangeMainView = ExchangeMainFixture;

using Pack = kestrune::test::NamedArtistPack;

// Each row is laid out in pixels on the one browser made by SetUp, so a later row also shows that
// nothing from the row before, such as a larger factor, stays behind in the bounds.
TEST_F (ExchangeMainView, LaysTheHeaderOutInDesignUnitsAtTheFactor)
{
    // The expected rectangles are whole pixels, cut down after scaling and not rounded. At width
    // 1403 the bar starts at 1330 + 36 - 275 = 1091 units, so 818.25 becomes 818 at 0.75 and 545.5
    // becomes 545 at 0.5. Widths 1400 and 1401 share 1090 because half of the extra width is an
    // integer division: 70 / 2 and 71 / 2 are both 35.
    struct Case
    {
        int width;
        double factor;
        juce::Rectangle<int> searchBar, backButton, closeButton, filterBox, sortBox, title;
        juce::Rectangle<int> itemList, header;
    };

    // x0 = 1330 + (W - 1330) / 2 - 275; the back button the enclosing rectangle of ((x0 - 42) s, 16 s, 32 s, 32 s);
    // the close button 17 s square, centred at (int(int(W - 22.5) s), int(18 s)); the boxes at y1 = 60 below.
    // clang-format off
    const Case cases[] = {
        { 1330, 1.0, { 1055, 16, 275, 32 }, { 1013, 16, 32, 32 }, { 1299, 10, 17, 17 }, { 1055, 60, 134, 32 },
          { 1196, 60, 134, 32 }, { 34, 16, 250, 30 }, { 0, 100, 1330, 812 }, { 0, 0, 1316, 64 } },
        { 1400, 1.0, { 1090, 16, 275, 32 }, { 1048, 16, 32, 32 }, { 1369, 10, 17, 17 }, { 1090, 60, 134, 32 },
          { 1231, 60, 134, 32 }, { 34, 16, 250, 30 }, { 0, 100, 1400, 812 }, { 0, 0, 1386, 64 } },
        { 1401, 1.0, { 1090, 16, 275, 32 }, { 1048, 16, 32, 32 }, { 1370, 10, 17, 17 }, { 1090, 60, 134, 32 },
          { 1231, 60, 134, 32 }, { 34, 16, 250, 30 }, { 0, 100, 1401, 812 }, { 0, 0, 1386, 64 } },
        { 1403, 0.75, { 818, 12, 206, 24 }, { 786, 12, 25, 24 }, { 1029, 7, 12, 12 }, { 818, 45, 100, 24 },
          { 924, 45, 100, 24 }, { 25, 12, 188, 23 }, { 0, 75, 1052, 609 }, { 0, 0, 1041, 48 } },
        { 1403, 0.5, { 545, 8, 137, 16 }, { 524, 8, 17, 16 }, { 686, 5, 8, 8 }, { 545, 30, 67, 16 },
          { 616, 30, 67, 16 }, { 17, 8, 125, 15 }, { 0, 50, 701, 406 }, { 0, 0, 694, 32 } },
    };
    // clang-format on

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.width) + " at " + juce::String (c.factor));
        place (c.width, 891, c.factor);
        EXPECT_EQ (main->mSearchBar->getBounds(), c.searchBar);
        // The enclosing rectangle can be a pixel wider than the scaled size. At 1403 and 0.75 the
        // button spans 786.75 to 810.75, which takes pixels 786 to 811: 25 wide, while its height
        // stays 24.
        EXPECT_EQ (main->mBackButton->getBounds(), c.backButton);
        // The centre is cut to whole units before scaling and to whole pixels after it. At 1403
        // and 0.75, int (1380.5) = 1380 gives 1035, and a button of int (12.75) = 12 pixels starts
        // 6 before that, at 1029.
        EXPECT_EQ (main->mCloseButton->getBounds(), c.closeButton);
        EXPECT_EQ (main->mFilterBox.getBounds(), c.filterBox);
        EXPECT_EQ (main->mSortBox.getBounds(), c.sortBox);
        EXPECT_EQ (main->mTitleLabel.getBounds(), c.title);
        // The list starts 40 units below the top of the boxes and is 812 high whatever the width,
        // so it ends at 912 units, past the 891 of the browser itself.
        EXPECT_EQ (main->mItemList.getBounds(), c.itemList);
        // The header is not a fixed margin narrower than the browser: 1330 gives 1316 and 1401
        // gives 1386, differences of 14 and 15. In these five rows 0.99 of the width, cut down,
        // fits.
        EXPECT_EQ (main->mHeader.getBounds(), c.header);
        // The fade distance does not scale: it is still 64 at factor 0.5, where the header is only
        // 32 pixels high.
        EXPECT_EQ (main->mHeader.mFadeDistance, 64);
        EXPECT_EQ (main->mLandingPage.getBounds(),
                   juce::Rectangle<int> (0, 0, (int) (c.width * c.factor), (int) (891 * c.factor)));
        EXPECT_FLOAT_EQ (main->mTitleLabel.getFont().getHeight(), (float) (28.0 * c.factor));
        EXPECT_NEAR (main->mSearchBar->getFont().getHeight(), 13.504 * c.factor, 0.001);
    }

    // At a factor that makes 16 s and 32 s fractional the boxes follow the bar's whole pixels: at 0.7 the bar is
    // 11 + 22 pixels, 15.7 + 31.4 + 12 units, so the boxes sit at y1 = 59.
    place (1403, 891, 0.7);
    // 16 x 0.7 = 11.2 is cut to 11 and 32 x 0.7 = 22.4 to 22. Going back to units from those
    // pixels gives 59.1, cut to 59, so the boxes land on pixel 41; the plain 60 would have put
    // them on 42.
    EXPECT_EQ (main->mSearchBar->getBounds().getY(), 11);
    EXPECT_EQ (main->mFilterBox.getY(), (int) (59 * 0.7));
    EXPECT_EQ (main->mItemList.getY(), (int) (99 * 0.7));
}

TEST_F (ExchangeMainView, OffersTheSevenSortsAndAllBeforeThePlugInsFilters)
{
    ASSERT_EQ (main->mSortBox.getNumItems(), 7);
    // The ids are not positions and have gaps, so code must select by id: "Trending" is the
    // seventh item but id 10. These ids are also what the history, the list requests and
    // showItemList carry as the sort.
    const std::pair<int, const char*> sorts[] = { { 5, "Popular" },   { 3, "Latest" },   { 4, "Oldest" },
                                                  { 6, "Following" }, { 7, "Featured" }, { 9, "Bookmarked" },
                                                  { 10, "Trending" } };
    for (int i = 0; i < 7; ++i)
    {
        EXPECT_EQ (main->mSortBox.getItemId (i), sorts[i].first);
        EXPECT_EQ (main->mSortBox.getItemText (i), sorts[i].second);
    }
    EXPECT_EQ (main->mSortBox.getSelectedId(), 5);
    EXPECT_EQ (main->mSortBox.getName(), "Sort");
    EXPECT_EQ (main->mSortBox.getProperties()["DrawSortArrows"], juce::var (true));

    // Id 1 is the browser's own "All", and the adapter's choices follow from id 2 in the order
    // they were given. Choice number i, counted from 0, therefore has id i + 2, which is how a
    // selected id leads back to a key.
    const std::pair<int, const char*> filters[] = {
        { 1, "All" }, { 2, "Full Signal Chain" }, { 3, "Compressor" }, { 4, "Individual Model" }, { 5, "Trace Pack" }
    };
    ASSERT_EQ (main->mFilterBox.getNumItems(), 5);
    for (int i = 0; i < 5; ++i)
    {
        EXPECT_EQ (main->mFilterBox.getItemId (i), filters[i].first);
        EXPECT_EQ (main->mFilterBox.getItemText (i), filters[i].second);
    }
    EXPECT_EQ (main->mFilterBox.getSelectedId(), 1);
    EXPECT_EQ (main->mFilterBox.getName(), "Filter");
    EXPECT_EQ (main->mFilterBox.getProperties()["DrawChoiceArrows"], juce::var (true));
    // The box is a child of the browser because there are choices to offer; the test without
    // choices checks the opposite.
    EXPECT_EQ (main->mFilterBox.getParentComponent(), main.get());

    // The construction's visible state: the landing page shows although the view reads "artist expansions".
    EXPECT_EQ (main->mCurrentView, Main::artistExpansions);
    // Construction sets visibility without going through switchToView, so the view value and the
    // visible parts disagree and the history has no step until the first switch.
    EXPECT_TRUE (main->mLandingPage.isVisible());
    EXPECT_TRUE (main->mCloseButton->isVisible());
    EXPECT_EQ (main->mCloseButton->getName(), "Exit Discover");
    EXPECT_TRUE (main->mSearchBar->isVisible());
    EXPECT_EQ (main->mSearchBar->mPlaceholderText, "Search artists, expansions, genres, presets...");
    for (auto* hidden : std::initializer_list<juce::Component*> {
             main->mBackButton.get(), &main->mSortBox, &main->mFilterBox, &main->mItemList, &main->mTitleLabel,
             main->mSearchResultsView.get(), &main->mArtistExpansionsView })
        EXPECT_FALSE (hidden->isVisible()) << hidden->getName();
    EXPECT_TRUE (main->mHistory.empty());

    // Selecting a filter sends its key with the request.
    main->switchToView (Main::itemList, false);
    // Switching to the list has already made a request of its own; it is dropped here so that the
    // next look holds just the one the filter box causes.
    takeListCalls();
    // The synchronous notice runs the box's handler inside this call, so no message loop is needed
    // before the check. Id 4 is the third choice, whose key is entity_type_9; the sort is still
    // the initial 5.
    main->mFilterBox.setSelectedId (4, juce::sendNotificationSync);
    EXPECT_EQ (takeListCalls(),
               (std::vector<std::string> { "page 1 sort 5 search '' user '' filter 'entity_type_9'" }));
}

TEST_F (ExchangeMainView, WithoutFilterChoicesTheFilterBoxNeverShows)
{
    // This replaces the browser SetUp built, since the filter choices come from the adapter, which
    // is handed over when the manager is made.
    make ({});
    EXPECT_EQ (main->mFilterBox.getNumItems(), 1);
    EXPECT_EQ (main->mFilterBox.getItemText (0), "All");
    EXPECT_EQ (main->mFilterBox.getParentComponent(), nullptr);

    main->switchToView (Main::itemList, false);
    EXPECT_TRUE (main->mFilterBox.isVisible()) << "its flag is set with the list's";
    EXPECT_FALSE (main->mFilterBox.isShowing()) << "but it is nobody's child";
    // With just "All" on offer the request carries an empty filter key, the same as when "All" is
    // selected among several choices.
    EXPECT_EQ (takeListCalls(), (std::vector<std::string> { "page 1 sort 5 search '' user '' filter ''" }));
}

TEST_F (ExchangeMainView, RefreshesItsListOnTheManagersExactMessageWhileVisible)
{
    // A refresh needs the whole message to match, letter case and trailing space included, a
    // visible browser and a list on show. Each row but the first breaks one of these conditions
    // and expects no request.
    struct Case
    {
        const char* what;
        bool opened, visible;
        juce::String message;
        int requests;
    };

    const Case cases[] = {
        { "visible", true, true, "Vexmoor list needs update", 1 },
        { "hidden", true, false, "Vexmoor list needs update", 0 },
        { "another case", true, true, "vexmoor list needs update", 0 },
        { "trailing text", true, true, "Vexmoor list needs update ", 0 },
        { "before the browser was ever opened", false, true, "Vexmoor list needs update", 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        make (productFilterChoices());
        // Left out, the view stays at its initial artistExpansions with an empty history, so there
        // is no list to refresh.
        if (c.opened)
            main->showItemList (10, std::nullopt);
        // Opening the list makes a request too, which must not be counted as a refresh.
        takeListCalls();
        main->setVisible (c.visible);

        // JUCE delivers action messages from the message loop, not inside this call. The wait that
        // follows is a fixed time because the rows that expect no request have no condition to
        // wait for.
        manager->sendActionMessage (c.message);
        pumpMessages();
        EXPECT_EQ ((int) takeListCalls().size(), c.requests);
    }

    // A browser that has gone no longer listens.
    main.reset();
    // The browser is destroyed before the manager, as in TearDown, because it was built on a
    // reference to it. Sending and pumping afterwards would reach a dead listener if the
    // destructor had left itself registered.
    manager->sendActionMessage ("Vexmoor list needs update");
    pumpMessages();
}

TEST_F (ExchangeMainView, TheBackButtonDrawsADiscThatFollowsThePointerUnderAStretchedIcon)
{
    auto& back = *main->mBackButton;
    EXPECT_EQ (back.getName(), "Back");
    EXPECT_TRUE (back.mIcon.isValid()) << "the build draws VX_Browser_Back_Icon.png";
    // The size makes the sums easy: the disc has radius 20 around (20, 20), and the 8 x 8 icon is
    // stretched five times, so its red 4 x 4 corner covers pixels 0 to 19 each way.
    back.setSize (40, 40);

    // An icon whose top-left quarter is red: stretched over the button, it covers its top-left quarter.
    juce::Image icon (juce::Image::ARGB, 8, 8, true, juce::SoftwareImageType());
    icon.clear ({ 0, 0, 4, 4 }, juce::Colours::red);
    back.mIcon = icon;

    // The pressed shade is taken from the base 0x1a and not from the hover shade: darkening 0x1e
    // by the same step would give 0x1d instead of 0x19.
    struct Case
    {
        bool hovered, down;
        juce::uint32 disc;
    };

    // 0x1a brighter by 0.02 is 255 - 229 / 1.02 = 30.5 → 0x1e; darker by 0.02 is 26 / 1.02 = 25.5 → 0x19.
    const Case cases[] = { { false, false, 0xff1a1a1a }, { true, false, 0xff1e1e1e }, { true, true, 0xff191919 } };

    for (const auto& c : cases)
    {
        juce::Image image (juce::Image::ARGB, 40, 40, true, juce::SoftwareImageType());
        {
            juce::Graphics g (image);
            back.paintButton (g, c.hovered, c.down);
        }
        // The four points separate disc and icon. (30, 30) is inside the disc under the icon's
        // clear part, (12, 12) has red over the disc, (3, 3) lies outside the disc yet is red
        // because the icon is not clipped to it, and (38, 38) is outside the disc with nothing
        // drawn.
        EXPECT_EQ (image.getPixelAt (30, 30).getARGB(), c.disc) << c.hovered << c.down;
        EXPECT_EQ (image.getPixelAt (12, 12).getARGB(), juce::Colours::red.getARGB()) << "the icon's quarter";
        EXPECT_EQ (image.getPixelAt (3, 3).getARGB(), juce::Colours::red.getARGB()) << "out to the corner";
        EXPECT_EQ (image.getPixelAt (38, 38).getAlpha(), 0) << "a circle";
    }

    // A null image must leave the disc painted, so a missing icon does not cost the button its
    // shape.
    back.mIcon = juce::Image();
    juce::Image image (juce::Image::ARGB, 40, 40, true, juce::SoftwareImageType());
    juce::Graphics g (image);
    back.paintButton (g, false, false);
    EXPECT_EQ (image.getPixelAt (20, 20).getARGB(), 0xff1a1a1au) << "no icon: the circle alone";
}

/** The editor's way of opening the landing page. */
void openLanding (Main& main)
{
    // The user and both boxes are set before the switch because the step that switchToView records
    // is read from them; otherwise the landing step would carry the sort of the view before, such
    // as 3 after a profile. The boxes change without a notice so that they do not request a list.
    main.mProfileUserName.reset();
    main.mSortBox.setSelectedId (5, juce::dontSendNotification);
    main.mFilterBox.setSelectedId (1, juce::dontSendNotification);
    main.switchToView (Main::landingPage, false);
}

/** Types into the search bar as a user does: the change arrives later, through the bar's own notice. */
void type (Main& main, const juce::String& text)
{
    // The recorded calls are counted first, so the wait ends at a call this change caused and not
    // at an older one. The wait's result is ignored: if no notice comes, it runs out and the
    // caller's own checks fail.
    const auto before = main.mSearchResultsView->calls.size();
    main.mSearchBar->setText (text, true);
    pumpMessagesUntil ([&] { return main.mSearchResultsView->calls.size() > before; });
}

TEST_F (ExchangeMainView, NavigatesWithAHistoryAsTheCasesSay)
{
    // A row runs "before" to reach a state, drops the list calls made so far, runs "operation" and
    // compares what is left.
    struct Case
    {
        const char* what;
        std::function<void (ExchangeMainView&)> before;
        std::function<void (ExchangeMainView&)> operation;
        // A step reads view, search, sort, user, so "4::3:Bob" is Bob's profile with no search
        // text, sorted by Latest. The view numbers are 0 landing page, 1 search results, 2 item
        // list, 3 own profile, 4 another user's profile, 5 artist expansions.
        std::string history;
        juce::String search;
        int sort, filter, view;
        std::vector<std::string> listCalls;
    };

    // Being signed in as Ann is what makes showUserProfile ("Ann") open view 3 while other names
    // open view 4. The sign-in is static state that make() does not touch, so once is enough for
    // all rows.
    signInAs ("Ann");
    // The steps receive the fixture as an argument and look up main when they run, because the
    // loop builds a new browser for each row.
    const auto profile = [] (const char* name)
    { return [name] (ExchangeMainView& t) { t.main->showUserProfile (name); }; };
    const auto back = [] (ExchangeMainView& t) { t.main->navigateBack(); };
    const auto landing = [] (ExchangeMainView& t) { openLanding (*t.main); };
    const auto landingThenSearch = [] (ExchangeMainView& t)
    {
        // This leaves the history at "0::5: 1:ab:5:", with "ab" in the search bar.
        openLanding (*t.main);
        type (*t.main, "ab");
    };

    // clang-format off
    const Case cases[] = {
        { "the landing page, opened by the editor", {}, landing, "0::5:", "", 5, 1, 0, {} },
        { "itemList twice: one step, one request",
          landing,
          [] (ExchangeMainView& t)
          {
              // The second switch finds the view already current, so it adds no step and makes no
              // request.
              t.main->switchToView (Main::itemList, false);
              t.main->switchToView (Main::itemList, false);
          },
          "0::5: 2::5:", "", 5, 1, 2, { "page 1 sort 5 search '' user '' filter ''" } },
        { "the landing page from [0, 1, 4] restarts the history and clears the search",
          [=] (ExchangeMainView& t)
          {
              // The profile sets the sort to 3. Switching to the landing page then drops all three
              // steps and records a new one before the bar is emptied, which is why the step reads
              // "0:ab:3:" although the search text ends up empty.
              landingThenSearch (t);
              t.main->showUserProfile ("Bob");
          },
          [] (ExchangeMainView& t) { t.main->switchToView (Main::landingPage, false); },
          "0:ab:3:", "", 3, 1, 0, {} },
        { "with the pack browser showing, another user's profile shows the list again",
          [] (ExchangeMainView& t)
          {
              // While the pack browser covers the list, asking for another user's profile just
              // uncovers the list and requests it again: no step is added, the sort stays 10
              // instead of turning to 3, and no user is kept.
              openLanding (*t.main);
              t.main->showItemList (10, std::nullopt);
              t.packBrowser.setVisible (true);
          },
          profile ("Bob"), "0::5: 2::10:", "", 10, 1, 2, { "page 1 sort 10 search '' user '' filter ''" } },
        { "with the pack browser showing, the own profile proceeds",
          [] (ExchangeMainView& t)
          {
              // Going through switchToView instead of showUserProfile sets neither the user nor
              // the sort, so the step is "3::10:" and the request names no user even though Ann is
              // signed in.
              openLanding (*t.main);
              t.main->showItemList (10, std::nullopt);
              t.packBrowser.setVisible (true);
          },
          [] (ExchangeMainView& t) { t.main->switchToView (Main::myProfile, false); },
          "0::5: 2::10: 3::10:", "", 10, 1, 3, { "page 1 sort 10 search '' user '' filter ''" } },
        { "back to the landing page: one fresh landing step", [] (ExchangeMainView& t)
          {
              // Returning to the landing page restarts the history, so the old "0::5:" is replaced
              // by a step made from the boxes as they are now. The sort box still says 10, and
              // "tape" was cleared before the step was recorded.
              openLanding (*t.main);
              t.main->showItemList (10, std::string ("tape"));
          },
          back, "0::10:", "", 10, 1, 0, {} },
        { "back from another user's profile keeps the search text in the fresh landing step",
          [] (ExchangeMainView& t)
          {
              // Leaving a profile does not clear the text first, unlike leaving a list, so "zz"
              // gets into the new landing step; the landing page then empties the bar. The text is
              // set without a notice so that it starts no search.
              openLanding (*t.main);
              t.main->showUserProfile ("Bob");
              t.main->mSearchBar->setText ("zz", false);
          },
          back, "0:zz:3:", "", 3, 1, 0, {} },
        { "back from another user's profile leaves the search text", [=] (ExchangeMainView& t)
          {
              // Going back drops the last step but does not put the boxes back: the remaining
              // search step says sort 5 while the sort box keeps the 3 that the profile set.
              landingThenSearch (t);
              t.main->showUserProfile ("Bob");
          },
          back, "0::5: 1:ab:5:", "ab", 3, 1, 1, {} },
        { "back from a list clears the search text", [] (ExchangeMainView& t)
          {
              // The step returned to keeps its own sort 5, while the sort box stays at the 7 of
              // the list that was left.
              openLanding (*t.main);
              t.main->showArtistExpansions();
              t.main->showItemList (7, std::string ("tape"));
          },
          back, "0::5: 5::5:", "", 7, 1, 5, {} },
        { "the own profile from [0, 1, 4]: [0, 3], Latest, All",
          [=] (ExchangeMainView& t)
          {
              // The own profile restarts the history as a landing step plus itself, both taking
              // the text and sort of the moment, and sets the filter back to All. The bar keeps
              // "ab", yet the request goes out with an empty search, since a profile lists its
              // user's items unsearched.
              landingThenSearch (t);
              t.main->showUserProfile ("Bob");
              t.main->mFilterBox.setSelectedId (3, juce::dontSendNotification);
          },
          profile ("Ann"), "0:ab:3: 3:ab:3:Ann", "ab", 3, 1, 3, { "page 1 sort 3 search '' user 'Ann' filter ''" } },
        { "another user's profile after one: a step of its own", [=] (ExchangeMainView& t)
          {
              // A different user counts as a new place although the view number stays 4, so a step
              // is added; the next row shows that the same user does not.
              openLanding (*t.main);
              t.main->showUserProfile ("Bob");
          },
          profile ("Cy"), "0::5: 4::3:Bob 4::3:Cy", "", 3, 1, 4, { "page 1 sort 3 search '' user 'Cy' filter ''" } },
        { "the same user's profile again: nothing", [=] (ExchangeMainView& t)
          {
              openLanding (*t.main);
              t.main->showUserProfile ("Bob");
          },
          profile ("Bob"), "0::5: 4::3:Bob", "", 3, 1, 4, {} },
        { "back from the second user's profile to the first", [=] (ExchangeMainView& t)
          {
              // The user comes back from the recorded step, so the list is requested again for Bob
              // although the view stays the same.
              openLanding (*t.main);
              t.main->showUserProfile ("Bob");
              t.main->showUserProfile ("Cy");
          },
          back, "0::5: 4::3:Bob", "", 3, 1, 4, { "page 1 sort 3 search '' user 'Bob' filter ''" } },
        { "typing: the first keystroke records the search, the next does not", landing,
          [] (ExchangeMainView& t)
          {
              // The step keeps the text of the first keystroke, "1:a:5:", while the bar goes on to
              // "ab". Later keystrokes search again without adding steps, so one step back leaves
              // the search.
              type (*t.main, "a");
              type (*t.main, "ab");
          },
          "0::5: 1:a:5:", "ab", 5, 1, 1, {} },
        { "emptying the search bar goes back", landingThenSearch, [] (ExchangeMainView& t) { type (*t.main, ""); },
          "0::5:", "", 5, 1, 0, {} },
        { "back with one step: nothing", landing, back, "0::5:", "", 5, 1, 0, {} },
        { "back before anything was recorded: nothing", {}, back, "", "", 5, 1, Main::artistExpansions, {} },
        { "the artist expansions", landing, [] (ExchangeMainView& t) { t.main->showArtistExpansions(); },
          "0::5: 5::5:", "", 5, 1, 5, {} },
        { "a list changed while a list shows: the box returns to All and the request is unfiltered",
          [] (ExchangeMainView& t)
          {
              // The filter is chosen with a notice, so a filtered request precedes the operation.
              // The operation calls the listener directly, which needs no message loop.
              openLanding (*t.main);
              t.main->showItemList (4, std::nullopt);
              t.main->mFilterBox.setSelectedId (3, juce::sendNotificationSync);
          },
          [] (ExchangeMainView& t) { t.main->actionListenerCallback ("Vexmoor list needs update"); },
          "0::5: 2::4:", "", 4, 1, 2, { "page 1 sort 4 search '' user '' filter ''" } },
        { "the sort box refreshes from the boxes, keeping the filter",
          [] (ExchangeMainView& t)
          {
              // The recorded step keeps sort 4 after the box moves to 9, because a refresh adds no
              // step and does not rewrite the last one. Filter id 3 is the second choice, so its
              // key is "compressor".
              openLanding (*t.main);
              t.main->showItemList (4, std::string ("tape"));
              t.main->mFilterBox.setSelectedId (3, juce::sendNotificationSync);
          },
          [] (ExchangeMainView& t) { t.main->mSortBox.setSelectedId (9, juce::sendNotificationSync); },
          "0::5: 2:tape:4:", "tape", 9, 3, 2, { "page 1 sort 9 search 'tape' user '' filter 'compressor'" } },
    };
    // clang-format on

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        make (productFilterChoices());
        // The pack browser belongs to the fixture and outlives make(), so a row that showed it
        // would otherwise change how the next row's profile request behaves.
        packBrowser.setVisible (false);
        // Rows that start from a new browser leave this empty, and calling an empty std::function
        // throws.
        if (c.before)
            c.before (*this);
        takeListCalls();

        c.operation (*this);

        EXPECT_EQ (history(), c.history);
        EXPECT_EQ (main->mSearchBar->getText(), c.search);
        EXPECT_EQ (main->mSortBox.getSelectedId(), c.sort);
        EXPECT_EQ (main->mFilterBox.getSelectedId(), c.filter);
        EXPECT_EQ ((int) main->mCurrentView, c.view);
        EXPECT_EQ (takeListCalls(), c.listCalls);
        EXPECT_FALSE (packBrowser.isVisible() && ! main->mHistory.empty()) << "every switch hides the pack browser";

        // Exactly the view's own parts show.
        const auto view = main->mCurrentView;
        // Three views share the one item list and differ in the request they make, so the list and
        // the sort box show for all three.
        const auto list = view == Main::itemList || view == Main::myProfile || view == Main::userProfile;
        // With no step recorded the browser is still in its construction state, where the landing
        // page shows under another view value, so these rules do not hold yet.
        if (! main->mHistory.empty())
        {
            EXPECT_EQ (main->mLandingPage.isVisible(), view == Main::landingPage);
            EXPECT_EQ (main->mSearchResultsView->isVisible(), view == Main::searchResults);
            EXPECT_EQ (main->mItemList.isVisible(), list);
            EXPECT_EQ (main->mSortBox.isVisible(), list);
            EXPECT_EQ (main->mArtistExpansionsView.isVisible(), view == Main::artistExpansions);
            EXPECT_EQ (main->mBackButton->isVisible(), view != Main::landingPage);
            if (view != Main::myProfile && view != Main::userProfile)
            {
                EXPECT_FALSE (main->mProfileUserName.has_value()) << "a profile's user only while a profile shows";
            }
        }
    }
}

TEST_F (ExchangeMainView, TheTitleAndHeaderFollowTheView)
{
    struct Case
    {
        const char* what;
        std::function<void (Main&)> show;
        bool header, title;
        juce::String text;
    };

    signInAs ("Ann");
    const Case cases[] = {
        { "landing page", [] (Main& m) { openLanding (m); }, true, false, {} },
        { "search results", [] (Main& m) { m.switchToView (Main::searchResults, false); }, true, false, {} },
        { "a list titled by its sort", [] (Main& m) { m.showItemList (10, std::nullopt); }, false, true, "Trending" },
        { "the own profile", [] (Main& m) { m.showUserProfile ("Ann"); }, false, false, {} },
        { "another user's profile", [] (Main& m) { m.showUserProfile ("Bob"); }, false, false, {} },
        { "the artist expansions", [] (Main& m) { m.showArtistExpansions(); }, false, true, "Artist Expansions" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // All rows share one browser; opening the landing page restarts the history, so each row
        // starts from a single step and a visible header.
        openLanding (*main);
        c.show (*main);
        EXPECT_EQ (main->mHeader.isVisible(), c.header);
        EXPECT_EQ (main->mTitleLabel.isVisible(), c.title);
        if (c.title)
        {
            EXPECT_EQ (main->mTitleLabel.getText(), c.text);
        }
    }

    // The artist expansions view is scrolled to the top and rebuilt when shown, and rebuilt again when
    // returned to: a pack added in between gets its tile.
    Pack first ("First"), second ("Second");
    // The list holds plain pointers to packs that this test owns.
    main->sortAndStorePointerList ({ &first });
    main->showArtistExpansions();
    auto& view = main->mArtistExpansionsView;
    EXPECT_EQ (view.mViewer.mTiles.size(), 1u);
    // One line of tiles is too short to scroll, so the viewer is made tall by hand; without that
    // the viewport could not move to 300 and the later check for 0 would prove nothing.
    view.mViewer.setSize (view.mViewer.getWidth(), 4000);
    view.mViewport->setViewPosition (0, 300);

    main->sortAndStorePointerList ({ &first, &second });
    openLanding (*main);
    main->showArtistExpansions();
    EXPECT_EQ (view.mViewer.mTiles.size(), 2u);
    EXPECT_EQ (view.mViewport->getViewPositionY(), 0);
    // The rebuild also replaces the height of 4000 set by hand above.
    EXPECT_EQ (view.mViewer.getHeight(), 98) << "two tiles are one line";

    // The tiles go before the packs they show.
    main->sortAndStorePointerList ({});
    // The packs are locals and die at the end of this body, while the browser lives until
    // TearDown. Emptying the list alone would leave the old tiles in place, so the view is rebuilt
    // as well.
    view.rebuildItems();
}

TEST_F (ExchangeMainView, SearchingRunsBothHalvesAndShowsTheCommunityOnlyForText)
{
    openLanding (*main);
    // Entering the search results asks for their items once, then each change runs both searches
    // and sets the community part. Return and emptying the bar, below, repeat all but the first
    // call.
    type (*main, "ab");
    EXPECT_EQ (main->mSearchResultsView->calls,
               (std::vector<std::string> { "requestItemsUpdate", "updateSearch 0", "updateSearch 1", "community 1" }));

    main->mSearchResultsView->calls.clear();
    // The key press must be reported as handled, but the search itself comes later through the
    // message loop.
    EXPECT_TRUE (main->mSearchBar->keyPressed (juce::KeyPress (juce::KeyPress::returnKey)));
    pumpMessagesUntil ([&] { return ! main->mSearchResultsView->calls.empty(); });
    EXPECT_EQ (main->mSearchResultsView->calls,
               (std::vector<std::string> { "updateSearch 0", "updateSearch 1", "community 1" }))
        << "Return searches again; the step is already recorded";

    main->mSearchResultsView->calls.clear();
    // Empty text still runs both searches, here with the community part switched off, and then
    // goes back a step to the landing page.
    type (*main, "");
    EXPECT_EQ (main->mSearchResultsView->calls,
               (std::vector<std::string> { "updateSearch 0", "updateSearch 1", "community 0" }));
    EXPECT_EQ (main->mCurrentView, Main::landingPage);
}

TEST_F (ExchangeMainView, ABookmarkChangeReachesTheLandingPageOnlyWhileItShows)
{
    VexmoorEntity entity;
    entity.mId = "abc";
    entity.mName = "abc";
    entity.mBookmarked = true;
    // The reference is taken before the landing page opens and used to the end, so the test relies
    // on the page keeping its row objects while it opens and closes.
    auto& bookmarked = *main->mLandingPage.mView.mCollections->mRows[6];

    openLanding (*main);
    main->updateBookmarkedCollection (entity);
    ASSERT_EQ (bookmarked.mEntries.size(), 1u) << "a new bookmark joins the row at once";

    main->showItemList (5, std::nullopt);
    // The flag is cleared so that this call differs from the first: had it reached the row, the
    // entry would not be expected to stay.
    entity.mBookmarked = false;
    main->updateBookmarkedCollection (entity);
    EXPECT_EQ (bookmarked.mEntries.size(), 1u) << "not while another view shows";
    pumpMessages();
}

TEST_F (ExchangeMainView, AnnouncesAnAuditionedTraceWithItsIdRightAfterThePrefix)
{
    MessageCounter heard;
    main->addActionListener (&heard);
    main->broadcastTraceLoaded ("abc");
    main->broadcastTraceLoaded ("");
    // Both announcements arrive through the message loop, so the wait is for the second. An empty
    // id is still announced, as the prefix alone.
    pumpMessagesUntil ([&] { return heard.messages.size() == 2; });
    EXPECT_EQ (heard.messages, (juce::StringArray { "loadedTraceWithId:abc", "loadedTraceWithId:" }));
    // The listener is a local and goes before the browser does, so it must be taken off here.
    main->removeActionListener (&heard);
}

TEST_F (ExchangeMainView, KeepsTheArtistPacksInByteOrderOfTheirNames)
{
    Pack b ("b"), upperA ("A"), a ("a"), empty ("");
    main->sortAndStorePointerList ({ &b, &upperA, &a });
    // Bytes decide, not the alphabet: "A" is 0x41, "a" is 0x61 and "b" is 0x62, so capitals come
    // before all small letters.
    EXPECT_EQ (main->mArtistPacks, (std::vector<ArtistPackInterface*> { &upperA, &a, &b }));

    // Storing replaces the list rather than adding to it, so "b" and "A" are gone, and an empty
    // name sorts first.
    main->sortAndStorePointerList ({ &a, &empty });
    EXPECT_EQ (main->mArtistPacks, (std::vector<ArtistPackInterface*> { &empty, &a }));
    // The stored list is passed back in as its own source, so storing must not clear it before its
    // contents have been read.
    main->sortAndStorePointerList (main->mArtistPacks);
    EXPECT_EQ (main->mArtistPacks, (std::vector<ArtistPackInterface*> { &empty, &a }));
    // Besides checking that an empty list is accepted, this drops the pointers before the local
    // packs die.
    main->sortAndStorePointerList ({});
    EXPECT_TRUE (main->mArtistPacks.empty());
}

TEST_F (ExchangeMainView, ExitDiscoverRunsTheExitCallbackWhenThereIsOne)
{
    // JUCE posts the click rather than running it here, so the callback's count is waited for.
    main->mCloseButton->triggerClick();
    pumpMessagesUntil ([&] { return exits == 1; });
    EXPECT_EQ (exits, 1);

    // An empty callback must be tested before it is called, since calling an empty std::function
    // throws. This second browser shares the fixture's manager and, as a local, is gone before
    // TearDown destroys it.
    Main withoutExit (nullptr, *manager, browser, &packBrowser, {});
    withoutExit.mCloseButton->triggerClick();
    pumpMessages();
}
} // namespace
