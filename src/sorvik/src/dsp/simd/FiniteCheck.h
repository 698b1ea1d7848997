#pragma once

namespace Sorvik::FiniteCheck
{
/** True when every sample of every channel is finite (subnormals are; infinities and NaNs are not). x·0 is 0 for a
    finite x and NaN otherwise, and a sum of zeros is zero in any order: every road below adds the same products,
    only in other groupings, so each gives the same answer for every input. Runs after every entry of the chain, on
    AVX2 vectors where the CPU has them (with fused multiply-adds), else on 16-byte ones. */
bool allFinite (const double* const* channels, int numChannels, int numSamples) noexcept;
bool allFinite (const float* const* channels, int numChannels, int numSamples) noexcept;

/** The 16-byte vectors' road, on any x86-64 CPU: the reference the AVX2 road is held to. */
bool allFiniteBaseline (const double* const* channels, int numChannels, int numSamples) noexcept;
bool allFiniteBaseline (const float* const* channels, int numChannels, int numSamples) noexcept;

/** The AVX2 road; only on a CPU with AVX2 and FMA (see cpuHasAvx2). */
bool allFiniteAvx2 (const double* const* channels, int numChannels, int numSamples) noexcept;
bool allFiniteAvx2 (const float* const* channels, int numChannels, int numSamples) noexcept;

bool cpuHasAvx2() noexcept;
} // namespace Sorvik::FiniteCheck
