// Cutting impulse paths apart: every edge case as one table for both functions, and the delay's own split.

#include "editor/panels/ImpulsePathParts.h"
#include "editor/panels/effects/ModuleDelayDefaultComponent.h"

#include <gtest/gtest.h>

namespace
{
// Runs tables of literal paths through the path-splitting functions and compares each returned
// piece with the expected text, printing the path when one differs. The first table also holds
// getFileStem to the same answer as the variant of splitIntoPathParts, so the two cannot drift
// apart.
TEST (ImpulsePathParts, SplitAndStemAgreeOnEveryEdgeCase)
{
    struct Case
    {
        const char* path;
        const char* category;
        const char* name;
        const char* variant;
    };
    const Case cases[] = {
        { "Heaven/Chamber 1/Short.wav", "Heaven", "Chamber 1", "Short" },
        { "a/b", "a", "b", "b" },
        { "a.b/c", "a.b", "c", "c" },
        { "abc.wav", "abc.wav", "abc.wav", "abc" },
        { "abc", "abc", "abc", "abc" },
        { "a/b/c/d.e", "a", "b", "d" },
        { "a/b/", "a", "b", "" },
        { "x/y/z.tar.wav", "x", "y", "z.tar" },
        { "", "", "", "" },
    };

    // The pieces are the first segment, the second segment and the stem of the last, so a/b/c/d.e
    // gives a, b and d, with c dropped.
    for (const auto& c : cases)
    {
        const auto parts = splitIntoPathParts (c.path);
        EXPECT_EQ (parts.category, c.category) << c.path;
        EXPECT_EQ (parts.name, c.name) << c.path;
        EXPECT_EQ (parts.variant, c.variant) << c.path;
        EXPECT_EQ (getFileStem (c.path), c.variant) << c.path;
    }
}

TEST (ImpulsePathParts, DelayPathsSplitIntoUnitAndType)
{
    struct Case
    {
        const char* path;
        const char* unit;
        const char* type;
    };
    // A lone segment serves for both pieces, but only the type loses its extension: Echo.wav gives
    // Echo.wav and Echo.
    const Case cases[] = {
        { "Default/Reflection/Studio Tape.wav", "Reflection", "Studio Tape" },
        { "Default/Echo.wav", "Echo.wav", "Echo" },
        { "Echo.wav", "Echo.wav", "Echo" },
        { "", "", "" },
    };

    for (const auto& c : cases)
    {
        const auto [unit, type] = splitDelayModelPath (c.path);
        EXPECT_EQ (unit, c.unit) << c.path;
        EXPECT_EQ (type, c.type) << c.path;
    }
}
} // namespace
