#pragma once

// The assistant's chat beside a plug-in editor shown with audio running, on an exchange manager of the test's own
// whose product data, served by the loopback fake, points the chat at the same fake.

#include "FakePresetProcessor.h"
#include "kr_player/exchange/ManagerFixture.h"

#include "exchange/assistant/ChatbotComponent.h"
#include "services/AutoLoginManager.h"
#include "services/SyncConfigManager.h"

#include <nlohmann/json.hpp>

namespace kestrune::test
{
struct AssistantChatFixture : ManagerFixture
{
    static constexpr const char* productDataPath = "/v1/product_data_broadcast";
    static constexpr const char* chatPath = "/v1/chat";

    void SetUp() override
    {
        // Whoever makes the settings first (the editor's own check may, on the services' pool), they run
        // without their sync worker, which has nothing to do here.
        SyncConfigManager::setTuningForNewInstances (SyncConfigManager::Tuning { {}, false });
        ManagerFixture::SetUp();
    }

    void TearDown() override
    {
        service.releaseStalled();
        chat.reset();
        ManagerFixture::TearDown();
        SyncConfigManager::setTuningForNewInstances (std::nullopt);
    }

    /** The assistant's record as the service sends it, pointing the chat at the fake. */
    nlohmann::json chatValue() const
    {
        return { { "chatbotId", "bot-17" },
                 { "token", chatToken.toStdString() },
                 { "endpointURL", service.baseUrl() + chatPath },
                 { "model", "mix-model-2" },
                 { "user", "user" },
                 { "userInputHelper", " Keep it short." } };
    }

    static std::string productData (const nlohmann::json& value)
    {
        return nlohmann::json {
            { "namespace", "assistant" },
            { "last_modified", now / 1000 },
            { "expire_in_seconds", 600 },
            { "value", value }
        }.dump();
    }

    /** Signed in, with the account's settings loaded for that user: the product data is kept in their local
        namespace. The settings may have been made already, by a check that ran while nobody was signed in, and
        then hold no namespace at all; they load the user's as a sign-in's "USER_ID_CHANGED" has them do. */
    void signIn()
    {
        ASSERT_EQ (VexmoorSignIn::accountSignIn.setFromToken (accessToken, "ann@example.com", "Ann"), "");
        VexmoorSignIn::accountSignIn.setIdentity (endpoints.productVersion);
        SyncConfigManager::getOrCreate (*manager->mAutoLoginManager).actionListenerCallback ("USER_ID_CHANGED");
    }

    /** A fetch of the product data answered with this reply, and its announcement delivered. */
    void serveProductData (const ScriptedReply& reply)
    {
        auto& services = *manager->mAutoLoginManager;
        const auto settle = [&]
        {
            shown->pumpUntil ([&] { return ! services.ProductDataBroadcastManager::mIsChecking.load(); });
            shown->pump (20);
        };

        // A check still out (each new chat asks for one) would take this reply in place of the forced one.
        settle();
        signIn();
        service.answerOn ("GET", productDataPath, reply);
        const auto fetches = requestsTo (productDataPath);
        services.requestAssistantBroadcastDataCheck (true);
        settle();
        ASSERT_EQ (requestsTo (productDataPath), fetches + 1);
    }

    void serveRecord (const nlohmann::json& value)
    {
        serveProductData ({ 200, productData (value) });
    }

    void makeChat()
    {
        chat = std::make_unique<ChatbotComponent> (processor, *manager);
    }

    /** Types into the input as the text box reports it. */
    void typeInput (const juce::String& text)
    {
        chat->input.setText (text, true);
        shown->pump (20);
    }

    void ask (const juce::String& question)
    {
        typeInput (question);
        chat->submitInput();
    }

    void waitForAnswer()
    {
        shown->pumpUntil ([&] { return chat->chatStack->loadingAnimation == nullptr; });
        shown->pump (10);
    }

    /** The threads each question runs on (JUCE names them "anonymous"), with any they started (named after them). */
    static int questionThreads()
    {
        int count = 0;
        for (const auto& task :
             juce::RangedDirectoryIterator (juce::File ("/proc/self/task"), false, "*", juce::File::findDirectories))
            count += task.getFile().getChildFile ("comm").loadFileAsString().trim() == "anonymous" ? 1 : 0;
        return count;
    }

    /** Runs the message loop until the questions' threads are down to that many and what they posted has run. */
    void waitForQuestionThreads (int count)
    {
        shown->pumpUntil ([&] { return questionThreads() <= count; });
        shown->pump (20);
    }

    std::vector<RecordedRequest> chatRequests() const
    {
        std::vector<RecordedRequest> found;
        for (const auto& request : service.requests())
            if (request.path == chatPath)
                found.push_back (request);
        return found;
    }

    const juce::String chatToken = makeExchangeToken ("assistant-chat", 4102444800);
    FakePresetProcessor processor { { { "Pack", "A" } } };
    std::unique_ptr<ChatbotComponent> chat;
};
} // namespace kestrune::test
