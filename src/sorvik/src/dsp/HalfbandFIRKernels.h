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

/** The same with AVX2 registers and fused multiply-adds; only on a CPU with both (see cpuHasAvx2). */
void correlateAvx2 (const float* taps, int numTaps, const float* source, float* out, int count) noexcept;
void correlateAvx2 (const double* taps, int numTaps, const double* source, double* out, int count) noexcept;

bool cpuHasAvx2() noexcept;
} // namespace Sorvik::HalfbandFIRKernels
