// The user search of the advanced upload against the fake service: when "Search user" may be pressed, the request
// as the service sees it, each reply's outcome (the list, the pick and the "Error" shown), a refused connection and
// a timeout, the sign-in first when nobody is signed in, picking and "Reset User", the layout and the rows' colours.
// Skipped without a display.

#include "ProfileFixture.h"

#include "api/VexmoorClient.h"
#include "exchange/profiles/UserSearchPopup.h"

#include <functional>
#include <string>
#include <vector>

namespace
{
using namespace kestrune::test;
using Users = std::vector<std::pair<juce::String, juce::String>>;

/** A plain left click on the component, for the list's click handler. */
juce::MouseEvent clickOn (juce::Component& component)
{
    // The component is both the event's target and its originator. The closing arguments say one
    // click without a drag.
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                             &component, &component, juce::Time::getCurrentTime(), {}, juce::Time::getCurrentTime(), 1,
                             false);
}

// Drives the popup through its own field, buttons and list handler, and reads the outcome from its
// labels and from the requests the fake service recorded.
struct UserSearch : ProfileFixture
{
    // Takes the manager as an argument, so a test can put the popup on endpoints that refuse or
    // stall.
    UserSearchPopup& popupOn (VexmoorManager& on)
    {
        return place<UserSearchPopup> ({ 20, 20, 400, 400 }, on);
    }

    /** Types the text and presses "Search user" (nothing when the button is disabled); returns once the search and
        any sign-in before it have ended. */
    void search (UserSearchPopup& popup, const juce::String& text)
    {
        // Both calls only post messages. The text change is handled first and updates the button,
        // and the click handled after it looks at the enabled state, so a text that is long enough
        // gets through without a pump in between.
        popup.mSearchField.setText (text, true);
        popup.mSearchButton.triggerClick();
        // Runs the posted messages, so that the search has been started before the wait for its
        // job begins.
        shown->pump (20);
        waitForJobs();
    }

    /** Lists Ann and Bo and picks Bo. */
    void seed (UserSearchPopup& popup)
    {
        // Goes through a real search, so it adds one request to the count and leaves its own reply
        // scripted. A failed ASSERT here returns from this helper alone: the calling test goes on
        // without a pick.
        service.answerOn ("GET", "/v1/search_user", { 200, R"([{"name":"Ann","id":"1"},{"name":"Bo","id":"2"}])" });
        search (popup, "seed");
        ASSERT_EQ (popup.getFoundUsers(), (Users { { "Ann", "1" }, { "Bo", "2" } }));
        // Calling the click handler directly bypasses the list's own mouse handling, so the row is
        // selected separately. The test of "Reset User" needs that selection to see it dropped.
        popup.mUserList.selectRow (1);
        popup.listBoxItemClicked (1, clickOn (popup.mUserList));
    }

    // The name comes first and the id second, as the expected pairs in the tests are written.
    static std::vector<std::string> pick (const UserSearchPopup& popup)
    {
        return { popup.mPickedName.getText().toStdString(), popup.mPickedId.getText().toStdString() };
    }

    // Counts all searches of the test so far, those made by seed() included; compare differences
    // where seed() has run.
    int searches() const
    {
        return requestsTo ("/v1/search_user");
    }
};

TEST_F (UserSearch, SearchUserNeedsThreeCharactersOfAnyScript)
{
    auto& popup = popupOn (*manager);
    EXPECT_FALSE (popup.mSearchButton.isEnabled()) << "before anything is typed";

    // The accented pair has four bytes and would enable the button if bytes were counted. The
    // order switches the button on and off repeatedly, so a state left over from the row before
    // shows up as a failure.
    const std::pair<const char*, bool> rows[] = {
        { "ab", false },
        { "abc", true },
        { "\xc3\xa9\xc3\xa9", false } /* two characters, four bytes */,
        { "\xe5\x90\x8d\xe5\x89\x8d\xe3\x81\xaf", true } /* three characters */,
        { "  ", false },
        { "", false },
    };
    for (const auto& [text, enabled] : rows)
    {
        SCOPED_TRACE (text);
        // The literals hold raw UTF-8 bytes, so they have to be decoded explicitly to become the
        // intended characters.
        popup.mSearchField.setText (juce::String::fromUTF8 (text), true);
        shown->pump (20); // the field announces its change asynchronously
        EXPECT_EQ (popup.mSearchButton.isEnabled(), enabled);
    }

    // Return presses the button: below three characters it does nothing at all.
    popup.mSearchField.setText ("ab", true);
    shown->pump (20);
    // The key goes straight to the field's handler, so the test does not depend on keyboard focus.
    popup.mSearchField.keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    shown->pump (60);
    EXPECT_EQ (searches(), 0);

    service.answerOn ("GET", "/v1/search_user", { 200, "[]" });
    popup.mSearchField.setText ("abc", true);
    shown->pump (20);
    popup.mSearchField.keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    shown->pump (60);
    waitForJobs();
    // The count runs over the whole test, so 1 also shows that the two-character text sent nothing
    // late.
    EXPECT_EQ (searches(), 1);
}

