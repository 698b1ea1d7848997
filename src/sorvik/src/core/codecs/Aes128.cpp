/*
 * Encrypts and decrypts whole buffers with AES-128 in ECB or CBC mode, adding PKCS#7 padding on
 * encryption and dropping it on decryption. The public methods forward to one shared encrypt() or
 * decrypt(), where a null IV stands for ECB. These check the sizes, copy the input into the output
 * and transform the output in place. The work goes to a portable table-driven engine or to an
 * AES-NI one, picked per call from the requested engine and a cached CPUID result. Both expand the
 * key anew on each call and wipe the schedule before returning.
 */
#include "Aes128.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
// Guards the intrinsics below: with 0, only the portable engine is built and detectHardware()
// returns false.
#define SORVIK_AES_HARDWARE 1
#include <cpuid.h>
#include <immintrin.h>
#else
#define SORVIK_AES_HARDWARE 0
#endif

namespace Sorvik
{
namespace
{
using Byte = unsigned char;

// 64-bit, so that offsets such as blockBytes * i are computed in 64 bits for long buffers.
constexpr std::int64_t blockBytes = 16;
constexpr int rounds = 10;
// One round key before the first round plus one per round: 16 * 11 = 176 bytes.
constexpr int scheduleBytes = static_cast<int> (blockBytes) * (rounds + 1);

// FIPS-197, figure 7.
constexpr std::array<Byte, 256> substitution {
    0x63, 0x7c, 0x77, 0x7b, 0xf2, 0x6b, 0x6f, 0xc5, 0x30, 0x01, 0x67, 0x2b, 0xfe, 0xd7, 0xab, 0x76, 0xca, 0x82, 0xc9,
    0x7d, 0xfa, 0x59, 0x47, 0xf0, 0xad, 0xd4, 0xa2, 0xaf, 0x9c, 0xa4, 0x72, 0xc0, 0xb7, 0xfd, 0x93, 0x26, 0x36, 0x3f,
    0xf7, 0xcc, 0x34, 0xa5, 0xe5, 0xf1, 0x71, 0xd8, 0x31, 0x15, 0x04, 0xc7, 0x23, 0xc3, 0x18, 0x96, 0x05, 0x9a, 0x07,
    0x12, 0x80, 0xe2, 0xeb, 0x27, 0xb2, 0x75, 0x09, 0x83, 0x2c, 0x1a, 0x1b, 0x6e, 0x5a, 0xa0, 0x52, 0x3b, 0xd6, 0xb3,
    0x29, 0xe3, 0x2f, 0x84, 0x53, 0xd1, 0x00, 0xed, 0x20, 0xfc, 0xb1, 0x5b, 0x6a, 0xcb, 0xbe, 0x39, 0x4a, 0x4c, 0x58,
    0xcf, 0xd0, 0xef, 0xaa, 0xfb, 0x43, 0x4d, 0x33, 0x85, 0x45, 0xf9, 0x02, 0x7f, 0x50, 0x3c, 0x9f, 0xa8, 0x51, 0xa3,
    0x40, 0x8f, 0x92, 0x9d, 0x38, 0xf5, 0xbc, 0xb6, 0xda, 0x21, 0x10, 0xff, 0xf3, 0xd2, 0xcd, 0x0c, 0x13, 0xec, 0x5f,
    0x97, 0x44, 0x17, 0xc4, 0xa7, 0x7e, 0x3d, 0x64, 0x5d, 0x19, 0x73, 0x60, 0x81, 0x4f, 0xdc, 0x22, 0x2a, 0x90, 0x88,
    0x46, 0xee, 0xb8, 0x14, 0xde, 0x5e, 0x0b, 0xdb, 0xe0, 0x32, 0x3a, 0x0a, 0x49, 0x06, 0x24, 0x5c, 0xc2, 0xd3, 0xac,
    0x62, 0x91, 0x95, 0xe4, 0x79, 0xe7, 0xc8, 0x37, 0x6d, 0x8d, 0xd5, 0x4e, 0xa9, 0x6c, 0x56, 0xf4, 0xea, 0x65, 0x7a,
    0xae, 0x08, 0xba, 0x78, 0x25, 0x2e, 0x1c, 0xa6, 0xb4, 0xc6, 0xe8, 0xdd, 0x74, 0x1f, 0x4b, 0xbd, 0x8b, 0x8a, 0x70,
    0x3e, 0xb5, 0x66, 0x48, 0x03, 0xf6, 0x0e, 0x61, 0x35, 0x57, 0xb9, 0x86, 0xc1, 0x1d, 0x9e, 0xe1, 0xf8, 0x98, 0x11,
    0x69, 0xd9, 0x8e, 0x94, 0x9b, 0x1e, 0x87, 0xe9, 0xce, 0x55, 0x28, 0xdf, 0x8c, 0xa1, 0x89, 0x0d, 0xbf, 0xe6, 0x42,
    0x68, 0x41, 0x99, 0x2d, 0x0f, 0xb0, 0x54, 0xbb, 0x16
};

// Each entry is the previous one doubled in GF(2^8), which is why 0x80 is followed by 0x1b. Ten
// are enough: key expansion uses one for every fourth word, from word 4 to word 40.
constexpr std::array<Byte, rounds> roundConstants { 0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80, 0x1b, 0x36 };

// Swaps index and value of the forward table: substitution[0] is 0x63, so inverse[0x63] becomes 0.
// The forward table is a permutation, so every entry gets written.
constexpr std::array<Byte, 256> makeInverseSubstitution()
{
    std::array<Byte, 256> inverse {};
    for (int i = 0; i < 256; ++i)
        inverse[substitution[static_cast<std::size_t> (i)]] = static_cast<Byte> (i);
    return inverse;
}

constexpr auto inverseSubstitution = makeInverseSubstitution();

// Multiplication in GF(2^8) modulo x^8 + x^4 + x^3 + x + 1 (FIPS-197, section 4.2).
constexpr Byte multiply (Byte a, Byte b)
{
    Byte product = 0;
    // Shift-and-add: a doubles once per bit of b and is added (XORed) where that bit is set. For a
    // = 0x80 and b = 3, bit 0 adds 0x80, a doubles to 0x1b, bit 1 adds that, and the product is
    // 0x9b.
    for (int bit = 0; bit < 8; ++bit)
    {
        if ((b & 1) != 0)
            product ^= a;
        // The top bit must be read before the shift drops it; the lost x^8 is then replaced by
        // 0x1b, the polynomial's lower terms.
        const bool carry = (a & 0x80) != 0;
        a = static_cast<Byte> (a << 1);
        if (carry)
            a ^= 0x1b;
        b >>= 1;
    }
    return product;
}

// Tabulates the products of one factor at compile time, so mixing a column costs lookups instead
// of the bit loop in multiply().
constexpr std::array<Byte, 256> makeMultiplicationTable (Byte factor)
{
    std::array<Byte, 256> table {};
    for (int i = 0; i < 256; ++i)
        table[static_cast<std::size_t> (i)] = multiply (static_cast<Byte> (i), factor);
    return table;
}

// Factors 2 and 3 serve mixColumns(); 9, 11, 13 and 14 serve inverseMixColumns().
constexpr auto times2 = makeMultiplicationTable (2);
constexpr auto times3 = makeMultiplicationTable (3);
constexpr auto times9 = makeMultiplicationTable (9);
constexpr auto times11 = makeMultiplicationTable (11);
constexpr auto times13 = makeMultiplicationTable (13);
constexpr auto times14 = makeMultiplicationTable (14);

// Round keys are derived from the caller's key; they should not outlive the call on the stack.
void wipe (void* memory, std::size_t bytes) noexcept
{
    // Writing through a volatile pointer keeps the compiler from dropping these stores as dead,
    // which it may do with a plain memset on memory that is about to go out of scope.
    auto* cursor = static_cast<volatile Byte*> (memory);
    while (bytes-- > 0)
        *cursor++ = 0;
}

//==============================================================================
// Portable engine. The state is kept in input order: byte 4 * column + row.

void expandKeyPortable (const Byte* key, Byte* schedule) noexcept
{
    // Round key 0 is the cipher key itself; the loop derives words 4 to 43 from it, each as the
    // XOR of the previous word and the word four back.
    std::memcpy (schedule, key, blockBytes);

    for (int word = 4; word < 4 * (rounds + 1); ++word)
    {
        Byte temp[4];
        std::memcpy (temp, schedule + 4 * (word - 1), 4);

        // The first word of each round key takes an extra step: the previous word is rotated by
        // one byte and substituted, and the round constant goes into its first byte. Word 4 uses
        // constant 0, word 40 constant 9.
        if (word % 4 == 0)
        {
            // Kept aside because temp[0] is overwritten before its old value is needed for
            // temp[3].
            const Byte first = temp[0];
            temp[0] =
                static_cast<Byte> (substitution[temp[1]] ^ roundConstants[static_cast<std::size_t> (word / 4 - 1)]);
            temp[1] = substitution[temp[2]];
            temp[2] = substitution[temp[3]];
            temp[3] = substitution[first];
        }

        for (int i = 0; i < 4; ++i)
            schedule[4 * word + i] = static_cast<Byte> (schedule[4 * (word - 4) + i] ^ temp[i]);
    }
}

// XOR undoes itself, so both directions share this. The CBC code also calls it to mix in the IV or
// a ciphertext block.
void addRoundKey (Byte* state, const Byte* roundKey) noexcept
{
    for (int i = 0; i < 16; ++i)
        state[i] ^= roundKey[i];
}

// Does SubBytes and ShiftRows in one pass, which works because the substitution treats each byte
// alone. Row r moves left by r columns: the byte for column 3, row 2 comes from column (3 + 2) % 4
// = 1, so index 14 reads index 6. The separate buffer keeps bytes still to be read from being
// overwritten.
void substituteAndShiftRows (Byte* state) noexcept
{
    Byte shifted[16];
    for (int column = 0; column < 4; ++column)
        for (int row = 0; row < 4; ++row)
            shifted[4 * column + row] = substitution[state[4 * ((column + row) % 4) + row]];
    std::memcpy (state, shifted, 16);
}

// Writes to the places the forward pass read from: index 14 (column 3, row 2) goes back to index
// 6.
void inverseShiftRowsAndSubstitute (Byte* state) noexcept
{
    Byte shifted[16];
    for (int column = 0; column < 4; ++column)
        for (int row = 0; row < 4; ++row)
            shifted[4 * ((column + row) % 4) + row] = inverseSubstitution[state[4 * column + row]];
    std::memcpy (state, shifted, 16);
}

void mixColumns (Byte* state) noexcept
{
    for (int column = 0; column < 4; ++column)
    {
        Byte* s = state + 4 * column;
        // Each new byte depends on all four old ones, so they are copied before the first write. A
        // column of four equal bytes comes out unchanged, since 2 ^ 3 ^ 1 ^ 1 = 1.
        const Byte a0 = s[0], a1 = s[1], a2 = s[2], a3 = s[3];
        s[0] = static_cast<Byte> (times2[a0] ^ times3[a1] ^ a2 ^ a3);
        s[1] = static_cast<Byte> (a0 ^ times2[a1] ^ times3[a2] ^ a3);
        s[2] = static_cast<Byte> (a0 ^ a1 ^ times2[a2] ^ times3[a3]);
        s[3] = static_cast<Byte> (times3[a0] ^ a1 ^ a2 ^ times2[a3]);
    }
}

// Multiplies each column by the inverse matrix of mixColumns(). Equal bytes again stay as they
// are: 14 ^ 11 ^ 13 ^ 9 = 1.
void inverseMixColumns (Byte* state) noexcept
{
    for (int column = 0; column < 4; ++column)
    {
        Byte* s = state + 4 * column;
        const Byte a0 = s[0], a1 = s[1], a2 = s[2], a3 = s[3];
        s[0] = static_cast<Byte> (times14[a0] ^ times11[a1] ^ times13[a2] ^ times9[a3]);
        s[1] = static_cast<Byte> (times9[a0] ^ times14[a1] ^ times11[a2] ^ times13[a3]);
        s[2] = static_cast<Byte> (times13[a0] ^ times9[a1] ^ times14[a2] ^ times11[a3]);
        s[3] = static_cast<Byte> (times11[a0] ^ times13[a1] ^ times9[a2] ^ times14[a3]);
    }
}

void encryptBlockPortable (Byte* state, const Byte* schedule) noexcept
{
    addRoundKey (state, schedule);

    for (int round = 1; round < rounds; ++round)
    {
        substituteAndShiftRows (state);
        mixColumns (state);
        addRoundKey (state, schedule + 16 * round);
    }

    // The last round has no column mixing; adding it would break agreement with the standard and
    // with AESENCLAST.
    substituteAndShiftRows (state);
    addRoundKey (state, schedule + 16 * rounds);
}

// Undoes encryptBlockPortable() step by step, walking the same schedule from its end. The round
// key is added before the inverse column mixing, so the keys can be used untransformed, unlike
// those of the hardware engine.
void decryptBlockPortable (Byte* state, const Byte* schedule) noexcept
{
    addRoundKey (state, schedule + 16 * rounds);

    for (int round = rounds - 1; round > 0; --round)
    {
        inverseShiftRowsAndSubstitute (state);
        addRoundKey (state, schedule + 16 * round);
        inverseMixColumns (state);
    }

    inverseShiftRowsAndSubstitute (state);
    addRoundKey (state, schedule);
}

// Expects data to hold the padded plaintext already and replaces it block by block.
void encryptPortable (Byte* data, std::int64_t blocks, const Byte* key, const Byte* iv) noexcept
{
    Byte schedule[scheduleBytes];
    expandKeyPortable (key, schedule);

    for (std::int64_t i = 0; i < blocks; ++i)
    {
        Byte* block = data + blockBytes * i;

        // CBC mixes in the previous ciphertext block before the cipher runs. Working in order and
        // in place, that is simply the preceding block in data.
        if (iv != nullptr)
            addRoundKey (block, i == 0 ? iv : block - blockBytes);

        encryptBlockPortable (block, schedule);
    }

    wipe (schedule, sizeof (schedule));
}

// CBC chains on the ciphertext, which decryption overwrites in place, so it is read back from the input.
void decryptPortable (Byte* data, const Byte* cipher, std::int64_t blocks, const Byte* key, const Byte* iv) noexcept
{
    Byte schedule[scheduleBytes];
    expandKeyPortable (key, schedule);

    for (std::int64_t i = 0; i < blocks; ++i)
    {
        Byte* block = data + blockBytes * i;
        decryptBlockPortable (block, schedule);

        // Here the chain value is added after the cipher: block 2, for example, takes bytes 16 to
        // 31 of the ciphertext.
        if (iv != nullptr)
            addRoundKey (block, i == 0 ? iv : cipher + blockBytes * (i - 1));
    }

    wipe (schedule, sizeof (schedule));
}

//==============================================================================
// Hardware engine: AES-NI. Compiled for the instruction set whatever the build's baseline, and only ever
// called after CPUID has confirmed it.

#if SORVIK_AES_HARDWARE

// A per-function target rather than a pragma over the block: clang ignores GCC's target pragma.
#define SORVIK_AES_TARGET __attribute__ ((target ("aes,sse4.1")))

// Independent blocks go through the rounds side by side so the AES unit's latency is hidden.
constexpr int lanes = 8;

// Derives one round key from the previous one. The shuffle spreads the assist's top word, the
// rotated and substituted last key word with its round constant, over all four words. The three
// shift-and-XOR steps turn the words (a, b, c, d) into (a, a^b, a^b^c, a^b^c^d), which matches the
// word-by-word chain in expandKeyPortable().
SORVIK_AES_TARGET __m128i expandStep (__m128i key, __m128i assist) noexcept
{
    assist = _mm_shuffle_epi32 (assist, 0xff);
    key = _mm_xor_si128 (key, _mm_slli_si128 (key, 4));
    key = _mm_xor_si128 (key, _mm_slli_si128 (key, 4));
    key = _mm_xor_si128 (key, _mm_slli_si128 (key, 4));
    return _mm_xor_si128 (key, assist);
}

SORVIK_AES_TARGET void expandKeyHardware (const Byte* key, __m128i* keys) noexcept
{
    keys[0] = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (key));
    // The round constant is an immediate operand, hence no loop.
    keys[1] = expandStep (keys[0], _mm_aeskeygenassist_si128 (keys[0], 0x01));
    keys[2] = expandStep (keys[1], _mm_aeskeygenassist_si128 (keys[1], 0x02));
    keys[3] = expandStep (keys[2], _mm_aeskeygenassist_si128 (keys[2], 0x04));
    keys[4] = expandStep (keys[3], _mm_aeskeygenassist_si128 (keys[3], 0x08));
    keys[5] = expandStep (keys[4], _mm_aeskeygenassist_si128 (keys[4], 0x10));
    keys[6] = expandStep (keys[5], _mm_aeskeygenassist_si128 (keys[5], 0x20));
    keys[7] = expandStep (keys[6], _mm_aeskeygenassist_si128 (keys[6], 0x40));
    keys[8] = expandStep (keys[7], _mm_aeskeygenassist_si128 (keys[7], 0x80));
    keys[9] = expandStep (keys[8], _mm_aeskeygenassist_si128 (keys[8], 0x1b));
    keys[10] = expandStep (keys[9], _mm_aeskeygenassist_si128 (keys[9], 0x36));
}

// AESDEC implements the equivalent inverse cipher, which wants the middle round keys through InvMixColumns.
SORVIK_AES_TARGET void makeDecryptionKeys (const __m128i* encryption, __m128i* decryption) noexcept
{
    // The order is reversed so that decryptLanes() can count upwards just as encryptLanes() does.
    // The two outer keys are only XORed in and stay untransformed.
    decryption[0] = encryption[rounds];
    for (int round = 1; round < rounds; ++round)
        decryption[round] = _mm_aesimc_si128 (encryption[rounds - round]);
    decryption[rounds] = encryption[0];
}

// Unaligned access, so the buffers need no 16-byte alignment.
SORVIK_AES_TARGET __m128i load (const Byte* bytes) noexcept
{
    return _mm_loadu_si128 (reinterpret_cast<const __m128i*> (bytes));
}

SORVIK_AES_TARGET void store (Byte* bytes, __m128i value) noexcept
{
    _mm_storeu_si128 (reinterpret_cast<__m128i*> (bytes), value);
}

// The lane count is a template argument, giving the loops constant bounds to unroll. Every lane
// finishes a round before the next round starts, so no instruction waits for the one just issued.
template <int count>
SORVIK_AES_TARGET void encryptLanes (__m128i* state, const __m128i* keys) noexcept
{
#pragma GCC unroll 8
    for (int lane = 0; lane < count; ++lane)
        state[lane] = _mm_xor_si128 (state[lane], keys[0]);

#pragma GCC unroll 9
    for (int round = 1; round < rounds; ++round)
    {
#pragma GCC unroll 8
        for (int lane = 0; lane < count; ++lane)
            state[lane] = _mm_aesenc_si128 (state[lane], keys[round]);
    }

#pragma GCC unroll 8
    for (int lane = 0; lane < count; ++lane)
        state[lane] = _mm_aesenclast_si128 (state[lane], keys[rounds]);
}

// Needs the keys from makeDecryptionKeys(); with the plain encryption schedule AESDEC would give
// wrong blocks.
template <int count>
SORVIK_AES_TARGET void decryptLanes (__m128i* state, const __m128i* keys) noexcept
{
#pragma GCC unroll 8
    for (int lane = 0; lane < count; ++lane)
        state[lane] = _mm_xor_si128 (state[lane], keys[0]);

#pragma GCC unroll 9
    for (int round = 1; round < rounds; ++round)
    {
#pragma GCC unroll 8
        for (int lane = 0; lane < count; ++lane)
            state[lane] = _mm_aesdec_si128 (state[lane], keys[round]);
    }

#pragma GCC unroll 8
    for (int lane = 0; lane < count; ++lane)
        state[lane] = _mm_aesdeclast_si128 (state[lane], keys[rounds]);
}

// One group of independent blocks (ECB either way, CBC decryption), in place. CBC decryption chains on the
// input's ciphertext, since the output already holds deciphered blocks.
template <int count, bool decrypting>
SORVIK_AES_TARGET void processLanes (Byte* data, std::int64_t first, const __m128i* keys, const Byte* cipher,
                                     const Byte* iv) noexcept
{
    __m128i state[count];

#pragma GCC unroll 8
    for (int lane = 0; lane < count; ++lane)
        state[lane] = load (data + blockBytes * (first + lane));

    if constexpr (decrypting)
        decryptLanes<count> (state, keys);
    else
        encryptLanes<count> (state, keys);

    // Mixing after the cipher is right for CBC decryption only; the encrypting caller passes a
    // null iv and skips this.
    if (iv != nullptr)
    {
#pragma GCC unroll 8
        for (int lane = 0; lane < count; ++lane)
        {
            // The index counts from the start of the buffer, so chaining crosses group borders:
            // with first = 8, lane 0 takes ciphertext block 7.
            const auto block = first + lane;
            state[lane] = _mm_xor_si128 (state[lane], load (block == 0 ? iv : cipher + blockBytes * (block - 1)));
        }
    }

#pragma GCC unroll 8
    for (int lane = 0; lane < count; ++lane)
        store (data + blockBytes * (first + lane), state[lane]);
}

template <bool decrypting>
SORVIK_AES_TARGET void processIndependentBlocks (Byte* data, std::int64_t blocks, const __m128i* keys,
                                                 const Byte* cipher, const Byte* iv) noexcept
{
    // Full groups go first and the rest follows one by one: 19 blocks make two groups of eight and
    // three single blocks.
    std::int64_t i = 0;
    for (; i + lanes <= blocks; i += lanes)
        processLanes<lanes, decrypting> (data, i, keys, cipher, iv);
    for (; i < blocks; ++i)
        processLanes<1, decrypting> (data, i, keys, cipher, iv);
}

SORVIK_AES_TARGET void encryptHardware (Byte* data, std::int64_t blocks, const Byte* key, const Byte* iv) noexcept
{
    __m128i keys[rounds + 1];
    expandKeyHardware (key, keys);

    if (iv == nullptr)
    {
        processIndependentBlocks<false> (data, blocks, keys, nullptr, nullptr);
    }
    else
    {
        // Each block chains on the one before, so CBC encryption cannot run lanes side by side; the first
        // round key is mixed into the plaintext off that chain.
        __m128i chain = load (iv);
        for (std::int64_t i = 0; i < blocks; ++i)
        {
            chain = _mm_xor_si128 (_mm_xor_si128 (load (data + blockBytes * i), keys[0]), chain);
            for (int round = 1; round < rounds; ++round)
                chain = _mm_aesenc_si128 (chain, keys[round]);
            chain = _mm_aesenclast_si128 (chain, keys[rounds]);
            store (data + blockBytes * i, chain);
        }
        wipe (&chain, sizeof (chain));
    }

    wipe (keys, sizeof (keys));
}

SORVIK_AES_TARGET void decryptHardware (Byte* data, const Byte* cipher, std::int64_t blocks, const Byte* key,
                                        const Byte* iv) noexcept
{
    __m128i keys[rounds + 1];
    {
        __m128i encryptionKeys[rounds + 1];
        expandKeyHardware (key, encryptionKeys);
        makeDecryptionKeys (encryptionKeys, keys);
        // Only the transformed keys are needed from here on, so the encryption schedule is cleared
        // at once.
        wipe (encryptionKeys, sizeof (encryptionKeys));
    }

    processIndependentBlocks<true> (data, blocks, keys, cipher, iv);
    wipe (keys, sizeof (keys));
}

#undef SORVIK_AES_TARGET

#endif

//==============================================================================

std::atomic<bool> hardwareDecided { false };
std::atomic<bool> hardwareResult { false };

// Asks CPUID leaf 1 and answers false if that leaf is unavailable. Both bits are required because
// the hardware functions are compiled for AES and SSE4.1 alike.
bool detectHardware() noexcept
{
#if SORVIK_AES_HARDWARE
    unsigned int eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (__get_cpuid (1, &eax, &ebx, &ecx, &edx) == 0)
        return false;
    return (ecx & bit_AES) != 0 && (ecx & bit_SSE4_1) != 0;
#else
    return false;
#endif
}

// Returns whether the request can be met and sets useHardware to the engine to run. Only an
// explicit Hardware request can fail; Automatic falls back to the portable engine.
bool chooseHardware (Aes128::Engine engine, bool& useHardware) noexcept
{
    switch (engine)
    {
        case Aes128::Engine::Portable:
            useHardware = false;
            return true;
        case Aes128::Engine::Hardware:
            useHardware = true;
            return Aes128::hasHardwareSupport();
        case Aes128::Engine::Automatic:
            break;
    }

    useHardware = Aes128::hasHardwareSupport();
    return true;
}

// Longer keys and IVs are accepted, but the engines read just their first 16 bytes.
bool holdsKeyAndIv (const Aes128::Block& key, const Aes128::Block* iv) noexcept
{
    return key.getSize() >= blockBytes && (iv == nullptr || iv->getSize() >= blockBytes);
}

bool encrypt (const Aes128::Block& input, Aes128::Block& output, const Aes128::Block& key, const Aes128::Block* iv,
              Aes128::Engine engine)
{
    // The input is still read after the output has been resized, so one object cannot be both.
    // This refusal leaves the object untouched, whereas the later failures empty the output.
    if (&input == &output)
        return false;

    bool useHardware = false;
    if (! holdsKeyAndIv (key, iv) || ! chooseHardware (engine, useHardware))
    {
        output.setSize (0);
        return false;
    }

    // PKCS#7: always 1 to 16 bytes, so a whole block when the input already fills its last one.
    const auto length = input.getSize();
    // A length of 20 gets 12 pad bytes, 32 gets 16 and an empty input gets 16, for outputs of 32,
    // 48 and 16 bytes.
    const auto padding = blockBytes - length % blockBytes;
    output.setSize (length + padding);

    if (length > 0)
        std::memcpy (output.getData(), input.getData(), static_cast<std::size_t> (length));
    // Each pad byte holds the pad count, which decrypt() reads back from the last byte.
    std::memset (output.getData() + length, static_cast<int> (padding), static_cast<std::size_t> (padding));

    const auto blocks = output.getSize() / blockBytes;
    const Byte* ivBytes = iv != nullptr ? iv->getData() : nullptr;

#if SORVIK_AES_HARDWARE
    if (useHardware)
    {
        encryptHardware (output.getData(), blocks, key.getData(), ivBytes);
        return true;
    }
#endif

    encryptPortable (output.getData(), blocks, key.getData(), ivBytes);
    return true;
}

bool decrypt (const Aes128::Block& input, Aes128::Block& output, const Aes128::Block& key, const Aes128::Block* iv,
              Aes128::Engine engine)
{
    if (&input == &output)
        return false;

    const auto length = input.getSize();
    bool useHardware = false;

    // Encryption gives at least one whole block, so an empty or uneven length cannot be its result
    // and is refused before any work is done.
    if (length == 0 || length % blockBytes != 0 || ! holdsKeyAndIv (key, iv) || ! chooseHardware (engine, useHardware))
    {
        output.setSize (0);
        return false;
    }

    output.setSize (length);
    // The engines work in place on this copy, while the input stays intact as the ciphertext that
    // CBC chains on.
    std::memcpy (output.getData(), input.getData(), static_cast<std::size_t> (length));

    const auto blocks = length / blockBytes;
    const Byte* ivBytes = iv != nullptr ? iv->getData() : nullptr;

#if SORVIK_AES_HARDWARE
    if (useHardware)
        decryptHardware (output.getData(), input.getData(), blocks, key.getData(), ivBytes);
    else
#endif
        decryptPortable (output.getData(), input.getData(), blocks, key.getData(), ivBytes);

    // The pad bytes are not checked: a wrong key shows up in the content, which callers judge.
    const std::int64_t padding = output[length - 1];
    // A 32-byte result ending in 12 shrinks to 20 bytes. A count that reaches or exceeds the
    // length gives an empty output instead of a negative size; a 16-byte result ending in 16 is
    // the normal case of an empty plaintext.
    output.setSize (padding >= length ? 0 : length - padding);
    return true;
}
} // namespace

