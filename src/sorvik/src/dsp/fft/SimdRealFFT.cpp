#include "SimdRealFFT.h"

#include "core/containers/ImmortalObject.h"

#include <bit>
#include <map>
#include <memory>
#include <mutex>
#include <tuple>

namespace Sorvik
{
namespace
{
constexpr SimdFFTInstructions baseline = SimdFFTInstructions::sse2;
constexpr SimdFFTInstructions wide = SimdFFTInstructions::avx2;
constexpr SimdFFTInstructions widest = SimdFFTInstructions::avx512;

// Lanes per vector: the complex transform of n / 2 points needs at least W × W of them.
template <typename T>
constexpr std::size_t lanes (SimdFFTInstructions instructions) noexcept
{
    return (instructions == baseline ? 16 : 32) / sizeof (T);
}

template <typename T>
constexpr std::size_t smallestSize (SimdFFTInstructions instructions) noexcept
{
    return 2 * lanes<T> (instructions) * lanes<T> (instructions);
}

/** The process's twiddle tables by size, vector width and passes, each held by the plans that use it and freed
    with the last of them. */
template <typename T>
struct TwiddleCache
{
    using Key = std::tuple<std::size_t, SimdFFTInstructions, bool>;

    std::mutex mutex;
    std::map<Key, std::weak_ptr<SimdFFTTwiddles<T>>> tables;
};

template <typename T>
TwiddleCache<T>& twiddleCache()
{
    // Never destroyed: a transform may be prepared at any point of the program's exit. In static storage, not on
    // the heap: unloaded code takes it along, and releaseSharedTables empties it first.
    static ImmortalObject<TwiddleCache<T>> cache;
    return *cache;
}
} // namespace

template <typename T>
bool SimdRealFFT<T>::cpuHasAvx2() noexcept
{
    static const bool has = __builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma");
    return has;
}

template <typename T>
bool SimdRealFFT<T>::cpuHasAvx512() noexcept
{
    static const bool has = cpuHasAvx2() && __builtin_cpu_supports ("avx512f") && __builtin_cpu_supports ("avx512vl")
                            && __builtin_cpu_supports ("avx512dq") && __builtin_cpu_supports ("avx512bw");
    return has;
}

template <typename T>
std::size_t SimdRealFFT<T>::minimumSize() noexcept
{
    return smallestSize<T> (baseline);
}

template <typename T>
void SimdRealFFT<T>::releaseSharedTables() noexcept
{
    auto& cache = twiddleCache<T>();
    const std::lock_guard<std::mutex> lock (cache.mutex);
    cache.tables.clear();
}

template <typename T>
bool SimdRealFFT<T>::setSize (std::size_t n, SimdFFTInstructions allowed, SimdFFTPasses passes)
{
    prepared = false;
    plan = SimdFFTPlan<T> {};

    if (! std::has_single_bit (n) || n < minimumSize())
        return false;

    using namespace SimdFFTKernelEntries;
    const auto vectorWidth = allowed != baseline && cpuHasAvx2() && n >= smallestSize<T> (wide) ? wide : baseline;
    instructions = vectorWidth == wide && allowed == widest && cpuHasAvx512() ? widest : vectorWidth;
    const bool reference = passes == SimdFFTPasses::reference;

    // Under the cache's lock until the tables are filled: no other plan may read them half built.
    auto& cache = twiddleCache<T>();
    const std::lock_guard<std::mutex> lock (cache.mutex);
    // The AVX-512 build runs on the AVX2 build's tables.
    auto& shared = cache.tables[{ n, vectorWidth, reference }];
    plan.twiddles = shared.lock();

    if (plan.twiddles == nullptr)
    {
        plan.twiddles = std::make_shared<SimdFFTTwiddles<T>>();
        shared = plan.twiddles;
    }

    if (vectorWidth == wide)
        buildAvx2 (plan, n, reference);
    else
        buildSse2 (plan, n, reference);

    prepared = true;
    return true;
}

template <typename T>
void SimdRealFFT<T>::forward (const T* input, T* re, T* im) noexcept
{
    if (instructions == widest)
        SimdFFTKernelEntries::forwardAvx512 (plan, input, re, im);
    else if (instructions == wide)
        SimdFFTKernelEntries::forwardAvx2 (plan, input, re, im);
    else
        SimdFFTKernelEntries::forwardSse2 (plan, input, re, im);
}

template <typename T>
void SimdRealFFT<T>::forwardZeroPadded (const T* firstHalf, T* re, T* im) noexcept
{
    if (instructions == widest)
        SimdFFTKernelEntries::forwardZeroPaddedAvx512 (plan, firstHalf, re, im);
    else if (instructions == wide)
        SimdFFTKernelEntries::forwardZeroPaddedAvx2 (plan, firstHalf, re, im);
    else
        SimdFFTKernelEntries::forwardZeroPaddedSse2 (plan, firstHalf, re, im);
}

template <typename T>
void SimdRealFFT<T>::inverse (T* output, const T* re, const T* im) noexcept
{
    if (instructions == widest)
        SimdFFTKernelEntries::inverseAvx512 (plan, output, re, im);
    else if (instructions == wide)
        SimdFFTKernelEntries::inverseAvx2 (plan, output, re, im);
    else
        SimdFFTKernelEntries::inverseSse2 (plan, output, re, im);
}

template class SimdRealFFT<float>;
template class SimdRealFFT<double>;
} // namespace Sorvik
