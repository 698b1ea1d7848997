/*
 * Encoding turns each three bytes into four characters. Decoding reverses this through a lookup
 * table computed at compile time from the same alphabet string, so the two directions cannot
 * disagree. Both size their result exactly before writing through a raw pointer, so the size
 * arithmetic and the write loops must stay in step.
 */
#include "Base64.h"

#include <array>
#include <stdexcept>

namespace Sorvik
{
namespace
{
constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Characters outside the alphabet map to 0 like "=", so damaged text decodes to something rather than failing.
constexpr std::array<unsigned char, 256> makeDecodingTable()
{
    // Zero-filled first, so 'A' and "=" both read as 0 and only the text itself can tell padding
    // from data.
    std::array<unsigned char, 256> table {};
    for (unsigned char value = 0; value < 64; ++value)
        table[static_cast<unsigned char> (alphabet[value])] = value;
    return table;
}

constexpr auto decodingTable = makeDecodingTable();

unsigned int valueOf (char character) noexcept
{
    // The cast matters where char is signed: a byte above 127 would otherwise give a negative
    // index.
    return decodingTable[static_cast<unsigned char> (character)];
}
} // namespace

std::string Base64::encode (const unsigned char* data, std::size_t length)
{
    // Rounds up to whole groups: 5 bytes give 4 * (7 / 3) = 8 characters, and no bytes give an
    // empty text.
    std::string text (4 * ((length + 2) / 3), '\0');
    char* out = text.data();

    std::size_t i = 0;
    for (; i + 3 <= length; i += 3)
    {
        // Bytes 77, 97, 110 split into 19, 22, 5, 46, which is "TWFu".
        const unsigned int b0 = data[i], b1 = data[i + 1], b2 = data[i + 2];
        *out++ = alphabet[b0 >> 2];
        *out++ = alphabet[((b0 & 3) << 4) | (b1 >> 4)];
        *out++ = alphabet[((b1 & 15) << 2) | (b2 >> 6)];
        *out++ = alphabet[b2 & 63];
    }

    if (const auto remaining = length - i; remaining > 0)
    {
        // One or two bytes are left, and missing bits count as zero: 77 alone gives "TQ==", 77 and
        // 97 give "TWE=".
        const unsigned int b0 = data[i];
        const unsigned int b1 = remaining == 2 ? data[i + 1] : 0;
        *out++ = alphabet[b0 >> 2];
        *out++ = alphabet[((b0 & 3) << 4) | (b1 >> 4)];
        *out++ = remaining == 2 ? alphabet[(b1 & 15) << 2] : '=';
        *out++ = '=';
    }

    return text;
}

std::string Base64::decode (const char* text, std::size_t length)
{
    if (length % 4 != 0)
        throw std::runtime_error ("Base64::decode input data size is not a multiple of 4");

    // Must come before the lookups at length - 1 and length - 2, which would wrap around on an
    // empty text.
    if (length == 0)
        return {};

    std::size_t size = 3 * (length / 4);
    if (text[length - 1] == '=')
        --size;
    if (text[length - 2] == '=')
        --size;

    std::string bytes (size, '\0');
    auto* out = reinterpret_cast<unsigned char*> (bytes.data());

    const auto groupValue = [text] (std::size_t i)
    {
        return (valueOf (text[i]) << 18) + (valueOf (text[i + 1]) << 12) + (valueOf (text[i + 2]) << 6)
               + valueOf (text[i + 3]);
    };

    const std::size_t lastGroup = length - 4;
    for (std::size_t i = 0; i < lastGroup; i += 4)
    {
        const unsigned int v = groupValue (i);
        *out++ = static_cast<unsigned char> (v >> 16);
        *out++ = static_cast<unsigned char> ((v >> 8) & 255);
        *out++ = static_cast<unsigned char> (v & 255);
    }

    // Only the last group can be cut short by padding.
    const unsigned int v = groupValue (lastGroup);
    const unsigned char tail[3] = { static_cast<unsigned char> (v >> 16), static_cast<unsigned char> ((v >> 8) & 255),
                                    static_cast<unsigned char> (v & 255) };
    // Writes only what the string has room for: "TWFuTQ==" has size 4, the first group fills 3, so
    // one byte remains.
    for (std::size_t j = 0; j < size - 3 * (lastGroup / 4); ++j)
        *out++ = tail[j];

    return bytes;
}
} // namespace Sorvik
