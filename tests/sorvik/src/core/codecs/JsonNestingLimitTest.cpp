/*
 * Exercises a nesting bound of 128 levels, first through the bare check and then through the JUCE
 * and nlohmann parse calls that apply it. A text over the bound must come back as an empty result
 * from both.
 */
#include "core/codecs/JsonNestingLimit.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
using Sorvik::JsonNestingLimit;

std::string nested (int depth, char open = '[', char close = ']')
{
    return std::string ((std::size_t) depth, open) + std::string ((std::size_t) depth, close);
}

TEST (JsonNestingLimit, AllowsTheLimitAndRefusesOneLevelMore)
{
    struct Case
    {
        const char* what;
        std::string text;
        bool allowed;
    };

    // What counts is depth, not the number of brackets: the shallow row opens about 2,000 arrays
    // yet never goes deeper than three. The cut-short text shows that the refusal needs no closing
    // brackets.
    const Case cases[] = {
        { "128 arrays", nested (128), true },
        { "129 arrays", nested (129), false },
        { "129 objects, cut short", std::string (129, '{'), false },
        { "brackets inside a string", "[\"" + std::string (1000, '[') + "\\\"[\"]", true },
        { "many shallow arrays in a row", "[" + [] { std::string s; for (int i = 0; i < 1000; ++i) s += "[[]],"; return s; }() + "[]]", true },
    };

    for (const auto& c : cases)
        EXPECT_EQ (JsonNestingLimit::allows (c.text), c.allowed) << c.what;
}

// JUCE's parser and nlohmann's parser, each behind the bound, refuse a text nested 100,000 levels deep with a
// clear text and without touching the stack.
TEST (JsonNestingLimit, ParsersRefuseADeepTextAndReadAShallowOne)
{
    const auto deep = nested (100000);
    // Starting from 1 proves that a refusal overwrites the caller's value with void.
    juce::var value { 1 };
    const auto refused = JsonNestingLimit::parse (juce::String (deep), value);
    EXPECT_TRUE (refused.failed());
    EXPECT_EQ (refused.getErrorMessage(), JsonNestingLimit::refusal);
    EXPECT_TRUE (value.isVoid());
    EXPECT_TRUE (JsonNestingLimit::parse (juce::String (deep)).isVoid());
    EXPECT_TRUE (JsonNestingLimit::parseDocument (deep).is_discarded());
    EXPECT_TRUE (JsonNestingLimit::parseDocument ("{\"a\":").is_discarded());

    EXPECT_EQ ((int) JsonNestingLimit::parse (juce::String ("{\"a\":[1,2]}"))["a"][1], 2);
    // The outermost array holds just the next one, hence size 1 at depth 128.
    EXPECT_EQ (JsonNestingLimit::parseDocument (nested (128)).size(), 1u);
}
} // namespace
