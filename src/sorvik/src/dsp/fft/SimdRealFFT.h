#pragma once

#include "SimdFFTPlan.h"

#include <cstddef>

namespace Sorvik
{
/** The widest vectors a SimdRealFFT may use; the CPU is asked at run time whether it has them. */
enum class SimdFFTInstructions
{
    sse2,  // the x86-64 baseline, four floats or two doubles
    avx2,  // AVX2 with FMA, eight floats or four doubles, where the CPU has them
    avx512 // the avx2 kernels built for AVX-512 (F, VL, DQ, BW) where the CPU has it: the same vectors and the same
           // bits, with 32 registers to hold them in
};

/** The passes a SimdRealFFT runs: radix 8 with the forward transform's real input read in the first pass, or the
    radix-4 passes it first shipped with, kept as the reference the others are held to. */
enum class SimdFFTPasses
{
    radix8,
    reference
};

/**
    A real FFT of power-of-two size in single or double precision, in SIMD vectors: SSE2 on every x86-64, AVX2 with
    FMA where the CPU has them, the same kernels with AVX-512's 32 registers where it has that (asked once, at run
   time). The spectrum is the split layout of BaseFFTProcessor: re[k] and im[k], k = 0 .. n/2, with the usual DFT sign;
   the forward transform is unnormalised and the inverse undoes it. The inverse reads only the real parts of bins 0 and
   n/2.

    setSize allocates the tables and work buffers (and may throw std::bad_alloc); forward and inverse allocate
    nothing, take no lock and work on one transform at a time. Sizes below the smallest the vectors handle
    (minimumSize) are refused, and the caller keeps a scalar transform for them.
*/
template <typename T>
class SimdRealFFT
{
public:
    /** Prepares transforms of n points with vectors no wider than `widest`; false, and nothing prepared, when n is
        not a power of two or is below minimumSize. */
    bool setSize (std::size_t n, SimdFFTInstructions widest = SimdFFTInstructions::avx512,
                  SimdFFTPasses passes = SimdFFTPasses::radix8);

    bool isPrepared() const noexcept
    {
        return prepared;
    }
    std::size_t getSize() const noexcept
    {
        return 2 * plan.complexPoints;
    }

    /** The vectors the prepared size runs on. */
    SimdFFTInstructions getInstructions() const noexcept
    {
        return instructions;
    }

    void forward (const T* input, T* re, T* im) noexcept;

    /** The forward transform of the n points whose first n / 2 are firstHalf and the rest zero, as a convolver's
        zero-padded block is: only n / 2 samples are read, and no work is spent on the zeros. */
    void forwardZeroPadded (const T* firstHalf, T* re, T* im) noexcept;

    void inverse (T* output, const T* re, const T* im) noexcept;

    /** The smallest size the baseline vectors handle: 32 for float, 8 for double. */
    static std::size_t minimumSize() noexcept;

    /** Whether this CPU has AVX2 and FMA. */
    static bool cpuHasAvx2() noexcept;

    /** Whether this CPU has AVX-512 F, VL, DQ and BW (with AVX2 and FMA). */
    static bool cpuHasAvx512() noexcept;

    /** Forgets the process's index of the tables prepared transforms share, for code about to be unloaded: what
        the index keeps beside the tables in use would be lost with it. Every prepared transform keeps its own
        tables; one prepared afterwards builds them anew. Locks the index, as setSize does. */
    static void releaseSharedTables() noexcept;

private:
    SimdFFTPlan<T> plan;
    SimdFFTInstructions instructions = SimdFFTInstructions::sse2;
    bool prepared = false;
};

extern template class SimdRealFFT<float>;
extern template class SimdRealFFT<double>;
} // namespace Sorvik
