/*
 * Checks the fonts compiled into BinaryData against the staged files on disk and against JUCE. A
 * table of expected rows drives the first test, which walks BinaryData's own name table by index,
 * compares the bytes through stagedFile and then loads them as a typeface. The second test covers
 * names that are not in the table, where the data lookup and the file name lookup follow different
 * matching rules.
 */
#include "BinaryData.h"

#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

namespace
{
struct Font
{
    const char* resource;
    const char* fileName;
    // The family name the loaded typeface reports, which need not resemble the file name:
    // digital-7.ttf reports DSEG7 Modern.
    const char* family;
};

// In the order of the name table.
const Font fonts[] = {
    { "DejaVuSansMono_ttf", "DejaVuSansMono.ttf", "DejaVu Sans Mono" },
    { "InterBold_ttf", "Inter-Bold.ttf", "Inter" },
    { "InterItalic_ttf", "Inter-Italic.ttf", "Inter" },
    { "InterRegular_ttf", "Inter-Regular.ttf", "Inter" },
    { "InterSemiBold_ttf", "Inter-Semi-Bold.ttf", "Inter" },
    { "SourceSansProBold_ttf", "SourceSansPro-Bold.ttf", "Source Sans Pro" },
    { "SourceSansProRegular_ttf", "SourceSansPro-Regular.ttf", "Source Sans Pro" },
    { "alarmclock_ttf", "alarm-clock.ttf", "DSEG14 Classic" },
    { "digital7mono_ttf", "digital-7-mono.ttf", "DSEG14 Classic" },
    { "digital7_ttf", "digital-7.ttf", "DSEG7 Modern" },
};

// Reads the whole file as raw bytes; binary mode keeps line-end translation from changing them. A
// file that cannot be opened gives an empty vector, which then fails the size comparison with a
// non-empty resource.
std::vector<char> stagedFile (const char* fileName)
{
    std::ifstream in (std::string (KESTRUNE_FONT_STAGE) + "/" + fileName, std::ios::binary);
    return { std::istreambuf_iterator<char> (in), std::istreambuf_iterator<char>() };
}
} // namespace

TEST (EmbeddedFonts, NameTableLookupsAndData)
{
    // Stops the test here on a mismatch, before the loop could index past the end of a shorter
    // table.
    ASSERT_EQ (BinaryData::namedResourceListSize, 10);
    for (int i = 0; i < 10; ++i)
    {
        const auto& font = fonts[i];
        EXPECT_STREQ (BinaryData::namedResourceList[i], font.resource);
        EXPECT_STREQ (BinaryData::originalFilenames[i], font.fileName);
        EXPECT_STREQ (BinaryData::getNamedResourceOriginalFilename (font.resource), font.fileName);

        // No file has this size, so a lookup that leaves the size unwritten is noticed.
        int size = -1;
        const auto* data = BinaryData::getNamedResource (font.resource, size);
        ASSERT_NE (data, nullptr) << font.resource;
        const auto file = stagedFile (font.fileName);
        // Must hold before the memcmp, which reads file.size() bytes from both buffers.
        ASSERT_EQ (static_cast<std::size_t> (size), file.size()) << font.resource;
        EXPECT_EQ (std::memcmp (data, file.data(), file.size()), 0) << font.resource;

        // Every face loads as a typeface of its family.
        const auto typeface = juce::Typeface::createSystemTypefaceFor (data, static_cast<size_t> (size));
        ASSERT_NE (typeface, nullptr) << font.resource;
        EXPECT_EQ (typeface->getName(), juce::String (font.family)) << font.resource;
    }
    EXPECT_STREQ (BinaryData::getNamedResourceOriginalFilename ("digital7mono_ttf"), "digital-7-mono.ttf");
}

TEST (EmbeddedFonts, UnknownNamesAndHashCollisions)
{
    struct Case
    {
        const char* name;
        const char* resolvesTo; // nullptr: nothing
    };
    // In the last row 't','f' becomes 'u','G': 31·116 + 102 and 31·117 + 71 are both 3698, so the
    // two names hash alike.
    const Case cases[] = {
        { "InterBold", nullptr },
        { "", nullptr },
        { nullptr, nullptr },
        // The lookup goes by the name's hash alone (h = 31·h + c): raising one character by one and lowering the
        // next by 31 keeps the hash, so this name yields the digital face.
        { "digital7_tuG", "digital7_ttf" },
    };
    for (const auto& test : cases)
    {
        int size = -1;
        const auto* data = BinaryData::getNamedResource (test.name, size);
        if (test.resolvesTo == nullptr)
        {
            EXPECT_EQ (data, nullptr) << (test.name ? test.name : "null");
            // The size is written as 0 even when nothing is found; it does not keep the -1 from
            // above.
            EXPECT_EQ (size, 0);
        }
        else
        {
            int expectedSize = 0;
            EXPECT_EQ (data, BinaryData::getNamedResource (test.resolvesTo, expectedSize));
            EXPECT_EQ (size, expectedSize);
        }
        // The file name lookup compares names exactly (it is not meant for a null name).
        if (test.name != nullptr)
        {
            // Holds for the colliding name too, which the data lookup above does resolve.
            EXPECT_EQ (BinaryData::getNamedResourceOriginalFilename (test.name), nullptr);
        }
    }
}
