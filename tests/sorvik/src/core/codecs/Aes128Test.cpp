/*
 * Checks AES-128 in ECB and CBC mode against published vectors, round trips, odd pad bytes,
 * rejected arguments and a comparison between engines. Test data travels as hex text or byte
 * vectors, is copied into blocks by the helpers, goes through the cipher and is turned back into
 * text or vectors for comparison. The parameterised tests share no state beyond the engine they
 * are given, so they can run in any order. The last test stands apart because it needs two engines
 * side by side.
 */
#include "core/codecs/Aes128.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace
{
using Sorvik::Aes128;
using Block = Aes128::Block;
using Engine = Aes128::Engine;

// Blocks can be neither copied nor moved, so the helpers fill one in place.
void setBytes (Block& block, const std::vector<unsigned char>& bytes)
{
    // The size is set before getData() is called, so that the pointer refers to storage of the new
    // length. An empty vector skips the copy, since memcpy must not be given a null pointer even
    // for zero bytes.
    block.setSize ((std::int64_t) bytes.size());
    if (! bytes.empty())
        std::memcpy (block.getData(), bytes.data(), bytes.size());
}

// Reads two digits per byte, so "0a1f" gives 0x0a, 0x1f. A leftover odd digit is dropped silently,
// and std::stoi throws if a pair does not start with a hex digit.
std::vector<unsigned char> bytesOfHex (std::string_view hex)
{
    std::vector<unsigned char> bytes;
    // Written as i + 1 < size because size - 1 would wrap around to a huge value for an empty
    // string.
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back ((unsigned char) std::stoi (std::string (hex.substr (i, 2)), nullptr, 16));
    return bytes;
}

void setHex (Block& block, std::string_view hex)
{
    setBytes (block, bytesOfHex (hex));
}

// Produces lower case only, so expected values that are compared with it as text must be written
// in lower case too.
std::string hexOf (const Block& block)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string hex;
    for (std::int64_t i = 0; i < block.getSize(); ++i)
    {
        // High nibble first, so 0x3a becomes "3a", the same order bytesOfHex reads.
        hex += digits[block[i] >> 4];
        hex += digits[block[i] & 15];
    }
    return hex;
}

std::vector<unsigned char> bytesOf (const Block& block)
{
    // The braces hold two pointers, which cannot convert to bytes, so the iterator range
    // constructor is chosen. An empty block gives an empty vector.
    return { block.getData(), block.getData() + block.getSize() };
}

// The generator is taken by reference so that successive calls continue one sequence; a copy would
// hand out the same bytes each time. One draw is spent per byte and only its low eight bits are
// kept.
std::vector<unsigned char> randomBytes (size_t count, std::mt19937& random)
{
    std::vector<unsigned char> bytes (count);
    for (auto& byte : bytes)
        byte = (unsigned char) random();
    return bytes;
}

enum class Mode
{
    Ecb,
    Cbc
};

// Lets one test body cover both modes. The IV is ignored for ECB, so callers may pass an empty
// block there.
bool encrypt (Mode mode, const Block& input, Block& output, const Block& key, const Block& iv, Engine engine)
{
    return mode == Mode::Ecb ? Aes128::encryptEcb (input, output, key, engine)
                             : Aes128::encryptCbc (input, output, key, iv, engine);
}

bool decrypt (Mode mode, const Block& input, Block& output, const Block& key, const Block& iv, Engine engine)
{
    return mode == Mode::Ecb ? Aes128::decryptEcb (input, output, key, engine)
                             : Aes128::decryptCbc (input, output, key, iv, engine);
}

constexpr std::string_view fipsKey = "000102030405060708090a0b0c0d0e0f";
constexpr std::string_view sp800Key = "2b7e151628aed2a6abf7158809cf4f3c";
constexpr std::string_view sp800Iv = "000102030405060708090a0b0c0d0e0f";
// Four 16-byte blocks, written as two adjacent literals that the language joins into one.
constexpr std::string_view sp800Plain = "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
                                        "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710";

/** Runs every case on each engine; the hardware one only where the processor has it. */
class Aes128Engines : public ::testing::TestWithParam<Engine>
{
protected:
    void SetUp() override
    {
        // Skipping in SetUp keeps the test body from running at all. Only an explicit request for
        // the hardware engine is skipped; the automatic one is expected to work on any processor.
        if (GetParam() == Engine::Hardware && ! Aes128::hasHardwareSupport())
            GTEST_SKIP() << "no AES instructions on this processor";
    }
};

