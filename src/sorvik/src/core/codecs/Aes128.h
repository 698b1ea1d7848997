#pragma once

#include "core/containers/HeapBlock.h"

namespace Sorvik
{
/**
    AES-128 (FIPS-197) in ECB or CBC mode with PKCS#7 padding, on byte blocks. Holds no keys and no state:
    callers supply key and IV, and the key is expanded anew in every call.

    Only the first 16 bytes of the key and IV blocks are used. The output block is resized to exactly the
    result and must not be the input block. Decryption strips as many bytes as the last deciphered byte says
    without checking them, so a wrong key or damaged data yields garbage (possibly empty) rather than an
    error; callers judge the content.

    Every operation returns false and leaves the output empty when its input is outside what AES can take
    (key or IV shorter than 16 bytes, a decryption input that is empty or not whole 16-byte blocks, or the
    hardware engine asked for on a processor without it); when output and input are the same block it
    returns false and changes nothing.
*/
class Aes128
{
public:
    using Block = HeapBlock<unsigned char, StandardAllocator>;

    /** Which implementation runs. Automatic takes the processor's AES instructions when CPUID reports
        AES and SSE4.1, else the portable one; the others exist so both can be tested and measured. */
    enum class Engine
    {
        Automatic,
        Portable,
        Hardware
    };

    Aes128() = delete;

    static bool encryptEcb (const Block& input, Block& output, const Block& key, Engine engine = Engine::Automatic);
    static bool encryptCbc (const Block& input, Block& output, const Block& key, const Block& iv,
                            Engine engine = Engine::Automatic);
    static bool decryptEcb (const Block& input, Block& output, const Block& key, Engine engine = Engine::Automatic);
    static bool decryptCbc (const Block& input, Block& output, const Block& key, const Block& iv,
                            Engine engine = Engine::Automatic);

    /** The process-wide CPUID decision the automatic engine follows. */
    static bool hasHardwareSupport() noexcept;
};
} // namespace Sorvik