TEST_F (UserSearch, TheRequestCarriesTheProductAndTheEscapedTextWithTheUsersToken)
{
    auto& popup = popupOn (*manager);
    // Holds the characters that would end or split a query value if sent raw, plus a space and a
    // letter outside ASCII.
    const auto text = juce::String::fromUTF8 ("Ann & Bo=1?#/\xc3\xbc");
    service.answerOn ("GET", "/v1/search_user", { 200, "[]" });
    search (popup, text);

    const auto sent = service.requests().back();
    EXPECT_EQ (sent.method, "GET");
    EXPECT_EQ (sent.path, "/v1/search_user");
    const auto query = juce::String (sent.target).fromFirstOccurrenceOf ("?", false, false);
    // Splits the query while it is still escaped. Decoding first would turn the text's own '&'
    // into a separator and give three parts.
    const auto pairs = juce::StringArray::fromTokens (query, "&", "");
    ASSERT_EQ (pairs.size(), 2) << sent.target << ": the text's own '&' stays escaped";
    EXPECT_EQ (pairs[0], "product_type=kestrune");
    EXPECT_TRUE (pairs[1].startsWith ("search="));
    // Decoded after the split, and compared with the typed text as a round trip. removeEscapeChars
    // also turns '+' into a space, so either way of escaping the space passes.
    EXPECT_EQ (juce::URL::removeEscapeChars (pairs[1].fromFirstOccurrenceOf ("=", false, false)), text);

    const auto authorization = sent.headerValues ("authorization");
    // Stops the test unless there is exactly one such header, which also guards the index below.
    ASSERT_EQ (authorization.size(), 1u);
    // Comparing inside EXPECT_TRUE keeps the token's value out of the failure output.
    EXPECT_TRUE (authorization[0] == "Bearer " + userToken.toStdString()) << "the signed-in user's token";
}

// Each row starts from the same seeded list and pick, then searches once more with its own reply.
// A usable reply replaces the list, even with an empty one; a failed one shows an alert and leaves
// the seeded users in place.
TEST_F (UserSearch, EachReplyListsItsUsersOrShowsWhyNotAndKeepsThePick)
{
    const Users seeded { { "Ann", "1" }, { "Bo", "2" } };
    const std::string unexpected = "Error / Unexpected response from server";

    struct Row
    {
        const char* name;
        ScriptedReply reply;
        /** The one alert afterwards, "" when none. */
        std::string seen;
        // The users expected in the list afterwards; the failing rows expect the seeded ones.
        Users listed;
    };
    // A numeric id becomes text (7 gives "7") and a missing one becomes empty, but one element
    // that is no object rejects the whole reply, the valid Fay included. Among the error statuses,
    // 500 has a fixed text even though the service sent a detail, 404 shows the detail, and 401
    // and 409 without one fall back to the general text. The huge reply is 16 bytes over the
    // client's limit.
    const Row rows[] = {
        { "two users, one id a number",
          { 200, R"([{"name":"Cara","id":7},{"name":"Dan","id":"u-8","extra":1}])" },
          "",
          { { "Cara", "7" }, { "Dan", "u-8" } } },
        { "an element without an id", { 200, R"([{"name":"Eve"}])" }, "", { { "Eve", "" } } },
        { "an empty array", { 200, "[]" }, "", {} },
        { "an object", { 200, R"({"users":[{"name":"Fay","id":"3"}]})" }, "Error / Invalid response", seeded },
        { "an element that is no object",
          { 200, R"([{"name":"Fay","id":"3"},3])" },
          "Error / Invalid response",
          seeded },
        { "not JSON", { 200, "<html>busy</html>", "text/html" }, "Error / Invalid response", seeded },
        { "cut short",
          { 200, R"([{"name":"Fay","id":"3"}])", "application/json", false, {}, {}, false, false, true },
          "Error / An error has occurred while trying to connect to the Discover server.\nPlease check your internet "
          "connection and try again.",
          seeded },
        { "500",
          { 500, R"({"detail":"db down"})" },
          "Error / Unexpected server error. Please try again later.",
          seeded },
        { "404 with the service's text", { 404, R"({"detail":"No such user"})" }, "Error / No such user", seeded },
        { "409 without a text", { 409, "{}" }, unexpected, seeded },
        { "401", { 401, "{}" }, unexpected, seeded },
        { "huge",
          { 200, std::string (VexmoorClient::maxReplyBytes + 16, ' ') },
          "Error / " + manager->getClient().replyTooLargeText().toStdString(),
          seeded },
    };

    auto& popup = popupOn (*manager);
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        // Signs in afresh for each row, so that no row depends on the sign-in state the one before
        // it left, the 401 row included. An empty result means success.
        ASSERT_EQ (VexmoorSignIn::userSignIn.setFromToken (userToken, "ann@example.com", "Ann"), "");
        seed (popup);
        // Taken after seed(), whose own search must not count.
        const auto before = searches();

        // Replaces the reply that seed() scripted for the same path, so it has to come after it.
        service.answerOn ("GET", "/v1/search_user", row.reply);
        search (popup, "searched");

        EXPECT_EQ (searches() - before, 1) << "one request, no retry";
        EXPECT_EQ (shownAlert(), row.seen);
        EXPECT_EQ (popup.getFoundUsers(), row.listed);
        EXPECT_EQ (popup.getNumRows(), (int) row.listed.size());
        // Holds for the successful rows too: Bo stays picked although the list now shows Cara and
        // Dan, or nobody.
        EXPECT_EQ (pick (popup), (std::vector<std::string> { "Bo", "2" })) << "only a click picks";
        // The popup is shared by all rows, so an alert left open would be read as the next row's.
        dismissAlert();
    }
}

