#pragma once

#include <juce_core/juce_core.h>
#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

namespace Sorvik
{
/**
    The nesting bound for every JSON text that comes from outside: replies, sign-in tokens, settings, states,
    presets and model documents.

    JUCE's parser recurses once per level, so a reply nested a hundred thousand levels deep (the reply cap admits
    millions) overflowed the host's stack; nothing the product reads nests deeper than a few levels. Texts are
    measured first, in one pass without recursion, and refused with `refusal` when they nest deeper than
    `maximumDepth`.
*/
class JsonNestingLimit
{
public:
    static constexpr int maximumDepth = 128;
    static constexpr const char* refusal = "The JSON text is nested more than 128 levels deep.";

    /** True when no array or object in the text sits deeper than `maximumDepth` (strings are skipped). */
    static bool allows (std::string_view text) noexcept;

    /** juce::JSON::parse, after the nesting check: a deeper text fails with `refusal`. */
    static juce::Result parse (const juce::String& text, juce::var& result);

    /** juce::JSON::parse (text), after the nesting check: a deeper text gives a void var. */
    static juce::var parse (const juce::String& text);

    /** nlohmann::json::parse without exceptions, after the nesting check: a deeper or malformed text gives a
        discarded value. */
    static nlohmann::json parseDocument (std::string_view text);
};
} // namespace Sorvik
