#pragma once

// The exchange browser on its own, away from the editor: a manager of the test's own on the fake services, an
// adapter whose filter choices the test sets, a browser interface that records what it is asked, a pack browser
// that is a plain component, and the browser laid out at a design size and factor. Nothing is shown on screen.

#include "ManagerFixture.h"

#include "editor/browsers/PresetListBrowserInterface.h"
#include "exchange/VexmoorMainComponent.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace kestrune::test
{
/** Runs the message loop in short slices until the condition holds, at most about two and a half seconds. */
template <typename Condition>
bool pumpMessagesUntil (Condition condition)
{
    for (int slice = 0; slice < 500; ++slice)
    {
        if (condition())
            return true;
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }
    return condition();
}

/** Runs the message loop for a while, delivering whatever was posted. */
inline void pumpMessages (int milliseconds = 40)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

/** The test's exchange adapter: the fake endpoints and account, and filter choices the test sets. */
class FilteringPluginInterface final : public VexmoorPluginInterface
{
public:
    using Choices = std::vector<std::pair<std::string, std::string>>;

    FilteringPluginInterface (Sorvik::ServiceEndpoints endpointsToUse, AccountService& accountToUse, Choices choices)
        : endpoints (std::move (endpointsToUse))
        , account (accountToUse)
        , filterChoices (std::move (choices))
    {
    }

    Sorvik::ServiceEndpoints getServiceEndpoints() override
    {
        return endpoints;
    }
    AccountService* getAccountService() override
    {
        return &account;
    }
    std::vector<std::string> getExtraSyncedNamespaces() override
    {
        return {};
    }
    std::vector<std::string> getExtraLocalNamespaces() override
    {
        return {};
    }
    Choices getFilterChoices() override
    {
        return filterChoices;
    }

    Sorvik::ServiceEndpoints endpoints;
    AccountService& account;
    Choices filterChoices;
};

/** The product's four choices, as the plug-in's adapter gives them. */
inline FilteringPluginInterface::Choices productFilterChoices()
{
    return { { "full_signal_chain", "Full Signal Chain" },
             { "compressor", "Compressor" },
             { "entity_type_9", "Individual Model" },
             { "folder_type", "Trace Pack" } };
}

/** What the exchange views ask of the editor's browsers, as text. */
class RecordingBrowser final : public PresetListBrowserInterface
{
public:
    void hidePackBrowser() override
    {
        calls.push_back ("hidePackBrowser");
    }
    void showPackBrowserForPack (const std::string& packId) override
    {
        calls.push_back ("showPackBrowserForPack " + packId);
    }

    std::vector<std::string> calls;
};

struct ExchangeMainFixture : ::testing::Test
{
    void SetUp() override
    {
        VexmoorSignIn::accountSignIn.clear();
        VexmoorSignIn::userSignIn.clear();
        make (productFilterChoices());
    }

    void TearDown() override
    {
        main.reset();
        manager.reset();
        VexmoorSignIn::accountSignIn.clear();
        VexmoorSignIn::userSignIn.clear();
    }

    /** A fresh manager and browser with those filter choices, laid out at 1403 x 891 design units, factor 1. */
    void make (FilteringPluginInterface::Choices choices)
    {
        main.reset();
        manager.reset();
        const auto identifier = account.getAccountIdentifier();
        account.setAccountIdentifier ({});
        manager = std::make_unique<VexmoorManager> (
            std::make_unique<FilteringPluginInterface> (endpoints, account, std::move (choices)));
        account.setAccountIdentifier (identifier);

        main = std::make_unique<VexmoorMainComponent> (nullptr, *manager, browser, &packBrowser, [this] { ++exits; });
        place (1403, 891, 1.0);
        main->setVisible (true);
    }

    /** Lays the browser out as its parent would, at design size W x H and factor s. */
    void place (int width, int height, double factor)
    {
        main->mUnscaledWidth = width;
        main->mUnscaledHeight = height;
        main->mScaleFactor = factor;
        main->setBoundsInPixels (0, 0, (int) (width * factor), (int) (height * factor));
        main->resized();
    }

    /** Signs the test's user in as the exchange user of that name, for ten years. */
    void signInAs (const juce::String& userName)
    {
        VexmoorSignIn::userSignIn.setFromToken (makeExchangeToken ("member-3", 4102444800), "ann@example.com",
                                                userName);
    }

    /** The history as "view:search:sort:user" steps. */
    std::string history() const
    {
        std::string text;
        for (const auto& entry : main->mHistory)
            text += (text.empty() ? "" : " ") + std::to_string ((int) entry.mView) + ":" + entry.mSearchText + ":"
                    + std::to_string (entry.mSortId) + ":" + entry.mProfileUserName.value_or ("");
        return text;
    }

    /** Every call the item list recorded since the last look, and forgets them. */
    std::vector<std::string> takeListCalls()
    {
        return std::exchange (main->mItemList.calls, {});
    }

    FakeExchangeService service;
    FakeAccountService account;
    ScratchFolder data { "kestrune-exchange-main" };
    Sorvik::ServiceEndpoints endpoints = withDataFolder (endpointsFor (service.baseUrl()), data.folder);
    RecordingBrowser browser;
    juce::Component packBrowser;
    std::unique_ptr<VexmoorManager> manager;
    std::unique_ptr<VexmoorMainComponent> main;
    int exits = 0;
};
} // namespace kestrune::test
