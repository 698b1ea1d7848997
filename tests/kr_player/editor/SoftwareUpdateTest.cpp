// The software update check over real HTTP on the loopback address: what the version service is asked,
// what each reply makes of the update popup and the sidebar's badge, and that closing the editor never
// waits for the service.

#include "EditorFixture.h"
#include "FakeExchangeService.h"

#include "editor/sidebar/SoftwareUpdateSidebarComponent.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <thread>

namespace
{
using namespace kestrune::test;
using namespace std::chrono_literals;

/** Waits for the checker's thread, not for a clock: the deadline only stops a broken run. */
void waitForRefresh (const PluginVersionChecker& checker)
{
    // steady_clock is used because changes to the system time do not move it, so the 20 seconds
    // are measured correctly.
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (checker.isRefreshing() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    // A fatal assertion returns from this helper alone. The calling test records the failure but
    // carries on with its next statement, so later checks may fail too after a timeout.
    ASSERT_FALSE (checker.isRefreshing());
}

/** Points new checkers at a service for one scope, then back at the suite's refusing port. */
struct ServiceScope
{
    explicit ServiceScope (const std::string& baseUrl, int requestDeadlineMs = 30000)
    {
        auto endpoints = loopbackEndpoints (baseUrl);
        endpoints.requestDeadlineMs = requestDeadlineMs;
        // The endpoints are handed to checkers made from now on, so a scope must be opened before
        // the views whose checker should use them.
        PluginVersionChecker::setEndpointsForNewInstances (endpoints);
    }
    ~ServiceScope()
    {
        // This sets the refusing port rather than whatever was set before, so an inner scope that
        // ends does not bring an outer scope's service back.
        PluginVersionChecker::setEndpointsForNewInstances (
            loopbackEndpoints ("http://127.0.0.1:" + std::to_string (EditorEnvironment::refusingService->port())));
    }
};

/** The update popup and the sidebar's badge, built while the fake service is the one to ask; both wait
    for the first refresh to end. */
struct UpdateViews
{
    explicit UpdateViews (const std::string& baseUrl, int requestDeadlineMs = 30000)
        : scope (baseUrl, requestDeadlineMs)
    {
        view = std::make_unique<SoftwareUpdateViewComponent> ("SoftwareUpdateViewComponent");
        badge = std::make_unique<SoftwareUpdateSidebarComponent> (nullptr, nullptr, "Update");
        badge->setSize (194, 35);
        view->setVisible (true);
        settle();
    }

    void settle()
    {
        // Waiting on the popup's checker covers the badge as well, because both use the same
        // checker. The wait must come first: delivering updates while the refresh still runs could
        // find nothing pending.
        waitForRefresh (*view->checker);
        // Delivers a pending asynchronous update on the spot, so the tests see the new state
        // without running the message loop.
        view->handleUpdateNowIfNeeded();
        badge->handleUpdateNowIfNeeded();
    }

    // Declared first and therefore destroyed last: the endpoints go back to the refusing port
    // after both views are gone.
    ServiceScope scope;
    std::unique_ptr<SoftwareUpdateViewComponent> view;
    std::unique_ptr<SoftwareUpdateSidebarComponent> badge;
};

// Joins the names of the visible children with spaces, in the order of the table below and not in
// screen order. It reads each child's own visibility flag, so the popup needs no window.
std::string visibleChildren (SoftwareUpdateViewComponent& v)
{
    const std::pair<const char*, juce::Component*> children[] = {
        { "message", &v.messageLabel }, { "whatsNew", &v.whatsNewLabel },    { "summary", &v.summaryEditor },
        { "action", &v.actionButton },  { "check", &v.checkButton },         { "link", &v.changelogLink },
        { "back", &v.backButton },      { "changelog", &v.changelogEditor }, { "progress", &v.progressBar },
    };
    std::string text;
    for (const auto& [name, child] : children)
        if (child->isVisible())
            text += (text.empty() ? "" : " ") + std::string (name);
    return text;
}

TEST (SoftwareUpdate, EachReplyGivesItsStateBadgeTitleAndButtons)
{
    struct Case
    {
        // "equal", "older" and "newer" describe the installed 3.1.1 against the service's answer:
        // a reply of 3.10.0 makes the installed version the older one. The other names describe
        // the reply itself.
        const char* name;
        ScriptedReply version, changelog;
        int state;
        const char* badge;
        const char* title;
        const char* shown;
        const char* latestLabel;
        // A value of -1 skips the check; in that case the height depends on the summary's text and
        // is checked separately for state 1.
        int height;
        // A centre is compared only when its y is above 0, so both {} and { 265, -1 } skip it. A
        // lone button sits at 265, half of the width of 530; two buttons sit 106 to either side of
        // that, at 159 and 371.
        juce::Point<int> actionCentre, checkCentre;
    };
    const std::string changelog = R"({"lastUpdateSummary":"Faster captures.","content":"3.10.0: faster captures"})";
    // Valid JSON with a version above the installed one, so its size is what has to turn it down.
    // If it were accepted, the state would be 1 and not 0.
    const auto huge = "{\"version\":\"9.9.9\",\"padding\":\"" + std::string (1024 * 1024, 'x') + "\"}";
    // Two kinds of bad reply must stay apart. A JSON object without a version gives state 3,
    // "Connection Error" and "-" as the latest version. A reply that is no object, no JSON, a 500
    // or too large leaves the installed version as the latest, which looks the same as being up to
    // date.
    const Case cases[] = {
        { "equal",
          { 200, R"({"version":"3.1.1 2025.12"})" },
          { 200, changelog },
          0,
          "",
          "No new updates available",
          "message check link",
          "3.1.1 2025.12",
          252,
          {},
          { 265, 116 } },
        { "older",
          { 200, R"({"version":"3.10.0 2026.02"})" },
          { 200, changelog },
          1,
          "Update available!",
          "A new Kestrune is available",
          "whatsNew summary action link",
          "3.10.0 2026.02",
          -1,
          { 265, -1 },
          {} },
        { "newer",
          { 200, R"({"version":"3.0.9"})" },
          { 200, changelog },
          2,
          "Beta version",
          "Beta Version",
          "message action check link",
          "3.0.9",
          270,
          { 159, 134 },
          { 371, 134 } },
        { "without a version",
          { 200, R"({"release":"3.2"})" },
          { 200, changelog },
          3,
          "",
          "Connection Error",
          "message check",
          "-",
          234,
          {},
          { 265, 134 } },
        { "not an object",
          { 200, R"(["3.10.0"])" },
          { 200, changelog },
          0,
          "",
          "No new updates available",
          "message check link",
          "3.1.1 2025.12",
          252,
          {},
          { 265, 116 } },
        { "not JSON",
          { 200, "3.10.0" },
          { 200, changelog },
          0,
          "",
          "No new updates available",
          "message check link",
          "3.1.1 2025.12",
          252,
          {},
          { 265, 116 } },
        { "server error",
          { 500, R"({"version":"3.10.0"})" },
          { 200, changelog },
          0,
          "",
          "No new updates available",
          "message check link",
          "3.1.1 2025.12",
          252,
          {},
          { 265, 116 } },
        { "larger than a mebibyte",
          { 200, huge, "application/json", true },
          { 200, changelog },
          0,
          "",
          "No new updates available",
          "message check link",
          "3.1.1 2025.12",
          252,
          {},
          { 265, 116 } },
    };

    for (const auto& c : cases)
    {
        // A new service for each case starts its request list empty, which the count of two below
        // relies on.
        FakeExchangeService service;
        // The replies are queued in the order of the requests, version first and changelog second.
        // Both must be in place before UpdateViews is built, since its constructor runs the first
        // refresh to its end.
        service.answer (c.version);
        service.answer (c.changelog);
        UpdateViews views (service.baseUrl());
        auto& v = *views.view;

        EXPECT_EQ (v.updateState, c.state) << c.name;
        EXPECT_EQ (views.badge->updateState, c.state) << c.name;
        EXPECT_EQ (views.badge->badgeText, c.badge) << c.name;
        EXPECT_EQ (v.titleLabel.getText(), c.title) << c.name;
        EXPECT_EQ (visibleChildren (v), c.shown) << c.name;
        EXPECT_EQ (v.latestVersionLabel.getText(), c.latestLabel) << c.name;
        EXPECT_EQ (v.installedVersionLabel.getText(), "3.1.1 2025.12");

        if (c.height > 0)
        {
            EXPECT_EQ (v.getBounds().getHeight(), c.height) << c.name;
        }
        EXPECT_EQ (v.getWidth(), 530) << c.name;
        if (c.actionCentre.y > 0)
        {
            EXPECT_EQ (v.actionButton.getBounds().getCentre(), c.actionCentre) << c.name;
        }
        if (c.checkCentre.y > 0)
        {
            EXPECT_EQ (v.checkButton.getBounds().getCentre(), c.checkCentre) << c.name;
        }

        if (c.state == 1)
        {
            // The popup grows with the summary up to a cap of 120: a text 40 high gives a height
            // of 296 and a button centre at 160, while a text 300 high gives 376 and 240. The
            // text's height is measured, not fixed, because it depends on the font.
            EXPECT_EQ (v.actionButton.getButtonText(), "Update for free");
            EXPECT_EQ (v.summaryEditor.getText(), "Faster captures.");
            EXPECT_EQ (v.getHeight(), 256 + (int) juce::jmin (v.summaryEditor.getTextHeight(), 120));
            EXPECT_EQ (v.actionButton.getBounds().getCentre().y, v.getHeight() - 136);
        }
        if (c.state == 2)
        {
            EXPECT_EQ (v.actionButton.getButtonText(), "Downgrade");
        }

        const auto requests = service.requests();
        // Two requests for two views show that they share one refresh. The changelog is asked for
        // even when the version reply was unusable, as in the 500 case. The assertion is fatal and
        // so ends the test, leaving the remaining cases unrun.
        ASSERT_EQ (requests.size(), 2u) << c.name;
        for (std::size_t i = 0; i < requests.size(); ++i)
        {
            EXPECT_EQ (requests[i].method, "GET");
            EXPECT_EQ (requests[i].target,
                       i == 0 ? "/license_service/api/version/3" : "/license_service/api/version/3/changelog");
            // Comparing the whole list also requires that the header is sent exactly once.
            EXPECT_EQ (requests[i].headerValues ("Content-Type"), std::vector<std::string> { "application/json" });
            EXPECT_TRUE (requests[i].headerValues ("Authorization").empty()) << "no account data is sent";
            EXPECT_EQ (requests[i].body, "");
        }
    }
}

TEST (SoftwareUpdate, AMissingChangelogPutsTheErrorTextIntoSummaryAndChangelog)
{
    FakeExchangeService service;
    // The version reply is good and newer than the installed one, so the popup reaches state 1,
    // where the summary is shown; only the changelog request fails.
    service.answer ({ 200, R"({"version":"3.10.0 2026.02"})" });
    service.answer ({ 404, R"({"error":"not found"})" });
    UpdateViews views (service.baseUrl());
    auto& v = *views.view;

    const juce::String error ("There was an error getting the changelog from the update server.");
    EXPECT_EQ (v.summaryEditor.getText(), error);

    // Calling the handler directly runs it at once, with no mouse event or message loop. The
    // changelog page replaces the popup's other content, and going back must restore the title of
    // state 1.
    v.changelogLink.onClick();
    EXPECT_EQ (v.titleLabel.getText(), "Changelog");
    EXPECT_EQ (visibleChildren (v), "back changelog");
    EXPECT_EQ (v.changelogEditor.getText(), error);

    v.backButton.onClick();
    EXPECT_EQ (v.titleLabel.getText(), "A new Kestrune is available");
}

TEST (SoftwareUpdate, TwoQuickClicksOnCheckForUpdatesMakeOneRefresh)
{
    FakeExchangeService service;
    service.answer ({ 200, R"({"version":"3.1.1 2025.12"})" });
    service.answer ({ 200, R"({"lastUpdateSummary":"","content":""})" });
    UpdateViews views (service.baseUrl());
    auto& v = *views.view;
    // The baseline for the count below: the first refresh has used both of its replies, so
    // whatever is asked later comes from the clicks.
    ASSERT_EQ (service.requests().size(), 2u);

    // Queued before the click, because the click starts the refresh. This version differs from the
    // first one, so reaching state 2 proves that the second reply was taken in.
    service.answer ({ 200, R"({"version":"3.0.9"})" });
    service.answer ({ 200, R"({"lastUpdateSummary":"","content":""})" });
    v.checkButton.onClick();
    EXPECT_EQ (visibleChildren (v), "progress") << "content hidden while checking";
    // Nothing has delivered the first click's result to the view yet, so it is still in its
    // checking state. A second refresh would bring the count to 6 instead of 4.
    v.checkButton.onClick();
    views.settle();

    EXPECT_EQ (service.requests().size(), 4u) << "one refresh: one version and one changelog request";
    EXPECT_EQ (v.updateState, 2);
    EXPECT_EQ (views.badge->badgeText, "Beta version");
    EXPECT_EQ (visibleChildren (v), "message action check link");
}

TEST (SoftwareUpdate, ARefusedConnectionKeepsTheInstalledVersionAsTheLatest)
{
    RefusingPort refusing;
    UpdateViews views ("http://127.0.0.1:" + std::to_string (refusing.port()));
    // A refused connection gives state 0, not the "Connection Error" of state 3. The checker still
    // holds the changelog error text, but the popup's summary stays empty in this state, unlike in
    // state 1.
    EXPECT_EQ (views.view->updateState, 0);
    EXPECT_EQ (views.view->summaryEditor.getText(), "");
    EXPECT_EQ (views.view->checker->getLastUpdateSummary(),
               "There was an error getting the changelog from the update server.");
}

// A version reply still dripping in at the request deadline, and a changelog cut off before its declared length,
// are no replies: the installed version stays the latest and the changelog shows its error text.
TEST (SoftwareUpdate, AReplyStillComingAtTheDeadlineOrCutShortIsNoReply)
{
    FakeExchangeService service;
    // The raw string ends at the parenthesis and quote after "pad":", which leaves the JSON string
    // open for the padding; the last piece closes it. At about 200,000 bytes the reply stays well
    // below a mebibyte, so the size limit cannot be what rejects it.
    ScriptedReply dripping { 200, R"({"version":"9.9.9 2030.01","pad":")" + std::string (200000, 'x') + "\"}" };
    dripping.drip = true;
    ScriptedReply cutShort { 200, R"({"lastUpdateSummary":"Faster","content":"Faster"})" };
    cutShort.cutShort = true;
    service.answer (dripping);
    service.answer (cutShort);

    // The deadline is cut from 30 seconds to 500 ms so that the dripping reply runs into it
    // quickly.
    UpdateViews views (service.baseUrl(), 500);
    EXPECT_EQ (views.view->updateState, 0);
    EXPECT_EQ (views.view->checker->getLatestVersion(), views.view->checker->getInstalledVersion());
    EXPECT_EQ (views.view->checker->getLastUpdateSummary(),
               "There was an error getting the changelog from the update server.");
    // The changelog is still requested after the version request has run into its deadline.
    EXPECT_EQ (service.requests().size(), 2u);
}

TEST (SoftwareUpdate, InstallerLinksFollowTheLatestVersionAndOnlyHttpsLinksOpen)
{
    auto endpoints = loopbackEndpoints ("http://127.0.0.1:1");
    using System = SoftwareUpdateViewComponent::System;
    struct Case
    {
        System system;
        const char* link;
    };
    // The space between version and date becomes an underscore in the file name. Systems other
    // than macOS and Windows get the product page, whatever the version.
    const Case cases[] = {
        { System::macOS, "https://downloads.orvanta.example/mac/Kestrune_Universal_Mac_Installer_v3.10.0_2026.02.pkg" },
        { System::windows, "https://downloads.orvanta.example/windows/Kestrune_PC_Installer_v3.10.0_2026.02.exe" },
        { System::other, "https://www.orvanta.example/products/kestrune-plugin" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (SoftwareUpdateViewComponent::makeInstallerLink ("3.10.0 2026.02", endpoints, c.system), c.link);

    // The space in the configured folder comes out as a plus sign, and a version without a date
    // adds no underscore part.
    endpoints.macInstallerUrl = "https://downloads.orvanta.example/a folder";
    EXPECT_EQ (SoftwareUpdateViewComponent::makeInstallerLink ("3.1", endpoints, System::macOS),
               "https://downloads.orvanta.example/a+folder/Kestrune_Universal_Mac_Installer_v3.1.pkg");

    // On this system the button opens the product page; a host that is not https is never opened.
    for (const auto& [website, opened] :
         { std::pair { "https://www.orvanta.example", true }, { "http://www.orvanta.example", false } })
    {
        auto withSite =
            loopbackEndpoints ("http://127.0.0.1:" + std::to_string (EditorEnvironment::refusingService->port()));
        withSite.websiteUrl = website;
        // Set directly because ServiceScope has no way to change the website address. The view
        // must be made after this call to pick it up.
        PluginVersionChecker::setEndpointsForNewInstances (withSite);
        SoftwareUpdateViewComponent view ("SoftwareUpdateViewComponent");
        std::vector<juce::String> links;
        // Replaces the real opening of links, so no browser starts and the test can count what
        // would have been opened.
        view.openLink = [&] (const juce::URL& url)
        {
            links.push_back (url.toString (true));
            return true;
        };
        view.actionButton.onClick();
        EXPECT_EQ (links.size(), opened ? 1u : 0u) << website;
        if (opened && ! links.empty())
        {
            EXPECT_EQ (links[0], juce::String (website) + "/products/kestrune-plugin");
        }
        // Lets this round's refresh end before its view is destroyed and the next round sets other
        // endpoints.
        waitForRefresh (*view.checker);
    }
    // Used for its destructor: when the test returns, the endpoints set by the loop above are
    // replaced with the suite's refusing port.
    ServiceScope restore ("http://127.0.0.1:1");
}

//==============================================================================
/** A service that takes connections and answers only when told: each request waits for release(). */
class HeldReplyService
{
public:
    HeldReplyService()
    {
        // The port is known before the thread starts, so baseUrl() can be used as soon as the
        // constructor returns.
        listener = bindLoopbackSocket (boundPort, true);
        thread = std::thread ([this] { serve(); });
    }

    ~HeldReplyService()
    {
        {
            // The flag is set under the mutex so that serve() cannot check its condition, miss the
            // change and then sleep through the notification. The notification frees a held
            // request, and shutting down the listener wakes a blocked accept(). Both must happen
            // before the join, which would otherwise wait forever.
            const std::lock_guard lock (mutex);
            stopping = true;
        }
        released.notify_all();
        ::shutdown (listener, SHUT_RDWR);
        ::close (listener);
        thread.join();
    }

    std::string baseUrl() const
    {
        return "http://127.0.0.1:" + std::to_string (boundPort);
    }

    /** Lets every held request and later ones be answered with the body. */
    void release (const std::string& body)
    {
        {
            // Body and flag change under one lock, so serve() cannot see the flag without the
            // body. The flag is not cleared again, so later requests pass straight through.
            const std::lock_guard lock (mutex);
            replyBody = body;
            releasedFlag = true;
        }
        released.notify_all();
    }

    int connections() const
    {
        return accepted.load();
    }

private:
    // Handles one connection at a time. While a request is held, further connections wait in the
    // listener's queue uncounted, so connections() stays at 1 until release().
    void serve()
    {
        for (;;)
        {
            const int client = ::accept (listener, nullptr, nullptr);
            if (client < 0)
                return;
            ++accepted;

            char head[4096];
            // The request is read and dropped without parsing, since version and changelog
            // requests get the same body.
            [[maybe_unused]] const auto got = ::recv (client, head, sizeof (head), 0);

            std::unique_lock lock (mutex);
            // The lock stays held from here to the end of the iteration, which covers reading
            // replyBody, sending it and the last look at stopping. On stopping, the client is
            // closed without an answer.
            released.wait (lock, [this] { return releasedFlag || stopping; });

            if (releasedFlag && ! stopping)
            {
                const auto reply = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: "
                                   + std::to_string (replyBody.size()) + "\r\nConnection: close\r\n\r\n" + replyBody;
                // MSG_NOSIGNAL makes sending to a client that has already gone return an error
                // instead of raising SIGPIPE, which would end the whole test run.
                [[maybe_unused]] const auto sent = ::send (client, reply.data(), reply.size(), MSG_NOSIGNAL);
            }
            ::close (client);

            if (stopping)
                return;
        }
    }

    int listener = -1;
    int boundPort = 0;
    // Started in the constructor's body and not in an initialiser, because the mutex, condition
    // and flags declared after it must exist before serve() uses them.
    std::thread thread;
    std::mutex mutex;
    std::condition_variable released;
    bool releasedFlag = false, stopping = false;
    std::string replyBody;
    std::atomic<int> accepted { 0 };
};

TEST (SoftwareUpdate, ClosingTheEditorNeverWaitsForAServiceThatDoesNotAnswer)
{
    // Declared first so that it outlives the editor and processor. release() is not called, so the
    // editor's request is still unanswered when the editor closes.
    HeldReplyService silent;
    ServiceScope scope (silent.baseUrl());
    auto processor = makePreparedProcessor();
    auto editor = openEditor (*processor);

    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (silent.connections() == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    ASSERT_EQ (silent.connections(), 1) << "the editor's first check is in flight";

    const auto started = std::chrono::steady_clock::now();
    editor.reset();
    const auto took = std::chrono::steady_clock::now() - started;
    // The limit lies far below the scope's request deadline of 30 seconds, so a close that waited
    // for the request to time out would fail clearly.
    EXPECT_LT (took, 100ms) << "closing took " << std::chrono::duration_cast<std::chrono::milliseconds> (took).count()
                            << " ms";
}

TEST (SoftwareUpdate, ALateReplyReachesOnlyTheViewsStillOpen)
{
    HeldReplyService held;
    ServiceScope scope (held.baseUrl());
    auto processor = makePreparedProcessor();
    auto editor = openEditor (*processor);
    // A second plug-in instance's view keeps the checker alive after this editor closes.
    SoftwareUpdateSidebarComponent otherInstancesBadge (nullptr, nullptr, "Update");
    auto checker = otherInstancesBadge.checker;
    // The test depends on this sharing: the badge has to receive the result of the very refresh
    // that the closed editor's popup was also waiting for.
    ASSERT_EQ (checker, editor->updateView->checker);

    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (held.connections() == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();

    editor.reset();
    // Released after the editor is gone, which makes the reply late. One body answers both
    // requests, so it carries the version as well as the changelog's two fields.
    held.release (R"({"version":"3.10.0 2026.02","lastUpdateSummary":"New","content":"News"})");
    waitForRefresh (*checker);
    otherInstancesBadge.handleUpdateNowIfNeeded();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (1); // any stray update would land here

    EXPECT_EQ (checker->getLatestVersion(), "3.10.0 2026.02");
    EXPECT_EQ (otherInstancesBadge.badgeText, "Update available!");
}
} // namespace
