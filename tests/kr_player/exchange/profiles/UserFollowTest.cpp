// Following and unfollowing a user from a profile widget and from a compact entry, the badge, the names on the
// wire, and the followers and following lists, all through the fake service: what is sent, what the widgets
// show after a confirmed click, and what a refused, timed-out, failed or malformed reply leaves. Skipped without
// a display.

#include "ProfileFixture.h"

#include "exchange/profiles/UserActionRequests.h"
#include "exchange/profiles/UserProfileBase.h"
#include "exchange/profiles/UserProfileItem.h"

namespace
{
using namespace kestrune::test;

// Each test scripts the service's reply first, then clicks and lets the flow settle, and only then
// reads the widgets and takes the alert. Scripting after the click would race with the request.
struct UserFollow : ProfileFixture
{
    // The view is built on the fixture's own manager unless another is passed, which is how the
    // failure rows swap in one that cannot get an answer. The returned reference is valid only
    // until the fixture's views are cleared.
    UserProfileBase& profile (VexmoorUserInfo info, VexmoorManager* on = nullptr)
    {
        return place<UserProfileBase> ({ 0, 0, 600, 200 }, std::move (info), *exchange, on != nullptr ? *on : *manager);
    }

    /** The profile widget's follow button clicked, and the flow run to its end. */
    void clickFollow (UserProfileBase& view)
    {
        // The handler is called directly, so JUCE's own click handling, which could flip a toggle
        // by itself, is bypassed. A changed toggle state afterwards therefore comes from the
        // follow flow.
        view.mFollowButton.onClick();
        settle();
    }

    /** The alert's title and text, dismissed; "" when none shows. */
    std::string takeAlert()
    {
        // The text is read before the alert is dismissed, because it cannot be read afterwards.
        // Taking it also leaves the screen clear for the next row of a table.
        const auto text = shownAlert();
        if (! text.empty())
            dismissAlert();
        return text;
    }
};

TEST_F (UserFollow, AConfirmedClickSendsTheRightVerbAndUpdatesButtonToggleAndCount)
{
    struct Row
    {
        // An empty value means the service did not say whether the user is followed. It has to
        // behave like false, so the first two rows expect the same verb and texts.
        std::optional<bool> following;
        const char* method;
        const char* before;
        const char* after;
        // Counted from the 12 followers each row starts with: 12 + 1 = 13 after a follow, 12 - 1 =
        // 11 after an unfollow.
        int followersAfter;
    };
    const Row rows[] = { { std::nullopt, "POST", "Follow", "Following", 13 },
                         { false, "POST", "Follow", "Following", 13 },
                         { true, "DELETE", "Following", "Follow", 11 } };

    for (const auto& r : rows)
    {
        auto& view = profile (user ("Cara", 12, r.following));
        EXPECT_EQ (view.mFollowButton.getButtonText(), r.before);
        EXPECT_EQ (view.mFollowButton.getTooltip(), r.before);
        EXPECT_EQ (view.mFollowButton.getToggleState(), r.following.value_or (false));
        EXPECT_EQ (view.getName(), "User Profile - Cara");

        // Only the follow's own requests: the services' background checks may sign in meanwhile.
        const auto followRequests = [this]
        {
            std::vector<RecordedRequest> kept;
            // With a start position of 0, rfind can match only at the beginning of the path, so
            // this is a prefix test.
            for (const auto& request : service.requests())
                if (request.path.rfind ("/v1/user_actions/", 0) == 0)
                    kept.push_back (request);
            return kept;
        };
        // Requests of earlier rows stay recorded, so the count is taken just before the click.
        // Exactly one more afterwards proves that a click sends a single request.
        const auto sentBefore = followRequests().size();
        service.answerOn (r.method, "/v1/user_actions/follow/Cara", { 200, "{}" });
        clickFollow (view);

        const auto sent = followRequests();
        ASSERT_EQ (sent.size(), sentBefore + 1);
        EXPECT_EQ (sent.back().method, r.method);
        EXPECT_EQ (sent.back().target, "/v1/user_actions/follow/Cara");
        EXPECT_TRUE (sent.back().body.empty());
        EXPECT_EQ (takeAlert(), "");
        EXPECT_EQ (view.mFollowButton.getButtonText(), r.after);
        EXPECT_EQ (view.mFollowButton.getTooltip(), r.after);
        EXPECT_EQ (view.mFollowButton.getToggleState(), ! r.following.value_or (false));
        EXPECT_EQ (view.mFollowersButton.getButtonText(), juce::String (r.followersAfter) + " Followers");
        EXPECT_EQ (view.mFollowersButton.getTooltip(), juce::String (r.followersAfter) + " Followers");
        EXPECT_EQ (view.mFollowingButton.getButtonText(), "4 Following") << "the following count never changes";
        // The stored state is set even when it began empty: an unknown state becomes true after
        // the follow, so the next click would be an unfollow.
        EXPECT_EQ (view.mUser.mIsFollowing, std::optional<bool> (! r.following.value_or (false)));
    }
}

TEST_F (UserFollow, TheBadgeComesFromCheckmarkTenOnInTheBadgeBlue)
{
    // 9 and 10 lie on either side of the threshold. 11 shows that the test is "at least ten" and
    // not "equal to ten".
    for (const auto checkmark : { 0, 9, 10, 11 })
    {
        auto& view = profile (user ("Cara", 1, {}, checkmark));
        ASSERT_EQ (view.mBadge != nullptr, checkmark >= 10) << checkmark;
        if (view.mBadge == nullptr)
            continue;

        // The image starts fully transparent. Untouched pixels are therefore 0x00000000 and are
        // not counted as the opaque black 0xff000000 looked for below.
        juce::Image drawn (juce::Image::ARGB, 48, 48, true);
        juce::Graphics g (drawn);
        view.mBadge->drawWithin (g, drawn.getBounds().toFloat(), juce::RectanglePlacement::centred, 1.0f);
        int blue = 0, black = 0;
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 48; ++x)
            {
                const auto pixel = drawn.getPixelAt (x, y);
                // Only exact matches count, so blended edge pixels are left out. The bound of 400
                // is about a sixth of the 48 x 48 = 2304 pixels, which leaves room for edges and
                // for parts in other colours.
                blue += pixel == juce::Colour (UserProfileBase::badgeColour) ? 1 : 0;
                black += pixel == juce::Colour (0xff000000) ? 1 : 0;
            }
        EXPECT_GT (blue, 400) << checkmark;
        EXPECT_EQ (black, 0) << checkmark;
    }
}

