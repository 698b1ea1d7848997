/*
 * Compares the partial-ratio scorer with a reference implementation, PartialRatioOracle, on chosen
 * and on seeded random strings. A scorer is built once for a word and then applied to texts, while
 * the free function takes both at once, and both must give the reference's result. A small table
 * of literal scores checks the values without relying on the reference. Scores are compared as
 * exact doubles, so a change that only alters the rounding fails as well.
 */
#include "search/CachedPartialRatio.h"
#include "support/PartialRatioOracle.h"

#include <gtest/gtest.h>

#include <random>

namespace
{
// Appends whole copies and cuts off the excess: "abc" at length 5 grows to "abcabc" and becomes
// "abcab". The pattern must not be empty unless the length is 0, or the loop would not end.
std::string repeatPattern (std::string_view pattern, std::size_t length)
{
    std::string text;
    while (text.size() < length)
        text += pattern;
    text.resize (length);
    return text;
}

// Draws byte by byte, so a multibyte character in the alphabet can be torn apart. The alphabet
// must not be empty, as its size minus one is the upper bound. Each byte advances the caller's
// generator, which makes the order of calls part of the test data.
std::string randomText (std::mt19937& random, std::size_t length, std::string_view alphabet)
{
    std::uniform_int_distribution<std::size_t> pick (0, alphabet.size() - 1);
    std::string text;
    for (std::size_t k = 0; k < length; ++k)
        text += alphabet[pick (random)];
    return text;
}

struct HandCase
{
    const char* what;
    std::string word;
    std::string text;
};

// The word lengths 63, 64 and 65 lie around the width of a 64-bit integer, where a matcher that
// keeps one bit per byte needs a second integer. The 200-byte words need four. Other rows cover
// empty input, equal lengths and words longer than the text.
std::vector<HandCase> handCases()
{
    const auto sixtyFour = repeatPattern ("abcdefgh", 64);
    return {
        { "two empty strings", "", "" },
        { "empty word", "", "lead guitar" },
        { "empty text", "gui", "" },
        { "word inside the text", "gui", "lead guitar" },
        { "typo in the word", "gutiar", "lead guitar crunch" },
        { "no byte in common", "xyz", "lead guitar" },
        { "equal lengths, better the other way", "abcd", "bcda" },
        { "equal lengths, same", "vocal", "vocal" },
        { "equal lengths, reversed", "abcdef", "fedcba" },
        { "word longer than the text", "guitarist", "guitar" },
        { "single byte present", "a", "banana" },
        { "single byte absent", "q", "banana" },
        { "match at the very start", "leadx", "lead guitar" },
        { "match at the very end", "ytar", "lead guitar" },
        { "repeated bytes", "aaaa", "abababab" },
        { "63-byte word", repeatPattern ("abcdefgh", 63), "xx" + repeatPattern ("abcdefgh", 90) + "yy" },
        { "64-byte word", sixtyFour, "x" + repeatPattern ("abcdefgh", 120) },
        { "64-byte word with typos", repeatPattern ("abcdefgz", 64), repeatPattern ("hgfedcba", 130) },
        { "65-byte word", repeatPattern ("abcdefgh", 65), "zz" + repeatPattern ("abcdefgh", 80) },
        { "200-byte word", repeatPattern ("lead guitar ", 200), repeatPattern ("guitar lead ", 230) },
        { "200-byte word over a short text", repeatPattern ("lead guitar ", 200), "guitar" },
        { "64 against 64", sixtyFour, repeatPattern ("hgfedcba", 64) },
        { "65 against 65", repeatPattern ("abcdefgh", 65), repeatPattern ("bcdefgha", 65) },
        { "multibyte word", "\xc3\xa9t\xc3\xa9", "\xc3\xa9t\xc3\xa9 chaud" },
        { "multibyte partial", "caf\xc3\xa9", "cafe au lait caf\xc3\xa8" },
        { "multibyte text, ascii word", "neon", "n\xc3\xa9on bleu" },
    };
}
} // namespace

