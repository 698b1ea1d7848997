// One question to the assistant's chat service on the loopback fake: the request as it goes out, and every kind
// of reply as the bubbles it becomes and the line it prints.

#include "FakeExchangeService.h"
#include "FakePresetProcessor.h"

#include "ExchangeTokens.h"
#include "exchange/assistant/ChatAnswerBubbles.h"
#include "exchange/assistant/ChatbotRequest.h"

#include <gtest/gtest.h>

#include <regex>

namespace
{
using namespace kestrune::test;

// Sends questions through ChatbotRequest::send to a fake service and checks both directions: the
// HTTP request that arrives, and the reply's printed line, result and bubbles. ChatService pairs
// the fake with a config that points at it, so a test scripts its answers first, then sends, then
// reads back the recorded requests. ChatAnswerBubbles::of turns a reply into bubbles, and the two
// describe overloads write actual and expected bubbles in one text form for comparison. The last
// test covers the string helpers that find a fenced block and drop line breaks.
struct ChatService
{
    FakeExchangeService service;
    ChatbotConfig config;

    ChatService()
    {
        config.chatbotId = "bot-17";
        config.token = makeExchangeToken ("assistant", 4102444800);
        IssuedTokens::add (config.token);
        config.endpointURL = juce::String (service.baseUrl()) + "/v1/chat";
        config.model = "mix-model-2";
        config.user = "user";
        // The leading space matters: this text is joined straight onto the question, so "Question"
        // goes out as "Question Keep it short."
        config.userInputHelper = " Keep it short.";
    }
};

juce::var parsed (const std::string& body)
{
    return juce::JSON::parse (juce::String (body));
}

TEST (ChatbotRequest, PostsTheQuestionAloneWithTheTokenAndKeysInOrderUnderOneConversationId)
{
    ChatService chat;
    // One id serves both sends, and both bodies must carry it unchanged.
    const auto conversation = ChatbotRequest::makeConversationId();
    chat.service.answer ({ 200, R"({"text":"One."})" });
    chat.service.answer ({ 200, R"({"text":"Two."})" });

    ChatbotRequest::send (chat.config, conversation, "How do I make vocals sit in the mix?");
    ChatbotRequest::send (chat.config, conversation, juce::String::fromUTF8 ("Und die Bässe?"));

    const auto requests = chat.service.requests();
    ASSERT_EQ (requests.size(), 2u);
    // The same two questions as sent above. The bytes C3 A4 are "ä" in UTF-8, and the hex escape
    // ends before "sse" because "s" is not a hex digit.
    const char* questions[] = { "How do I make vocals sit in the mix?", "Und die B\xc3\xa4sse?" };

    for (std::size_t i = 0; i < requests.size(); ++i)
    {
        const auto& request = requests[i];
        EXPECT_EQ (request.method, "POST");
        EXPECT_EQ (request.path, "/v1/chat");
        // Comparing the whole list of values also fails on a missing or repeated header.
        EXPECT_EQ (request.headerValues ("Authorization"),
                   std::vector<std::string> { "Bearer " + chat.config.token.toStdString() });
        EXPECT_EQ (request.headerValues ("Content-Type"), std::vector<std::string> { "application/json" });

        const auto body = parsed (request.body);
        auto* object = body.getDynamicObject();
        // Stops the test here, since the loop below dereferences the object; a body that is not a
        // JSON object gives null.
        ASSERT_NE (object, nullptr) << request.body;
        juce::StringArray keys;
        // JUCE keeps properties in the order they were parsed, so the joined names show the order
        // in the body. An extra or missing key changes the string as well.
        for (const auto& property : object->getProperties())
            keys.add (property.name.toString());
        EXPECT_EQ (keys.joinIntoString (","), "messages,chatbotId,stream,temperature,model,conversationId");

        // Checked for the second request too, which shows that the first question is not sent
        // again with it. It must hold before the entry is indexed below.
        ASSERT_EQ (body["messages"].size(), 1) << "no earlier messages";
        EXPECT_EQ (body["messages"][0]["content"].toString(),
                   juce::String::fromUTF8 (questions[i]) + " Keep it short.");
        EXPECT_EQ (body["messages"][0]["role"].toString(), "user");
        EXPECT_EQ (body["chatbotId"].toString(), "bot-17");
        // The type is checked before the value because a var holding 0 or a string would also
        // convert to false.
        EXPECT_TRUE (body["stream"].isBool());
        EXPECT_FALSE ((bool) body["stream"]);
        // JSON 0.0 would parse as a double, so this accepts only a plain 0.
        EXPECT_TRUE (body["temperature"].isInt());
        EXPECT_EQ ((int) body["temperature"], 0);
        EXPECT_EQ (body["model"].toString(), "mix-model-2");
        EXPECT_EQ (body["conversationId"].toString().toStdString(), conversation);
    }
}

TEST (ChatbotRequest, ConversationIdsAreFreshVersion4Uuids)
{
    // The 4 opening the third group is the UUID version, and 8, 9, a or b opening the fourth is
    // the variant. regex_match must cover the whole string, so braces, capitals or extra
    // characters fail.
    const std::regex form ("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
    // A set drops duplicates, so its size reaches 64 only if no id repeats.
    std::set<std::string> seen;
    for (int i = 0; i < 64; ++i)
    {
        const auto id = ChatbotRequest::makeConversationId();
        EXPECT_TRUE (std::regex_match (id, form)) << id;
        seen.insert (id);
    }
    EXPECT_EQ (seen.size(), 64u);
}

TEST (ChatbotRequest, AnAddressThatMayNotCarryTheTokenGetsNothing)
{
    ChatService chat;
    // Port and path are the ones that work in the first test; only the host is no longer loopback.
    // The send must report a connection failure.
    chat.config.endpointURL = "http://example.com:" + juce::String (chat.service.port()) + "/v1/chat";
    const auto reply = ChatbotRequest::send (chat.config, "c", "Hello");
    EXPECT_EQ (reply.kind, ChatbotReply::Kind::connectionFailure);
    EXPECT_TRUE (chat.service.requests().empty());
}

// A bubble as the table below writes it, in UTF-8. names[i] belongs to packs[i], and both default
// to empty so that a text bubble needs only three values.
struct ExpectedBubble
{
    bool isList;
    bool showName;
    std::string text;
    std::vector<std::string> names = {};
    std::vector<std::string> packs = {};
};

// Writes one entry per bubble, so a single comparison covers number, order, flags and content. A
// list bubble with preset A of Pack becomes "[list] ", the bullet text and " {A by Pack}"; a first
// text bubble starts with "[text named] ".
std::string describe (const std::vector<ChatAnswerBubbles::Bubble>& bubbles)
{
    std::string out;
    for (const auto& b : bubbles)
    {
        out += std::string (b.isList ? "[list" : "[text") + (b.showName ? " named] " : "] ") + b.text.toStdString();
        for (int i = 0; i < b.names.size(); ++i)
            out += " {" + b.names[i].toStdString() + " by " + b.packs[i].toStdString() + "}";
        out += "\n";
    }
    return out;
}

// Converts to real bubbles and hands them to the overload above, so that both sides of a
// comparison share one format.
std::string describe (const std::vector<ExpectedBubble>& bubbles)
{
    std::vector<ChatAnswerBubbles::Bubble> converted;
    for (const auto& e : bubbles)
    {
        ChatAnswerBubbles::Bubble b;
        b.isList = e.isList;
        b.showName = e.showName;
        b.text = juce::String::fromUTF8 (e.text.c_str());
        for (const auto& n : e.names)
            b.names.add (juce::String::fromUTF8 (n.c_str()));
        for (const auto& p : e.packs)
            b.packs.add (juce::String::fromUTF8 (p.c_str()));
        converted.push_back (b);
    }
    return describe (converted);
}

// Expected wherever no usable JSON object came back: an empty body, HTML, an array, a reply over
// the cap, or no connection.
const std::string whoops = "Whoops! It looks like your session timed out. Please try again.";
// The UTF-8 bytes of a bullet and a line break, which is the text of a list bubble; the presets
// themselves are in its names and packs.
const std::string bullet = "\xe2\x80\xa2\n";

TEST (ChatbotRequest, EachKindOfReplyBecomesItsBubblesAndPrintsItsLine)
{
    // Where a case's question goes: to the fake with a scripted reply, to a port that refuses, or
    // to the fake holding its answer back past the timeout.
    enum Target
    {
        service,
        refused,
        stalled
    };

    // One row of the table. result is the reply's error text and stays empty whenever a JSON
    // object arrived, even with HTTP 500 or without a "text" key.
    struct Case
    {
        const char* name;
        Target target;
        ScriptedReply reply;
        std::vector<ExpectedBubble> bubbles;
        std::string printed;
        std::string result;
    };

    // The processor below holds A in Pack but not B, so of these two only A may appear in a
    // bubble. "Pack - A" yields the pack "Pack"; a full name without a dash is the pack as a
    // whole.
    const std::string held = R"({"name":"A","full_name":"Pack - A"})";
    const std::string notHeld = R"({"name":"B","full_name":"Pack - B"})";
    // dump() escapes quotes and line breaks, so a fenced block survives as a string inside the
    // outer JSON.
    const auto answer = [] (const std::string& text) {
        return ScriptedReply { 200, nlohmann::json { { "text", text } }.dump() };
    };

    // A fenced block splits the answer into text, list and text, and only text that opens the
    // answer shows the name; an answer starting with a block shows none. Plain lines are joined
    // without a space, while a numbered list keeps its breaks. A lone object counts as a list of
    // one, and an item without a name is skipped. In the cap row the text alone is replyCap
    // letters long, so the 11 characters of JSON around it push the body over.
    const Case cases[] = {
        { "plain",
          service,
          answer ("Cut a little around 300 Hz."),
          { { false, true, "Cut a little around 300 Hz." } },
          "Chatbot returned HTTP 200 \n",
          "" },
        { "numbered list keeps its lines",
          service,
          answer ("Try this:\n1. Cut mud\n2. Add air"),
          { { false, true, "Try this:\n1. Cut mud\n2. Add air" } },
          "Chatbot returned HTTP 200 \n",
          "" },
        { "two lines joined",
          service,
          answer ("First part.\r\nSecond part."),
          { { false, true, "First part.Second part." } },
          "Chatbot returned HTTP 200 \n",
          "" },
        { "block: held and not held",
          service,
          answer ("Here are two:\n```json\n[" + held + "," + notHeld + "]\n```\nEnjoy them!"),
          { { false, true, "Here are two:" },
            { true, false, bullet, { "A" }, { "Pack" } },
            { false, false, "Enjoy them!" } },
          "Chatbot returned HTTP 200 \n",
          "" },
        { "full name without a dash",
          service,
          answer ("```json\n[{\"name\":\"Silk\",\"full_name\":\"Vocal Pack\"}]\n```\nThat one."),
          { { true, false, bullet, { "Silk" }, { "Vocal Pack" } }, { false, false, "That one." } },
          "Chatbot returned HTTP 200 \n",
          "" },
        { "block not an array",
          service,
          answer ("Take this:\n```json\n" + held + "\n```\nOk"),
          { { false, true, "Take this:" }, { true, false, bullet, { "A" }, { "Pack" } }, { false, false, "Ok" } },
          "Chatbot returned HTTP 200 \n",
          "" },
        { "item without name",
          service,
          answer ("```json\n[{\"full_name\":\"Pack - A\"}," + held + "]\n```\n\nBye."),
          { { true, false, bullet, { "A" }, { "Pack" } }, { false, false, "Bye." } },
          "Chatbot returned HTTP 200 \n",
          "" },
        { "under four characters behind the block",
          service,
          answer ("```json\n[" + held + "]```"),
          { { true, false, bullet, { "A" }, { "Pack" } } },
          "Chatbot returned HTTP 200 \n",
          "" },
        { "empty body",
          service,
          { 200, "" },
          { { false, true, whoops } },
          "Chatbot returned HTTP 200 \n",
          "Parsing error" },
        { "not JSON",
          service,
          { 200, "<html>busy</html>", "text/html" },
          { { false, true, whoops } },
          "Chatbot returned HTTP 200 \n",
          "Parsing error" },
        { "not an object",
          service,
          { 200, R"(["text"])" },
          { { false, true, whoops } },
          "Chatbot returned HTTP 200 \n",
          "Parsing error" },
        { "no text",
          service,
          { 200, R"({"answer":"elsewhere"})" },
          { { false, true, "" } },
          "Chatbot returned HTTP 200 \n",
          "" },
        { "500 with a text",
          service,
          { 500, R"({"text":"The model is overloaded."})" },
          { { false, true, "The model is overloaded." } },
          "Chatbot returned HTTP 500 \n",
          "" },
        { "over the cap",
          service,
          answer (std::string (ChatbotRequest::replyCap, 'a')),
          { { false, true, whoops } },
          "Chatbot returned HTTP 200 \n",
          "Parsing error" },
        { "refused",
          refused,
          {},
          { { false, true, whoops } },
          "Chatbot returned HTTP 0 \n",
          "Server connection error" },
        { "stalled",
          stalled,
          {},
          { { false, true, whoops } },
          "Chatbot returned HTTP 0 \n",
          "Server connection error" },
    };

    FakePresetProcessor processor ({ { "Pack", "A" }, { "Vocal Pack", "Silk" } });
    const auto hasPreset = [&] (const std::string& pack, const std::string& name)
    { return processor.packContainsPreset (pack, name); };

    for (const auto& c : cases)
    {
        // A fresh service and config for each row, so that a changed endpoint or timeout does not
        // carry over to the next.
        ChatService chat;
        RefusingPort refusing;
        if (c.target == refused)
            chat.config.endpointURL = "http://127.0.0.1:" + juce::String (refusing.port()) + "/v1/chat";
        else if (c.target == stalled)
        {
            chat.config.requestTimeoutMs = 400; // the product's is 60 s
            // This text must not show up: the send gives up first, and the row expects HTTP 0 and
            // the timeout bubble.
            ScriptedReply stall { 200, R"({"text":"late"})" };
            stall.stall = true;
            chat.service.answer (stall);
        }
        else
            chat.service.answer (c.reply);

        const auto reply = ChatbotRequest::send (chat.config, "c-1", "Question");
        EXPECT_EQ (describe (ChatAnswerBubbles::of (reply, hasPreset)), describe (c.bubbles)) << c.name;
        EXPECT_EQ (reply.printedLine, c.printed) << c.name;
        EXPECT_EQ (reply.result.toStdString(), c.result) << c.name;
        // The printed line must not contain the token, whatever the outcome.
        EXPECT_EQ (reply.printedLine.find (chat.config.token.toStdString()), std::string::npos);
        // In the stalled row the fake still holds its answer after the send has timed out, so it
        // is let go before chat goes out of scope.
        chat.service.releaseStalled();
    }
}

TEST (ChatbotRequest, FindsTheFirstFencedBlockWithoutRecursingOnLongAnswers)
{
    struct Case
    {
        std::string text, block;
    };
    // A matcher that recursed once per character could exhaust the stack on 400000 letters either
    // side of the block.
    const std::string longAnswer = std::string (400000, 'x') + "```json\n[1]\n```" + std::string (400000, 'y');
    // The content comes back trimmed and ends at the first closing fence, so a fourth backtick is
    // left out. An unclosed fence, a capitalised "JSON" and a blank block all give an empty
    // string, the same as no block.
    const Case cases[] = {
        { "none here", "" },
        { "```json\n [1] \n```", "[1]" },
        { "a```json[2]```b```json[3]```", "[2]" },
        { "```json\n[1]\n", "" },
        { "```JSON\n[1]\n```", "" },
        { "```json\n  \n```", "" },
        { "```json[1]````", "[1]" },
        { longAnswer, "[1]" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (ChatbotRequest::findJsonBlock (juce::String::fromUTF8 (c.text.c_str())).toStdString(), c.block)
            << c.text.substr (0, 40);

    // "\r\n" and "\n" go, while a lone "\r" stays: of the closing "\r\r\n" the first "\r" remains.
    EXPECT_EQ (ChatbotRequest::removeLineBreaks ("a\r\nb\nc\rd\r\r\n").toStdString(), "abc\rd\r");
    // One break is added and three are removed, so the result is two shorter than longAnswer.
    EXPECT_EQ (ChatbotRequest::removeLineBreaks (juce::String (longAnswer) + "\n").length(),
               (int) longAnswer.size() - 2)
        << "the block's two line breaks and the last one";
}
} // namespace