TEST_F (UserFollow, FailuresShowTheirAlertAndChangeNothing)
{
    RefusingPort refusing;
    auto& refusedManager = extraManager (refusedEndpoints (refusing));
    auto& slowManager = extraManager (slowEndpoints());
    // The service holds this reply until releaseStalled is called after the loop, so the timeout
    // row must reach its alert without any answer.
    ScriptedReply stalled { 200, "{}" };
    stalled.stall = true;

    struct Row
    {
        const char* what;
        VexmoorManager* on;
        std::optional<ScriptedReply> reply;
        const char* textContains;
    };
    // A 404 or 409 shows the service's own detail to the user, while a 500 shows a general text in
    // place of its detail. Both connection failures are recognised by the word "connect".
    const Row rows[] = {
        { "500", manager.get(), ScriptedReply { 500, R"({"detail":"Follow limit reached"})" },
          "Unexpected server error" },
        { "404", manager.get(), ScriptedReply { 404, R"({"detail":"No such user"})" }, "No such user" },
        { "409", manager.get(), ScriptedReply { 409, R"({"detail":"Already following"})" }, "Already following" },
        { "refused", &refusedManager, std::nullopt, "connect" },
        { "timeout", &slowManager, stalled, "connect" },
    };

    for (const auto& r : rows)
    {
        // The refused row scripts nothing, since its manager is pointed at the refusing port.
        if (r.reply.has_value())
            service.answerOn ("POST", "/v1/user_actions/follow/Cara", *r.reply);
        auto& view = profile (user ("Cara", 12), r.on);
        clickFollow (view);

        const auto text = takeAlert();
        // The alert text is title and message joined by " / ". Finding the title at position 0
        // checks that the alert belongs to the follow action.
        EXPECT_EQ (text.rfind (std::string (UserActionRequests::followFailedTitle) + " / ", 0), 0u)
            << r.what << ": " << text;
        EXPECT_NE (text.find (r.textContains), std::string::npos) << r.what << ": " << text;
        EXPECT_EQ (view.mFollowButton.getButtonText(), "Follow") << r.what;
        EXPECT_FALSE (view.mFollowButton.getToggleState()) << r.what;
        EXPECT_EQ (view.mFollowersButton.getButtonText(), "12 Followers") << r.what;
        // The state must still be empty, not false: a failed follow tells nothing new about the
        // user.
        EXPECT_FALSE (view.mUser.mIsFollowing.has_value()) << r.what;
        // The sign-in is shared by all views and managers here, so losing it would spoil the rows
        // that follow. That is why this check ends the test at once.
        ASSERT_TRUE (VexmoorSignIn::userSignIn.hasLogin()) << r.what;
    }
    service.releaseStalled();
}

