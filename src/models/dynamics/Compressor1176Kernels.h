#pragma once

// The FET compressor's gain law with an inline power of two and a fused detector step, built in
// Compressor1176KernelsFma.cpp for the CPUs with AVX2 and FMA and chosen at run time by Compressor1176Model. The plain
// law (the library's exp2f on every sample, no fusion) stays in Compressor1176Model.cpp, for older CPUs and as the
// reference these kernels are held to.

namespace Sorvik
{
struct MatchedBiquad;
}

namespace Sorvik::Compressor1176Kernels
{
// An envelope below this changes the gain by less than a float can tell; flushing it keeps long silence free of
// denormals.
inline constexpr float negligibleEnvelope = 1.0e-30f;

// A hard transient can drive the envelope far past its rest, to gains no float can hold. Below -720 dB the gain is
// held as a normal float: the detector (|s|·g - T) cannot tell it from 0, and no denormal reaches the multiply.
inline constexpr float lowestExponent = -36.0f;

// The gain is 10^x, raised as 2^(x log2 10): cheaper per sample and as exact as the float gain needs.
inline constexpr float log2OfTen = 3.32192809f;

/** Everything the gain computer reads, taken once per block. */
struct Coefficients
{
    float linearThreshold = 1.0f;
    float slope = 1.0f;
    float attack = 0.0f;
    float release = 0.0f;
    float slowAttack = 0.0f;
    float slowFollow = 0.0f;
    float slowDecay = 0.0f;
};

/** One channel's fast and slow envelopes and the gain of its last sample. */
struct ChannelState
{
    float fast = 0.0f;
    float slow = 0.0f;
    float gain = 1.0f;
};

/** Whether the CPU has AVX2 and FMA (asked once). Defined in the baseline build. */
bool cpuHasFma() noexcept;

/** The fused gain law over one channel, or over two in one loop; call only where `cpuHasFma` says so. While a
    channel rests (both envelopes at 0, gain 1) and its side chain stays at or under the threshold, every step
    leaves it at rest and only rounds the sample to float: such a run of samples is taken as that, in vectors, the
    same values bit for bit. `skipsRest` false steps through every sample. */
void runFusedChannel (const Coefficients& c, ChannelState& state, const double* detector, double* signal,
                      int numSamples, bool skipsRest = true) noexcept;
void runFusedStereo (const Coefficients& c, ChannelState& left, ChannelState& right, const double* const* detectors,
                     double* const* signals, int numSamples, bool skipsRest = true) noexcept;

/** runFusedStereo with its side chains filtered in the same loop: each channel's detector sample is its fully wet
    high-pass section (`tickMatchedBiquad`'s operations, both sections in one register, as
    runMatchedBiquadMixedPair) run on the signal sample before the gain meets it. The same samples, states and
    sections bit for bit as the filter's pass over the block followed by runFusedStereo stepping through every
    sample; the filter's own chain runs in the shadow of the gain's. Call only where `cpuHasFma` says so. */
void runFusedStereoFiltering (const Coefficients& c, ChannelState& left, ChannelState& right, MatchedBiquad& filterL,
                              MatchedBiquad& filterR, double* const* signals, int numSamples) noexcept;

/** The fused law's power of two, 2^y for y in [-126, 0] (NaN gives NaN), for tests; call only where `cpuHasFma`
    says so. */
float fusedPowerOfTwo (float y) noexcept;
} // namespace Sorvik::Compressor1176Kernels
