#pragma once

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace Sorvik
{
/** Zeroed storage of T on 64-byte boundaries (a cache line, and every vector width). */
template <typename T>
class AlignedArray
{
public:
    void assign (std::size_t count)
    {
        const auto bytes = (count * sizeof (T) + 63) / 64 * 64;
        storage.reset (static_cast<T*> (std::aligned_alloc (64, bytes > 0 ? bytes : 64)));

        if (storage == nullptr)
            throw std::bad_alloc();

        std::memset (static_cast<void*> (storage.get()), 0, bytes);
        length = count;
    }

    void release() noexcept
    {
        storage.reset();
        length = 0;
    }

    T* data() noexcept
    {
        return storage.get();
    }
    const T* data() const noexcept
    {
        return storage.get();
    }
    std::size_t size() const noexcept
    {
        return length;
    }

private:
    struct Free
    {
        void operator() (T* block) const noexcept
        {
            std::free (block);
        }
    };

    std::unique_ptr<T, Free> storage;
    std::size_t length = 0;
};

/** The twiddle tables of one real transform size, vector width and set of passes (see SimdFFTKernels.h). */
template <typename T>
struct SimdFFTTwiddles
{
    AlignedArray<T> stage; // per pass of radix R and butterfly: w .. w^(R-1) as (cos, sin)
    AlignedArray<T> final; // per block of W frequencies and lane: W cosines, then W sines
    AlignedArray<T> real;  // per block of W bins: W cosines, then W sines of -2 pi k / n
};

/** The tables and work buffers of one real transform size for one vector width. The tables are read only and
    shared by every plan of the same size, width and passes in the process (SimdRealFFT keeps them): several
    convolvers' transforms of one size then keep one copy in the caches, not one each. */
template <typename T>
struct SimdFFTPlan
{
    std::size_t complexPoints = 0; // N, half the real size
    bool referencePasses = false;  // the radix-4 passes the transform first shipped with
    AlignedArray<T> work;          // two complex buffers of N points, split into real and imaginary parts
    std::shared_ptr<SimdFFTTwiddles<T>> twiddles;
};

/** The kernels of each instruction set, defined in SimdFFTSse2.cpp and SimdFFTAvx2.cpp. */
namespace SimdFFTKernelEntries
{
void buildSse2 (SimdFFTPlan<float>& plan, std::size_t n, bool referencePasses);
void forwardSse2 (SimdFFTPlan<float>& plan, const float* input, float* re, float* im) noexcept;
void forwardZeroPaddedSse2 (SimdFFTPlan<float>& plan, const float* firstHalf, float* re, float* im) noexcept;
void inverseSse2 (SimdFFTPlan<float>& plan, float* output, const float* re, const float* im) noexcept;
void buildSse2 (SimdFFTPlan<double>& plan, std::size_t n, bool referencePasses);
void forwardSse2 (SimdFFTPlan<double>& plan, const double* input, double* re, double* im) noexcept;
void forwardZeroPaddedSse2 (SimdFFTPlan<double>& plan, const double* firstHalf, double* re, double* im) noexcept;
void inverseSse2 (SimdFFTPlan<double>& plan, double* output, const double* re, const double* im) noexcept;

void buildAvx2 (SimdFFTPlan<float>& plan, std::size_t n, bool referencePasses);
void forwardAvx2 (SimdFFTPlan<float>& plan, const float* input, float* re, float* im) noexcept;
void forwardZeroPaddedAvx2 (SimdFFTPlan<float>& plan, const float* firstHalf, float* re, float* im) noexcept;
void inverseAvx2 (SimdFFTPlan<float>& plan, float* output, const float* re, const float* im) noexcept;
void buildAvx2 (SimdFFTPlan<double>& plan, std::size_t n, bool referencePasses);
void forwardAvx2 (SimdFFTPlan<double>& plan, const double* input, double* re, double* im) noexcept;
void forwardZeroPaddedAvx2 (SimdFFTPlan<double>& plan, const double* firstHalf, double* re, double* im) noexcept;
void inverseAvx2 (SimdFFTPlan<double>& plan, double* output, const double* re, const double* im) noexcept;

// The AVX2 kernels built for AVX-512 (the same bits; their plans are buildAvx2's).
void forwardAvx512 (SimdFFTPlan<float>& plan, const float* input, float* re, float* im) noexcept;
void forwardZeroPaddedAvx512 (SimdFFTPlan<float>& plan, const float* firstHalf, float* re, float* im) noexcept;
void inverseAvx512 (SimdFFTPlan<float>& plan, float* output, const float* re, const float* im) noexcept;
void forwardAvx512 (SimdFFTPlan<double>& plan, const double* input, double* re, double* im) noexcept;
void forwardZeroPaddedAvx512 (SimdFFTPlan<double>& plan, const double* firstHalf, double* re, double* im) noexcept;
void inverseAvx512 (SimdFFTPlan<double>& plan, double* output, const double* re, const double* im) noexcept;
} // namespace SimdFFTKernelEntries
} // namespace Sorvik