TEST_F (UserFollow, NamesTravelAsOneEscapedPathSegment)
{
    struct Row
    {
        const char* name;
        const char* segment;
    };
    // Each name breaks in its own way if sent raw. A slash would split the path into two segments,
    // and ".." could be resolved as the parent folder, so its dots are escaped although ordinary
    // URL encoding leaves dots alone. The "ë" is two UTF-8 bytes, C3 and AB, each escaped
    // separately.
    const Row rows[] = {
        { "Ann Lee", "Ann%20Lee" }, { "a/b", "a%2Fb" }, { "Zo\xc3\xab", "Zo%C3%AB" }, { "..", "%2E%2E" }
    };

    for (const auto& r : rows)
    {
        // The service routes by the path as it decodes it; the recorded target keeps the escapes as sent.
        service.answerOn ("POST", std::string ("/v1/user_actions/follow/") + r.name, { 200, "{}" });
        service.answerOn ("GET", std::string ("/v1/user_following/followers/") + r.name, { 200, "[]" });
        service.answerOn ("GET", std::string ("/v1/user_following/followees/") + r.name, { 200, "[]" });
        auto& view = profile (user (r.name));
        clickFollow (view);
        view.mFollowersButton.onClick();
        settle();
        // The followers popup has to be closed before the next click, or the second list would
        // open on top of it.
        dismissAlert();
        view.mFollowingButton.onClick();
        settle();
        dismissAlert();

        const auto sent = service.requests();
        // This must be fatal: with fewer than three requests the unsigned subtraction below would
        // wrap round and index far outside the vector.
        ASSERT_GE (sent.size(), 3u);
        // Counting from the end matches the order of the clicks (follow, followers, following) and
        // ignores whatever was sent earlier.
        EXPECT_EQ (sent[sent.size() - 3].target, std::string ("/v1/user_actions/follow/") + r.segment) << r.name;
        EXPECT_EQ (sent[sent.size() - 2].target, std::string ("/v1/user_following/followers/") + r.segment);
        EXPECT_EQ (sent[sent.size() - 1].target, std::string ("/v1/user_following/followees/") + r.segment);
        EXPECT_EQ (view.mFollowButton.getButtonText(), "Following") << r.name;
    }
}

TEST_F (UserFollow, TheListsOpenTitledWithTheirUsersOrEmpty)
{
    service.answerOn ("GET", "/v1/user_following/followers/Cara", { 200, "[]" });
    auto& view = profile (user ("Cara", 0));
    view.mFollowersButton.onClick();
    settle();

    auto* list = shownList();
    ASSERT_NE (list, nullptr) << "an empty popup, not an error";
    EXPECT_EQ (list->mTitleLabel.getText(), "Followers");
    EXPECT_TRUE (list->mEntries.empty());
    EXPECT_EQ (list->mContent.getHeight(), 0);
    // The list's parent is the alert window, and that window's parent is the browser, hence two
    // steps up.
    EXPECT_EQ (list->getParentComponent()->getParentComponent(), exchange.get()) << "the popup sits on the browser";
    dismissAlert();

    // Each user leaves out fields that the other has, so a missing count or checkmark must not
    // make the list fail. Eve's checkmark of 10 is just enough for a badge.
    service.answerOn ("GET", "/v1/user_following/followees/Cara",
                      { 200, R"([{"name":"Dee","num_followers":3},{"name":"Eve","user_checkmark":10}])" });
    view.mFollowingButton.onClick();
    settle();
    // The first popup was dismissed, so the old pointer must not be used again and the new list is
    // looked up afresh.
    list = shownList();
    ASSERT_NE (list, nullptr);
    EXPECT_EQ (list->mTitleLabel.getText(), "Following");
    ASSERT_EQ (list->mEntries.size(), 2u);
    EXPECT_EQ (list->mEntries[0]->mNameLabel.getText(), "Dee");
    EXPECT_EQ (list->mEntries[1]->mNameLabel.getText(), "Eve");
    EXPECT_EQ (list->mEntries[1]->mBadge != nullptr, true);
    dismissAlert();
}

