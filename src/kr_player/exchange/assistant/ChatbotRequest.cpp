/*
 * Carries one question to the chat service and turns whatever comes back into a ChatbotReply.
 * send() checks the address, posts the result of makeBody() and sorts the transfer's outcome: a
 * missing or oversized reply becomes a failure, and a received body goes on to readBody(), which
 * extracts the text and its fenced block. Failures are returned as values with their own error
 * text and printed line, so a caller handles them like answers. The functions keep no state
 * between calls, so the conversation id is passed in with each question.
 */
#include "ChatbotRequest.h"

#include "api/VexmoorTransfer.h"
#include "core/codecs/JsonNestingLimit.h"

#include <cstdio>
#include <random>

namespace
{
std::string printedLineFor (int status)
{
    char line[64];
    // A request cancelled at its deadline reports -1; no reply has no status either way.
    std::snprintf (line, sizeof (line), "Chatbot returned HTTP %i %s\n", juce::jmax (0, status), "");
    return line;
}

// Text and block stay empty in a failed reply; only the kind, status, error text and printed line
// are set.
ChatbotReply failure (ChatbotReply::Kind kind, int status)
{
    ChatbotReply reply;
    reply.kind = kind;
    reply.status = status;
    reply.result = kind == ChatbotReply::Kind::connectionFailure ? ChatbotRequest::connectionErrorText
                                                                 : ChatbotRequest::parsingErrorText;
    reply.printedLine = printedLineFor (status);
    return reply;
}

bool isJsonSpace (juce::juce_wchar c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}
} // namespace

juce::String ChatbotRequest::makeBody (const ChatbotConfig& config, const std::string& conversationId,
                                       const juce::String& question)
{
    // Both objects are reference counted and pass to a juce::var below, which frees them, so they
    // must not be deleted here.
    auto* message = new juce::DynamicObject();
    // The helper is joined with no separator, so any space or line break between the two has to be
    // part of the helper itself.
    message->setProperty ("content", question + config.userInputHelper);
    message->setProperty ("role", config.user);

    auto* body = new juce::DynamicObject();
    body->setProperty ("messages", juce::Array<juce::var> { juce::var (message) });
    body->setProperty ("chatbotId", config.chatbotId);
    body->setProperty ("stream", false);
    body->setProperty ("temperature", 0);
    body->setProperty ("model", config.model);
    body->setProperty ("conversationId", juce::String (conversationId));

    return juce::JSON::toString (juce::var (body));
}

ChatbotReply ChatbotRequest::send (const ChatbotConfig& config, const std::string& conversationId,
                                   const juce::String& question)
{
    // The check is repeated here because a configuration can be filled in without readValue(); it
    // precedes the header that carries the token.
    if (! ChatbotConfig::isSafeAddress (config.endpointURL))
        return failure (ChatbotReply::Kind::connectionFailure, 0);

    // The options keep a pointer to this variable, so it must outlive the transfer. It stays 0 if
    // no status is ever written.
    int status = 0;
    const auto url = juce::URL (config.endpointURL).withPOSTData (makeBody (config, conversationId, question));
    const auto options =
        juce::URL::InputStreamOptions (juce::URL::ParameterHandling::inPostData)
            .withExtraHeaders ("Authorization: Bearer " + config.token + "\r\nContent-Type: application/json")
            .withConnectionTimeoutMs (config.requestTimeoutMs)
            .withNumRedirectsToFollow (maxRedirects)
            .withStatusCode (&status);

    const auto transfer = VexmoorTransfer::send (url, options, config.requestTimeoutMs, replyCap);

    switch (transfer.outcome)
    {
        case VexmoorTransfer::Outcome::noReply:
            return failure (ChatbotReply::Kind::connectionFailure, status);
        case VexmoorTransfer::Outcome::tooLarge:
            return failure (ChatbotReply::Kind::parseFailure, status);
        case VexmoorTransfer::Outcome::received:
            break;
    }

    return readBody (status, transfer.body);
}

