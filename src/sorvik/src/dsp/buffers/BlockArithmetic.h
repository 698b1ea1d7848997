#pragma once

#include <cstring>

namespace Sorvik
{
/**
    Element-wise sums and scalings of sample blocks, 16 bytes per step (four floats or two doubles).

    Each element gets exactly the operations of the plain loop, in the same order and without fused
    multiply-adds, so the results are the same bits. Plain loops stay scalar at -O2: the compiler cannot afford a
    remainder loop, and where a gain is a member it reloads it every sample, as the output might overlap it.
    An output may be the same array as an input.
*/
struct BlockArithmetic
{
    /** out[i] += in[i] */
    template <typename T>
    static void add (T* out, const T* in, int count) noexcept
    {
        run<T> (
            count, [out, in] (int i) { store (out + i, load (out + i) + load (in + i)); },
            [out, in] (int i) { out[i] += in[i]; });
    }

    /** out[i] = a[i] + b[i] */
    template <typename T>
    static void sum (T* out, const T* a, const T* b, int count) noexcept
    {
        run<T> (
            count, [out, a, b] (int i) { store (out + i, load (a + i) + load (b + i)); },
            [out, a, b] (int i) { out[i] = a[i] + b[i]; });
    }

    /** samples[i] *= gain */
    template <typename T>
    static void scale (T* samples, T gain, int count) noexcept
    {
        scale (samples, samples, gain, count);
    }

    /** out[i] = in[i] * gain */
    template <typename T>
    static void scale (T* out, const T* in, T gain, int count) noexcept
    {
        run<T> (
            count, [out, in, gain] (int i) { store (out + i, load (in + i) * gain); },
            [out, in, gain] (int i) { out[i] = in[i] * gain; });
    }

    /** wet[i] = wet[i] * wetGain + dry[i] * dryGain */
    template <typename T>
    static void blend (T* wet, const T* dry, T wetGain, T dryGain, int count) noexcept
    {
        run<T> (
            count,
            [wet, dry, wetGain, dryGain] (int i)
            { store (wet + i, load (wet + i) * wetGain + load (dry + i) * dryGain); },
            [wet, dry, wetGain, dryGain] (int i) { wet[i] = wet[i] * wetGain + dry[i] * dryGain; });
    }

private:
    template <typename T>
    struct Lanes
    {
        typedef T Vector __attribute__ ((vector_size (16)));
        static constexpr int count = static_cast<int> (16 / sizeof (T));
    };

    template <typename T>
    static typename Lanes<T>::Vector load (const T* p) noexcept
    {
        typename Lanes<T>::Vector v;
        std::memcpy (&v, p, sizeof (v));
        return v;
    }

    template <typename T>
    static void store (T* p, typename Lanes<T>::Vector v) noexcept
    {
        std::memcpy (p, &v, sizeof (v));
    }

    // Each step loads all its inputs before it stores, so an output that is also an input stays exact.
    template <typename T, typename Step, typename Single>
    static void run (int count, Step step, Single single) noexcept
    {
        int i = 0;

        for (; i + Lanes<T>::count <= count; i += Lanes<T>::count)
            step (i);

        for (; i < count; ++i)
            single (i);
    }
};
} // namespace Sorvik
