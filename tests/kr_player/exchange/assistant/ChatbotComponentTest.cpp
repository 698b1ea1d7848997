// The assistant's chat panel against the loopback fake: waiting, ready and failed as the product data says, the
// input rules, a conversation of questions and answers with its printed lines, and a panel closed while its
// question is out.

#include "AssistantChatFixture.h"

#include <gtest/gtest.h>

namespace
{
using namespace kestrune::test;

// The flags are filled by position, here and in every expectation, so their order must stay the
// same in shownOf and in the braces of the tests.
struct Shown
{
    bool input, sendButton, viewport, counter, progress, error;
};

Shown shownOf (const ChatbotComponent& chat)
{
    return { chat.input.isVisible(),   chat.sendButton.isVisible(),  chat.viewport.isVisible(),
             chat.counter.isVisible(), chat.progressBar.isVisible(), chat.errorLabel.isVisible() };
}

// Compares every flag, so a part left visible fails as surely as one that is missing. A flag added
// to Shown has to be added here too, or its difference goes unseen.
bool operator== (const Shown& a, const Shown& b)
{
    return a.input == b.input && a.sendButton == b.sendButton && a.viewport == b.viewport && a.counter == b.counter
           && a.progress == b.progress && a.error == b.error;
}

/** The input box's top outline: drawn only while the chat is ready. */
juce::Colour inputOutlineAt (ChatbotComponent& chat)
{
    // The pixel below lies on the outline only at this scale and size. The chat keeps both
    // afterwards.
    chat.mScaleFactor = 1.0;
    chat.setSize (800, 680);
    const auto image = chat.createComponentSnapshot (chat.getLocalBounds(), false, 1.0f);
    return image.getPixelAt (400, 601);
}

using AssistantChat = AssistantChatFixture;

// One chat goes through all the states. It starts with nobody signed in, so its own first fetch
// fails; then each step serves a reply and checks the state, the visible parts, the error text and
// the outline.
TEST_F (AssistantChat, WaitsThenFollowsEachRecordThatArrives)
{
    makeChat();
    EXPECT_EQ (chat->state, ChatbotConfig::waiting);
    EXPECT_TRUE (shownOf (*chat) == (Shown { false, false, false, false, true, false })) << "the spinner only";
    EXPECT_TRUE (chat->welcomeTitleLabel.isVisible());
    EXPECT_EQ (chat->welcomeTitleLabel.getText(), "Hi, I'm Tilo, your Mix Assistant.");

    // Nobody is signed in: the fetch the chat asked for fails, and the chat says why.
    shown->pumpUntil ([&] { return chat->state != ChatbotConfig::waiting; });
    EXPECT_EQ (chat->state, ChatbotConfig::failed);
    EXPECT_EQ (chat->errorLabel.getText(), "Not signed in");
    EXPECT_TRUE (shownOf (*chat) == (Shown { false, false, false, false, false, true }));
    EXPECT_EQ (inputOutlineAt (*chat).getARGB(), 0xff000000u) << "no input box while failed";

    // The state is a plain number: 1 is ready and 2 is failed, as the comparison in the loop reads
    // them.
    struct Step
    {
        const char* what;
        ScriptedReply reply;
        int state;
        std::string errorText;
    };
    // An error text wins even when the record is otherwise complete.
    auto errorBeside = chatValue();
    errorBeside["error"] = "Assistant paused";
    // An http address on another host is refused, while the loopback fake's own address passes in
    // the ready steps.
    auto elsewhere = chatValue();
    elsewhere["endpointURL"] = "http://chat.example/v1/chat";
    // The key is there but holds a number, which has to end in the failed state like a missing
    // key.
    auto notAText = chatValue();
    notAText["model"] = 2;
    auto missing = chatValue();
    missing.erase ("userInputHelper");

    // The order matters: a ready step after a failure shows that the chat recovers, and the
    // failures in a row show that each replaces the error text of the one before.
    const Step steps[] = {
        { "ready", { 200, productData (chatValue()) }, 1, "" },
        { "error beside all six keys", { 200, productData (errorBeside) }, 2, "Assistant paused" },
        { "ready again", { 200, productData (chatValue()) }, 1, "" },
        { "plain http elsewhere", { 200, productData (elsewhere) }, 2, "Assistant service address is not secure." },
        { "a value that is not a text", { 200, productData (notAText) }, 2, "Unexpected error" },
        { "a key missing", { 200, productData (missing) }, 2, "Unexpected error" },
        { "not an object", { 200, productData ("assistant") }, 2, "Unexpected error" },
        { "a failed fetch", { 404, R"({"detail":"No broadcast"})" }, 2, "No broadcast" },
        { "ready at last", { 200, productData (chatValue()) }, 1, "" },
    };

    for (const auto& step : steps)
    {
        // Lets any check still running finish, signs in and forces one fetch, so this reply and no
        // other decides the state.
        serveProductData (step.reply);
        EXPECT_EQ (chat->state, step.state) << step.what;
        const auto ready = step.state == ChatbotConfig::ready;
        // Ready shows the four parts of the conversation and failed only the error; the spinner
        // belongs to waiting and must not return.
        EXPECT_TRUE (shownOf (*chat) == (Shown { ready, ready, ready, ready, false, ! ready })) << step.what;
        if (ready)
        {
            EXPECT_EQ (chat->config.endpointURL.toStdString(), service.baseUrl() + chatPath) << step.what;
            EXPECT_EQ (chat->config.requestTimeoutMs, 60000);
            EXPECT_EQ (inputOutlineAt (*chat).getARGB(), 0xff2a2a2au) << step.what;
        }
        else
        {
            EXPECT_EQ (chat->errorLabel.getText().toStdString(), step.errorText) << step.what;
            // A failed record leaves no token behind, not even the one from the ready step before
            // it.
            EXPECT_TRUE (chat->config.token.isEmpty()) << step.what;
            EXPECT_EQ (inputOutlineAt (*chat).getARGB(), 0xff000000u) << step.what;
        }
    }
    EXPECT_TRUE (chatRequests().empty()) << "no question, no request";
}

TEST_F (AssistantChat, OnlySendableQuestionsGoAndReturnWaitsForThePendingAnswer)
{
    makeChat();
    serveRecord (chatValue());
    ASSERT_EQ (chat->state, ChatbotConfig::ready) << chat->errorLabel.getText();

    // Two and four bytes in UTF-8, yet each counts as one character of the question.
    const auto a = juce::String::fromUTF8 ("\xc3\xa4");
    const auto emoji = juce::String::fromUTF8 ("\xf0\x9f\x8e\xb8");
    const auto repeat = [] (const juce::String& s, int n)
    {
        juce::String out;
        for (int i = 0; i < n; ++i)
            out << s;
        return out;
    };

    // The counter and the right to send are separate: white space alone counts its four characters
    // but cannot be sent.
    struct Case
    {
        const char* what;
        juce::String text;
        bool sendable;
        const char* counter;
    };
    // The limit is inclusive: 100 characters go and 101 do not. With the emoji, 99 letters make
    // 100 and 100 letters make 101, so neither bytes nor UTF-16 units are counted.
    const Case cases[] = {
        { "100 characters", repeat ("a", 100), true, "100/100" },
        { "101 characters", repeat ("a", 101), false, "101/100" },
        { "100 two-byte letters", repeat (a, 100), true, "100/100" },
        { "101 two-byte letters", repeat (a, 101), false, "101/100" },
        { "99 letters and a four-byte one", repeat ("a", 99) + emoji, true, "100/100" },
        { "100 letters and a four-byte one", repeat ("a", 100) + emoji, false, "101/100" },
        { "white space only", " \t  ", false, "4/100" },
        { "nothing", "", false, "0/100" },
        { "one letter", "?", true, "1/100" },
    };

    for (const auto& c : cases)
    {
        // Also runs the message loop for a moment, so the counter and the button have followed the
        // text before they are checked.
        typeInput (c.text);
        EXPECT_EQ (chat->sendButton.isEnabled(), c.sendable) << c.what;
        // A component keeps its alpha in eight bits.
        EXPECT_NEAR (chat->sendButton.getAlpha(), c.sendable ? 1.0f : 0.875f, 0.5f / 255.0f) << c.what;
        EXPECT_EQ (chat->counter.label.getText(), c.counter) << c.what;
        const auto over = chat->counter.count > 100;
        // Red only above the limit. A text that cannot be sent for another reason, such as an
        // empty one, keeps the white counter.
        EXPECT_EQ (chat->counter.label.findColour (juce::Label::textColourId).getARGB(),
                   over ? 0xffff0000u : 0xffffffffu)
            << c.what;

        // Sending here would start a real question and leave an answer pending for the cases that
        // follow.
        if (c.sendable)
            continue;
        // Goes past the disabled button, so the submission itself has to refuse. The one bubble
        // left is the greeting.
        chat->submitInput();
        EXPECT_EQ (chat->chatStack->bubbles.size(), 1) << c.what;
        EXPECT_EQ (chat->input.getText(), c.text) << c.what << ": the text stays";
    }

    // Sent: the input is cleared and the counter back at 0/100 in white, until the answer is in.
    ScriptedReply held { 200, R"({"text":"Later."})" };
    // The service keeps this reply back until releaseStalled, which holds the chat in its pending
    // state for the checks below.
    held.stall = true;
    service.answerOn ("POST", chatPath, held);
    ask (repeat ("a", 100));
    EXPECT_EQ (chat->chatStack->bubbles.size(), 2);
    EXPECT_EQ (chat->input.getText(), "");
    EXPECT_EQ (chat->counter.label.getText(), "0/100");
    EXPECT_EQ (chat->counter.label.findColour (juce::Label::textColourId).getARGB(), 0xffffffffu);
    // Has to stop the test when it fails, as the next line reads the animation's timer.
    ASSERT_NE (chat->chatStack->loadingAnimation, nullptr);
    EXPECT_EQ (chat->chatStack->loadingAnimation->getTimerInterval(), 250);

    // The answer is held back: Return meanwhile does nothing.
    typeInput ("Another question?");
    // The text by itself could be sent; only the answer still out keeps the button disabled.
    EXPECT_FALSE (chat->sendButton.isEnabled()) << "pending";
    chat->input.onReturnKey();
    EXPECT_EQ (chat->input.getText(), "Another question?");
    EXPECT_EQ (chat->chatStack->bubbles.size(), 2);
    service.releaseStalled(); // a 504 without a text: the apology
    waitForAnswer();
    // Counted after the answer is in, so a question that Return had queued would show up here.
    EXPECT_EQ (chatRequests().size(), 1u);
    EXPECT_EQ (chat->chatStack->bubbles.size(), 3) << "greeting, question, apology";
}

TEST_F (AssistantChat, AConversationShowsItsAnswersAsBubblesAndPrintsALinePerQuestion)
{
    makeChat();
    serveRecord (chatValue());
    ASSERT_EQ (chat->state, ChatbotConfig::ready) << chat->errorLabel.getText();

    // The two replies are used in turn. The first holds a fenced list of presets between two
    // pieces of text and becomes three bubbles, with the name header on the first of them alone.
    service.answerOn (
        "POST", chatPath,
        { 200, nlohmann::json { { "text", "Try these:\n```json\n[{\"name\":\"A\",\"full_name\":\"Pack - A\"},"
                                          "{\"name\":\"B\",\"full_name\":\"Pack - B\"}]\n```\nThey **help**." } }
                   .dump() });
    // An error status that brings a text is shown as an ordinary answer; the apology is for
    // replies without one.
    service.answerOn ("POST", chatPath, { 500, R"({"text":"Steps:\n1. Cut\n2. Boost"})" });

    // The capture spans both questions and is read before anything is expected of it, so a failing
    // check can print as usual.
    testing::internal::CaptureStdout();
    ask ("Which presets for vocals?");
    waitForAnswer();
    ask (juce::String::fromUTF8 ("Und f\xc3\xbcr Bass?"));
    waitForAnswer();
    const auto printed = testing::internal::GetCapturedStdout();
    EXPECT_NE (printed.find ("Chatbot returned HTTP 200 \n"), std::string::npos) << printed;
    EXPECT_NE (printed.find ("Chatbot returned HTTP 500 \n"), std::string::npos) << printed;
    // The token goes out with each request but must not appear in what is printed.
    EXPECT_EQ (printed.find (chatToken.toStdString()), std::string::npos);

    struct Expected
    {
        int type;
        const char* shown;
        int links;
    };
    // The greeting, then a question with three answer bubbles, then a question with one, seven in
    // all. The list names A and B but shows one bullet and one link, because the fixture's
    // processor holds only A of "Pack".
    const Expected expected[] = {
        { 1, "Tilo\nHi! What can I help you with?", 0 },
        { 0, "Which presets for vocals?", 0 },
        { 1, "Tilo\nTry these:", 0 },
        { 1, "\xe2\x80\xa2\n", 1 },
        { 1, "They help.", 0 },
        { 0, "Und f\xc3\xbcr Bass?", 0 },
        { 1, "Tilo\nSteps:\n1. Cut\n2. Boost", 0 },
    };
    ASSERT_EQ (chat->chatStack->bubbles.size(), (int) std::size (expected));
    for (int i = 0; i < (int) std::size (expected); ++i)
    {
        const auto& bubble = *chat->chatStack->bubbles[i];
        EXPECT_EQ ((int) bubble.messageType, expected[i].type) << i;
        EXPECT_EQ (bubble.attributedText.getText(), juce::String::fromUTF8 (expected[i].shown)) << i;
        EXPECT_EQ (bubble.links.size(), expected[i].links) << i;
    }
    EXPECT_EQ (chat->chatStack->bubbles[3]->links[0]->getText(), "A");
    EXPECT_EQ (chat->chatStack->bubbles[3]->byLabels[0]->getText(), "by Pack");

    // Both questions went alone, each with the helper text, under the panel's one conversation id.
    const auto requests = chatRequests();
    ASSERT_EQ (requests.size(), 2u);
    const auto first = juce::JSON::parse (juce::String (requests[0].body));
    const auto second = juce::JSON::parse (juce::String (requests[1].body));
    EXPECT_EQ (first["messages"][0]["content"].toString(), "Which presets for vocals? Keep it short.");
    // The second request carries its own question alone; the earlier turns are not sent again, and
    // only the conversation id ties the two together.
    EXPECT_EQ (second["messages"].size(), 1);
    EXPECT_EQ (first["conversationId"].toString().toStdString(), chat->conversationId);
    EXPECT_EQ (second["conversationId"].toString().toStdString(), chat->conversationId);
    EXPECT_EQ (requests[1].headerValues ("Authorization"),
               std::vector<std::string> { "Bearer " + chatToken.toStdString() });

    // A click on the link loads that preset into the processor.
    chat->chatStack->bubbles[3]->links[0]->onClick();
    // The link showed "A" and "by Pack"; the load gets them back as the pair of pack and name.
    EXPECT_EQ (processor.loaded, (std::vector<std::pair<std::string, std::string>> { { "Pack", "A" } }));
}

TEST_F (AssistantChat, AStalledServiceEndsInTheApologyAtTheTimeOut)
{
    makeChat();
    serveRecord (chatValue());
    // Set after the record is served, because a ready record brings the full 60000 with it.
    chat->config.requestTimeoutMs = 400; // the product waits 60 s
    ScriptedReply stall { 200, R"({"text":"late"})" };
    stall.stall = true;
    service.answerOn ("POST", chatPath, stall);

    testing::internal::CaptureStdout();
    // Nothing releases the held reply here, so only the time-out can end the wait.
    ask ("Are you there?");
    waitForAnswer();
    const auto printed = testing::internal::GetCapturedStdout();
    // No reply came, so the line gives 0 in place of a status.
    EXPECT_NE (printed.find ("Chatbot returned HTTP 0 \n"), std::string::npos) << printed;
    ASSERT_EQ (chat->chatStack->bubbles.size(), 3);
    EXPECT_EQ (chat->chatStack->bubbles[2]->attributedText.getText(),
               "Tilo\nWhoops! It looks like your session timed out. Please try again.");
    // Sending cleared the input, so there is nothing to send even though no answer is pending any
    // more.
    EXPECT_FALSE (chat->sendButton.isEnabled()) << "until the input changes";
}

TEST_F (AssistantChat, APanelClosedWhileItsQuestionIsOutIsLeftAlone)
{
    // The chat alone, and the chat of the editor's popup when the user closes the plug-in's window. Each asks a
    // chat service of its own, which holds its answer until the panel has gone.
    struct Case
    {
        const char* what;
        bool wholeEditor;
    };
    // The order counts: the first case destroys the fixture's own chat, and the second then uses
    // only the one inside the editor.
    const Case cases[] = { { "the chat alone", false }, { "the editor with its popup", true } };

    makeChat();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Made anew for each case, so the count of requests starts at zero. Product data still
        // comes from the fixture's service.
        FakeExchangeService chatService;
        auto value = chatValue();
        value["endpointURL"] = chatService.baseUrl() + chatPath;
        serveRecord (value);

        // Refers to a chat that is destroyed further down, so it must not be used after the
        // closing. In the second case the fixture's chat is already gone, and that branch is not
        // evaluated.
        auto& asked = c.wholeEditor ? shown->editor->mixAssistantPopup.chat : *chat;
        ASSERT_EQ (asked.state, ChatbotConfig::ready);
        ScriptedReply stall { 200, R"({"text":"late"})" };
        stall.stall = true;
        chatService.answerOn ("POST", chatPath, stall);

        // Taken before the question, as the number to which the threads must return once the
        // worker has ended.
        const auto idle = questionThreads();
        asked.input.setText ("Still there?", true);
        asked.submitInput();
        // Waits until the request has arrived, so the panel really closes with its worker waiting
        // for the reply and not before it has asked.
        shown->pumpUntil ([&] { return chatService.requests().size() == 1; });
        ASSERT_GT (questionThreads(), idle) << "the question is out";

        // Starts before the closing, so the worker's line is caught whenever it comes.
        testing::internal::CaptureStdout();
        if (c.wholeEditor)
        {
            // The row and the exchange go before the editor. A new editor follows at once, because
            // the waiting below and the fixture's TearDown both run the message loop through
            // shown.
            row.reset();
            exchange.reset();
            shown.reset();
            shown = std::make_unique<EditorWithAudio>();
        }
        else
        {
            chat.reset();
        }
        // Runs what the closing may have posted while the reply is still held.
        shown->pump (20);

        // The answer comes after the panel went: the worker ends, and its bubbles and completion find nothing
        // to touch.
        chatService.releaseStalled();
        waitForQuestionThreads (idle);
        const auto printed = testing::internal::GetCapturedStdout();
        // The line proves that the worker received its reply after the panel had gone and carried
        // on to its end.
        EXPECT_NE (printed.find ("Chatbot returned HTTP 504 \n"), std::string::npos) << printed;
        EXPECT_EQ (chatService.requests().size(), 1u);
        EXPECT_TRUE (shown->editor->isShowing());
        EXPECT_GT (shown->blocks(), 0) << "audio runs on";
    }
}

