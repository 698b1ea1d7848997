/*
 * Routes each real transform to the SIMD vectors of its precision when those are prepared for the
 * size, and otherwise to the scalar transform, which both precisions share. A sizing call comes
 * first, as it settles which of them serves and allocates the scratch buffers. The float and
 * double entries then forward to common templates. Interleaved transforms pass through a split
 * scratch spectrum when the vectors run, while split ones write straight to the caller's arrays.
 */
#include "OouraFFTProcessor.h"

#include <algorithm>
#include <type_traits>

namespace Sorvik
{
OouraFFTProcessor::~OouraFFTProcessor() = default;

void OouraFFTProcessor::setSize (std::size_t newSize)
{
    // Naming the widest set here means no limit.
    setSize (newSize, SimdFFTInstructions::avx512);
}

void OouraFFTProcessor::setSize (std::size_t newSize, SimdFFTInstructions widest)
{
    // The size alone is not enough: after a split-only preparation of the same size the other
    // precision and the spectra are empty, so everything has to be rebuilt.
    if (newSize == size && widest == widestInstructions && prepared == Prepared::everything)
        return;

    widestInstructions = widest;
    prepared = Prepared::everything;
    size = newSize;
    floatVectors.setSize (newSize, widest);
    doubleVectors.setSize (newSize, widest);

    // The scalar transform serves what the vectors do not: small float sizes (double ones below that too).
    reference.setSize (floatVectors.isPrepared() && doubleVectors.isPrepared() ? 0 : newSize);
    // Has to follow the vectors' sizing and the assignment of size and prepared, since it reads
    // all of them.
    prepareScalarPadding();

    const auto bins = newSize / 2 + 1;
    // Real and imaginary parts share one array: n = 1024 has 513 bins, so 1026 values.
    floatSpectrum.assign (2 * bins);
    doubleSpectrum.assign (2 * bins);
}

//==============================================================================
template <>
SimdRealFFT<float>& OouraFFTProcessor::vectors<float>() noexcept
{
    return floatVectors;
}
template <>
SimdRealFFT<double>& OouraFFTProcessor::vectors<double>() noexcept
{
    return doubleVectors;
}
// These specialisations have to stand ahead of the templates that call them, because C++ wants a
// specialisation declared before the use that would instantiate it.
template <>
AlignedArray<float>& OouraFFTProcessor::spectrum<float>() noexcept
{
    return floatSpectrum;
}
template <>
AlignedArray<double>& OouraFFTProcessor::spectrum<double>() noexcept
{
    return doubleSpectrum;
}
template <>
AlignedArray<float>& OouraFFTProcessor::paddedInput<float>() noexcept
{
    return floatPadded;
}
template <>
AlignedArray<double>& OouraFFTProcessor::paddedInput<double>() noexcept
{
    return doublePadded;
}

template <typename T>
void OouraFFTProcessor::setSizeForSplit (std::size_t newSize)
{
    const auto wanted = std::is_same_v<T, float> ? Prepared::floatSplit : Prepared::doubleSplit;

    // Split-only preparation takes no instruction limit, so vectors left limited by an earlier
    // call are rebuilt even at the same size.
    if (newSize == size && prepared == wanted && widestInstructions == SimdFFTInstructions::avx512)
        return;

    size = newSize;
    prepared = wanted;
    widestInstructions = SimdFFTInstructions::avx512;
    vectors<T>().setSize (newSize);

    if constexpr (std::is_same_v<T, float>)
        doubleVectors.setSize (0);
    else
        floatVectors.setSize (0);

    // At n = 16 the float vectors are too small and the scalar transform takes that size, whereas
    // the double ones serve it and the scalar tables are dropped.
    reference.setSize (vectors<T>().isPrepared() ? 0 : newSize);
    prepareScalarPadding();
    floatSpectrum.release();
    doubleSpectrum.release();
}

// A precision emptied by split-only preparation also reports its vectors as unprepared, so the
// checks on prepared keep it from getting a buffer that nobody will use.
void OouraFFTProcessor::prepareScalarPadding()
{
    floatPadded.release();
    doublePadded.release();

    if (prepared != Prepared::doubleSplit && ! floatVectors.isPrepared())
        floatPadded.assign (size);
    if (prepared != Prepared::floatSplit && ! doubleVectors.isPrepared())
        doublePadded.assign (size);
}

// The template's body is visible only in this source file, so other files can link to just these
// two precisions.
template void OouraFFTProcessor::setSizeForSplit<float> (std::size_t);
template void OouraFFTProcessor::setSizeForSplit<double> (std::size_t);

template <typename T>
void OouraFFTProcessor::forwardSplitted (const T* input, T* re, T* im) noexcept
{
    if (auto& fft = vectors<T>(); fft.isPrepared())
        fft.forward (input, re, im);
    else
        reference.forwardSplit (input, re, im);
}

template <typename T>
void OouraFFTProcessor::inverseSplitted (T* output, const T* re, const T* im) noexcept
{
    if (auto& fft = vectors<T>(); fft.isPrepared())
        fft.inverse (output, re, im);
    else
        reference.inverseSplit (output, re, im);
}

template <typename T>
void OouraFFTProcessor::forwardZeroPadded (const T* firstHalf, T* re, T* im) noexcept
{
    if (auto& fft = vectors<T>(); fft.isPrepared())
    {
        fft.forwardZeroPadded (firstHalf, re, im);
        return;
    }

    // The second half stays zero from preparation on.
    T* padded = paddedInput<T>().data();
    // Only the first half is overwritten, and the scalar transform works on its own copy, so the
    // zeros behind it survive for the next call.
    std::copy (firstHalf, firstHalf + size / 2, padded);
    reference.forwardSplit (padded, re, im);
}

// Ooura's interleaved layout is the split one with the imaginary parts' sign turned and bin n/2 in slot 1 of the
// complex array, which the n + 2 values of this layout spell out as (re, im) pairs with zero imaginary parts at
// both ends.
template <typename T>
void OouraFFTProcessor::forwardInterleaved (const T* input, T* output) noexcept
{
    if (! vectors<T>().isPrepared())
    {
        reference.forward (input, output);
        return;
    }

    const auto bins = size / 2 + 1;
    T* re = spectrum<T>().data();
    T* im = re + bins;
    // The input is fully consumed into the scratch spectrum before the loop writes any output,
    // which is what lets the in-place entries pass one array as both.
    vectors<T>().forward (input, re, im);

    for (std::size_t k = 0; k < bins; ++k)
    {
        output[2 * k] = re[k];
        output[2 * k + 1] = -im[k];
    }

    // Negating a zero imaginary part in the loop yields -0, so both end bins are set to a plain 0
    // afterwards; for n = 8 these are slots 1 and 9.
    output[1] = T (0);
    output[size + 1] = T (0);
}

//==============================================================================
void OouraFFTProcessor::forwardInPlace (float* data) noexcept
{
    forwardInterleaved (data, data);
}
void OouraFFTProcessor::forward (const float* input, float* output) noexcept
{
    forwardInterleaved (input, output);
}
void OouraFFTProcessor::forwardSplit (const float* input, float* re, float* im) noexcept
{
    forwardSplitted (input, re, im);
}
void OouraFFTProcessor::inverseSplit (float* output, const float* re, const float* im) noexcept
{
    inverseSplitted (output, re, im);
}
void OouraFFTProcessor::forwardSplitZeroPadded (const float* firstHalf, float* re, float* im) noexcept
{
    forwardZeroPadded (firstHalf, re, im);
}

void OouraFFTProcessor::forwardInPlace (double* data) noexcept
{
    forwardInterleaved (data, data);
}
void OouraFFTProcessor::forward (const double* input, double* output) noexcept
{
    forwardInterleaved (input, output);
}
void OouraFFTProcessor::forwardSplit (const double* input, double* re, double* im) noexcept
{
    forwardSplitted (input, re, im);
}
void OouraFFTProcessor::inverseSplit (double* output, const double* re, const double* im) noexcept
{
    inverseSplitted (output, re, im);
}
void OouraFFTProcessor::forwardSplitZeroPadded (const double* firstHalf, double* re, double* im) noexcept
{
    forwardZeroPadded (firstHalf, re, im);
}

// Needs the full preparation, since the split-only one releases the float spectrum used here.
void OouraFFTProcessor::inverseInPlace (float* data) noexcept
{
    if (! floatVectors.isPrepared())
    {
        reference.inverseInPlace (data);
        return;
    }

    const auto bins = size / 2 + 1;
    float* re = floatSpectrum.data();
    float* im = re + bins;

    // Undoes the interleaving and turns the sign back to the one the split inverse expects; all
    // bins are copied out before the inverse overwrites data.
    for (std::size_t k = 0; k < bins; ++k)
    {
        re[k] = data[2 * k];
        im[k] = -data[2 * k + 1];
    }

    floatVectors.inverse (data, re, im);
}
} // namespace Sorvik