TEST_F (UserFollow, ListFailuresShowTheirAlertAndNoPopup)
{
    // Nine mebibytes of spaces between brackets are still a valid empty JSON array. Only the size
    // can make this reply fail, not its content.
    ScriptedReply huge { 200, "[" + std::string (9 * 1024 * 1024, ' ') + "]" };
    struct Row
    {
        const char* what;
        ScriptedReply reply;
        const char* textContains;
    };
    // The first two replies are valid JSON of the wrong shape, one not an array and one with
    // entries that are not objects. They must end in the same parse error as text that is not JSON
    // at all.
    const Row rows[] = {
        { "an object", { 200, R"({"users":[]})" }, "Failed parsing response" },
        { "an array of numbers", { 200, "[1,2]" }, "Failed parsing response" },
        { "not JSON", { 200, "<html>", "text/html" }, "Failed parsing response" },
        { "404", { 404, R"({"detail":"No such user"})" }, "No such user" },
        { "500", { 500, R"({"detail":"Database down"})" }, "Unexpected server error" },
        { "huge", huge, "" },
    };

    for (const auto& r : rows)
    {
        service.answerOn ("GET", "/v1/user_following/followers/Cara", r.reply);
        auto& view = profile (user ("Cara"));
        view.mFollowersButton.onClick();
        settle();
        // Looked up before takeAlert, which would dismiss a popup and hide that one had opened.
        EXPECT_EQ (shownList(), nullptr) << r.what;
        const auto text = takeAlert();
        EXPECT_EQ (text.rfind (std::string (UserActionRequests::listFailedTitle) + " / ", 0), 0u)
            << r.what << ": " << text;
        EXPECT_NE (text.find (r.textContains), std::string::npos) << r.what << ": " << text;
        if (std::string (r.what) == "huge")
        {
            // The expected words come from the client itself, so the test does not repeat the size
            // limit or its wording.
            EXPECT_NE (text.find (manager->getClient().replyTooLargeText().toStdString()), std::string::npos);
        }
    }
}

TEST_F (UserFollow, A401OnTheListSignsOutAndSaysSo)
{
    service.answerOn ("GET", "/v1/user_following/followers/Cara", { 401, R"({"detail":"Not authenticated"})" });
    auto& view = profile (user ("Cara"));
    view.mFollowersButton.onClick();
    settle();
    EXPECT_EQ (shownList(), nullptr);
    EXPECT_EQ (takeAlert().rfind (UserActionRequests::listFailedTitle, 0), 0u);
    EXPECT_FALSE (VexmoorSignIn::userSignIn.hasLogin()) << "a 401 clears the sign-in";
}

TEST_F (UserFollow, AReplyForAViewThatHasGoneIsDropped)
{
    // An error is used on purpose: if the late reply were still handled it would raise an alert,
    // which gives the test something to see. A late success could pass unnoticed.
    ScriptedReply stalled { 500, R"({"detail":"late"})" };
    stalled.stall = true;
    service.answerOn ("POST", "/v1/user_actions/follow/Cara", stalled);
    auto& view = profile (user ("Cara"));
    // clickFollow is not used because it settles, and this flow cannot end while the reply is
    // held. The short pump lets the request go out before the view is destroyed.
    view.mFollowButton.onClick();
    shown->pump (100);
    // The view is destroyed while its request is still open, so the reference above is dangling
    // from here on. The reply is released only afterwards.
    views.clear();
    service.releaseStalled();
    settle();
    EXPECT_EQ (shownAlert(), "") << "no alert for a view that is gone";
}

//==============================================================================
// The compact entry.

