#pragma once

namespace Sorvik::HalfbandFIRKernels
{
/** How many samples past its last output's window a correlation may read (the widest vector's lanes): the
    last, partial group of outputs is computed whole and only its first outputs kept. */
constexpr int readAhead = 8;

/** out[j] = sum over q < numTaps of taps[q] * source[j + q], for j < count. Every output runs the same
    operations in the same order wherever it falls in a call, so splitting a run into calls changes no bit.
    source must be readable up to count + numTaps - 1 + readAhead samples. SSE2 registers, multiply then add. */
void correlateBaseline (const float* taps, int numTaps, const float* source, float* out, int count) noexcept;
void correlateBaseline (const double* taps, int numTaps, const double* source, double* out, int count) noexcept;

/** The same with AVX2 registers and fused multiply-adds; only on a CPU with both (see cpuHasAvx2). It reads the
    taps also as layOutTaps leaves them: for eight vectors of outputs at a time each tap vector is loaded once
    and met with a broadcast sample per vector, so no load crosses a cache line (the unaligned loads of samples
    that do bound the tap-by-tap loop), and each output still adds its products in the order of its taps, each
    rounded as a fused multiply-add: the same bits as the tap-by-tap loop, which takes the outputs left over.
    Only its zero taps reach a few samples either side of a window (fewer than a vector's lanes): a non-finite one
    there makes the output NaN. */
void correlateAvx2 (const float* taps, const float* laidTaps, int numTaps, const float* source, float* out,
                    int count) noexcept;
void correlateAvx2 (const double* taps, const double* laidTaps, int numTaps, const double* source, double* out,
                    int count) noexcept;

/** How many values layOutTaps writes for numTaps taps of bytesPerValue bytes. Laid out on a 32-byte boundary,
    no load of them crosses a cache line. */
int laidTapsLength (int numTaps, int bytesPerValue) noexcept;

/** For each step u < numTaps + lanes - 1 of an AVX2 vector's window, a vector of taps[u], taps[u - 1], ...
    taps[u - lanes + 1] (zero outside the taps): lane l's output meets sample u of the window with tap u - l. */
void layOutTaps (const float* taps, int numTaps, float* laid) noexcept;
void layOutTaps (const double* taps, int numTaps, double* laid) noexcept;

bool cpuHasAvx2() noexcept;
} // namespace Sorvik::HalfbandFIRKernels
