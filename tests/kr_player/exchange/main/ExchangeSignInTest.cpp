// The own profile behind the sign-in, over the wire: the exchange browser over a plug-in editor in a real window
// while audio runs, asking for the signed-in user's profile against the fake account and exchange services. A
// held sign-in opens it at once; a sign-in that succeeds opens it afterwards; a refused one leaves the browser as
// it was; a browser closed before the sign-in ended ignores it. Skipped without a display.

#include "ManagerFixture.h"

#include <functional>
#include <string>

namespace
{
using namespace kestrune::test;
using Main = VexmoorMainComponent;

struct ExchangeSignIn : ManagerFixture
{
    /** The browser at a list, as a user leaves it: [landing, list]. */
    void openAList()
    {
        exchange->mProfileUserName.reset();
        // Stepped through hidden, so the landing page asks for nothing: the sign-ins here are the profile's own.
        exchange->setVisible (false);
        exchange->switchToView (Main::landingPage, false);
        exchange->setVisible (true);
        exchange->showItemList (10, std::nullopt);
        exchange->mItemList.calls.clear();
    }

    std::string history() const
    {
        std::string text;
        for (const auto& entry : exchange->mHistory)
            text += (text.empty() ? "" : " ") + std::to_string ((int) entry.mView)
                    + (entry.mProfileUserName ? ":" + *entry.mProfileUserName : "");
        return text;
    }
};

TEST_F (ExchangeSignIn, TheOwnProfileOpensAfterASignInAndNeverAfterARefusal)
{
    struct Row
    {
        const char* name;
        bool signedIn;
        std::function<void (ExchangeSignIn&)> arrange;
        std::string seen;
        std::string history;
        int view;
        int logins;
        std::vector<std::string> listCalls;
    };

    // clang-format off
    const Row rows[] = {
        { "already signed in: at once, nothing sent", true, {}, "", "0 3:Ann", Main::myProfile, 0,
          { "page 1 sort 3 search '' user 'Ann' filter ''" } },
        { "signed in by the service",
          false,
          [] (ExchangeSignIn& t)
          { t.service.answerOn ("POST", "/v1/login", t.signInReply ("Authorization", "Bearer " + t.userToken)); },
          "", "0 3:Ann", Main::myProfile, 1, { "page 1 sort 3 search '' user 'Ann' filter ''" } },
        { "refused: 401", false, [] (ExchangeSignIn& t) { t.service.answerOn ("POST", "/v1/login", { 401, "{}" }); },
          "Error / Login failed", "0 2", Main::itemList, 1, {} },
        { "the service fails: 500", false,
          [] (ExchangeSignIn& t) { t.service.answerOn ("POST", "/v1/login", { 500, "{}" }); },
          "Error / Unexpected error occurred.", "0 2", Main::itemList, 1, {} },
        { "a token the browser cannot read", false,
          [] (ExchangeSignIn& t) { t.service.answerOn ("POST", "/v1/login", { 201, "{}" }); },
          "Error / Couldn't parse authorization header.", "0 2", Main::itemList, 1, {} },
    };
    // clang-format on

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        VexmoorSignIn::userSignIn.clear();
        if (row.signedIn)
            VexmoorSignIn::userSignIn.setFromToken (userToken, "ann@example.com", "Ann");
        if (row.arrange)
            row.arrange (*this);
        openAList();
        const auto loginsBefore = requestsTo ("/v1/login");

        exchange->requestMyProfileScreen();
        waitForJobs();

        EXPECT_EQ (shownAlert(), row.seen);
        dismissAlert();
        EXPECT_EQ (history(), row.history);
        EXPECT_EQ ((int) exchange->mCurrentView, row.view);
        EXPECT_EQ (requestsTo ("/v1/login") - loginsBefore, row.logins);
        EXPECT_EQ (exchange->mItemList.calls, row.listCalls);
        if (row.view == Main::myProfile)
        {
            EXPECT_EQ (exchange->mSortBox.getText(), "Latest");
            EXPECT_EQ (exchange->mFilterBox.getText(), "All");
        }
    }
}

TEST_F (ExchangeSignIn, AServiceThatCannotBeReachedLeavesTheBrowserAsItWas)
{
    const RefusingPort nobody;
    auto& refusing = extraManager (
        withDataFolder (endpointsFor ("http://127.0.0.1:" + std::to_string (nobody.port())), data.folder));
    Main browser (nullptr, refusing, *shown->editor, &shown->editor->packBrowser, [] {});
    shown->editor->addAndMakeVisible (browser);
    browser.setBounds (shown->editor->getLocalBounds());
    browser.switchToView (Main::landingPage, false);
    browser.showItemList (10, std::nullopt);

    browser.requestMyProfileScreen();
    waitForJobs();

    EXPECT_EQ (shownAlert().rfind ("Error / ", 0), 0u) << shownAlert();
    dismissAlert();
    EXPECT_EQ (browser.mHistory.size(), 2u);
    EXPECT_EQ (browser.mCurrentView, Main::itemList);
    EXPECT_EQ (requestsTo ("/v1/login"), 0);
    shown->editor->removeChildComponent (&browser);
}

TEST_F (ExchangeSignIn, ABrowserClosedBeforeTheSignInEndedIgnoresIt)
{
    service.answerOn ("POST", "/v1/login", signInReply ("Authorization", "Bearer " + userToken));
    openAList();

    exchange->requestMyProfileScreen();
    ASSERT_NE (alert ("Authenticating"), nullptr);
    row.reset();
    exchange.reset();

    waitForProgressThreads();
    EXPECT_EQ (VexmoorSignIn::userSignIn.getUserName(), "Ann") << "the sign-in itself went through";
    EXPECT_EQ (shownAlert(), "");
    EXPECT_EQ (requestsTo ("/v1/login"), 1);
}
} // namespace
