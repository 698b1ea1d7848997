#pragma once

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
*/
std::vector<float> resampleRecording (const float* samples, int count, double fromRate, double toRate);
} // namespace Sorvik
