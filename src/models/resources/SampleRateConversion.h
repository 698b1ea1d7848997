#pragma once

#include <cstdint>
#include <vector>

namespace Sorvik
{
/** The longest recording resampleRecording makes: about 22 s at 768 kHz, nearly 6 minutes at 48 kHz, far beyond
    any impulse response or loop played here, and 64 MB of samples at most. */
constexpr int maximumResampledLength = 1 << 24;

/**
    A whole recording (an impulse response, the tape hiss) taken from one rate to another in one pass, for
    loading, never for the audio thread: band-limited interpolation with a Blackman-windowed sinc of 32 zero
    crossings a side, its cut-off at the lower of the two Nyquist frequencies. The result holds
    ceil(count × toRate / fromRate) samples, the same duration; equal rates copy. Amplitudes are kept. A result
    longer than maximumResampledLength is refused before anything is allocated: it comes back empty.

    Between integral rates whose reduced ratio has at most maxPolyphasePhases output phases (every pair of the
    usual rates), the kernel is tabulated once per output phase and each output sample is a dot product with
    its row. Any other ratio (a fractional rate, or one whose reduced ratio has too many phases) takes a table of
    the kernel at 1024 fractions of an input sample and interpolates between its rows. Both agree with the kernel
    evaluated at every tap (resampleRecordingDirect) within a millionth of the peak; the dot products run in
    AVX2 with FMA where the CPU has them.
*/
std::vector<float> resampleRecording (const float* samples, int count, double fromRate, double toRate);

/** The same conversion, evaluating the windowed sinc at every tap of every output sample: the reference for
    the tabulated ones. */
std::vector<float> resampleRecordingDirect (const float* samples, int count, double fromRate, double toRate);

/** The number of samples a recording of count samples has after conversion, ceil(count × toRate / fromRate),
    or -1 when the rates are not positive, the count is negative or the result would pass maximumResampledLength
    (judged in double precision, so a damaged rate cannot overflow it). */
std::int64_t resampledLength (int count, double fromRate, double toRate);

/** The most output phases (reduced output rate) for which resampleRecording tabulates its kernel. */
inline constexpr std::int64_t maxPolyphasePhases = 4096;
} // namespace Sorvik