TEST (CachedPartialRatio, EqualsTheDefinitionOnHandCases)
{
    for (const auto& c : handCases())
    {
        SCOPED_TRACE (c.what);
        const CachedPartialRatio scorer (c.word);
        EXPECT_EQ (scorer.similarity (c.text), PartialRatioOracle::partialRatio (c.word, c.text));
        EXPECT_EQ (partialRatio (c.word, c.text), PartialRatioOracle::partialRatio (c.word, c.text));
    }
}

TEST (CachedPartialRatio, KnownValues)
{
    struct Known
    {
        const char* word;
        const char* text;
        double expected;
    };
    // Two empty strings count as equal, while one empty side scores 0. In the last row three of
    // four bytes match in order, so the score is 2 x 3 / 8, or 75.
    const Known known[] = {
        { "", "", 100.0 },
        { "", "a", 0.0 },
        { "a", "", 0.0 },
        { "gui", "lead guitar", 100.0 },
        { "guitarist", "guitar", 100.0 }, // the text lies whole inside the longer word
        { "xyz", "lead guitar", 0.0 },
        { "abcd", "abxd", 75.0 },
    };
    for (const auto& k : known)
    {
        SCOPED_TRACE (std::string (k.word) + " / " + k.text);
        EXPECT_EQ (partialRatio (k.word, k.text), k.expected);
    }
}

// The ratio is 100 x (1 - distance / total length), where the distance counts only insertions and
// deletions. A replaced byte costs two: "abcd" to "abxd" has distance 2 over 8 bytes, hence 75.
// Two empty strings have a total length of 0 and are defined as 100.
TEST (CachedPartialRatio, IndelRatioFollowsItsFormula)
{
    EXPECT_EQ (indelRatio ("", ""), 100.0);
    EXPECT_EQ (indelRatio ("abc", ""), 0.0);
    EXPECT_EQ (indelRatio ("abcd", "abxd"), 75.0);
    EXPECT_EQ (indelRatio ("lead", "load"), PartialRatioOracle::ratio ("lead", "load"));
}

TEST (CachedPartialRatio, EqualsTheDefinitionOnSeededRandomStrings)
{
    // The fixed seed repeats the same strings on each run with the same standard library; the
    // distributions may draw differently in another one.
    std::mt19937 random (20261218);
    // A small alphabet makes long common subsequences; the wide one includes bytes above 127.
    const std::string alphabets[] = { "ab", "abcdefgh ", "lead guitar vocal bass drum",
                                      std::string ("\xc3\xa9\xa8xyz") };
    const std::size_t wordLengths[] = { 1, 2, 3, 5, 8, 13, 31, 63, 64, 65, 90 };

    int compared = 0;
    for (const auto& alphabet : alphabets)
        for (const auto wordLength : wordLengths)
            for (int round = 0; round < 6; ++round)
            {
                const auto word = randomText (random, wordLength, alphabet);
                // One scorer serves four texts in a row, so anything left over from one text would
                // spoil the next score.
                const CachedPartialRatio scorer (word);
                // For a word of 5 bytes the texts have 0 to 30 bytes, so the word is sometimes the
                // longer side. The first text of each round has exactly the word's length.
                std::uniform_int_distribution<std::size_t> textLength (0, wordLength * 2 + 20);
                for (int text = 0; text < 4; ++text)
                {
                    // Shorter, as long as and longer than the word.
                    const auto length = text == 0 ? wordLength : textLength (random);
                    const auto haystack = randomText (random, length, alphabet);
                    ASSERT_EQ (scorer.similarity (haystack), PartialRatioOracle::partialRatio (word, haystack))
                        << "word \"" << word << "\" text \"" << haystack << "\"";
                    ++compared;
                }
            }

    // Four alphabets, eleven lengths, six rounds and four texts make 1056 comparisons. The count
    // shows that no loop was silently skipped.
    EXPECT_EQ (compared, 4 * 11 * 6 * 4);
}
