#include "CachedPartialRatio.h"

#include <algorithm>
#include <bit>
#include <vector>

namespace
{
using Byte = unsigned char;

/** The one expression every window's similarity goes through, so equal counts give equal doubles. */
double ratioOf (std::size_t commonLength, std::size_t totalLength)
{
    if (totalLength == 0)
        return 100.0;

    const auto indel = totalLength - 2 * commonLength;
    return 100.0 * (1.0 - static_cast<double> (indel) / static_cast<double> (totalLength));
}

Byte byteAt (std::string_view text, std::size_t index)
{
    return static_cast<Byte> (text[index]);
}

/** A needle with its per-byte match masks, forward and reversed (bit k stands for byte k, or for byte
    length - 1 - k), for the bit-parallel longest common subsequence (Hyyrö's formulation). */
struct BitNeedle
{
    std::string_view text;
    const std::uint64_t* forward;
    const std::uint64_t* backward;
    const std::bitset<256>* present;

    std::uint64_t relevantBits() const
    {
        return text.size() >= 64 ? ~std::uint64_t { 0 } : (std::uint64_t { 1 } << text.size()) - 1;
    }
};

std::uint64_t advance (std::uint64_t state, std::uint64_t matches)
{
    const auto u = state & matches;
    return (state + u) | (state - u);
}

std::size_t commonLength (std::uint64_t state, std::uint64_t relevant)
{
    return static_cast<std::size_t> (std::popcount (~state & relevant));
}

/** The longest common subsequence of two strings, plain dynamic programming over one rolling row. */
std::size_t plainCommonLength (std::string_view a, std::string_view b, std::vector<std::size_t>& row)
{
    row.assign (b.size() + 1, 0);

    for (std::size_t i = 0; i < a.size(); ++i)
    {
        std::size_t diagonal = 0;
        for (std::size_t j = 0; j < b.size(); ++j)
        {
            const auto above = row[j + 1];
            row[j + 1] = a[i] == b[j] ? diagonal + 1 : std::max (above, row[j]);
            diagonal = above;
        }
    }

    return row[b.size()];
}

/** Best window similarity of a needle of up to 64 bytes slid over a haystack at least as long. */
double slideBitParallel (const BitNeedle& needle, std::string_view hay)
{
    const auto length = needle.text.size();
    const auto relevant = needle.relevantBits();
    double best = 0.0;

    // The prefixes of the haystack shorter than the needle, in one pass.
    auto state = ~std::uint64_t { 0 };
    for (std::size_t end = 1; end < length; ++end)
    {
        const auto last = byteAt (hay, end - 1);
        state = advance (state, needle.forward[last]);
        // A window ending in a byte the needle lacks is beaten by the window one shorter.
        if ((*needle.present)[last])
            best = std::max (best, ratioOf (commonLength (state, relevant), length + end));
    }

    // Its suffixes shorter than the needle, in one backward pass with the reversed masks.
    state = ~std::uint64_t { 0 };
    for (std::size_t start = hay.size() - 1; start + length > hay.size(); --start)
    {
        const auto first = byteAt (hay, start);
        state = advance (state, needle.backward[first]);
        if ((*needle.present)[first])
            best = std::max (best, ratioOf (commonLength (state, relevant), length + hay.size() - start));
    }

    // Every window as long as the needle. One that ends with a byte the needle lacks is beaten by the window
    // before it (the first one by the longest prefix), which holds all of its other bytes. A window cannot share
    // more bytes with the needle than it holds bytes the needle has: when even that bound cannot beat the best
    // so far, the window is skipped. Both only leave out windows that cannot change the maximum.
    std::size_t presentInWindow = 0;
    for (std::size_t k = 0; k + 1 < length; ++k)
        presentInWindow += (*needle.present)[byteAt (hay, k)] ? 1 : 0;

    // The fewest shared bytes whose similarity beats the best so far (the similarity rises with them).
    const auto neededToBeat = [length] (double score)
    {
        std::size_t count = 0;
        while (count <= length && ratioOf (count, 2 * length) <= score)
            ++count;
        return count;
    };
    auto needed = neededToBeat (best);

    for (std::size_t start = 0; start + length <= hay.size() && best < 100.0; ++start)
    {
        const auto last = byteAt (hay, start + length - 1);
        presentInWindow += (*needle.present)[last] ? 1 : 0;
        if (start > 0)
            presentInWindow -= (*needle.present)[byteAt (hay, start - 1)] ? 1 : 0;

        if (! (*needle.present)[last] || presentInWindow < needed)
            continue;

        state = ~std::uint64_t { 0 };
        for (std::size_t k = start; k < start + length; ++k)
            state = advance (state, needle.forward[byteAt (hay, k)]);

        if (const auto score = ratioOf (commonLength (state, relevant), 2 * length); score > best)
        {
            best = score;
            needed = neededToBeat (best);
        }
    }

    return best;
}

/** The same for a longer needle, by dynamic programming: the prefixes and suffixes each in one table. */
double slidePlain (std::string_view needle, std::string_view hay)
{
    const auto length = needle.size();
    double best = 0.0;

    // column[k] = common length of needle[0:k] and the haystack's prefix read so far.
    std::vector<std::size_t> column (length + 1, 0), previous;
    for (std::size_t end = 1; end < length; ++end)
    {
        previous = column;
        const auto c = hay[end - 1];
        for (std::size_t k = 1; k <= length; ++k)
            column[k] = needle[k - 1] == c ? previous[k - 1] + 1 : std::max (previous[k], column[k - 1]);
        best = std::max (best, ratioOf (column[length], length + end));
    }

    // The same over the reversed strings for the suffixes.
    std::fill (column.begin(), column.end(), 0);
    for (std::size_t start = hay.size() - 1; start + length > hay.size(); --start)
    {
        previous = column;
        const auto c = hay[start];
        for (std::size_t k = 1; k <= length; ++k)
            column[k] = needle[length - k] == c ? previous[k - 1] + 1 : std::max (previous[k], column[k - 1]);
        best = std::max (best, ratioOf (column[length], length + hay.size() - start));
    }

    std::vector<std::size_t> row;
    for (std::size_t start = 0; start + length <= hay.size() && best < 100.0; ++start)
        best = std::max (best, ratioOf (plainCommonLength (needle, hay.substr (start, length), row), 2 * length));

    return best;
}

/** Masks of a needle built for one comparison only (a text used as the needle). */
struct TransientMasks
{
    explicit TransientMasks (std::string_view text)
    {
        for (std::size_t k = 0; k < text.size(); ++k)
        {
            const auto b = byteAt (text, k);
            forward[b] |= std::uint64_t { 1 } << k;
            backward[b] |= std::uint64_t { 1 } << (text.size() - 1 - k);
            present.set (b);
        }
    }

