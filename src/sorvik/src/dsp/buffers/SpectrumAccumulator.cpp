/*
 * Averages the magnitude spectra of overlapping windows of a stream. The base class cuts the
 * stream and passes each full window to analyseWindow, which applies a Hamming window, transforms
 * in place and adds the magnitudes to running sums. getResult divides those sums by the number of
 * frames and changes no state, so a result can be taken mid-stream.
 */
#include "SpectrumAccumulator.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <type_traits>

namespace Sorvik
{
namespace
{
// The symmetric Hamming window (denominator length - 1). The float instance takes its cosine in float and
// only the blend in double, which is what makes its window, and so its results, differ slightly from the
// double instance's.
template <typename T>
T hammingAt (int i, int length)
{
    if constexpr (std::is_same_v<T, float>)
    {
        const float phase = 2.0f * std::numbers::pi_v<float> * static_cast<float> (i) / static_cast<float> (length - 1);
        return static_cast<float> (0.54 - 0.46 * static_cast<double> (std::cos (phase)));
    }
    else
    {
        const double phase = 2.0 * std::numbers::pi * static_cast<double> (i) / static_cast<double> (length - 1);
        return 0.54 - 0.46 * std::cos (phase);
    }
}
} // namespace

template <typename T>
SpectrumAccumulator<T>::SpectrumAccumulator()
    : BufferedAccumulator<T, T*> (frameLength, hopLength)
    , sums (resultLength, true)
    , work (resultLength, true)
    , hammingWindow (frameLength)
{
    fft.setSize (static_cast<std::size_t> (fftSize));

    double windowSum = 0.0;

    for (int i = 0; i < fftSize; ++i)
    {
        hammingWindow[i] = hammingAt<T> (i, fftSize);
        windowSum += static_cast<double> (hammingWindow[i]);
    }

    // The reciprocal of the window's mean, which makes up for the level the window takes away: a
    // mean near 0.54 gives a gain near 1.85.
    windowGain = static_cast<T> (1.0 / (windowSum / fftSize));
}

template <typename T>
SpectrumAccumulator<T>::~SpectrumAccumulator() = default;

template <typename T>
void SpectrumAccumulator<T>::getResult (T*& result)
{
    // Before the first full window there is no frame to divide by, so the result is all zeros.
    if (this->frameCount == 0)
    {
        std::memset (result, 0, resultLength * sizeof (T));
        return;
    }

    const auto frames = static_cast<T> (this->frameCount);

    for (int i = 0; i < resultLength; ++i)
        result[i] = sums[i] / frames;
}

template <typename T>
void SpectrumAccumulator<T>::analyseWindow (const T* samples, int count)
{
    T* x = work.getData();

    if (count > 0)
        std::memcpy (x, samples, static_cast<std::size_t> (std::min (count, fftSize)) * sizeof (T));

    for (int i = 0; i < fftSize; ++i)
        x[i] *= hammingWindow[i];

    fft.forwardInPlace (x);

    for (int i = 0; i < resultLength; ++i)
        x[i] *= windowGain;

    // Bins lie as real and imaginary pairs, fftSize / 2 + 1 of them. The magnitude goes to the
    // even slot of sums; the odd slot gets nothing and stays zero.
    for (int k = 0; k <= fftSize / 2; ++k)
        sums[2 * k] += std::sqrt (x[2 * k] * x[2 * k] + x[2 * k + 1] * x[2 * k + 1]);
}

template <typename T>
void SpectrumAccumulator<T>::onReset()
{
    sums.clear();
    work.clear();
}

template class SpectrumAccumulator<float>;
template class SpectrumAccumulator<double>;
} // namespace Sorvik