bool Aes128::encryptEcb (const Block& input, Block& output, const Block& key, Engine engine)
{
    return encrypt (input, output, key, nullptr, engine);
}

// The IV is not stored in the output, so the caller has to keep it and hand the same one to
// decryptCbc().
bool Aes128::encryptCbc (const Block& input, Block& output, const Block& key, const Block& iv, Engine engine)
{
    return encrypt (input, output, key, &iv, engine);
}

bool Aes128::decryptEcb (const Block& input, Block& output, const Block& key, Engine engine)
{
    return decrypt (input, output, key, nullptr, engine);
}

// The IV affects the first block alone, as later blocks chain on the input's own ciphertext.
bool Aes128::decryptCbc (const Block& input, Block& output, const Block& key, const Block& iv, Engine engine)
{
    return decrypt (input, output, key, &iv, engine);
}

// Every thread that races here computes the same answer, so the two flags need no lock.
bool Aes128::hasHardwareSupport() noexcept
{
    if (! hardwareDecided.load (std::memory_order_acquire))
    {
        // The result is stored before the flag is released, so a thread that sees the flag set
        // also sees the result. In the opposite order it could read the initial false.
        hardwareResult.store (detectHardware(), std::memory_order_relaxed);
        hardwareDecided.store (true, std::memory_order_release);
    }

    return hardwareResult.load (std::memory_order_relaxed);
}
} // namespace Sorvik
