#pragma once

#include <cstdint>
#include <vector>

namespace Sorvik
{
/**
    Converts a stream between two integral sample rates by windowed-sinc interpolation (Lanczos kernel, a = 12,
    24 taps), sample by sample, with a fixed and small delay: an output sample is the input interpolated one input
    sample before the output's own time, and it is available once 13 more input samples have arrived. That makes it
    fit for a real-time path with a latency known in advance, which a block-based high-quality converter is not.

    Positions are counted in integral units (the rates divided by their greatest common divisor), so the phase never
    drifts. The input is kept in a ring stored twice, so that the 24 taps of an output sample are always contiguous.

    Construction allocates (and, the first time in the process, builds the shared kernel tables); push, pull and
    isOutputAvailable allocate nothing, take no lock and throw nothing.
*/
class LanczosResampler
{
public:
    static constexpr int taps = 24;
    static constexpr int tablePhases = 8192;
    static constexpr int ringLength = 131072;

    /** Each rate is taken as an integer; a rate with a fractional part is truncated after a line on standard error
        ("Expected long-like sample rate; got " rate " instead! Truncating..."). */
    LanczosResampler (float inputRate, float outputRate);

    void push (double sample) noexcept;

    /** Whether pull may be called: the input lies more than 13 input samples ahead of the next output. */
    bool isOutputAvailable() const noexcept
    {
        return inputPosition - outputPosition > 13 * positionUnit;
    }

    /** The next output sample. Call only while isOutputAvailable. */
    double pull() noexcept;

    /** How many samples must be pushed before the first pull so that every later push of one input sample finds its
        outputs available at once: 14 plus the input-to-output rate ratio, truncated, on a new resampler. */
    int getPrimingCount() const noexcept;

    float getInputRate() const noexcept
    {
        return inputRate;
    }
    float getOutputRate() const noexcept
    {
        return outputRate;
    }
    std::int64_t getInputStep() const noexcept
    {
        return inputStep;
    }
    std::int64_t getOutputStep() const noexcept
    {
        return outputStep;
    }
    std::int64_t getPositionUnit() const noexcept
    {
        return positionUnit;
    }

    /** The integral rate the step arithmetic uses, with the truncation line for a fractional one. */
    static std::int64_t toIntegralRate (float rate);

    /** L(x) = 12 sin(pi x) sin(pi x / 12) / (pi^2 x^2), 1 near 0. */
    static double lanczos (double x) noexcept;

private:
    std::vector<double> ring;
    int writeIndex = 0;
    float inputRate;
    float outputRate;
    std::int64_t inputPosition = 0;
    std::int64_t outputPosition = 0;
    std::int64_t inputStep = 1;
    std::int64_t outputStep = 1;
    std::int64_t positionUnit = 1;

    // Rows of the process-wide tables: the kernel at 8193 phases and the difference to the next phase.
    const double* kernel = nullptr;
    const double* delta = nullptr;
};
} // namespace Sorvik