// FIPS-197 appendix C.1 and SP 800-38A F.1.1 / F.2.1, each followed by the enciphered PKCS#7 block.
TEST_P (Aes128Engines, EnciphersKnownVectorsWithPaddingAndDeciphersThemBack)
{
    struct Case
    {
        const char* name;
        Mode mode;
        std::string_view key, iv, plain, cipher;
    };
    // Padding always adds 1 to 16 bytes. A 16-byte plaintext therefore gives 32 bytes of cipher,
    // the second block being sixteen enciphered 0x10 bytes; in ECB that block equals the whole
    // result of the empty case with the same key. The 30-byte sentence gets two bytes of 0x02 and
    // stays at two blocks.
    const Case cases[] = {
        { "FIPS-197 C.1", Mode::Ecb, fipsKey, "", "00112233445566778899aabbccddeeff",
          "69c4e0d86a7b0430d8cdb78070b4c55a954f64f2e4e86e9eee82d20216684899" },
        { "key bytes after the sixteenth ignored", Mode::Ecb, "000102030405060708090a0b0c0d0e0fdeadbeef", "",
          "00112233445566778899aabbccddeeff", "69c4e0d86a7b0430d8cdb78070b4c55a954f64f2e4e86e9eee82d20216684899" },
        { "empty ECB", Mode::Ecb, fipsKey, "", "", "954f64f2e4e86e9eee82d20216684899" },
        { "SP 800-38A ECB", Mode::Ecb, sp800Key, "", sp800Plain,
          "3ad77bb40d7a3660a89ecaf32466ef97f5d3d58503b9699de785895a96fdbaaf43b1cd7f598ece23881b00e3ed030688"
          "7b0c785e27e8ad3f8223207104725dd4a254be88e037ddd9d79fb6411c3f9df8" },
        { "SP 800-38A CBC", Mode::Cbc, sp800Key, sp800Iv, sp800Plain,
          "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b273bed6b8e3c1743b7116e69e22229516"
          "3ff1caa1681fac09120eca307586e1a78cb82807230e1321d3fae00d18cc2012" },
        { "IV bytes after the sixteenth ignored", Mode::Cbc, sp800Key, "000102030405060708090a0b0c0d0e0fff", sp800Plain,
          "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b273bed6b8e3c1743b7116e69e22229516"
          "3ff1caa1681fac09120eca307586e1a78cb82807230e1321d3fae00d18cc2012" },
        { "empty CBC", Mode::Cbc, fipsKey, sp800Iv, "", "07feef74e1d5036e900eee118e949293" },
        { "partial last block CBC", Mode::Cbc, sp800Key, sp800Iv,
          "54686520717569636b2062726f776e20666f78206a756d7073206f766572", // "The quick brown fox jumps over"
          "bd13204f67d8167f20211c99b0a7cc050dbf47844b2d4f3409b2da5d1043be05" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Block key, iv, plain, cipher, output;
        setHex (key, c.key);
        setHex (iv, c.iv);
        setHex (plain, c.plain);
        setHex (cipher, c.cipher);

        // ASSERT ends the test on refusal, as the output would then say nothing about the cipher.
        // The plaintext is compared afterwards to show that the input was left alone.
        ASSERT_TRUE (encrypt (c.mode, plain, output, key, iv, GetParam()));
        EXPECT_EQ (hexOf (output), c.cipher);
        EXPECT_EQ (hexOf (plain), c.plain);

        // Deciphers the expected cipher text from the table, not the output of the step above, so
        // a matching mistake in both directions cannot cancel out. The output block still holds
        // the earlier result and has to be replaced, including its size.
        ASSERT_TRUE (decrypt (c.mode, cipher, output, key, iv, GetParam()));
        EXPECT_EQ (hexOf (output), c.plain);
        EXPECT_EQ (hexOf (cipher), c.cipher);
    }
}

TEST_P (Aes128Engines, RoundTripsEveryLengthUpToFiveBlocks)
{
    // A fixed seed gives the same bytes on every run, so a failing length can be reproduced.
    std::mt19937 random (1197);
    Block key, iv;
    setBytes (key, randomBytes (16, random));
    setBytes (iv, randomBytes (16, random));

    for (const auto mode : { Mode::Ecb, Mode::Cbc })
    {
        // Goes one byte past four full blocks, so that the longest cipher text is five blocks.
        for (size_t length = 0; length <= 65; ++length)
        {
            SCOPED_TRACE ((mode == Mode::Ecb ? "ECB, length " : "CBC, length ") + std::to_string (length));
            const auto original = randomBytes (length, random);
            Block plain, cipher, decrypted;
            setBytes (plain, original);

            ASSERT_TRUE (encrypt (mode, plain, cipher, key, iv, GetParam()));
            // Rounds up to the next whole block and adds a full one when the length is already a
            // multiple: 0 and 15 give 16, 16 gives 32, 65 gives 80.
            EXPECT_EQ (cipher.getSize(), (std::int64_t) (length / 16 + 1) * 16);

            ASSERT_TRUE (decrypt (mode, cipher, decrypted, key, iv, GetParam()));
            EXPECT_EQ (bytesOf (decrypted), original);
        }
    }
}

// The pad length is taken from the last deciphered byte and the pad bytes are not examined.
TEST_P (Aes128Engines, RemovesAsManyBytesAsTheLastDecipheredByteSays)
{
    struct Case
    {
        unsigned char lastByte;
        std::int64_t length;
    };
    // Up to 16 the result is 16 minus the last byte, so 5 leaves 11. Larger values such as 17 or
    // 255 leave nothing instead of a negative length.
    const Case cases[] = { { 0, 16 }, { 5, 11 }, { 15, 1 }, { 16, 0 }, { 17, 0 }, { 255, 0 } };

    Block key, iv;
    setHex (key, fipsKey);
    setHex (iv, sp800Iv);

    for (const auto mode : { Mode::Ecb, Mode::Cbc })
    {
        for (const auto& c : cases)
        {
            SCOPED_TRACE ("last byte " + std::to_string (c.lastByte));
            std::vector<unsigned char> original (16, 0xa5);
            original.back() = c.lastByte;

            // The first cipher block alone deciphers to the unpadded original.
            Block plain, cipher, decrypted;
            setBytes (plain, original);
            ASSERT_TRUE (encrypt (mode, plain, cipher, key, iv, GetParam()));
            // Enciphering 16 bytes gave 32, the second block being pure padding. Cutting it off
            // makes the chosen last byte act as the pad length. This relies on setSize keeping the
            // leading bytes, and it works in CBC because a block deciphers without the ones after
            // it.
            cipher.setSize (16);

            ASSERT_TRUE (decrypt (mode, cipher, decrypted, key, iv, GetParam()));
            EXPECT_EQ (bytesOf (decrypted), std::vector<unsigned char> (original.begin(), original.begin() + c.length));
        }
    }
}

TEST_P (Aes128Engines, OnlyCbcHidesRepeatedPlaintextBlocks)
{
    Block key, iv, plain, ecb, cbc;
    setHex (key, sp800Key);
    setHex (iv, sp800Iv);
    setBytes (plain, std::vector<unsigned char> (32, 0x42));

    ASSERT_TRUE (Aes128::encryptEcb (plain, ecb, key, GetParam()));
    ASSERT_TRUE (Aes128::encryptCbc (plain, cbc, key, iv, GetParam()));

    // Thirty-two hex digits are one block. Equal blocks encipher alike in ECB, while CBC first
    // mixes in the IV or the previous cipher block, so its two blocks differ.
    EXPECT_EQ (hexOf (ecb).substr (0, 32), hexOf (ecb).substr (32, 32));
    EXPECT_NE (hexOf (cbc).substr (0, 32), hexOf (cbc).substr (32, 32));
}

TEST_P (Aes128Engines, RejectsInputOutsideItsLimitsAndLeavesTheOutputEmpty)
{
    enum class Operation
    {
        EncryptEcb,
        EncryptCbc,
        DecryptEcb,
        DecryptCbc
    };
    struct Case
    {
        const char* name;
        Operation operation;
        std::int64_t keySize, ivSize, inputSize;
    };
    // Each row breaks exactly one rule and keeps the other sizes acceptable, so a refusal can be
    // pinned on that rule. Empty input is refused only when deciphering, because even an empty
    // plaintext enciphers to one block of padding.
    const Case cases[] = {
        { "encrypt ECB, short key", Operation::EncryptEcb, 15, 0, 16 },
        { "encrypt CBC, short key", Operation::EncryptCbc, 0, 16, 16 },
        { "encrypt CBC, short IV", Operation::EncryptCbc, 16, 15, 16 },
        { "decrypt ECB, short key", Operation::DecryptEcb, 15, 0, 16 },
        { "decrypt ECB, empty input", Operation::DecryptEcb, 16, 0, 0 },
        { "decrypt ECB, partial block", Operation::DecryptEcb, 16, 0, 17 },
        { "decrypt CBC, partial block", Operation::DecryptCbc, 16, 16, 31 },
        { "decrypt CBC, short IV", Operation::DecryptCbc, 16, 0, 32 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const Block key (c.keySize, true), iv (c.ivSize, true), input (c.inputSize, true);
        Block output;
        // Filled beforehand so that an empty output afterwards proves the failed call cleared it.
        setBytes (output, { 's', 't', 'a', 'l', 'e' });

        // Starts as true so that an operation without a branch below would fail the test instead
        // of passing unnoticed.
        bool accepted = true;
        switch (c.operation)
        {
            case Operation::EncryptEcb:
                accepted = Aes128::encryptEcb (input, output, key, GetParam());
                break;
            case Operation::EncryptCbc:
                accepted = Aes128::encryptCbc (input, output, key, iv, GetParam());
                break;
            case Operation::DecryptEcb:
                accepted = Aes128::decryptEcb (input, output, key, GetParam());
                break;
            case Operation::DecryptCbc:
                accepted = Aes128::decryptCbc (input, output, key, iv, GetParam());
                break;
        }

        EXPECT_FALSE (accepted);
        EXPECT_EQ (output.getSize(), 0);
        // A null pointer shows that the storage is gone too, not merely that the size was set to
        // zero.
        EXPECT_EQ (output.getData(), nullptr);
    }
}

TEST_P (Aes128Engines, RefusesToWorkInPlace)
{
    const auto original = bytesOfHex ("00112233445566778899aabbccddeeff");
    Block key, data;
    setHex (key, fipsKey);
    setBytes (data, original);

    // Key and length are valid here, so sharing one block for input and output is the only ground
    // for refusal. Unlike the other refusals, this one must not clear the output, since that would
    // destroy the caller's input; the check has to come before any clearing.
    EXPECT_FALSE (Aes128::encryptEcb (data, data, key, GetParam()));
    EXPECT_FALSE (Aes128::decryptEcb (data, data, key, GetParam()));
    EXPECT_EQ (bytesOf (data), original);
}

INSTANTIATE_TEST_SUITE_P (Engines, Aes128Engines,
                          ::testing::Values (Engine::Portable, Engine::Hardware, Engine::Automatic),
                          [] (const auto& info)
                          {
                              // The returned text becomes the last part of the test name, so it
                              // must be unique per engine and free of spaces and punctuation.
                              switch (info.param)
                              {
                                  case Engine::Portable:
                                      return "Portable";
                                  case Engine::Hardware:
                                      return "Hardware";
                                  default:
                                      return "Automatic";
                              }
                          });

// Not parameterised, because each comparison needs both engines at once; it therefore has to check
// for hardware support itself.
TEST (Aes128, HardwareAndPortableEnginesAgreeOnRandomData)
{
    if (! Aes128::hasHardwareSupport())
        GTEST_SKIP() << "no AES instructions on this processor";

    std::mt19937 random (52);

    // Lengths lie on and around block boundaries, with longer runs that end in a partial block:
    // 4103 is 256 blocks and 7 bytes.
    for (const size_t length : { 1, 15, 16, 17, 63, 64, 65, 127, 1000, 4103 })
    {
        SCOPED_TRACE ("length " + std::to_string (length));
        Block key, iv, plain, noise;
        setBytes (key, randomBytes (16, random));
        setBytes (iv, randomBytes (16, random));
        setBytes (plain, randomBytes (length, random));
        // Whole blocks of noise: deciphering them exercises the unchecked padding path too.
        setBytes (noise, randomBytes ((length / 16 + 1) * 16, random));

        for (const auto mode : { Mode::Ecb, Mode::Cbc })
        {
            Block portable, hardware;

            ASSERT_TRUE (encrypt (mode, plain, portable, key, iv, Engine::Portable));
            ASSERT_TRUE (encrypt (mode, plain, hardware, key, iv, Engine::Hardware));
            EXPECT_EQ (hexOf (hardware), hexOf (portable));

            // The noise was never enciphered, so its last deciphered byte is arbitrary and the
            // number of bytes removed varies. Comparing the hex text checks that both engines
            // agree on the resulting length as well as the content.
            ASSERT_TRUE (decrypt (mode, noise, portable, key, iv, Engine::Portable));
            ASSERT_TRUE (decrypt (mode, noise, hardware, key, iv, Engine::Hardware));
            EXPECT_EQ (hexOf (hardware), hexOf (portable));
        }
    }
}
} // namespace