// Two different failures, a port that refuses and a reply that never comes in time, have to end in
// the same text and an empty list.
TEST_F (UserSearch, ARefusedConnectionAndATimeoutShowTheConnectionText)
{
    RefusingPort refusing;
    ScriptedReply stalled { 200, "[]" };
    stalled.stall = true;
    service.answerOn ("GET", "/v1/search_user", stalled);

    // Both managers are created before the first pass. The refusing port and the stalled reply are
    // set up above and stay in place for the whole loop.
    for (auto* on : { &extraManager (refusedEndpoints (refusing)), &extraManager (slowEndpoints()) })
    {
        auto& popup = popupOn (*on);
        search (popup, "Ann");
        EXPECT_EQ (shownAlert(), "Error / An error has occurred while trying to connect to the Discover server.\n"
                                 "Please check your internet connection and try again.");
        EXPECT_TRUE (popup.getFoundUsers().empty());
        dismissAlert();
    }
    // Comes after the loop, because a reply released earlier could arrive and the timeout would
    // not be seen.
    service.releaseStalled();
}

TEST_F (UserSearch, NobodySignedInSignsInBeforeTheSearch)
{
    // The sign-in is a shared static object, so it has to be emptied before the popup searches.
    VexmoorSignIn::userSignIn.clear();
    service.answerOn ("POST", "/v1/login", signInReply ("authorization", "Bearer " + userToken));
    service.answerOn ("GET", "/v1/search_user", { 200, R"([{"name":"Ann","id":"1"}])" });

    auto& popup = popupOn (*manager);
    search (popup, "Ann");

    // The shared services sign in on their own meanwhile ("/v1/login_v2"); the search follows the gate's sign-in.
    std::vector<std::string> paths;
    for (const auto& request : service.requests())
        if (request.path != "/v1/login_v2")
            paths.push_back (request.path);
    // Compares the whole sequence, so a search sent ahead of the sign-in fails, and so does a
    // second sign-in or a repeated search.
    EXPECT_EQ (paths, (std::vector<std::string> { "/v1/login", "/v1/search_user" }));
    EXPECT_EQ (popup.getFoundUsers(), (Users { { "Ann", "1" } }));
    EXPECT_EQ (shownAlert(), "");
}

