#pragma once

#include "BaseFFTProcessor.h"
#include "core/containers/HeapBlock.h"

#include <cstdint>

namespace Sorvik
{
/**
    The scalar real FFT that OouraFFTProcessor ran before its vector kernels, kept as their reference (tests and
    benchmarks set the two side by side) and for the sizes too small for vectors.

    Real FFT in the form of Ooura's fft4g package: a half-length complex FFT (bit reversal and radix-4
    butterflies) wrapped in the real-FFT post- and pre-processing, all in double precision. Float entries
    convert on the way in and out.

    Built with size 0 and no tables; setSize allocates everything, so the transforms themselves never
    allocate. One work buffer serves every transform: a processor runs one transform at a time.
*/
class OouraFFTReference : public BaseFFTProcessor
{
public:
    OouraFFTReference() = default;
    ~OouraFFTReference() override;

    /** n must be a power of two of at least 2; the tables are rebuilt only when n changes. */
    void setSize (std::size_t newSize) override;
    std::size_t getSize() const noexcept
    {
        return static_cast<std::size_t> (size);
    }

    void forwardInPlace (float* data) noexcept override;
    void forward (const float* input, float* output) noexcept override;
    void forwardSplit (const float* input, float* re, float* im) noexcept override;
    void inverseSplit (float* output, const float* re, const float* im) noexcept override;

    void forwardInPlace (double* data) noexcept override;
    void forward (const double* input, double* output) noexcept override;
    void forwardSplit (const double* input, double* re, double* im) noexcept override;
    void inverseSplit (double* output, const double* re, const double* im) noexcept override;

    /** Interleaved inverse of n + 2 values into the first n; values n and n + 1 keep their input. */
    void inverseInPlace (float* data) noexcept;

private:
    template <typename T>
    void forwardInterleaved (const T* input, T* output) noexcept;
    template <typename T>
    void forwardSplitted (const T* input, T* re, T* im) noexcept;
    template <typename T>
    void inverseSplitted (T* output, const T* re, const T* im) noexcept;
    template <typename T>
    void scaleOut (T* output) const noexcept;

    void realForward() noexcept;
    void realInverse() noexcept;
    template <int sign>
    void complexTransform() noexcept;
    void bitReverse() noexcept;

    std::uint64_t size = 0;
    HeapBlock<int> bitReversalTable;
    HeapBlock<double> twiddleTable;
    HeapBlock<double> workBuffer;
    float inverseScale = 0.0f;
};
} // namespace Sorvik
