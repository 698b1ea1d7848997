#pragma once

// The assistant's chat beside a plug-in editor shown with audio running, on an exchange manager of the test's own
// whose product data, served by the loopback fake, points the chat at the same fake.

#include "FakePresetProcessor.h"
#include "kr_player/exchange/ManagerFixture.h"

#include "exchange/assistant/ChatbotComponent.h"
#include "services/AutoLoginManager.h"

#include <nlohmann/json.hpp>

namespace kestrune::test
{
struct AssistantChatFixture : ManagerFixture
{
    static constexpr const char* productDataPath = "/v1/product_data_broadcast";
    static constexpr const char* chatPath = "/v1/chat";

    void TearDown() override
    {
        service.releaseStalled();
        chat.reset();
        ManagerFixture::TearDown();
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

    void signIn()
    {
        ASSERT_EQ (VexmoorSignIn::accountSignIn.setFromToken (accessToken, "ann@example.com", "Ann"), "");
        VexmoorSignIn::accountSignIn.setIdentity (endpoints.productVersion);
    }

    /** A fetch of the product data answered with this reply, and its announcement delivered. */
    void serveProductData (const ScriptedReply& reply)
    {
        signIn();
        service.answerOn ("GET", productDataPath, reply);
        auto& services = *manager->mAutoLoginManager;
        const auto settle = [&]
        {
            shown->pumpUntil ([&] { return ! services.ProductDataBroadcastManager::mIsChecking.load(); });
            shown->pump (20);
        };

        // A check still out (the one a new chat asks for) would answer this request in its place.
        const auto fetches = requestsTo (productDataPath);
        while (requestsTo (productDataPath) == fetches)
        {
            settle();
            services.requestAssistantBroadcastDataCheck (true);
            settle();
        }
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
