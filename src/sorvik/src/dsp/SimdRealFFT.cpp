/*
 * Plans and runs real FFTs of power-of-two size, picking SSE2 or AVX2 kernels at run time. setSize
 * builds the plan and records the instruction set it chose; the transforms only branch on that
 * record. They make no check of their own, so a setSize that returned true has to come first.
 */
#include "dsp/SimdRealFFT.h"

#include <bit>

namespace Sorvik
{
namespace
{
constexpr SimdFFTInstructions baseline = SimdFFTInstructions::sse2;
constexpr SimdFFTInstructions wide = SimdFFTInstructions::avx2;

// Lanes per vector: the complex transform of n / 2 points needs at least W × W of them.
template <typename T>
constexpr std::size_t lanes (SimdFFTInstructions instructions) noexcept
{
    return (instructions == SimdFFTInstructions::avx2 ? 32 : 16) / sizeof (T);
}

template <typename T>
constexpr std::size_t smallestSize (SimdFFTInstructions instructions) noexcept
{
    // For float this gives 2 * 4 * 4 = 32 points with SSE2 and 2 * 8 * 8 = 128 with AVX2; for
    // double, 8 and 32.
    return 2 * lanes<T> (instructions) * lanes<T> (instructions);
}
} // namespace

template <typename T>
bool SimdRealFFT<T>::cpuHasAvx2() noexcept
{
    // Both are required, as the AVX2 kernels are built with FMA enabled too.
    static const bool has = __builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma");
    return has;
}

template <typename T>
std::size_t SimdRealFFT<T>::minimumSize() noexcept
{
    return smallestSize<T> (baseline);
}

template <typename T>
bool SimdRealFFT<T>::setSize (std::size_t n, SimdFFTInstructions widest, SimdFFTPasses passes)
{
    prepared = false;
    plan = SimdFFTPlan<T> {};

    // Zero has no bit set, so it is rejected as well. The previous plan is already gone by then.
    if (! std::has_single_bit (n) || n < minimumSize())
        return false;

    using namespace SimdFFTKernelEntries;

    if (widest == wide && cpuHasAvx2() && n >= smallestSize<T> (wide))
    {
        buildAvx2 (plan, n, passes == SimdFFTPasses::reference);
        instructions = wide;
    }
    else
    {
        buildSse2 (plan, n, passes == SimdFFTPasses::reference);
        instructions = baseline;
    }

    prepared = true;
    return true;
}

template <typename T>
void SimdRealFFT<T>::forward (const T* input, T* re, T* im) noexcept
{
    // The plan was built for one vector width, so only the kernels of the same instruction set can
    // use it.
    if (instructions == wide)
        SimdFFTKernelEntries::forwardAvx2 (plan, input, re, im);
    else
        SimdFFTKernelEntries::forwardSse2 (plan, input, re, im);
}

template <typename T>
void SimdRealFFT<T>::forwardZeroPadded (const T* firstHalf, T* re, T* im) noexcept
{
    if (instructions == wide)
        SimdFFTKernelEntries::forwardZeroPaddedAvx2 (plan, firstHalf, re, im);
    else
        SimdFFTKernelEntries::forwardZeroPaddedSse2 (plan, firstHalf, re, im);
}

template <typename T>
void SimdRealFFT<T>::inverse (T* output, const T* re, const T* im) noexcept
{
    if (instructions == wide)
        SimdFFTKernelEntries::inverseAvx2 (plan, output, re, im);
    else
        SimdFFTKernelEntries::inverseSse2 (plan, output, re, im);
}

template class SimdRealFFT<float>;
template class SimdRealFFT<double>;
} // namespace Sorvik