    std::array<std::uint64_t, 256> forward {};
    std::array<std::uint64_t, 256> backward {};
    std::bitset<256> present;
};

double slide (std::string_view needle, std::string_view hay)
{
    if (needle.size() > CachedPartialRatio::maxBitParallelLength)
        return slidePlain (needle, hay);

    const TransientMasks masks (needle);
    return slideBitParallel ({ needle, masks.forward.data(), masks.backward.data(), &masks.present }, hay);
}
} // namespace

CachedPartialRatio::CachedPartialRatio (std::string_view w)
    : word (w)
{
    if (word.size() > maxBitParallelLength)
        return;

    for (std::size_t k = 0; k < word.size(); ++k)
    {
        const auto b = byteAt (word, k);
        forwardMasks[b] |= std::uint64_t { 1 } << k;
        backwardMasks[b] |= std::uint64_t { 1 } << (word.size() - 1 - k);
        present.set (b);
    }
}

double CachedPartialRatio::similarity (std::string_view text) const
{
    if (word.empty() || text.empty())
        return word.empty() && text.empty() ? 100.0 : 0.0;

    // A word longer than the text: the text is the needle, with masks of its own.
    if (word.size() > text.size())
        return slide (text, word);

    // The word found whole in the text is a window equal to it: nothing scores higher.
    if (text.find (word) != std::string_view::npos)
        return 100.0;

    const auto forward = word.size() <= maxBitParallelLength
                             ? slideBitParallel ({ word, forwardMasks.data(), backwardMasks.data(), &present }, text)
                             : slidePlain (word, text);

    if (word.size() == text.size() && forward < 100.0)
        return std::max (forward, slide (text, word));

    return forward;
}

double indelRatio (std::string_view first, std::string_view second)
{
    std::vector<std::size_t> row;
    return ratioOf (plainCommonLength (first, second, row), first.size() + second.size());
}

double partialRatio (std::string_view first, std::string_view second)
{
    return CachedPartialRatio (first).similarity (second);
}
