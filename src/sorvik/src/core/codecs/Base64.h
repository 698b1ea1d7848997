#pragma once

#include <cstddef>
#include <string>

namespace Sorvik
{
/**
    Base64 with the standard alphabet of RFC 4648 section 4 and "=" padding, no line breaks.

    Decoding is lenient by design: characters outside the alphabet are not rejected (they count as zero
    bits, as "=" does); only a length that is not a multiple of 4 raises an error.
*/
class Base64
{
public:
    Base64() = delete;

    static std::string encode (const unsigned char* data, std::size_t length);

    /** The decoded bytes, held in a byte string. Throws std::runtime_error
        "Base64::decode input data size is not a multiple of 4" before decoding anything when length is not a
        multiple of 4. */
    static std::string decode (const char* text, std::size_t length);
};
} // namespace Sorvik
