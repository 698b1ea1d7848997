// The quick search box over the fake exchange service and a stand-in local search: when it asks the exchange,
// what the drop-down lists and in which order, its filters, keys and pointer, and what choosing a line does.

#include "QuickSearchFixture.h"

#include "exchange/items/VexmoorItemBase.h"

namespace
{
using namespace kestrune::test;
using QuickSearch = QuickSearchFixture;

using Lines = std::vector<std::string>;

/** Lets the 500 ms pause pass and what it started come back. */
void waitPastThePause()
{
    // The extra 150 ms give a request started at the end of the pause time to reach the fake
    // service and its reply time to come back. With less than the pause, the checks that no
    // request was made would pass without proving anything.
    pumpMessages (650);
}
} // namespace

TEST_F (QuickSearch, AsksTheExchangeOnceAfterThePauseForThreeBytesOrMore)
{
    // The reply is scripted before the first key, so it is already waiting when the pause runs
    // out.
    service.answerOn ("GET", "/v1/presets", { 200, pageOf ({ { "ann", "Warm Vocal" }, { "bob", "Vocal Air" } }) });

    type ("vo");
    waitPastThePause();
    EXPECT_EQ (presetRequests(), 0) << "two bytes ask nothing";
    EXPECT_EQ (localQueries, (std::vector<std::string> { "v", "vo" })) << "the local half runs on every change";

    // The capital letter makes the text "voC", yet the request is expected to carry "voc": the
    // query goes out in lower case.
    type ("C");
    EXPECT_EQ (presetRequests(), 0) << "not before the pause";
    ASSERT_TRUE (pumpMessagesUntil ([&] { return ! search->mRowsByGroup["Discover"].empty(); }));
    ASSERT_EQ (presetRequests(), 1);

    const auto request = service.requests().back();
    // The recorded target holds only path and query, so a dummy host is put in front to let
    // juce::URL split the parameters.
    const juce::URL sent ("http://x" + juce::String (request.target));
    const auto names = sent.getParameterNames(), values = sent.getParameterValues();
    // A missing parameter gives index -1, for which a StringArray returns an empty string, so the
    // comparison fails instead of reading out of range.
    const auto value = [&] (const char* name) { return values[names.indexOf (name)].toStdString(); };
    EXPECT_EQ (value ("page"), "1");
    EXPECT_EQ (value ("page-size"), "10");
    EXPECT_EQ (value ("sort"), "desc_relevance");
    EXPECT_EQ (value ("search"), "voc");
    EXPECT_EQ (value ("group_folders"), "true");

    // One creator row per user name in reply order, the items as its entries; 120 when the name holds the query.
    const auto& rows = search->mRowsByGroup["Discover"];
    ASSERT_EQ (rows.size(), 2u);
    EXPECT_EQ (rows[0].title, "ann");
    EXPECT_EQ (rows[0].secondaryText, "(Discover)");
    EXPECT_EQ (rows[0].score, 120.0);
    ASSERT_EQ (rows[0].children.size(), 1u);
    EXPECT_EQ (rows[0].children[0].secondaryText, "Warm Vocal");
    EXPECT_EQ (rows[1].title, "bob");
    EXPECT_FALSE (search->mWebSearchInFlight);
}

