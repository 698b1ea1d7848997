/*
 * Checks the text form of five compressor trace floats: writing them, reading them back and
 * splitting the text at its bars. Values pass through makeRawCompressorTrace to a string and
 * through parseCompressorTraceString back to a struct, and bitsOf turns both structs into integers
 * for comparison. Malformed text is expected to yield the default values, so the test that pins
 * those defaults to literal numbers gives the rejection cases their meaning. The tests share only
 * constants and can run in any order.
 */
#include "models/dynamics/CompressorTrace.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <string>
#include <vector>

namespace
{
using Sorvik::CompressorTraceValues;
using Sorvik::makeRawCompressorTrace;
using Sorvik::parseCompressorTraceString;
using Sorvik::splitCompressorTraceValues;

// Each part after the tag is the Base64 of one float's four bytes, lowest byte first: 1.0f is
// 0x3f800000, stored as 00 00 80 3f, which encodes to AACAPw==.
const std::string defaultsText = "Raw|AACAPw==|AAAAAA==|AACAPw==|AAAAAA==|AAAAAA==";

std::vector<std::uint32_t> bitsOf (const CompressorTraceValues& v)
{
    return { std::bit_cast<std::uint32_t> (v.invRatioAttackFF), std::bit_cast<std::uint32_t> (v.invRatioAttackFB),
             std::bit_cast<std::uint32_t> (v.invRatioReleaseFF), std::bit_cast<std::uint32_t> (v.invRatioReleaseFB),
             std::bit_cast<std::uint32_t> (v.smoothing) };
}

// Taken from a value-initialised struct, so it follows the type's own defaults if they change.
const std::vector<std::uint32_t> defaultBits = bitsOf (CompressorTraceValues {});

TEST (CompressorTrace, DefaultsAreOneZeroOneZeroZero)
{
    const CompressorTraceValues values;
    EXPECT_EQ (values.invRatioAttackFF, 1.0f);
    EXPECT_EQ (values.invRatioAttackFB, 0.0f);
    EXPECT_EQ (values.invRatioReleaseFF, 1.0f);
    EXPECT_EQ (values.invRatioReleaseFB, 0.0f);
    EXPECT_EQ (values.smoothing, 0.0f);
}

TEST (CompressorTrace, RawTextsAreExact)
{
    struct Case
    {
        CompressorTraceValues values;
        std::string text;
    };

    const Case cases[] = {
        { {}, defaultsText },
        { { 0.5f, 1.0f, 0.25f, 1.0f, 0.3f }, "Raw|AAAAPw==|AACAPw==|AACAPg==|AACAPw==|mpmZPg==" },
        { { -2.0f, 0.0f, 0.0f, -2.0f, 1.0f }, "Raw|AAAAwA==|AAAAAA==|AAAAAA==|AAAAwA==|AACAPw==" },
    };

    for (const auto& c : cases)
    {
        const auto text = makeRawCompressorTrace (c.values);
        EXPECT_EQ (text, c.text);
        // Three characters of tag plus five times a bar and eight Base64 characters: 3 + 5 * 9 =
        // 48, whatever the values.
        EXPECT_EQ (text.size(), 48u);
        EXPECT_EQ (bitsOf (parseCompressorTraceString (c.text)), bitsOf (c.values)) << c.text;
    }
}

TEST (CompressorTrace, AnyFiveFloatsComeBackBitForBit)
{
    // NaN payloads (quiet and signalling), signed zero, infinities, the smallest subnormal and the largest float.
    const std::uint32_t patterns[] = { 0x7fc00001u, 0xffa00000u, 0x80000000u, 0x7f800000u, 0xff800000u,
                                       0x00000001u, 0x7f7fffffu, 0x3eaaaaabu, 0xc2f6e979u, 0x3f800000u };

    // Slides a window of five over the ten patterns, giving six sets; the two middle patterns pass
    // through all five positions, the outermost ones through just one.
    for (std::size_t start = 0; start + 5 <= std::size (patterns); ++start)
    {
        const CompressorTraceValues values { std::bit_cast<float> (patterns[start]),
                                             std::bit_cast<float> (patterns[start + 1]),
                                             std::bit_cast<float> (patterns[start + 2]),
                                             std::bit_cast<float> (patterns[start + 3]),
                                             std::bit_cast<float> (patterns[start + 4]) };
        const auto text = makeRawCompressorTrace (values);
        EXPECT_EQ (bitsOf (parseCompressorTraceString (text)), bitsOf (values)) << text;

        // Writing what was parsed gives the same text again.
        EXPECT_EQ (makeRawCompressorTrace (parseCompressorTraceString (text)), text);
    }
}

// A text with n bars gives n + 1 parts, so the empty text gives one empty part and two bars alone
// give three.
TEST (CompressorTrace, SplitKeepsEmptyParts)
{
    struct Case
    {
        std::string text;
        std::vector<std::string> parts;
    };

    const Case cases[] = {
        { "", { "" } },
        { "a", { "a" } },
        { "a|b", { "a", "b" } },
        { "a||b", { "a", "", "b" } },
        { "a|", { "a", "" } },
        { "|", { "", "" } },
        { "|a", { "", "a" } },
        { "||", { "", "", "" } },
        { "Ref|Folder|Preset", { "Ref", "Folder", "Preset" } },
    };

    for (const auto& c : cases)
        EXPECT_EQ (splitCompressorTraceValues (c.text), c.parts) << '"' << c.text << '"';
}

TEST (CompressorTrace, AnythingButARawTextOfSixPartsParsesAsTheDefaults)
{
    // No field defaults to 0.5, so a rejected text that still left one of its half values in the
    // result would show up against defaultBits.
    const std::string one = "AACAPw==", half = "AAAAPw==";
    // Five parts with the tag, one short of a complete text; the cases below append to it to reach
    // six or seven.
    const std::string fourValues = "Raw|" + half + "|" + half + "|" + half + "|" + half;

    const std::string texts[] = {
        "",
        "Raw",
        "Raw|",
        fourValues,
        fourValues + "|",                                                  // six parts, the last empty
        fourValues + "|" + half + "|",                                     // seven parts
        fourValues + "|" + half + "|" + half,                              // seven parts
        "raw|" + half + "|" + half + "|" + half + "|" + half + "|" + half, // lower case
        "RAW|" + half + "|" + half + "|" + half + "|" + half + "|" + half,
        "Ref|Compressors|Glue", // a reference must be resolved first
        "Ref|" + half + "|" + half + "|" + half + "|" + half + "|" + half,
        " Raw|" + half + "|" + half + "|" + half + "|" + half + "|" + half,
        // Value parts that are not the Base64 of four bytes: a length that is not a multiple of 4, two bytes only,
        // an empty part.
        "Raw|AAAAPw=|" + half + "|" + half + "|" + half + "|" + half,
        "Raw|" + half + "|AAA=|" + half + "|" + half + "|" + half,
        "Raw|" + half + "|" + half + "||" + half + "|" + half,
    };

    for (const auto& text : texts)
        EXPECT_EQ (bitsOf (parseCompressorTraceString (text)), defaultBits) << '"' << text << '"';

    // The control: the same parts, well formed, are read.
    const auto values = parseCompressorTraceString (fourValues + "|" + one);
    // Both expected numbers differ from the defaults of 1 and 0, so falling back to the defaults
    // would fail here.
    EXPECT_EQ (values.invRatioAttackFF, 0.5f);
    EXPECT_EQ (values.smoothing, 1.0f);
}

// The first part's twelve characters decode to nine bytes, 00 00 80 3f 01 02 03 04 05, of which
// the first four are 1.0f.
TEST (CompressorTrace, ALongerValuePartGivesItsFirstFourBytes)
{
    // Only four-byte values are written; a longer part still carries its value in its first four bytes.
    const auto values = parseCompressorTraceString ("Raw|AACAPwECAwQF|AAAAAA==|AACAPw==|AAAAAA==|AAAAAA==");
    EXPECT_EQ (values.invRatioAttackFF, 1.0f);
}
} // namespace
