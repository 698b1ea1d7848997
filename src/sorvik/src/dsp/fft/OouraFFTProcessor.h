#pragma once

#include "BaseFFTProcessor.h"
#include "OouraFFTReference.h"
#include "SimdFFTPlan.h"
#include "SimdRealFFT.h"

#include <cstdint>

namespace Sorvik
{
/**
    Real FFT with the spectrum layouts of Ooura's fft4g package (see BaseFFTProcessor): single-precision entries run
    in single precision and double-precision ones in double, each on SIMD vectors (SimdRealFFT: SSE2, or AVX2 with
    FMA where the CPU has them, built for AVX-512's registers where it has that, chosen at run time). Sizes below the
   vectors' smallest (32 for float, 8 for double) run on the scalar transform it had before (OouraFFTReference), which
   is also the reference its results are held to: within 1e-6 of the peak in float and 1e-13 in double.

    Built with size 0 and no tables; setSize allocates everything, so the transforms themselves never allocate.
    A processor runs one transform at a time.
*/
class OouraFFTProcessor : public BaseFFTProcessor
{
public:
    OouraFFTProcessor() = default;
    ~OouraFFTProcessor() override;

    /** n must be a power of two of at least 2; the tables are rebuilt only when n changes. The vectors may be
        limited to the baseline (tests run both kernels this way). */
    void setSize (std::size_t newSize) override;
    void setSize (std::size_t newSize, SimdFFTInstructions widest);

    /** As setSize, but prepares only the split transforms of one precision (forwardSplit and inverseSplit of T),
        with a third of the memory: the other entries must not be called until the next setSize. For owners such
        as the convolvers that use nothing else. */
    template <typename T>
    void setSizeForSplit (std::size_t newSize);
    std::size_t getSize() const noexcept
    {
        return size;
    }

    void forwardInPlace (float* data) noexcept override;
    void forward (const float* input, float* output) noexcept override;
    void forwardSplit (const float* input, float* re, float* im) noexcept override;
    void inverseSplit (float* output, const float* re, const float* im) noexcept override;

    void forwardInPlace (double* data) noexcept override;
    void forward (const double* input, double* output) noexcept override;
    void forwardSplit (const double* input, double* re, double* im) noexcept override;
    void inverseSplit (double* output, const double* re, const double* im) noexcept override;

    /** forwardSplit of the n points whose first n / 2 are firstHalf and the rest zero (a convolver's zero-padded
        block): only n / 2 samples are read, and the vector kernels spend no work on the zeros. */
    void forwardSplitZeroPadded (const float* firstHalf, float* re, float* im) noexcept;
    void forwardSplitZeroPadded (const double* firstHalf, double* re, double* im) noexcept;

    /** Interleaved inverse of n + 2 values into the first n; values n and n + 1 keep their input. */
    void inverseInPlace (float* data) noexcept;

private:
    template <typename T>
    SimdRealFFT<T>& vectors() noexcept;
    template <typename T>
    AlignedArray<T>& spectrum() noexcept;
    template <typename T>
    AlignedArray<T>& paddedInput() noexcept;
    template <typename T>
    void forwardSplitted (const T* input, T* re, T* im) noexcept;
    template <typename T>
    void inverseSplitted (T* output, const T* re, const T* im) noexcept;
    template <typename T>
    void forwardInterleaved (const T* input, T* output) noexcept;
    template <typename T>
    void forwardZeroPadded (const T* firstHalf, T* re, T* im) noexcept;
    void prepareScalarPadding();

    enum class Prepared
    {
        everything,
        floatSplit,
        doubleSplit
    };

    std::size_t size = 0;
    SimdFFTInstructions widestInstructions = SimdFFTInstructions::avx512;
    Prepared prepared = Prepared::everything;
    SimdRealFFT<float> floatVectors;
    SimdRealFFT<double> doubleVectors;
    OouraFFTReference reference;

    // A split spectrum for the interleaved entries: real parts, then imaginary parts, n / 2 + 1 each.
    AlignedArray<float> floatSpectrum;
    AlignedArray<double> doubleSpectrum;

    // The whole zero-padded input, for the sizes the scalar transform serves.
    AlignedArray<float> floatPadded;
    AlignedArray<double> doublePadded;
};
} // namespace Sorvik