// Holds the first reply back while the text grows from "bas" to "bass". The later text must not
// start a second request beside the first, nor be lost: it is sent once the first reply is in.
TEST_F (QuickSearch, ATextTypedDuringARequestIsAskedForAfterTheReply)
{
    ScriptedReply stalled { 200, pageOf ({ { "ann", "Bass One" } }) };
    stalled.stall = true;
    // Replies for one route are used up in the order they are added, so the stalled one answers
    // "bas" and the next one answers "bass".
    service.answerOn ("GET", "/v1/presets", stalled);
    service.answerOn ("GET", "/v1/presets", { 200, pageOf ({ { "cy", "Bassline" } }) });

    type ("bas");
    ASSERT_TRUE (pumpMessagesUntil ([&] { return presetRequests() == 1; }));
    EXPECT_TRUE (search->mWebSearchInFlight);

    type ("s");
    // The whole pause passes with the first request still open, so a request count of 1 here comes
    // from the request in flight and not from the timer.
    waitPastThePause();
    EXPECT_EQ (presetRequests(), 1) << "one request at a time";

    service.releaseStalled();
    ASSERT_TRUE (pumpMessagesUntil ([&] { return presetRequests() == 2; }));
    ASSERT_TRUE (pumpMessagesUntil (
        [&]
        {
            // Waits for the creator's name and not just for any row, because rows of the first
            // reply would be named "ann".
            const auto& rows = search->mRowsByGroup["Discover"];
            return ! rows.empty() && rows[0].title == "cy";
        }));
    const auto last = service.requests().back().target;
    EXPECT_NE (last.find ("search=bass"), std::string::npos) << last;
}

TEST_F (QuickSearch, AFailedRequestIsAnEmptyDiscoverGroupAndNoMessage)
{
    struct Failure
    {
        const char* what;
        ScriptedReply reply;
    };
    // A well-formed reply that still has to end as an empty group: 1500 items of 42 characters and
    // 1499 commas, between 30 characters in front and 2 behind, make 64531 bytes.
    std::string huge = R"({"current_page": 1, "items": [)";
    for (int k = 0; k < 1500; ++k)
        huge += std::string (k > 0 ? "," : "") + R"({"id": "x", "name": "n", "user_name": "u"})";
    huge += "]}";

    const Failure failures[] = {
        { "401", { 401, R"({"detail": "no"})" } },
        { "404", { 404, "{}" } },
        { "409", { 409, "{}" } },
        { "500", { 500, "oops" } },
        { "malformed", { 200, "{\"items\": [" } },
        { "not a page", { 200, "[1, 2]" } },
        { "huge", { 200, huge } },
    };

    for (const auto& failure : failures)
    {
        SCOPED_TRACE (failure.what);
        // Each round starts with the drop-down closed. The service's request log keeps growing
        // over the rounds, so the count is compared with the one taken here.
        search->hideResults();
        const auto before = presetRequests();
        service.answerOn ("GET", "/v1/presets", failure.reply);
        type ("abc");
        // Both conditions are needed: the flag is also false before the pause has run out, and the
        // request is already logged while its reply is still on the way.
        ASSERT_TRUE (
            pumpMessagesUntil ([&] { return presetRequests() == before + 1 && ! search->mWebSearchInFlight; }));
        // Gives a message box posted after the flag was cleared the time to appear, so that the
        // modal check below would notice it.
        pumpMessages (20);
        // Checked before the subscript below, which would itself insert an empty group and hide
        // that none had been delivered.
        ASSERT_EQ (search->mRowsByGroup.count ("Discover"), 1u);
        EXPECT_TRUE (search->mRowsByGroup["Discover"].empty());
        // The open box is itself modal, so an alert on top of it would be returned here in its
        // place.
        EXPECT_EQ (juce::Component::getCurrentlyModalComponent(), search.get()) << "no alert over the drop-down";
    }
}

