#pragma once

// An exchange manager of the test's own, talking to the fake account and exchange services, beside a plug-in
// editor in a real window with audio running; the flows start from a row inside an exchange view inside that
// editor. The manager is made before the plug-in, so the shared services are made from its adapter (the fake
// endpoints and a scratch data folder) and every instance of the test shares them.

#include "EditorWithAudio.h"
#include "ScratchFolder.h"
#include "ServicesFixture.h"

#include "exchange/VexmoorMainComponent.h"
#include "exchange/VexmoorManager.h"
#include "graphics/RegisterWindow.h"

#include <gtest/gtest.h>

#include <memory>

namespace kestrune::test
{
inline const auto* const managerEnvironment = ::testing::AddGlobalTestEnvironment (new EditorEnvironment);

struct ManagerFixture : ::testing::Test
{
    void SetUp() override
    {
        if (! hasDisplay())
            GTEST_SKIP() << "needs a display";

        VexmoorSignIn::accountSignIn.clear();
        VexmoorSignIn::userSignIn.clear();
        // Nobody is signed in while the shared services are made, so they send nothing of their own.
        manager = makeManager (endpoints);
        manager->addActionListener (&messages);
        manager->mAutoLoginManager->addActionListener (&messages);
        account.setAccountIdentifier ("ann@example.com");
        account.setAccessToken (accessToken);

        shown = std::make_unique<EditorWithAudio>();
        exchange = std::make_unique<VexmoorMainComponent> (nullptr, *manager, *shown->editor,
                                                           &shown->editor->packBrowser, [] {});
        shown->editor->addAndMakeVisible (*exchange);
        exchange->setBounds (shown->editor->getLocalBounds());
        row = std::make_unique<juce::Component> ("row");
        exchange->addAndMakeVisible (*row);
        row->setBounds (40, 200, 600, 48);
    }

    void TearDown() override
    {
        if (shown == nullptr)
            return;

        // Whatever a row left up is dismissed before the windows go.
        while (auto* modal = juce::Component::getCurrentlyModalComponent())
        {
            modal->exitModalState (0);
            shown->pump (20);
        }
        waitForJobs();
        row.reset();
        exchange.reset();
        if (manager != nullptr)
            manager->mAutoLoginManager->removeActionListener (&messages);
        extraManagers.clear();
        manager.reset();
        shown.reset();
        VexmoorSignIn::accountSignIn.clear();
        VexmoorSignIn::userSignIn.clear();
    }

    /** The adapter a manager of the test is made with. */
    virtual std::unique_ptr<VexmoorPluginInterface> makeAdapter (const Sorvik::ServiceEndpoints& endpointsToUse)
    {
        return std::make_unique<TestPluginInterface> (endpointsToUse, account);
    }

    std::unique_ptr<VexmoorManager> makeManager (const Sorvik::ServiceEndpoints& endpointsToUse)
    {
        const auto identifier = account.getAccountIdentifier();
        account.setAccountIdentifier ({});
        auto made = std::make_unique<VexmoorManager> (makeAdapter (endpointsToUse));
        account.setAccountIdentifier (identifier);
        return made;
    }

    /** A further manager on other endpoints; it goes with the fixture. */
    VexmoorManager& extraManager (const Sorvik::ServiceEndpoints& endpointsToUse)
    {
        extraManagers.push_back (makeManager (endpointsToUse));
        return *extraManagers.back();
    }

    /** Runs the message loop until no progress window of the exchange is up and what their jobs posted has
        run. */
    void waitForJobs()
    {
        const auto busy = [this]
        {
            for (const auto* title : { "Authenticating", "Uploading", "Overwriting..." })
                if (EditorWithAudio::findAlert (*shown->editor, title) != nullptr)
                    return true;
            return false;
        };
        shown->pumpUntil ([&] { return ! busy(); });
        shown->pump (40);
    }

    /** Runs the message loop until every progress thread has ended and what it posted has run, for windows
        no longer inside the editor. */
    void waitForProgressThreads()
    {
        const auto running = []
        {
            int count = 0;
            for (const auto& task : juce::RangedDirectoryIterator (juce::File ("/proc/self/task"), false, "*",
                                                                   juce::File::findDirectories))
                count += task.getFile().getChildFile ("comm").loadFileAsString().startsWith ("MyThreadWithPro") ? 1 : 0;
            return count;
        };
        shown->pumpUntil ([&] { return running() == 0; });
        shown->pump (40);
    }

    /** The alert of that title anywhere in the editor, or null. */
    juce::AlertWindow* alert (const juce::String& title) const
    {
        return EditorWithAudio::findAlert (*shown->editor, title);
    }

    /** The title and text of the one modal alert showing, "" when none (the register overlay, which has no
        title, is no alert). */
    std::string shownAlert() const
    {
        auto* modal = dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent());
        if (modal == nullptr || ! modal->isShowing() || modal->getName().isEmpty())
            return "";
        return (modal->getName() + " / " + modal->getDescription()).toStdString();
    }

    void dismissAlert (int result = 0)
    {
        if (auto* modal = juce::Component::getCurrentlyModalComponent())
        {
            juce::Component::SafePointer<juce::Component> gone (modal);
            modal->exitModalState (result);
            shown->pumpUntil ([&] { return gone == nullptr || ! gone->isCurrentlyModal(); });
            shown->pump (20);
        }
    }

    /** A 201 as the service signs a user in: the token in the "authorization" header (named as given). */
    ScriptedReply signInReply (const juce::String& headerName, const juce::String& value,
                               const std::string& body = R"({"username":"Ann"})") const
    {
        ScriptedReply reply { 201, body };
        reply.headers.push_back ({ headerName.toStdString(), value.toStdString() });
        return reply;
    }

    int requestsTo (const std::string& path) const
    {
        int count = 0;
        for (const auto& request : service.requests())
            count += request.path == path ? 1 : 0;
        return count;
    }

    static constexpr std::int64_t now = 1900000000000;
    std::int64_t clockMs = now;
    ServiceClock::ScopedOverride clock { [this] { return clockMs; } };

    FakeExchangeService service;
    FakeAccountService account;
    ScratchFolder data { "kestrune-manager" };
    Sorvik::ServiceEndpoints endpoints = withDataFolder (endpointsFor (service.baseUrl()), data.folder);
    const juce::String accessToken = makeExchangeToken ("account-access", 4102444800);
    const juce::String userToken = makeExchangeToken ("member-3", 4102444800);
    MessageCounter messages;

    std::unique_ptr<VexmoorManager> manager;
    std::vector<std::unique_ptr<VexmoorManager>> extraManagers;
    std::unique_ptr<EditorWithAudio> shown;
    std::unique_ptr<VexmoorMainComponent> exchange;
    std::unique_ptr<juce::Component> row;
};
} // namespace kestrune::test
