#pragma once

// The correlation loop of HalfbandFIRKernels, included by the baseline and the AVX2 unit, each with its own lane
// type. Internal linkage, so neither unit's instantiation can stand in for the other's.

#include <cstring>

namespace Sorvik::HalfbandFIRKernels
{
namespace
{
template <typename T, typename Lanes>
inline __attribute__ ((always_inline)) void correlateWith (const T* taps, int numTaps, const T* source, T* out,
                                                           int count) noexcept
{
    using V = typename Lanes::V;
    constexpr int w = Lanes::width;
    int j = 0;

    // Eight vectors of outputs share each tap load, then four: the loop is bound by loads, not by arithmetic. Each
    // output still sums its taps in order, whatever group it falls in.
    for (; j + 8 * w <= count; j += 8 * w)
    {
        const T* s = source + j;
        V a0 = Lanes::zero(), a1 = Lanes::zero(), a2 = Lanes::zero(), a3 = Lanes::zero();
        V a4 = Lanes::zero(), a5 = Lanes::zero(), a6 = Lanes::zero(), a7 = Lanes::zero();

        for (int q = 0; q < numTaps; ++q)
        {
            const V c = Lanes::broadcast (taps[q]);
            a0 = Lanes::madd (c, Lanes::load (s + q), a0);
            a1 = Lanes::madd (c, Lanes::load (s + q + w), a1);
            a2 = Lanes::madd (c, Lanes::load (s + q + 2 * w), a2);
            a3 = Lanes::madd (c, Lanes::load (s + q + 3 * w), a3);
            a4 = Lanes::madd (c, Lanes::load (s + q + 4 * w), a4);
            a5 = Lanes::madd (c, Lanes::load (s + q + 5 * w), a5);
            a6 = Lanes::madd (c, Lanes::load (s + q + 6 * w), a6);
            a7 = Lanes::madd (c, Lanes::load (s + q + 7 * w), a7);
        }

        std::memcpy (out + j, &a0, sizeof (V));
        std::memcpy (out + j + w, &a1, sizeof (V));
        std::memcpy (out + j + 2 * w, &a2, sizeof (V));
        std::memcpy (out + j + 3 * w, &a3, sizeof (V));
        std::memcpy (out + j + 4 * w, &a4, sizeof (V));
        std::memcpy (out + j + 5 * w, &a5, sizeof (V));
        std::memcpy (out + j + 6 * w, &a6, sizeof (V));
        std::memcpy (out + j + 7 * w, &a7, sizeof (V));
    }

    for (; j + 4 * w <= count; j += 4 * w)
    {
        const T* s = source + j;
        V a0 = Lanes::zero(), a1 = Lanes::zero(), a2 = Lanes::zero(), a3 = Lanes::zero();

        for (int q = 0; q < numTaps; ++q)
        {
            const V c = Lanes::broadcast (taps[q]);
            a0 = Lanes::madd (c, Lanes::load (s + q), a0);
            a1 = Lanes::madd (c, Lanes::load (s + q + w), a1);
            a2 = Lanes::madd (c, Lanes::load (s + q + 2 * w), a2);
            a3 = Lanes::madd (c, Lanes::load (s + q + 3 * w), a3);
        }

        std::memcpy (out + j, &a0, sizeof (V));
        std::memcpy (out + j + w, &a1, sizeof (V));
        std::memcpy (out + j + 2 * w, &a2, sizeof (V));
        std::memcpy (out + j + 3 * w, &a3, sizeof (V));
    }

    for (; j < count; j += w)
    {
        const T* s = source + j;
        V a = Lanes::zero();

        for (int q = 0; q < numTaps; ++q)
            a = Lanes::madd (Lanes::broadcast (taps[q]), Lanes::load (s + q), a);

        const int kept = count - j < w ? count - j : w;
        std::memcpy (out + j, &a, static_cast<std::size_t> (kept) * sizeof (T));
    }
}
} // namespace
} // namespace Sorvik::HalfbandFIRKernels