// The same outcome as for error replies, but with no HTTP reply at all: one client is pointed at a
// port that refuses connections, the other gives up after 300 ms on a service that stays silent.
TEST_F (QuickSearch, ARefusedOrSilentServiceIsAnEmptyGroupToo)
{
    RefusingPort refusing;
    auto refused = withDataFolder (endpointsFor ("http://127.0.0.1:" + std::to_string (refusing.port())), data.folder);
    auto slow = endpoints;
    slow.connectionTimeoutMs = 300;
    ScriptedReply stalled { 200, pageOf ({ { "ann", "Never" } }) };
    stalled.stall = true;

    struct Case
    {
        const char* what;
        Sorvik::ServiceEndpoints endpointsToUse;
    };
    const Case cases[] = { { "refused", refused }, { "no answer in time", slow } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        service.answerOn ("GET", "/v1/presets", stalled);
        // Only the manager's client is exchanged, so the same box meets both failures through its
        // normal path.
        manager->mClient = std::make_shared<VexmoorClient> (c.endpointsToUse);
        search->hideResults();
        type ("abc");
        // Waits for the flag to rise before waiting for it to fall. It is still false during the
        // pause after typing, so the second wait alone would end at once.
        ASSERT_TRUE (pumpMessagesUntil ([&] { return search->mWebSearchInFlight; }));
        ASSERT_TRUE (pumpMessagesUntil ([&] { return ! search->mWebSearchInFlight; }));
        EXPECT_TRUE (search->mRowsByGroup["Discover"].empty());
        EXPECT_EQ (juce::Component::getCurrentlyModalComponent(), search.get()) << "no alert over the drop-down";
    }
    // The client has given up by now, but the service still holds the reply back; it is let go
    // before the fixture is torn down.
    service.releaseStalled();
}

TEST_F (QuickSearch, ListsGroupsByScoreAndFiltersByName)
{
    // The last number of each group places it in the tree, largest first, while the scores inside
    // the rows order the rows of one group. The exchange's group has to come after all three.
    localGroups = {
        { "Artist Expansions", { headerRow ("Pack A", "(Artist Expansions)", 2, 200, [] {}) }, 900000000000.0 },
        { "My Presets", { headerRow ("Mine", "(My Presets)", 12, 150) }, 800000000000.0 },
        { "My Traces", { headerRow ("Caps", "(My Traces)", 1, 140) }, 700000000000.0 }
    };
    service.answerOn ("GET", "/v1/presets", { 200, pageOf ({ { "ann", "Lead" } }) });

    type ("lea");
    ASSERT_TRUE (pumpMessagesUntil ([&] { return ! search->mRowsByGroup["Discover"].empty(); }));

    Lines groups;
    // Only group lines start with "1:", since deeper lines begin with their indent. The empty
    // secondary text leaves the "@" at the end.
    for (const auto& line : lines())
        if (line.starts_with ("1:"))
            groups.push_back (line);
    EXPECT_EQ (groups, (Lines { "1:Artist Expansions@", "1:My Presets@", "1:My Traces@", "1:Discover@" }));

    // The bar: "All", then the groups by name with their entry counts.
    auto& bar = *search->mFilterBar;
    // The buttons are kept by name, so "Discover" comes before "My Presets" here although the tree
    // lists it last. The numbers count entries and not header rows: "My Presets" has one row with
    // 12 children and shows 12.
    Lines labels { bar.mAllButton->getButtonText().toStdString() };
    for (const auto& [name, button] : bar.mGroupButtons)
        labels.push_back (button->getButtonText().toStdString());
    EXPECT_EQ (labels, (Lines { "All", "Artist Expansions (2)", "Discover (1)", "My Presets (12)", "My Traces (1)" }));
    EXPECT_TRUE (bar.mAllButton->getToggleState());
    EXPECT_EQ (bar.mAllButton->getBounds().getWidth(), 76);
    EXPECT_EQ (bar.mAllButton->getBounds().getHeight(), 25);
    EXPECT_EQ (bar.mAllButton->getX(), 10 + 4);

    // A group's button shows that group only; it survives new results while the group has rows.
    bar.mGroupButtons["My Presets"]->triggerClick();
    // triggerClick only posts the click, so the filter takes effect once the message loop has run.
    pumpMessages (20);
    EXPECT_EQ (lines().front(), "1:My Presets@");
    EXPECT_EQ (lineTitled ("1:Artist Expansions@"), nullptr);
    EXPECT_FALSE (bar.mAllButton->getToggleState());

    // Handing over an empty list replaces the group's rows. First a group that is not the chosen
    // one is emptied, which must leave the filter alone, then the chosen one itself.
    search->showGroupResults ("My Traces", {}, 700000000000.0);
    EXPECT_EQ (lines().front(), "1:My Presets@");
    EXPECT_TRUE (bar.mGroupButtons["My Presets"]->getToggleState());
    EXPECT_EQ (bar.mGroupButtons.count ("My Traces"), 0u) << "a group without rows has no button";

    // ... and falls back to all groups once it has none.
    search->showGroupResults ("My Presets", {}, 800000000000.0);
    EXPECT_TRUE (bar.mAllButton->getToggleState());
    EXPECT_EQ (lines().front(), "1:Artist Expansions@");
}

