#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <string>
#include <string_view>

/**
    The fuzzy partial ratio of a short word against longer texts, on bytes: the shorter of the two strings is
    slid over the longer one (its prefixes, every window of its own length, its suffixes), and the best indel
    similarity of a window counts. When both strings are as long, the better of the two directions counts; two
    empty strings are alike (100), one empty string matches nothing (0).

    The word's bit masks are built once, so scoring many texts against it costs one bit-parallel pass per
    window for words of up to 64 bytes; longer words fall back to plain dynamic programming. The values are
    exactly those of the definition, not approximations.
*/
class CachedPartialRatio
{
public:
    explicit CachedPartialRatio (std::string_view word);

    /** From 0 to 100; score cut-off 0. */
    double similarity (std::string_view text) const;

    /** The longest bit-parallel needle. */
    static constexpr std::size_t maxBitParallelLength = 64;

private:
    std::string word;
    std::array<std::uint64_t, 256> forwardMasks {};
    std::array<std::uint64_t, 256> backwardMasks {};
    std::bitset<256> present;
};

/** The indel similarity of two strings, (1 - indel distance / total length) x 100; 100 for two empty ones. */
double indelRatio (std::string_view first, std::string_view second);

/** The partial ratio of two strings, as CachedPartialRatio computes it. */
double partialRatio (std::string_view first, std::string_view second);
