/*
 * Measures bracket depth on the raw text, then hands accepted text to one of two parsers. The scan
 * checks no syntax, so malformed text can pass it and is left for the parser to reject.
 */
#include "JsonNestingLimit.h"

namespace Sorvik
{
bool JsonNestingLimit::allows (std::string_view text) noexcept
{
    int depth = 0;
    bool inString = false;

    for (std::size_t i = 0; i < text.size(); ++i)
    {
        const auto c = text[i];

        if (inString)
        {
            // Skips the escaped character, so \" does not end the string and brackets after it
            // stay ignored.
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        }
        else if (c == '"')
        {
            inString = true;
        }
        else if (c == '[' || c == '{')
        {
            // Counted before comparing: level 128 passes, level 129 is refused.
            if (++depth > maximumDepth)
                return false;
        }
        else if (c == ']' || c == '}')
        {
            --depth;
        }
    }

    return true;
}

juce::Result JsonNestingLimit::parse (const juce::String& text, juce::var& result)
{
    if (! allows (text.toStdString()))
    {
        // Clears whatever the caller's variable held before.
        result = juce::var();
        return juce::Result::fail (refusal);
    }

    return juce::JSON::parse (text, result);
}

juce::var JsonNestingLimit::parse (const juce::String& text)
{
    juce::var result;
    return parse (text, result).wasOk() ? result : juce::var();
}

nlohmann::json JsonNestingLimit::parseDocument (std::string_view text)
{
    if (! allows (text))
        return nlohmann::json (nlohmann::json::value_t::discarded);

    return nlohmann::json::parse (text, nullptr, false);
}
} // namespace Sorvik