// Two rows per group and two entries per row are shown before a "Show N more" line stands in for
// the rest: five folders leave 3 hidden, and the four entries of Folder 1 leave 2.
TEST_F (QuickSearch, ShowMoreLinesRevealHiddenRowsAndChildren)
{
    std::vector<GlobalSearchResultRow> five;
    // The falling scores, 199 down to 195, fix the folders' order. Only the first folder has more
    // entries than are shown at once.
    for (int k = 1; k <= 5; ++k)
        five.push_back (headerRow ("Folder " + std::to_string (k), "(My Presets)", k == 1 ? 4 : 1, 200 - k));
    localGroups = { { "My Presets", five, 800000000000.0 } };
    type ("f");

    const Lines collapsed { "1:My Presets@",      "  2:Folder 1@(My Presets)", "    3:@Folder 1 e1",
                            "    3:@Folder 1 e2", "    4:Show 2 more@",        "  2:Folder 2@(My Presets)",
                            "    3:@Folder 2 e1", "  4:Show 3 more@" };
    EXPECT_EQ (lines(), collapsed);

    // The user closes the second folder; showing the group's hidden rows keeps that.
    auto* secondFolder = lineTitled ("2:Folder 2@(My Presets)");
    auto* showMoreRows = lineTitled ("4:Show 3 more@");
    ASSERT_NE (secondFolder, nullptr);
    ASSERT_NE (showMoreRows, nullptr);
    secondFolder->setOpen (false);
    showMoreRows->myItemClicked();
    pumpMessages (20);
    // Folder 2 keeps its line but loses the entry below it, because a closed item's children are
    // not rows of the tree. Folder 1 still hides its two entries: the two kinds of "Show more"
    // work independently.
    EXPECT_EQ (lines(), (Lines { "1:My Presets@", "  2:Folder 1@(My Presets)", "    3:@Folder 1 e1",
                                 "    3:@Folder 1 e2", "    4:Show 2 more@", "  2:Folder 2@(My Presets)",
                                 "  2:Folder 3@(My Presets)", "    3:@Folder 3 e1", "  2:Folder 4@(My Presets)",
                                 "    3:@Folder 4 e1", "  2:Folder 5@(My Presets)", "    3:@Folder 5 e1" }));

    auto* showMoreChildren = lineTitled ("4:Show 2 more@");
    ASSERT_NE (showMoreChildren, nullptr);
    showMoreChildren->myItemClicked();
    pumpMessages (20);
    // lineTitled sees only rows that are currently visible, so finding the fourth entry also
    // proves that Folder 1 is still open.
    EXPECT_NE (lineTitled ("3:@Folder 1 e4"), nullptr);
    EXPECT_EQ (lineTitled ("4:Show 2 more@"), nullptr);
    EXPECT_FALSE (line ("2:Folder 2@(My Presets)").isOpen());

    // A new text forgets what was expanded.
    type ("o");
    EXPECT_EQ (lines(), collapsed);
}

