// The creator popups in a real window over the plug-in's editor while audio runs, each shown as the custom
// component of an alert window as the creator sign-up shows them, with their results; the questions and answers
// fetched from the fake exchange service on 127.0.0.1 ("ce_faq"), its failures (refused, no answer in time, error
// statuses, replies that are not the record), a popup closed while they load and a box sized to a short text; the
// terms' accept button and scroll button, for terms longer than the view and terms that fit. Buttons and links are
// clicked with the X pointer, the mouse moved with it. Skipped without a display.

#include "CreatorPopupsFixture.h"

namespace
{
using namespace kestrune::test;

TEST_F (CreatorPopups, TheOfferEndsItsWindowWithTheResultOfEachChoice)
{
    const struct
    {
        const char* choice;
        int expected;
    } choices[] = { { "Start earning", 1 }, { "No thanks", 0 }, { "Escape", 0 } };

    for (const auto& choice : choices)
    {
        SCOPED_TRACE (choice.choice);
        result.reset();
        auto& popup = showInAlert (std::make_unique<MonetizationSignupPopup> (*manager));
        EXPECT_EQ (popup.getWidth(), 350);
        EXPECT_EQ (popup.getHeight(), 340);

        if (juce::String (choice.choice) == "Escape")
            press (juce::KeyPress (juce::KeyPress::escapeKey));
        else
            click (juce::String (choice.choice) == "Start earning" ? popup.startButton : popup.declineButton);

        shown->pumpUntil ([this] { return result.has_value(); });
        EXPECT_EQ (result, choice.expected);
        EXPECT_FALSE (offerShowing());
    }

    // Nothing was asked of the service.
    EXPECT_EQ (requestsTo ("/v1/eula"), 0);
}

TEST_F (CreatorPopups, BothPopupsAreLaidOutAsDesignedAt350By340)
{
    // x from 0.058 and 0.884 of the width, truncated.
    auto& offer = showInAlert (std::make_unique<MonetizationSignupPopup> (*manager));
    auto terms = std::make_unique<MonetizationTermsPopup> ("Terms.");

    const std::pair<juce::Component*, juce::Rectangle<int>> expected[] = {
        { &offer.titleLabel, { 20, 40, 309, 30 } },      { &offer.pitchLabel, { 20, 90, 309, 100 } },
        { &offer.declineButton, { 85, 210, 85, 30 } },   { &offer.startButton, { 180, 210, 85, 30 } },
        { &offer.learnMoreLink, { 75, 255, 200, 20 } },  { &terms->titleLabel, { 15, 0, 309, 30 } },
        { &terms->termsDisplay, { 20, 35, 309, 210 } },  { &terms->scrollButton, { 120, 260, 110, 30 } },
        { &terms->acceptButton, { 120, 295, 110, 30 } }, { terms->closeButton.get(), { 333, 0, 17, 17 } },
    };
    for (const auto& [child, bounds] : expected)
        EXPECT_EQ (child->getBounds(), bounds) << child->getName();

    EXPECT_EQ (terms->getBounds(), juce::Rectangle<int> (0, 0, 350, 340));
    EXPECT_EQ (offer.titleLabel.getText(), "Monetize your account?");
    EXPECT_EQ (terms->closeButton->getName(), "Exit Settings");
    EXPECT_EQ (offer.learnMoreLink.findColour (juce::HyperlinkButton::textColourId), juce::Colour (0xff5bacd4));
    EXPECT_TRUE (offer.declineButton.isRegisteredForShortcut (juce::KeyPress (juce::KeyPress::escapeKey)));
}

TEST_F (CreatorPopups, TheLinkShowsTheQuestionsAndAnswersInACallOutSizedToThem)
{
    service.answerOn ("GET", "/v1/eula", { 200, faqReply });
    auto& popup = showInAlert (std::make_unique<MonetizationSignupPopup> (*manager));

    click (popup.learnMoreLink);
    shown->pumpUntil ([] { return findCallOut() != nullptr; });
    shown->pump (60);

    ASSERT_EQ (requestsTo ("/v1/eula"), 1);
    const auto requests = service.requests();
    const auto& request =
        *std::find_if (requests.begin(), requests.end(), [] (const auto& r) { return r.path == "/v1/eula"; });
    EXPECT_EQ (request.method, "GET");
    EXPECT_EQ (request.path, "/v1/eula");
    EXPECT_NE (request.target.find ("name=ce_faq"), std::string::npos) << request.target;
    EXPECT_NE (request.target.find ("product_type="), std::string::npos) << request.target;

    auto* box = findCallOut();
    ASSERT_NE (box, nullptr);
    auto* content = contentOf (*box);
    ASSERT_NE (content, nullptr);

    // A few lines give a box as high as they are, not 540 pixels, and nothing in it scrolls.
    auto& display = content->display;
    EXPECT_EQ (content->getWidth(), 350);
    EXPECT_EQ (content->getHeight(), display.getContent().getHeight());
    EXPECT_LT (content->getHeight(), 540);
    EXPECT_EQ (display.getViewport().getViewPositionY(), 0);
    ASSERT_EQ (display.getNumBlocks(), 2);
    auto y = 10;
    for (int i = 0; i < display.getNumBlocks(); ++i)
        y += (int) (display.getBlock (i)->getHeightRequired (330.0f) + 5.0f);
    EXPECT_EQ (content->getHeight(), y + 10);

    // The Markdown shown in white on nothing: a heading, bold text and a bulleted answer.
    EXPECT_EQ (display.getMarkupText(), "## Questions\n*How* am I paid?\n\n- Monthly.");
    EXPECT_EQ (display.getBlock (0)->getTextColour(), juce::Colours::white);

    // The box points at the link and the offer stays up behind it.
    EXPECT_TRUE (offerShowing());
    EXPECT_FALSE (result.has_value());
}

TEST_F (CreatorPopups, AFailedFetchShowsAnErrorOverTheEditorAndKeepsTheOffer)
{
    service.answerOn ("GET", "/v1/eula", { 500, R"({"detail":"boom"})" });
    auto& popup = showInAlert (std::make_unique<MonetizationSignupPopup> (*manager));

    click (popup.learnMoreLink);
    shown->pumpUntil ([this] { return alert ("Error") != nullptr; });

    auto* error = alert ("Error");
    ASSERT_NE (error, nullptr);
    EXPECT_EQ (error->getParentComponent(), shown->editor.get());
    EXPECT_EQ (shownAlert(), "Error / Failed to load FAQ content. Unexpected server error. Please try again later.");
    EXPECT_EQ (findCallOut(), nullptr);

    dismissAlert();
    EXPECT_TRUE (offerShowing());
    EXPECT_EQ (juce::Component::getCurrentlyModalComponent(), alertWindow.getComponent());
    EXPECT_FALSE (result.has_value());
}

TEST_F (CreatorPopups, EveryWayTheAnswersFailShowsItsTextAndKeepsTheOffer)
{
    RefusingPort refusing;
    auto refused = endpoints;
    for (auto& url : refused.serviceUrls)
        url = url.replace (juce::String (service.port()), juce::String (refusing.port()));
    auto slow = endpoints;
    slow.connectionTimeoutMs = 300;
    slow.requestDeadlineMs = 600;

    ScriptedReply stalled { 200, faqReply };
    stalled.stall = true;
    const auto* const connection = "An error has occurred while trying to connect to the Discover server.\nPlease "
                                   "check your internet connection and try again.";

    const struct
    {
        const char* name;
        VexmoorManager* on;
        std::optional<ScriptedReply> reply;
        const char* text;
    } cases[] = {
        // The service's own "detail" where it gave one; the request core's texts otherwise.
        { "refused", &extraManager (refused), std::nullopt, connection },
        { "no answer in time", &extraManager (slow), stalled, connection },
        { "401", manager.get(), ScriptedReply { 401, R"({"detail":"no"})" }, "no" },
        { "404", manager.get(), ScriptedReply { 404, R"({"detail":"no such text"})" }, "no such text" },
        { "409", manager.get(), ScriptedReply { 409, "{}" }, "Unexpected response from server" },
        { "not JSON", manager.get(), ScriptedReply { 200, "<html>oops" }, "Invalid response" },
        { "a list, not an object", manager.get(), ScriptedReply { 200, R"([{"contents":"x"}])" }, "Invalid response" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        if (c.reply.has_value())
            service.answerOn ("GET", "/v1/eula", *c.reply);

        result.reset();
        auto& popup = showInAlert (std::make_unique<MonetizationSignupPopup> (*c.on));
        click (popup.learnMoreLink);
        shown->pumpUntil ([this] { return alert ("Error") != nullptr; });

        EXPECT_EQ (shownAlert(), std::string ("Error / Failed to load FAQ content. ") + c.text);
        EXPECT_EQ (findCallOut(), nullptr);
        dismissAlert();
        EXPECT_TRUE (offerShowing());
        EXPECT_FALSE (result.has_value());

        click (popup.declineButton);
        shown->pumpUntil ([this] { return result.has_value(); });
    }
    service.releaseStalled();
}

TEST_F (CreatorPopups, AnOfferClosedWhileTheAnswersLoadDropsThem)
{
    service.answerOn ("GET", "/v1/eula", { 200, faqReply, "application/json", false, {}, {}, true });
    auto& popup = showInAlert (std::make_unique<MonetizationSignupPopup> (*manager));

    click (popup.learnMoreLink);
    shown->pumpUntil ([this] { return requestsTo ("/v1/eula") == 1; });
    EXPECT_NE (EditorWithAudio::findAlert (popup, "Loading"), nullptr);

    // The editor's view goes away under the busy window: the offer's window with it.
    alertWindow->exitModalState (0);
    shown->pumpUntil ([this] { return ! offerShowing(); });

    service.releaseStalled();
    waitForProgressThreads();
    shown->pump (100);

    EXPECT_EQ (findCallOut(), nullptr);
    EXPECT_EQ (alert ("Error"), nullptr);
    EXPECT_EQ (result, 0);
}

TEST_F (CreatorPopups, TermsLongerThanTheViewRevealAcceptAtTheEndWhenTheMouseMoves)
{
    auto& popup = showInAlert (std::make_unique<MonetizationTermsPopup> (termsOf (12)));
    auto& viewport = popup.termsDisplay.getViewport();
    const auto hidden = popup.termsDisplay.getContent().getHeight() - viewport.getHeight();
    ASSERT_GT (hidden, 50);
    EXPECT_FALSE (popup.acceptButton.isVisible());
    EXPECT_FALSE (popup.acceptButton.isEnabled());
    EXPECT_EQ (viewport.getViewPositionY(), 0);

    // Six pixels short of the end is not the end. Scrolling with the mouse away from the popup reveals nothing;
    // the mouse moving over it then does. (With the pointer over the text, JUCE reports the text moving under it
    // as a movement of the mouse.)
    moveMouseOver (popup.titleLabel);
    viewport.setViewPosition (0, hidden - 6);
    moveMouseOver (popup.termsDisplay);
    EXPECT_FALSE (popup.acceptButton.isVisible());

    moveAway();
    viewport.setViewPosition (0, hidden - 5);
    shown->pump (60);
    EXPECT_FALSE (popup.acceptButton.isVisible());

    moveMouseOver (popup.termsDisplay, 3);
    EXPECT_TRUE (popup.acceptButton.isVisible());
    EXPECT_TRUE (popup.acceptButton.isEnabled());
    EXPECT_EQ (popup.scrollButton.getButtonText(), "Scroll to Top");
    EXPECT_EQ (popup.reachedBottom, 1);

    // "Scroll to Top" goes back up and keeps the accept button.
    click (popup.scrollButton);
    EXPECT_EQ (viewport.getViewPositionY(), 0);
    EXPECT_EQ (popup.scrollButton.getButtonText(), "Scroll to Bottom");
    EXPECT_TRUE (popup.acceptButton.isVisible());

    click (popup.acceptButton);
    shown->pumpUntil ([this] { return result.has_value(); });
    EXPECT_EQ (result, 1);
}

TEST_F (CreatorPopups, ScrollToBottomTwiceEndsAtTheTopWithAcceptShown)
{
    auto& popup = showInAlert (std::make_unique<MonetizationTermsPopup> (termsOf (12)));
    auto& viewport = popup.termsDisplay.getViewport();
    const auto hidden = popup.termsDisplay.getContent().getHeight() - viewport.getHeight();

    click (popup.scrollButton);
    EXPECT_EQ (viewport.getViewPositionY(), hidden);
    EXPECT_EQ (popup.scrollButton.getButtonText(), "Scroll to Top");
    EXPECT_TRUE (popup.acceptButton.isVisible());

    click (popup.scrollButton);
    EXPECT_EQ (viewport.getViewPositionY(), 0);
    EXPECT_EQ (popup.scrollButton.getButtonText(), "Scroll to Bottom");
    EXPECT_TRUE (popup.acceptButton.isVisible() && popup.acceptButton.isEnabled());
    EXPECT_EQ (popup.reachedBottom, 0);

    // The close button ends the window with 0.
    click (*popup.closeButton);
    shown->pumpUntil ([this] { return result.has_value(); });
    EXPECT_EQ (result, 0);
}

TEST_F (CreatorPopups, TermsThatFitNeedTheScrollButtonOnce)
{
    auto& popup = showInAlert (std::make_unique<MonetizationTermsPopup> ("Short terms.\n\n**Accept** them."));
    ASSERT_LE (popup.termsDisplay.getContent().getHeight(), popup.termsDisplay.getViewport().getHeight());

    moveMouseOver (popup.termsDisplay);
    moveMouseOver (popup.termsDisplay, 5);
    EXPECT_FALSE (popup.acceptButton.isVisible());

    click (popup.scrollButton);
    EXPECT_TRUE (popup.acceptButton.isVisible());

    press (juce::KeyPress (juce::KeyPress::escapeKey));
    shown->pumpUntil ([this] { return result.has_value(); });
    EXPECT_EQ (result, 0);
}

TEST_F (CreatorPopups, ThePopupsShareOneLookWithDarkText)
{
    std::weak_ptr<Sorvik::juce_ext::ActivationComponentsLookAndFeel> look;
    {
        auto& offer = showInAlert (std::make_unique<MonetizationSignupPopup> (*manager));
        auto terms = std::make_unique<MonetizationTermsPopup> ("x");
        EXPECT_EQ (offer.popupLook, terms->popupLook);
        EXPECT_TRUE (offer.popupLook->hasDarkText());
        EXPECT_EQ (&offer.declineButton.getLookAndFeel(), offer.popupLook.get());
        EXPECT_EQ (&terms->scrollButton.getLookAndFeel(), terms->popupLook.get());
        EXPECT_NE (&offer.startButton.getLookAndFeel(), offer.popupLook.get());
        EXPECT_EQ ((double) offer.startButton.getProperties()["TextButtonFontProportion"], 0.622);
        EXPECT_EQ ((double) terms->acceptButton.getProperties()["TextButtonFontProportion"], 0.622);
        look = offer.popupLook;
        click (offer.declineButton);
    }

    // Gone with its last holder; the next popup gets a fresh one.
    shown->pumpUntil ([&] { return look.expired(); });
    EXPECT_FALSE (Sorvik::juce_ext::ActivationComponentsLookAndFeel::getSharedInstance()->hasDarkText());
}
} // namespace
