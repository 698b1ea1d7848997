#pragma once

namespace Sorvik
{
/** Window codes of fillWindow, stored as ints by their users. */
enum class WindowFunction : int
{
    Bartlett = 0,
    BartlettHann = 1,
    Blackman = 2,
    BlackmanHarris3 = 3,
    BlackmanHarris4 = 4,
    Sine = 5,
    FlatTop = 6,
    Gaussian = 7,
    Hamming = 8,
    NormalisedHamming = 9,
    Hann = 10,
    Kaiser = 11,
    Lanczos = 12,
    Rectangular = 13,
    Triangular = 14,
    Welch = 15
};

/** Writes window w[0 .. length - 1]; an unknown window or a length below 1 writes nothing. Both precisions use
    the same formulas, evaluated in the buffer's type. Filter design wants double: a window rounded to float
    already moves the deepest parts of a Kaiser stop band by several dB. */
void fillWindow (float* buffer, int length, int window);
void fillWindow (double* buffer, int length, int window);

/** The number of samples by which the first signal trails the second (positive when it is a delayed copy),
    found at the largest magnitude of their linear cross-correlation. */
int crossCorrelateFFT (const float* first, int firstLength, const float* second, int secondLength);

/** Rebuilds an impulse response at another length (another rate, same duration) as a minimum-phase response
    with the source's magnitude response on a common frequency axis. */
void resampleMagnitudeResponse (const float* source, int sourceLength, float* destination, int destinationLength);

/** Turns an interleaved magnitude spectrum of transformLength + 2 values (OouraFFTProcessor's layout) into a
    minimum-phase impulse response in its first transformLength values, without DC. */
void makeMinimumPhaseResponse (float* spectrum, int transformLength);
} // namespace Sorvik