TEST_F (QuickSearch, RowsOfEqualScoreGoByTitleAndShowMoreEndsItsList)
{
    // All three score 100 and are given in neither of the two orders. By case "Alpha" comes before
    // "alp" because 'A' is 65 and 'a' is 97. "Show 1 more" stays last even though 'S' (83) would
    // also sort before 'a'.
    localGroups = { { "My Presets",
                      { headerRow ("beta", "(My Presets)", 1, 100), headerRow ("Alpha", "(My Presets)", 1, 100),
                        headerRow ("alp", "(My Presets)", 1, 100) },
                      800000000000.0 } };
    type ("a");
    // The rows come sorted without regard to case (alp, Alpha, beta), so the two shown are alp and Alpha; the
    // tree then orders equal scores by their unique names, which compare with case.
    EXPECT_EQ (lines(), (Lines { "1:My Presets@", "  2:Alpha@(My Presets)", "    3:@Alpha e1", "  2:alp@(My Presets)",
                                 "    3:@alp e1", "  4:Show 1 more@" }));
}

TEST_F (QuickSearch, KeysMoveBetweenFieldAndTreeAndChoose)
{
    int chosen = 0;
    localGroups = {
        { "My Presets", { headerRow ("Mine", "(My Presets)", 1, 150, [&] { ++chosen; }) }, 800000000000.0 }
    };
    auto& field = *search->mSearchField;
    auto& tree = *search->mResultTree;
    type ("m");

    // With the field as target the box's key listener gets Down first and moves the selection into
    // the tree. The later presses target the tree, where a key the box does not take is left to
    // the tree itself.
    press (field, juce::KeyPress (juce::KeyPress::downKey));
    ASSERT_EQ (tree.getNumSelectedItems(), 1);
    EXPECT_EQ (tree.getSelectedItem (0), tree.getItemOnRow (0)) << "Down selects the first group header";

    press (tree, juce::KeyPress (juce::KeyPress::downKey));
    EXPECT_EQ (tree.getSelectedItem (0), tree.getItemOnRow (1)) << "the tree moves on";

    // Return with a modifier is the tree's own; without one it chooses the row.
    press (tree, juce::KeyPress (juce::KeyPress::returnKey, juce::ModifierKeys::shiftModifier, 0));
    EXPECT_EQ (chosen, 0);
    press (tree, juce::KeyPress (juce::KeyPress::upKey));
    EXPECT_EQ (tree.getSelectedItem (0), tree.getItemOnRow (0));

    press (tree, juce::KeyPress (juce::KeyPress::downKey));
    press (tree, juce::KeyPress (juce::KeyPress::returnKey));
    EXPECT_EQ (chosen, 1) << "Return chooses the selected row";
    EXPECT_FALSE (search->mDropDown->isVisible());
    EXPECT_TRUE (field.getText().isEmpty()) << "the field is cleared before the action runs";

    // Escape in the field closes the drop-down and clears the field.
    type ("mi");
    ASSERT_TRUE (search->mDropDown->isVisible());
    // Sent straight to the field and not through press(), so this checks the field's own handling
    // of Escape.
    field.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
    pumpMessages (20);
    EXPECT_FALSE (search->mDropDown->isVisible());
    EXPECT_TRUE (field.getText().isEmpty());
    EXPECT_EQ (search->mUnscaledHeight, 34);
    EXPECT_EQ (search->mSearchField->getProperties()["MenuIsOpen"].toString(), "false");
}

