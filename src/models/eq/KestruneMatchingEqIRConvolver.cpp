#include "KestruneMatchingEqIRConvolver.h"

#include "dsp/fft/SpectralFunctions.h"
#include "dsp/resampling/FIRFilterSettings.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace Sorvik
{
namespace
{
constexpr float constructionRate = 96000.0f;
constexpr float levelMatchFrequency = 440.0f;

// Trailing samples below this are cut from re-derived and delivered curves, to save partitions.
constexpr float trimThreshold = 1.0e-6f;

/** Magnitude of one DFT bin by the Goertzel recurrence, in single precision. */
float goertzelMagnitude (const float* samples, int count, float omega)
{
    const auto cosine = std::cos (omega);
    const auto sine = std::sin (omega);
    const auto coefficient = 2.0f * cosine;
    float s1 = 0.0f, s2 = 0.0f;

    for (int i = 0; i < count; ++i)
    {
        const auto s = samples[i] + coefficient * s1 - s2;
        s2 = s1;
        s1 = s;
    }

    const auto re = s1 - cosine * s2;
    const auto im = sine * s2;
    return std::sqrt (im * im + re * re);
}

/** A 1 followed by zeros: the flat curve, the same at every rate. */
bool isUnitImpulse (const float* samples, int count)
{
    return count > 0 && samples[0] == 1.0f
           && std::all_of (samples + 1, samples + count, [] (float x) { return x == 0.0f; });
}

/** Whether an engine convolves with the unit impulse, whose convolution is its input. Trimming leaves such a
    response at the 64 samples every engine keeps at least, so the look is short. */
template <typename Convolver>
bool holdsUnitImpulse (const Convolver& engine) noexcept
{
    const auto length = engine.getImpulseResponseLength();
    return length <= Convolver::defaultImpulseLength && isUnitImpulse (engine.getImpulseResponse(), length);
}

/** The angular frequency of the bin nearest to 440 Hz for a curve of count samples at rate. */
float levelMatchOmega (int count, float rate)
{
    const auto bin = static_cast<int> (levelMatchFrequency * static_cast<float> (count) / rate + 0.5f);
    return static_cast<float> (bin) * 2.0f * std::numbers::pi_v<float> / static_cast<float> (count);
}
} // namespace

template <typename T>
KestruneMatchingEqIRConvolver<T>::KestruneMatchingEqIRConvolver()
    : ProgrammableSpecializedAudioProcessor<T> (constructionRate, "KestruneMatchingEqIRConvolver", 0)
{
    this->numInputChannels = 1;
    this->numOutputChannels = 1;

    auto* stored = storedCurve.getBuffer (0);
    std::fill (stored, stored + defaultCurveLength, 0.0f);
    stored[0] = 1.0f;

    publishedKernel.assign (Convolver::getDefaultImpulse(), Convolver::getDefaultImpulse() + unitImpulseLength);
}

template <typename T>
KestruneMatchingEqIRConvolver<T>::~KestruneMatchingEqIRConvolver() = default;

template <typename T>
bool KestruneMatchingEqIRConvolver<T>::isCurveLoadable (const float* data, int count, float dataRate) noexcept
{
    if (data == nullptr || count < 1 || count > maximumCurveLength || ! std::isfinite (dataRate) || dataRate <= 0.0f)
        return false;

    // The sum of magnitudes bounds the magnitude response at every frequency. Samples that are finite but huge
    // overflow the single-precision transforms of the kernel into infinities, and the output into NaN.
    double sum = 0.0;

    for (int i = 0; i < count; ++i)
    {
        if (! std::isfinite (data[i]))
            return false;

        sum += std::abs (static_cast<double> (data[i]));
    }

    return sum <= maximumCurveGain;
}

template <typename T>
void KestruneMatchingEqIRConvolver<T>::designHalfBandKernel (float* out, int n, int windowType)
{
    if (out == nullptr || n < 1)
        return;

    std::vector<double> design (static_cast<std::size_t> (n));
    designHalfbandFIR (design.data(), n, windowType);

    // sin (m pi) rounds to about m times 1e-16 rather than 0; the ideal response is exactly 0 there.
    const auto centre = static_cast<double> (n - 1) / 2.0;

    for (int i = 0; i < n; ++i)
    {
        const auto distance = static_cast<double> (i) - centre;
        const bool evenDistance = distance != 0.0 && std::fmod (distance, 2.0) == 0.0;
        out[i] = evenDistance ? 0.0f : static_cast<float> (design[static_cast<std::size_t> (i)]);
    }
}

//==============================================================================
template <typename T>
void KestruneMatchingEqIRConvolver<T>::resetToDefaultKernel()
{
    const std::lock_guard<std::recursive_mutex> lock (kernelLock);

    publishKernel (Convolver::getDefaultImpulse(), unitImpulseLength, T (0));
    storeCurve (Convolver::getDefaultImpulse(), unitImpulseLength, this->getSampleRate());
}

template <typename T>
bool KestruneMatchingEqIRConvolver<T>::loadCurve (const float* data, int count, float dataRate)
{
    if (! isCurveLoadable (data, count, dataRate))
        return false;

    const std::lock_guard<std::recursive_mutex> lock (kernelLock);

    if (dataRate != this->getSampleRate())
    {
        if (! publishDerivedKernel (data, count, dataRate))
            return false;
    }
    else
    {
        publishKernel (data, count, trimThreshold);
    }

    storeCurve (data, count, dataRate);
    return true;
}

//==============================================================================
template <typename T>
void KestruneMatchingEqIRConvolver<T>::publishKernel (const T* kernel, int length, T threshold)
{
    // The spare is ours alone until it is published: the audio thread only ever sees it through latest.
    auto& spare = engines.getSpare();
    spare.init (kernel, length, engineBlockSize, threshold);
    publishedKernel.assign (spare.getImpulseResponse(), spare.getImpulseResponse() + spare.getImpulseResponseLength());
    engines.publish();
}

template <typename T>
bool KestruneMatchingEqIRConvolver<T>::publishDerivedKernel (const float* data, int count, float dataRate)
{
    const auto rate = this->getSampleRate();
    const auto derivedLength = std::ceil (rate * static_cast<float> (count) / dataRate);

    if (! (derivedLength >= 1.0f) || derivedLength > static_cast<float> (maximumCurveLength))
        return false;

    // The rebuild keeps a curve's duration, so a one-sample curve taken to a lower rate would come out with no
    // samples at all and silence the chain. Its minimum-phase form is the unit impulse at any rate anyway.
    if (isUnitImpulse (data, count))
    {
        publishKernel (Convolver::getDefaultImpulse(), unitImpulseLength, T (0));
        return true;
    }

    const auto newCount = static_cast<int> (derivedLength);
    std::vector<float> derived (static_cast<std::size_t> (newCount));
    resampleMagnitudeResponse (data, count, derived.data(), newCount);

    // A fixed level first (magnitudes summing to 4), so that a curve the 440 Hz match cannot scale still comes
    // out at a known level.
    double magnitudeSum = 0.0;

    for (const auto sample : derived)
        magnitudeSum += std::abs (static_cast<double> (sample));

    if (magnitudeSum > 0.0 && std::isfinite (magnitudeSum))
    {
        const auto scale = static_cast<float> (4.0 / magnitudeSum);

        for (auto& sample : derived)
            sample *= scale;
    }

    // The rebuilt curve keeps the delivered one's gain at 440 Hz. A curve with nothing at that bin cannot be
    // matched there; it keeps the level the rebuild gave it rather than turning into infinities.
    const auto given = goertzelMagnitude (data, count, levelMatchOmega (count, dataRate));
    const auto rebuilt = goertzelMagnitude (derived.data(), newCount, levelMatchOmega (newCount, rate));
    const auto gain = given / rebuilt;

    if (rebuilt > 0.0f && std::isfinite (gain))
        for (auto& sample : derived)
            sample *= gain;

    publishKernel (derived.data(), newCount, trimThreshold);
    return true;
}

template <typename T>
void KestruneMatchingEqIRConvolver<T>::storeCurve (const float* data, int count, float dataRate)
{
    // The delivered curve is kept as it came, so every later rate change starts again from it.
    if (storedCurve.getCapacity() < count)
        storedCurve.allocate (count);

    std::copy (data, data + count, storedCurve.getBuffer (0));
    storedLength = count;
    storedRate = dataRate;
}

//==============================================================================
template <typename T>
void KestruneMatchingEqIRConvolver<T>::sampleRateChanged (float)
{
    const std::lock_guard<std::recursive_mutex> lock (kernelLock);

    // Always re-derived, even at the stored curve's own rate, so what plays depends only on the stored curve and
    // the rate, never on the order in which they arrived.
    publishDerivedKernel (storedCurve.getBuffer (0), storedLength, storedRate);
}

template <typename T>
void KestruneMatchingEqIRConvolver<T>::maximumBlockSizeChanged (int newMaximumBlockSize)
{
    if (newMaximumBlockSize < 1)
        return;

    const std::lock_guard<std::recursive_mutex> lock (kernelLock);

    engineBlockSize = newMaximumBlockSize;
    const auto kernel = publishedKernel;
    publishKernel (kernel.data(), static_cast<int> (kernel.size()), T (0));
}

template <typename T>
void KestruneMatchingEqIRConvolver<T>::resetState()
{
    // The audio thread resets too (after a non-finite block): the engine in use forgets its history and overlap
    // in place, keeping its kernel and partitions, with no allocation and no lock.
    engines.getCurrent().clearHistory();
}

template <typename T>
void KestruneMatchingEqIRConvolver<T>::processMono (const T* in, T* out, int numSamples)
{
    const bool handedOver = engines.update();
    auto& engine = engines.getCurrent();

    // An engine's response changes only while it is the loader's spare, so a look at it holds until the next
    // hand-over.
    if (handedOver || ! engineInUseLooked)
    {
        engineInUseIsFlat = holdsUnitImpulse (engine);
        engineInUseLooked = true;
    }

    // The flat curve (no curve loaded) passes the input through as it is, with none of the transforms' rounding.
    // The skipped engine's history stays behind, but no engine ever takes another response without starting its
    // history afresh, so nothing later hears the difference.
    if (engineInUseIsFlat)
    {
        if (in != out)
            std::copy (in, in + numSamples, out);
    }
    else
        engine.process (in, out, numSamples);

    const auto gain = static_cast<T> (outputGain.load (std::memory_order_relaxed));

    for (int i = 0; i < numSamples; ++i)
        out[i] *= gain;
}

template class KestruneMatchingEqIRConvolver<float>;
} // namespace Sorvik
