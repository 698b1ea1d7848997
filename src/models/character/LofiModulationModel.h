#pragma once

#include "dsp/simd/MersenneTwister.h"

#include <cstdint>
#include <limits>

namespace Sorvik
{
/**
    Turns one sample at a time into a bit-reduced sample: adds a noise of the chosen shape (0 rectangular,
    1 high-passed as the difference of successive uniform draws, 2 Gaussian, any other value none), optionally
    feeds the previous quantisation error back (`feedbackMode` 3 with an integer part of `noiseLevel` other than
    0), and rounds to 2^round(bits) steps over -1..1, so the output takes one of L + 1 values.

    The lo-fi module owns one per channel (gated: samples at or below the gate threshold get no noise, so digital
    silence stays silent); the lo-fi panel's view owns its own, ungated.

    Owners set `bits`, `noiseAmplitude` (2 × `ditherScale` / 2^bits, one step of the -1..1 range), `noiseLevel`
    and `noiseType` before use. One thread per instance; nothing allocates.
*/
class LofiModulationModel
{
public:
    /** Seeded once from the system's random device. */
    LofiModulationModel();

    /** A fixed seed, for repeatable sequences (tests, offline renders). */
    explicit LofiModulationModel (std::uint32_t seed);

    /** The quantised sample; with `gated` true samples whose magnitude is at most `gateThreshold` get no noise. */
    double process (bool gated, double x) noexcept;

    /** `process` over a block (in and out may be the same): the same outputs, the same draws in the same order and
        the same state after it. */
    void processBlock (bool gated, const double* in, double* out, int numSamples) noexcept;

    /** The next uniform value in [uniformMin, uniformMax): two generator outputs, the first the low half of a
        64-bit fraction, the second the high half. */
    double drawUniform() noexcept;

    double gateThreshold = 0.00001;
    MersenneTwister generator;
    double uniformMin = -1.0;
    double uniformMax = 1.0;
    double previousDraw = 0.0;
    double gaussMean = 0.5;
    double gaussDeviation = 0.2;
    double cachedGauss = 0.0;
    bool hasCachedGauss = false;
    double ditherScale = 1.0;
    double noiseAmplitude = 0.0;
    int feedbackMode = 0;
    std::uint64_t noiseType = 0;
    double residual = 0.0;
    double bits = 16.0;
    double noiseLevel = 1.0;

private:
    double drawFraction() noexcept;
    void updateLevels() noexcept;

    // 2^round(bits), and the bits it was computed for (NaN: not yet).
    double levels = 0.0;
    double levelsBits = std::numeric_limits<double>::quiet_NaN();

    double drawGauss() noexcept;
};
} // namespace Sorvik