// The rows are the group (0), its header row (1) and two entries (2 and 3). The pointer is moved
// by calling the tree's mouseMove with made-up events, so no real pointer is needed.
TEST_F (QuickSearch, HoverSelectsTheRowUnderThePointerOnlyWhenItMovesUpOrDown)
{
    localGroups = { { "My Presets", { headerRow ("Mine", "(My Presets)", 2, 150) }, 800000000000.0 } };
    type ("m");
    auto& tree = *search->mResultTree;
    const auto moveTo = [&] (int x, int y)
    {
        tree.mouseMove (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), { (float) x, (float) y },
                                          {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &tree, &tree, juce::Time(),
                                          { (float) x, (float) y }, juce::Time(), 0, false));
    };

    // An open item's position spans its sub-items too: the middle of its own line is half its height down.
    const auto rowY = [&] (int row)
    {
        auto* item = tree.getItemOnRow (row);
        // The position is relative to the tree's top left, the same space as the event's
        // coordinates. A header row is 24 high, so its middle is 12 below its top; half of the
        // whole open item would land among its entries.
        return item->getItemPosition (true).getY() + item->getItemHeight() / 2;
    };
    moveTo (30, rowY (1));
    EXPECT_EQ (tree.getSelectedItem (0), tree.getItemOnRow (1));

    // Sideways within the row: nothing changes, even after the selection moved by key.
    tree.getItemOnRow (2)->setSelected (true, true);
    moveTo (60, rowY (1));
    EXPECT_EQ (tree.getSelectedItem (0), tree.getItemOnRow (2));

    moveTo (60, rowY (3));
    EXPECT_EQ (tree.getSelectedItem (0), tree.getItemOnRow (3));
}

TEST_F (QuickSearch, HighlightsTheQueryInTitleOrSecondaryText)
{
    // The query "gui" matches inside the title of the first row and at the start of the second
    // row's secondary text, in both cases against a capital G.
    localGroups = { { "My Presets",
                      { headerRow ("Lead Guitar", "(My Presets)", 0, 150), headerRow ("Bass", "Gui Folder", 0, 140) },
                      800000000000.0 } };
    type ("gui");

    const auto runs = [&] (const std::string& name)
    {
        std::vector<std::pair<std::string, juce::uint32>> result;
        const auto text = lineTitled (name)->makeText (false);
        // Each attribute is a stretch of text with one colour, so the list shows exactly where the
        // highlight begins and ends.
        for (int k = 0; k < text.getNumAttributes(); ++k)
        {
            const auto& attribute = text.getAttribute (k);
            result.emplace_back (
                text.getText().substring (attribute.range.getStart(), attribute.range.getEnd()).toStdString(),
                attribute.colour.getARGB());
        }
        return result;
    };

    using Runs = std::vector<std::pair<std::string, juce::uint32>>;
    const auto text = 0xfffcfcfcu, accent = 0xfffd9536u, grey = 0xffb7b7b7u;
    // Neighbouring runs of one font and colour are one run.
    EXPECT_EQ (runs ("2:Lead Guitar@(My Presets)"),
               (Runs { { "Lead ", text }, { "Gui", accent }, { "tar  ", text }, { "(My Presets)", grey } }));
    // The two spaces between title and secondary text belong to the title's run, hence "Bass  ".
    // After the match the rest goes back to the colour of its own part, here grey.
    EXPECT_EQ (runs ("2:Bass@Gui Folder"), (Runs { { "Bass  ", text }, { "Gui", accent }, { " Folder", grey } }));

    // Selected lines draw lighter text: the grey visibly, the near-white hardly.
    EXPECT_EQ (MyTreeViewItem::lighten (juce::Colour (grey)), juce::Colour (0xffcbcbcb));
    // The grey rises by 20 per channel, from 0xb7 (183) to 0xcb (203). The near-white is at 252,
    // with only 3 left to the maximum, and stays as it is.
    EXPECT_EQ (MyTreeViewItem::lighten (juce::Colour (text)), juce::Colour (0xfffcfcfc));
}

