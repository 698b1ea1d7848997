/*
 * Writes five floats as one line of text and reads them back without losing a bit. Writing joins a
 * fixed prefix and the encoded values with '|'; reading checks the prefix, splits at the same
 * character, checks the number of parts and then decodes each value. Failure at any of these steps
 * gives the complete set of defaults, never a mixture of read and default values.
 */
#include "CompressorTrace.h"

#include "core/codecs/Base64.h"

#include <bit>
#include <cstdint>
#include <exception>

namespace Sorvik
{
namespace
{
const std::string rawPrefix = "Raw|";
// The prefix's own word counts as a part, so this is one more than the number of values.
constexpr std::size_t rawParts = 6;

// Little-endian whatever the machine, since the texts travel between machines inside presets.
std::string encodeValue (float value)
{
    // Works on the bit pattern, not on a decimal form, so nothing is rounded. For 1.0f the bits
    // are 0x3F800000 and the bytes 00 00 80 3F, which encode to "AACAPw==".
    const auto bits = std::bit_cast<std::uint32_t> (value);
    const unsigned char bytes[4] = { static_cast<unsigned char> (bits), static_cast<unsigned char> (bits >> 8),
                                     static_cast<unsigned char> (bits >> 16), static_cast<unsigned char> (bits >> 24) };
    return Base64::encode (bytes, sizeof (bytes));
}

// False when the part is not the Base64 of at least four bytes; only four-byte values are ever written, so such a
// part means a damaged text.
bool decodeValue (const std::string& part, float& value)
{
    std::string bytes;

    try
    {
        bytes = Base64::decode (part.data(), part.size());
    }
    catch (const std::exception&)
    {
        return false;
    }

    // Bytes after the fourth are ignored. On failure the caller's value is left untouched.
    if (bytes.size() < 4)
        return false;

    std::uint32_t bits = 0;

    // Runs from the last byte down because the highest byte was written last: 00 00 80 3F builds
    // up 0x3F, 0x3F80 and finally 0x3F800000.
    for (int i = 3; i >= 0; --i)
        bits = (bits << 8) | static_cast<unsigned char> (bytes[static_cast<std::size_t> (i)]);

    value = std::bit_cast<float> (bits);
    return true;
}
} // namespace

std::string makeRawCompressorTrace (const CompressorTraceValues& values)
{
    return rawPrefix + encodeValue (values.invRatioAttackFF) + "|" + encodeValue (values.invRatioAttackFB) + "|"
           + encodeValue (values.invRatioReleaseFF) + "|" + encodeValue (values.invRatioReleaseFB) + "|"
           + encodeValue (values.smoothing);
}

std::vector<std::string> splitCompressorTraceValues (const std::string& text)
{
    std::vector<std::string> parts;
    std::size_t start = 0;

    while (start < text.size())
    {
        const auto separator = text.find ('|', start);

        if (separator == std::string::npos)
        {
            parts.push_back (text.substr (start));
            break;
        }

        parts.push_back (text.substr (start, separator - start));
        start = separator + 1;
    }

    // The loop stops once start reaches the end, so it never sees the empty part behind a final
    // '|', nor the single part of an empty text. "a|" leaves the loop with "a" and gets its second
    // part here.
    if (text.empty() || text.back() == '|')
        parts.emplace_back();

    return parts;
}

CompressorTraceValues parseCompressorTraceString (const std::string& text)
{
    const CompressorTraceValues defaults;

    // A text shorter than the prefix compares as unequal, so it needs no length check of its own.
    if (text.compare (0, rawPrefix.size(), rawPrefix) != 0)
        return defaults;

    const auto parts = splitCompressorTraceValues (text);

    if (parts.size() != rawParts)
        return defaults;

    CompressorTraceValues values;
    // The order must match the order in which makeRawCompressorTrace writes the values, since the
    // text carries no names. Part 0 is the prefix, hence the i + 1 below.
    float* const fields[] = { &values.invRatioAttackFF, &values.invRatioAttackFB, &values.invRatioReleaseFF,
                              &values.invRatioReleaseFB, &values.smoothing };

    for (std::size_t i = 0; i < std::size (fields); ++i)
        if (! decodeValue (parts[i + 1], *fields[i]))
            return defaults;

    return values;
}
} // namespace Sorvik
