#pragma once

#include "ChatbotConfig.h"

#include <juce_core/juce_core.h>

#include <cstddef>
#include <string>

/** What came back for one question, ready for the message thread. */
struct ChatbotReply
{
    enum class Kind
    {
        /** No connection, no whole reply, or the time-out passed. */
        connectionFailure,
        /** An empty body, one that is not a JSON object, or one longer than the cap. */
        parseFailure,
        answer
    };

    Kind kind = Kind::connectionFailure;
    /** 0 when no reply came. */
    int status = 0;
    /** The reply's "text"; empty when it has none. */
    juce::String text;
    /** The first fenced json block of the text, trimmed; empty when there is none. */
    juce::String block;
    /** "Server connection error", "Parsing error", or empty for an answer. */
    juce::String result;
    /** The line written to standard output for this request. */
    std::string printedLine;

    bool hasBlock() const
    {
        return block.isNotEmpty();
    }
};

/**
    One question to the assistant's chat service: a POST of the question alone (no earlier messages) with the
    conversation id, the bearer token only to the configured address, and the reply's "text". The status code is
    not looked at: any parsable reply is an answer. Runs on a worker thread and touches nothing shared.
*/
class ChatbotRequest
{
public:
    /** A reply longer than this is refused unread; answers are a few kilobytes. */
    static constexpr std::size_t replyCap = 1 << 20;
    static constexpr int maxRedirects = 5;

    /** The request body: "messages", "chatbotId", "stream", "temperature", "model", "conversationId", in
        that order. */
    static juce::String makeBody (const ChatbotConfig& config, const std::string& conversationId,
                                  const juce::String& question);

    /** Sends one question and reads the answer, bounded by the configuration's time-out. Refuses an address
        that may not carry the token without sending anything. Does not print. */
    static ChatbotReply send (const ChatbotConfig& config, const std::string& conversationId,
                              const juce::String& question);

    /** The reply of a body as it came (the transfer's outcome aside). */
    static ChatbotReply readBody (int status, const juce::MemoryBlock& body);

    /** The first block fenced by three backquotes and "json", up to the next three backquotes, trimmed; empty
        when there is none. Written without regular expressions, which recurse per character on long answers. */
    static juce::String findJsonBlock (const juce::String& text);

    /** The text without its line feeds and the carriage returns right before them. */
    static juce::String removeLineBreaks (const juce::String& text);

    /** A fresh version-4 UUID from the system's random source, dashed and in lower case. */
    static std::string makeConversationId();

    static constexpr const char* connectionErrorText = "Server connection error";
    static constexpr const char* parsingErrorText = "Parsing error";
};
