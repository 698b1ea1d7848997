#pragma once

#include <vector>

namespace Sorvik
{
/**
    A whole recording (an impulse response, the tape hiss) taken from one rate to another in one pass, for
    loading, never for the audio thread: band-limited interpolation with a Blackman-windowed sinc of 32 zero
    crossings a side, its cut-off at the lower of the two Nyquist frequencies. The result holds
    ceil(count × toRate / fromRate) samples, the same duration; equal rates copy. Amplitudes are kept.
*/
std::vector<float> resampleRecording (const float* samples, int count, double fromRate, double toRate);
} // namespace Sorvik