TEST_F (UserSearch, AClickPicksAndResetUserClearsThePickButKeepsTheUsers)
{
    auto& popup = popupOn (*manager);
    seed (popup);
    EXPECT_EQ (pick (popup), (std::vector<std::string> { "Bo", "2" }));
    EXPECT_EQ (popup.getPickedUserId(), "2");
    EXPECT_TRUE (popup.mPickedId.isReadOnly());
    EXPECT_TRUE (popup.mPickedName.isReadOnly());

    // Typing changes neither the list nor the pick.
    popup.mSearchField.setText ("somebody else", true);
    EXPECT_EQ (pick (popup), (std::vector<std::string> { "Bo", "2" }));
    EXPECT_EQ (popup.getNumRows(), 2);

    popup.mResetButton.triggerClick();
    shown->pump (40);
    // The reset empties both labels and drops the row selection made by seed(), while the two
    // found users stay listed and can be picked again.
    EXPECT_EQ (pick (popup), (std::vector<std::string> { "", "" }));
    EXPECT_EQ (popup.getPickedUserId(), "");
    EXPECT_EQ (popup.mUserList.getNumSelectedRows(), 0);
    EXPECT_EQ (popup.getNumRows(), 2);

    // The toggle keeps its state through all of it.
    EXPECT_FALSE (popup.isHideTraceOn());
    popup.mHideTrace.triggerClick();
    shown->pump (40);
    popup.mResetButton.triggerClick();
    shown->pump (40);
    // The second reset comes after the toggle was switched on, which shows that resetting the pick
    // leaves it alone.
    EXPECT_TRUE (popup.isHideTraceOn());
}

TEST_F (UserSearch, TheLayoutFollowsFourteenthsOfTheHeightAndTheRowsTheirColours)
{
    auto& popup = popupOn (*manager);
    // The numbers below hold for this size alone, so another size stops the test here.
    ASSERT_EQ (popup.getLocalBounds(), juce::Rectangle<int> (0, 0, 400, 400));

    // One unit is 400 / 14 = 28.57, cut to 28, and the tops are multiples of it: the list at 2 *
    // 28 = 56 with a height of 6 * 28 = 168, then 9 * 28 = 252, 11 * 28 = 308 and 13 * 28 = 364.
    // Across, the positions are tenths of the width: 280 is seven of them and 320 is eight.
    const std::pair<juce::Component*, juce::Rectangle<int>> expected[] = {
        { &popup.mSearchField, { 0, 0, 280, 28 } },    { &popup.mSearchButton, { 320, 0, 80, 28 } },
        { &popup.mUserList, { 0, 56, 400, 168 } },     { &popup.mNameCaption, { 0, 252, 120, 28 } },
        { &popup.mPickedName, { 160, 252, 240, 28 } }, { &popup.mIdCaption, { 0, 308, 120, 28 } },
        { &popup.mPickedId, { 160, 308, 240, 28 } },   { &popup.mHideTrace, { 0, 364, 280, 28 } },
        { &popup.mResetButton, { 320, 364, 80, 28 } },
    };
    for (const auto& [child, bounds] : expected)
    {
        EXPECT_EQ (child->getBounds(), bounds) << child->getName();
        EXPECT_TRUE (child->isVisible()) << child->getName();
    }
    EXPECT_EQ (popup.mNameCaption.getText(), "Selected user name: ");
    EXPECT_EQ (popup.mIdCaption.getText(), "Selected user id: ");

    // paintListBoxItem needs found users: after this, rows 0 and 1 exist.
    seed (popup);
    // Painted over black, each row's colour shows as it blends.
    juce::Image image (juce::Image::RGB, 100, 20, true);
    // Clears the image before painting, so translucent fills do not add up from one call to the
    // next.
    const auto background = [&] (int row, bool selected)
    {
        image.clear (image.getBounds(), juce::Colours::black);
        juce::Graphics g (image);
        popup.paintListBoxItem (row, g, 100, 20, selected);
        // A point near the top right corner, which shows the background as long as the row's text
        // stays clear of it.
        return image.getPixelAt (95, 2);
    };
    // Allows a difference of 1 per channel for rounding in the blend. Over black, alpha 0x1a (26
    // of 255) turns 149 into about 15, and alpha 0x0d (13 of 255) into about 8, so even and odd
    // rows stay further apart than the tolerance.
    const auto near = [] (juce::Colour seen, juce::Colour fill)
    {
        const auto wanted = juce::Colours::black.overlaidWith (fill);
        return std::abs (seen.getRed() - wanted.getRed()) <= 1 && std::abs (seen.getGreen() - wanted.getGreen()) <= 1
               && std::abs (seen.getBlue() - wanted.getBlue()) <= 1;
    };
    EXPECT_TRUE (near (background (0, false), juce::Colour (0x1a959595))) << "even rows";
    EXPECT_TRUE (near (background (1, false), juce::Colour (0x0d959595))) << "odd rows";
    EXPECT_TRUE (near (background (1, true), juce::Colour (0xff5d7e8e))) << "the selected row";
    EXPECT_NE (background (0, false), background (1, false));
    // With two users the valid rows are 0 and 1. Passing `selected` as true shows that even the
    // selection colour is not painted outside them.
    EXPECT_EQ (background (2, true), juce::Colours::black) << "past the last row nothing is painted";
    EXPECT_EQ (background (-1, true), juce::Colours::black);
}
} // namespace