TEST_F (QuickSearch, DesignSizesAndRowHeights)
{
    EXPECT_EQ (search->mUnscaledWidth, 681);
    EXPECT_EQ (search->mUnscaledHeight, 34);
    // Follows from the ratios set in the fixture: 681 * 0.5873715 rounds to 400, and 681 *
    // 0.2063142 is just under 140.5, which rounds to 140.
    EXPECT_EQ (search->mSearchField->getBounds(), juce::Rectangle<int> (140, 0, 400, 34));

    localGroups = { { "My Presets", { headerRow ("Mine", "(My Presets)", 1, 150) }, 800000000000.0 } };
    type ("m");
    EXPECT_EQ (search->mUnscaledHeight, 487);
    EXPECT_EQ (search->getHeight(), 487);
    // The drop-down starts 6 below the field's 34 and fills the rest of the open box: 40 + 447 =
    // 487.
    EXPECT_EQ (search->mDropDown->getBounds(), juce::Rectangle<int> (0, 40, 681, 447));
    // Relative to the drop-down: the tree reaches its right edge (12 + 669 = 681) and leaves 10
    // free at the bottom (47 + 390 = 437 of 447).
    EXPECT_EQ (search->mResultTree->getBounds(), juce::Rectangle<int> (12, 47, 669, 390));
    EXPECT_EQ (search->mSearchField->getProperties()["MenuIsOpen"].toString(), "true");
    EXPECT_EQ (line ("1:My Presets@").getItemHeight(), 26);
    EXPECT_EQ (line ("2:Mine@(My Presets)").getItemHeight(), 24);
    EXPECT_EQ (juce::Component::getCurrentlyModalComponent(), search.get());

    // A click outside closes it.
    search->inputAttemptWhenModal();
    EXPECT_EQ (search->mUnscaledHeight, 34);
    EXPECT_FALSE (search->isCurrentlyModal());
}

TEST_F (QuickSearch, AWebHitIsSavedThroughAHiddenItemAndACreatorOpensItsProfile)
{
    service.answerOn ("GET", "/v1/presets", { 200, pageOf ({ { "ann", "Warm Vocal" } }) });
    type ("war");
    ASSERT_TRUE (pumpMessagesUntil ([&] { return ! search->mRowsByGroup["Discover"].empty(); }));

    // Choosing an entry closes the drop-down but leaves an invisible exchange item as a child of
    // the box, which holds the chosen preset for saving.
    line ("3:@Warm Vocal").myItemClicked();
    ASSERT_NE (search->mSaveHelperItem, nullptr);
    EXPECT_FALSE (search->mSaveHelperItem->isVisible());
    EXPECT_EQ (search->mSaveHelperItem->getParentComponent(), search.get());
    EXPECT_EQ (search->mSaveHelperItem->getViewedEntity()->mName, "Warm Vocal");
    EXPECT_FALSE (search->mDropDown->isVisible());

    int shown = 0;
    search->onBeforeShowProfile = [&] { ++shown; };
    // Choosing the entry ended the first search, so the second one gets a reply of its own.
    service.answerOn ("GET", "/v1/presets", { 200, pageOf ({ { "ann", "Warm Vocal" } }) });
    type ("war");
    ASSERT_TRUE (pumpMessagesUntil ([&] { return ! search->mRowsByGroup["Discover"].empty(); }));
    // The creator's line is a header row, not an entry: it runs the callback once and opens the
    // profile in the main component instead of saving anything.
    line ("2:ann@(Discover)").myItemClicked();
    EXPECT_EQ (shown, 1);
    EXPECT_EQ (main->mProfileUserName, "ann");
}

TEST_F (QuickSearch, AReplyAfterTheBoxIsGoneIsDropped)
{
    ScriptedReply stalled { 200, pageOf ({ { "ann", "Late" } }) };
    stalled.stall = true;
    service.answerOn ("GET", "/v1/presets", stalled);
    type ("lat");
    ASSERT_TRUE (pumpMessagesUntil ([&] { return presetRequests() == 1; }));

    // The order matters: the box must be destroyed while its request is open, and only then may
    // the reply go out. TearDown resets the pointer again, which does nothing on an empty one.
    search.reset();
    service.releaseStalled();
    // The job's reply reaches the message loop and finds nothing to show into.
    pumpMessages (200);
    // There is no box left to inspect, so the test passes by getting here after the late reply was
    // handled.
    SUCCEED();
}
