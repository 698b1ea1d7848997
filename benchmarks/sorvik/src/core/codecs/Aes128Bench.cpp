// AES-128 throughput on 64 KiB blocks: the portable and the AES-NI engine beside OpenSSL's EVP interface, the
// usual yardstick for AES speed. OpenSSL is a peer for this benchmark only and is compiled in when the build
// defines KESTRUNE_BENCH_OPENSSL and links libcrypto. Every run expands the key anew, as the codec does.

#include "core/codecs/Aes128.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#if defined(KESTRUNE_BENCH_OPENSSL)
#include <openssl/evp.h>
#endif

namespace
{
using Sorvik::Aes128;
using Block = Aes128::Block;

// A multiple of the 16-byte AES block: 65536 / 16 = 4096 blocks. It is signed 64-bit, as the block
// sizes and the byte counter are.
constexpr std::int64_t blockBytes = 64 * 1024;

enum class Operation
{
    EncryptEcb,
    DecryptEcb,
    EncryptCbc,
    DecryptCbc
};

bool isEncryption (Operation operation)
{
    return operation == Operation::EncryptEcb || operation == Operation::EncryptCbc;
}

bool isCbc (Operation operation)
{
    return operation == Operation::EncryptCbc || operation == Operation::DecryptCbc;
}

// Keeps the low byte of each generator value. A fixed seed gives the same bytes in every run, so
// the engines and OpenSSL work on equal data.
void fillRandom (Block& block, std::int64_t size, unsigned seed)
{
    std::mt19937 random (seed);
    block.setSize (size);
    for (std::int64_t i = 0; i < size; ++i)
        block[i] = (unsigned char) random();
}

/** Key, IV and the input of the operation: 64 KiB of plaintext, or its padded ciphertext for decryption. */
struct Fixture
{
    explicit Fixture (Operation operation)
    {
        fillRandom (key, 16, 1);
        fillRandom (iv, 16, 2);
        fillRandom (input, blockBytes, 3);

        // For decryption the plaintext put into input above is replaced by its ciphertext. The
        // source is a separate Block with the same seed, so decryption yields the very bytes that
        // the encryption runs start from. No engine is named here, so the portable and the
        // hardware run get their ciphertext in the same way.
        if (! isEncryption (operation))
        {
            Block plain;
            fillRandom (plain, blockBytes, 3);
            if (isCbc (operation))
                Aes128::encryptCbc (plain, input, key, iv);
            else
                Aes128::encryptEcb (plain, input, key);
        }
    }

    Block key, iv, input;
};

void sorvikAes (benchmark::State& state, Operation operation, Aes128::Engine engine)
{
    // Support is known only at run time, so the hardware runs are registered on every machine and
    // leave here. Returning before the loop reports the run as an error and not as a time.
    if (engine == Aes128::Engine::Hardware && ! Aes128::hasHardwareSupport())
    {
        state.SkipWithError ("no AES instructions on this processor");
        return;
    }

    const Fixture fixture (operation);
    // Kept outside the loop so that one Block receives the result of every round.
    Block output;

    for (auto _ : state)
    {
        // The choice is made inside the timed loop, but only once per 64 KiB, so it hardly weighs
        // against the cipher work.
        switch (operation)
        {
            case Operation::EncryptEcb:
                Aes128::encryptEcb (fixture.input, output, fixture.key, engine);
                break;
            case Operation::DecryptEcb:
                Aes128::decryptEcb (fixture.input, output, fixture.key, engine);
                break;
            case Operation::EncryptCbc:
                Aes128::encryptCbc (fixture.input, output, fixture.key, fixture.iv, engine);
                break;
            case Operation::DecryptCbc:
                Aes128::decryptCbc (fixture.input, output, fixture.key, fixture.iv, engine);
                break;
        }

        benchmark::DoNotOptimize (output.getData());
        benchmark::ClobberMemory();
    }

    // Counts the plaintext size for decryption too, although its input is longer by the padding.
    // Encryption and decryption rates thus share one basis.
    state.SetBytesProcessed (state.iterations() * blockBytes);
}

#if defined(KESTRUNE_BENCH_OPENSSL)
void openSslAes (benchmark::State& state, Operation operation)
{
    const Fixture fixture (operation);
    // The spare 16 bytes hold the padding. EVP pads by default and adds a whole block when the
    // input is already a multiple of 16, so encrypting 65536 bytes writes 65552.
    std::vector<unsigned char> output ((size_t) fixture.input.getSize() + 16);
    // One context serves all rounds, which keeps its allocation out of the measured time.
    auto* context = EVP_CIPHER_CTX_new();
    const auto* cipher = isCbc (operation) ? EVP_aes_128_cbc() : EVP_aes_128_ecb();

    for (auto _ : state)
    {
        int length = 0, finalLength = 0;
        // Passing cipher and key in every round makes OpenSSL expand the key again and clears the
        // state the previous round left. The IV is passed for ECB as well, where it has no effect.
        EVP_CipherInit_ex (context, cipher, nullptr, fixture.key.getData(), fixture.iv.getData(),
                           isEncryption (operation) ? 1 : 0);
        EVP_CipherUpdate (context, output.data(), &length, fixture.input.getData(), (int) fixture.input.getSize());
        // Writes behind what the update produced. On encryption that is the padding block at
        // offset 65536; on decryption the update holds back the last block, and this call checks
        // and strips its padding.
        EVP_CipherFinal_ex (context, output.data() + length, &finalLength);

        benchmark::DoNotOptimize (output.data());
        benchmark::ClobberMemory();
    }

    EVP_CIPHER_CTX_free (context);
    state.SetBytesProcessed (state.iterations() * blockBytes);
}
#endif
} // namespace

// The second argument becomes part of the reported name, as in sorvikAes/encryptEcbPortable, so a
// filter can pick one operation or engine.
BENCHMARK_CAPTURE (sorvikAes, encryptEcbPortable, Operation::EncryptEcb, Aes128::Engine::Portable);
BENCHMARK_CAPTURE (sorvikAes, encryptEcbHardware, Operation::EncryptEcb, Aes128::Engine::Hardware);
BENCHMARK_CAPTURE (sorvikAes, decryptEcbPortable, Operation::DecryptEcb, Aes128::Engine::Portable);
BENCHMARK_CAPTURE (sorvikAes, decryptEcbHardware, Operation::DecryptEcb, Aes128::Engine::Hardware);
BENCHMARK_CAPTURE (sorvikAes, encryptCbcPortable, Operation::EncryptCbc, Aes128::Engine::Portable);
BENCHMARK_CAPTURE (sorvikAes, encryptCbcHardware, Operation::EncryptCbc, Aes128::Engine::Hardware);
BENCHMARK_CAPTURE (sorvikAes, decryptCbcPortable, Operation::DecryptCbc, Aes128::Engine::Portable);
BENCHMARK_CAPTURE (sorvikAes, decryptCbcHardware, Operation::DecryptCbc, Aes128::Engine::Hardware);

#if defined(KESTRUNE_BENCH_OPENSSL)
BENCHMARK_CAPTURE (openSslAes, encryptEcb, Operation::EncryptEcb);
BENCHMARK_CAPTURE (openSslAes, decryptEcb, Operation::DecryptEcb);
BENCHMARK_CAPTURE (openSslAes, encryptCbc, Operation::EncryptCbc);
BENCHMARK_CAPTURE (openSslAes, decryptCbc, Operation::DecryptCbc);
#endif