ChatbotReply ChatbotRequest::readBody (int status, const juce::MemoryBlock& body)
{
    const std::string_view text (static_cast<const char*> (body.getData()), body.getSize());
    // An empty body skips the parser and takes the same failure path as malformed JSON.
    const auto document = text.empty() ? nlohmann::json (nlohmann::json::value_t::discarded)
                                       : Sorvik::JsonNestingLimit::parseDocument (text);

    if (document.is_discarded() || ! document.is_object())
        return failure (ChatbotReply::Kind::parseFailure, status);

    ChatbotReply reply;
    reply.kind = ChatbotReply::Kind::answer;
    reply.status = status;

    // An absent or null "text" still counts as an answer, only an empty one. Other types are kept
    // as JSON text, so 42 becomes "42".
    if (const auto found = document.find ("text"); found != document.end() && ! found->is_null())
        reply.text = juce::String::fromUTF8 (found->is_string() ? found->get_ref<const std::string&>().c_str()
                                                                : found->dump().c_str());

    reply.block = findJsonBlock (reply.text);
    reply.printedLine = printedLineFor (status);
    return reply;
}

juce::String ChatbotRequest::findJsonBlock (const juce::String& text)
{
    // A block with no closing fence cannot be closed by a later one either, so the first opening decides.
    const auto open = text.indexOf ("```json");
    if (open < 0)
        return {};

    // The search starts 7 characters on, past the opening fence. In "```json {} ```" the opening
    // is at 0 and the closing at 11, which leaves " {} " and, once trimmed, "{}".
    const auto close = text.indexOf (open + 7, "```");
    if (close < 0)
        return {};

    // Character pointers advance by whole characters, as the indices from indexOf() do, so text
    // outside ASCII before the block does not shift it.
    auto start = text.getCharPointer() + (open + 7);
    auto end = text.getCharPointer() + close;
    while (start < end && isJsonSpace (*start))
        ++start;
    while (end > start && isJsonSpace (*(end - 1)))
        --end;
    return juce::String (start, end);
}

juce::String ChatbotRequest::removeLineBreaks (const juce::String& text)
{
    // Working on bytes is sound because every byte of a multi-byte UTF-8 character is above 0x7f
    // and cannot be mistaken for a line break.
    const auto utf8 = text.toStdString();
    std::string kept;
    kept.reserve (utf8.size());

    for (std::size_t i = 0; i < utf8.size(); ++i)
    {
        if (utf8[i] == '\n')
            continue;
        // A lone carriage return is kept. Nothing replaces what is dropped, so "one\r\ntwo"
        // becomes "onetwo".
        if (utf8[i] == '\r' && i + 1 < utf8.size() && utf8[i + 1] == '\n')
            continue;
        kept.push_back (utf8[i]);
    }

    return juce::String::fromUTF8 (kept.data(), (int) kept.size());
}

std::string ChatbotRequest::makeConversationId()
{
    std::random_device source;
    std::uint8_t bytes[16];
    // Four draws fill the 16 bytes, each giving its low 32 bits, lowest byte first.
    for (std::size_t i = 0; i < sizeof (bytes); i += 4)
    {
        const auto word = source();
        for (std::size_t b = 0; b < 4; ++b)
            bytes[i + b] = static_cast<std::uint8_t> (word >> (8 * b));
    }

    // The high half of byte 6 holds the version and the top two bits of byte 8 the variant: 0x9c
    // becomes 0x4c, and 0xff becomes 0xbf.
    bytes[6] = static_cast<std::uint8_t> ((bytes[6] & 0x0f) | 0x40);
    bytes[8] = static_cast<std::uint8_t> ((bytes[8] & 0x3f) | 0x80);

    static constexpr char digits[] = "0123456789abcdef";
    std::string id;
    for (std::size_t i = 0; i < sizeof (bytes); ++i)
    {
        // Dashes before these bytes give the 8-4-4-4-12 grouping, 36 characters in all.
        if (i == 4 || i == 6 || i == 8 || i == 10)
            id.push_back ('-');
        id.push_back (digits[bytes[i] >> 4]);
        id.push_back (digits[bytes[i] & 0x0f]);
    }
    return id;
}
