#pragma once

#include "ChatbotRequest.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <string>
#include <vector>

/**
    The bubbles one reply becomes, in order: an introduction (with the assistant's name), the list of presets an
    answer's json block names that the plug-in holds, and a closing text; or the one apology when no answer came.
*/
class ChatAnswerBubbles
{
public:
    struct Bubble
    {
        /** The text as it will be shown: line breaks already removed where they go. */
        juce::String text;
        bool showName = false;
        /** A list bubble: one link per entry of names and packs, and a bullet line each in the text. */
        bool isList = false;
        juce::StringArray names;
        juce::StringArray packs;
    };

    /** Whether the plug-in holds a preset: (pack, name). */
    using HasPreset = std::function<bool (const std::string& pack, const std::string& name)>;

    static std::vector<Bubble> of (const ChatbotReply& reply, const HasPreset& hasPreset);

    /** An assistant text bubble: numbered lists keep their lines only where the caller says so. */
    static Bubble textBubble (const juce::String& text, bool showName, bool keepLineBreaks);

    static constexpr const char* timedOutText = "Whoops! It looks like your session timed out. Please try again.";
};