// A record may change between questions. The test checks that the next request uses the new token,
// bot, model and helper text while the bubbles and the conversation id stay.
TEST_F (AssistantChat, ALaterRecordServesTheNextQuestionAndTheConversationStays)
{
    makeChat();
    serveRecord (chatValue());
    service.answerOn ("POST", chatPath, { 200, R"({"text":"First."})" });
    ask ("One?");
    waitForAnswer();
    ASSERT_EQ (chat->chatStack->bubbles.size(), 3);

    // A paused service hides the chat without losing it.
    auto paused = chatValue();
    paused["error"] = "Assistant paused";
    serveRecord (paused);
    EXPECT_EQ (chat->state, ChatbotConfig::failed);
    EXPECT_FALSE (chat->viewport.isVisible());
    EXPECT_EQ (chat->chatStack->bubbles.size(), 3);

    // The next record brings a new token, bot, model and helper text; the conversation goes on under them.
    const auto newToken = makeExchangeToken ("assistant-chat-2", 4102444800);
    // The address is left as it was, so both questions reach the same fake and can be compared.
    auto next = chatValue();
    next["token"] = newToken.toStdString();
    next["chatbotId"] = "bot-18";
    next["model"] = "mix-model-3";
    next["userInputHelper"] = " Be brief.";
    serveRecord (next);
    ASSERT_EQ (chat->state, ChatbotConfig::ready) << chat->errorLabel.getText();
    EXPECT_TRUE (chat->viewport.isVisible());
    EXPECT_EQ (chat->chatStack->bubbles.size(), 3) << "the earlier bubbles stay";

    service.answerOn ("POST", chatPath, { 200, R"({"text":"Second."})" });
    ask ("Two?");
    waitForAnswer();
    // The greeting and two pairs of question and answer. A chat rebuilt by the new record would
    // have fewer.
    ASSERT_EQ (chat->chatStack->bubbles.size(), 5);
    EXPECT_EQ (chat->chatStack->bubbles[4]->attributedText.getText(), "Tilo\nSecond.");

    const auto requests = chatRequests();
    ASSERT_EQ (requests.size(), 2u);
    const auto first = juce::JSON::parse (juce::String (requests[0].body));
    const auto second = juce::JSON::parse (juce::String (requests[1].body));
    // The helper text is joined directly to the question, which is why the record's text starts
    // with a space.
    EXPECT_EQ (second["messages"][0]["content"].toString(), "Two? Be brief.");
    EXPECT_EQ (second["chatbotId"].toString(), "bot-18");
    EXPECT_EQ (second["model"].toString(), "mix-model-3");
    EXPECT_EQ (second["conversationId"].toString(), first["conversationId"].toString());
    // Each request carries the token in force when it was sent, the old one first and the new one
    // second.
    EXPECT_EQ (requests[0].headerValues ("Authorization"),
               std::vector<std::string> { "Bearer " + chatToken.toStdString() });
    EXPECT_EQ (requests[1].headerValues ("Authorization"),
               std::vector<std::string> { "Bearer " + newToken.toStdString() });
}

} // namespace
