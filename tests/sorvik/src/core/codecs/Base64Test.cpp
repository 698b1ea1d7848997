/*
 * Checks a Base64 codec in both directions: against fixed pairs, against JUCE's encoder, and on
 * damaged text. Two helpers wrap the pointer and size calls so that the tests can pass whole
 * strings. Text whose length is not a multiple of four must throw, while wrong characters inside
 * whole groups must decode quietly.
 */
#include "core/codecs/Base64.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <random>
#include <stdexcept>
#include <string>

namespace
{
using Sorvik::Base64;

std::string encode (const std::string& bytes)
{
    return Base64::encode (reinterpret_cast<const unsigned char*> (bytes.data()), bytes.size());
}

std::string decode (const std::string& text)
{
    return Base64::decode (text.data(), text.size());
}

TEST (Base64, EncodesAndDecodesKnownVectors)
{
    struct Case
    {
        std::string bytes, text;
    };
    // RFC 4648 section 10, then the last two characters of the alphabet.
    const Case cases[] = {
        { "", "" },
        { "f", "Zg==" },
        { "fo", "Zm8=" },
        { "foo", "Zm9v" },
        { "foob", "Zm9vYg==" },
        { "fooba", "Zm9vYmE=" },
        { "foobar", "Zm9vYmFy" },
        { "a", "YQ==" },
        { "ab", "YWI=" },
        { "abc", "YWJj" },
        { std::string ("\xfb\xff\xbf\x00", 4), "+/+/AA==" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        EXPECT_EQ (encode (c.bytes), c.text);
        EXPECT_EQ (decode (c.text), c.bytes);
    }
}

TEST (Base64, RoundTripsEveryLengthAndMatchesJuce)
{
    // The fixed seed yields the same bytes on each run, so a failing length can be reproduced.
    std::mt19937 random (64);
    std::string bytes;

    for (size_t length = 0; length <= 300; ++length)
    {
        SCOPED_TRACE ("length " + std::to_string (length));
        const auto text = encode (bytes);

        EXPECT_EQ (text, juce::Base64::toBase64 (bytes.data(), bytes.size()).toStdString());
        EXPECT_EQ (decode (text), bytes);

        bytes += (char) random();
    }
}

TEST (Base64, RejectsTextWhoseLengthIsNotAMultipleOfFour)
{
    for (const std::string text : { "Y", "YQ", "YQ=", "YWJjY", "Zm9vYmE" })
    {
        SCOPED_TRACE (text);
        try
        {
            decode (text);
            // Reached only when decode returns; without it a missing exception would let the test
            // pass.
            ADD_FAILURE() << "no error raised";
        }
        catch (const std::runtime_error& error)
        {
            EXPECT_STREQ (error.what(), "Base64::decode input data size is not a multiple of 4");
        }
    }
}

// Damaged text decodes to something rather than failing: "=" anywhere and foreign characters count as zero.
TEST (Base64, DecodesForeignCharactersAndInnerPaddingAsZeroBits)
{
    struct Case
    {
        std::string text, bytes;
    };
    // "Y=Jj" gives the six-bit values 24, 0, 9 and 35, which pack into hex 60 02 63. Padding
    // shortens the result only at the end: in "YQ==YQ==" the first group yields three bytes, the
    // last one. That literal is split because the hex escape would otherwise swallow the second
    // "a" as a digit.
    const Case cases[] = {
        { "A*B?", std::string ("\x00\x00\x40", 3) },
        { "YQ==YQ==", std::string ("a\x00\x00"
                                   "a",
                                   4) },
        { "Y=Jj", std::string ("\x60\x02\x63", 3) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        EXPECT_EQ (decode (c.text), c.bytes);
    }
}
} // namespace
