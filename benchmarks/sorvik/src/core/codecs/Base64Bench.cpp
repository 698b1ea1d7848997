// Base64 throughput on 64 KiB of bytes, encoding and decoding, beside JUCE's juce::Base64 (the same standard
// alphabet and padding). Both sides produce a fresh result per run, as callers receive one.

#include "core/codecs/Base64.h"

#include <juce_core/juce_core.h>

#include <benchmark/benchmark.h>

#include <random>
#include <string>

namespace
{
// Not a multiple of three: 65536 = 3 * 21845 + 1. The encoded text therefore ends in a group with
// two padding characters and is 21846 * 4 = 87384 characters long, so the padded tail is part of
// every run.
constexpr size_t blockBytes = 64 * 1024;

// The fixed seed gives all four benchmarks the same bytes. Zero bytes can occur among them, so the
// length has to travel with the pointer.
std::string makeBytes()
{
    std::mt19937 random (0x64);
    std::string bytes (blockBytes, '\0');
    for (auto& byte : bytes)
        byte = (char) random();
    return bytes;
}

// The result points into the string and is valid only while that string lives unchanged.
const unsigned char* asBytes (const std::string& bytes)
{
    return reinterpret_cast<const unsigned char*> (bytes.data());
}

void sorvikBase64Encode (benchmark::State& state)
{
    const auto bytes = makeBytes();

    for (auto _ : state)
    {
        auto text = Sorvik::Base64::encode (asBytes (bytes), bytes.size());
        benchmark::DoNotOptimize (text.data());
    }

    state.SetBytesProcessed ((std::int64_t) (state.iterations() * blockBytes));
}

void juceBase64Encode (benchmark::State& state)
{
    const auto bytes = makeBytes();

    for (auto _ : state)
    {
        auto text = juce::Base64::toBase64 (bytes.data(), bytes.size());
        benchmark::DoNotOptimize (text.toRawUTF8());
    }

    state.SetBytesProcessed ((std::int64_t) (state.iterations() * blockBytes));
}

void sorvikBase64Decode (benchmark::State& state)
{
    const auto bytes = makeBytes();
    const auto text = Sorvik::Base64::encode (asBytes (bytes), bytes.size());

    for (auto _ : state)
    {
        auto decoded = Sorvik::Base64::decode (text.data(), text.size());
        benchmark::DoNotOptimize (decoded.data());
    }

    // Counts the decoded bytes, not the characters read, so decoding and encoding rates are on the
    // same scale.
    state.SetBytesProcessed ((std::int64_t) (state.iterations() * blockBytes));
}

void juceBase64Decode (benchmark::State& state)
{
    const auto bytes = makeBytes();
    // Both decoders read text from the same encoder. The conversion to a JUCE string happens
    // before the loop and is not timed.
    const juce::String text (Sorvik::Base64::encode (asBytes (bytes), bytes.size()));

    for (auto _ : state)
    {
        // Built anew in every round, so its allocation is timed as part of the result. The
        // starting size spares it repeated growth from a small buffer.
        juce::MemoryOutputStream decoded (blockBytes);
        juce::Base64::convertFromBase64 (decoded, text);
        benchmark::DoNotOptimize (decoded.getData());
    }

    state.SetBytesProcessed ((std::int64_t) (state.iterations() * blockBytes));
}
} // namespace

BENCHMARK (sorvikBase64Encode);
BENCHMARK (juceBase64Encode);
BENCHMARK (sorvikBase64Decode);
BENCHMARK (juceBase64Decode);