TEST_F (UserFollow, TheCompactEntryFollowsAndCountsOnlyOnceConfirmed)
{
    // One entry goes through a refusal, a follow and an unfollow, so its count runs 12, 12, 13,
    // 12. Each step starts from the state the last one left.
    auto& entry = place<UserProfileItem> ({ 0, 0, 880, 220 }, *exchange, *manager, user ("Cara", 12));
    EXPECT_EQ (entry.mNameLabel.getName(), "Author");
    EXPECT_EQ (entry.mFollowersLabel.getText(), "12 Followers");
    EXPECT_EQ (entry.mPresetsLabel.getText(), "7 Presets");
    EXPECT_EQ (entry.mFollowWidget->getTooltip(), "Follow");
    EXPECT_FALSE (entry.mFollowWidget->getToggleState());

    service.answerOn ("POST", "/v1/user_actions/follow/Cara", { 409, R"({"detail":"nope"})" });
    entry.mFollowWidget->onClick();
    settle();
    EXPECT_EQ (takeAlert(), std::string (UserActionRequests::followFailedTitle) + " / nope");
    EXPECT_FALSE (entry.mFollowWidget->getToggleState());
    EXPECT_EQ (entry.mFollowersLabel.getText(), "12 Followers");

    service.answerOn ("POST", "/v1/user_actions/follow/Cara", { 200, "{}" });
    entry.mFollowWidget->onClick();
    settle();
    EXPECT_EQ (takeAlert(), "");
    EXPECT_TRUE (entry.mFollowWidget->getToggleState()) << "the strip's second frame";
    EXPECT_EQ (entry.mFollowWidget->getTooltip(), "Following");
    // Unlike the profile widget's button, this one shows its state through the toggle and the
    // tooltip alone.
    EXPECT_EQ (entry.mFollowWidget->getButtonText(), "Follow") << "the text stays as it was made";
    EXPECT_EQ (entry.mFollowersLabel.getText(), "13 Followers");
    EXPECT_EQ (entry.mPresetsLabel.getText(), "7 Presets");

    service.answerOn ("DELETE", "/v1/user_actions/follow/Cara", { 200, "{}" });
    entry.mFollowWidget->onClick();
    settle();
    EXPECT_FALSE (entry.mFollowWidget->getToggleState());
    EXPECT_EQ (entry.mFollowersLabel.getText(), "12 Followers");
    // The verb follows from the state stored after the confirmed follow, so the same handler now
    // sends an unfollow.
    EXPECT_EQ (service.requests().back().method, "DELETE");
}

TEST_F (UserFollow, TheCompactEntryGeometryAtBothWidths)
{
    struct Row
    {
        int width;
        juce::Rectangle<int> follow;
        int nameX;
        int rowY[3];
        int rowH[3];
    };
    // At 440 the name label is then narrowed to its text with height 32 s truncated (16).
    const Row rows[] = { { 880, { 786, 66, 60, 60 }, 127, { 41, 86, 131 }, { 32, 32, 32 } },
                         { 440, { 393, 33, 30, 30 }, 63, { 17, 40, 62 }, { 16, 16, 17 } } };

    for (const auto& r : rows)
    {
        auto& entry = place<UserProfileItem> ({ 0, 0, r.width, r.width / 4 }, *exchange, *manager, user ("Cara"));
        EXPECT_EQ (entry.mFollowWidget->getBounds(), r.follow) << r.width;
        const juce::Label* labels[] = { &entry.mNameLabel, &entry.mFollowersLabel, &entry.mPresetsLabel };
        for (int i = 0; i < 3; ++i)
        {
            EXPECT_EQ (labels[i]->getX(), r.nameX) << r.width;
            EXPECT_EQ (labels[i]->getY(), r.rowY[i]) << r.width << " row " << i;
            EXPECT_EQ (labels[i]->getHeight(), r.rowH[i]) << r.width << " row " << i;
        }
        EXPECT_LT (entry.mNameLabel.getRight(), r.width) << "the name is narrowed to its text";
        EXPECT_GT (entry.mFollowersLabel.getRight(), r.width) << "the other labels reach past the edge";
        EXPECT_NE (entry.getCachedComponentImage(), nullptr) << "kept in a cached image";
    }
}

TEST_F (UserFollow, TheCompactEntryPlateLightensUnderTheMouse)
{
    EXPECT_EQ (UserProfileItem::plateFor (false), juce::Colour (0xff1a1a1a));
    const auto lit = UserProfileItem::plateFor (true);
    EXPECT_EQ (lit.getRed(), (int) (255 - (255 - 0x1a) / 1.02));
    EXPECT_EQ (lit.getRed(), lit.getGreen());
    EXPECT_EQ (lit.getAlpha(), 255);
    EXPECT_GT (lit.getRed(), 0x1a);
}
} // namespace
