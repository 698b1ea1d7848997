#include "MersenneTwister.h"

#include <emmintrin.h>

namespace Sorvik
{
namespace
{
constexpr int shift = 397; // the middle word: state[i] takes state[i + 397]
constexpr std::uint32_t upperMask = 0x80000000u;
constexpr std::uint32_t lowerMask = 0x7fffffffu;
constexpr std::uint32_t matrix = 0x9908b0dfu;

inline std::uint32_t twist (std::uint32_t current, std::uint32_t next, std::uint32_t middle) noexcept
{
    const auto y = (current & upperMask) | (next & lowerMask);
    return middle ^ (y >> 1) ^ ((y & 1u) != 0 ? matrix : 0u);
}

/** Words [first, last) in fours: each reads its successor (not yet regenerated) and the word `distance` away,
    which is either still old (ahead) or already new (at least 227 behind), as in the one-word loop. */
inline int twistFours (std::uint32_t* s, int first, int last, int distance) noexcept
{
    const __m128i upper = _mm_set1_epi32 ((int) upperMask);
    const __m128i lower = _mm_set1_epi32 ((int) lowerMask);
    const __m128i one = _mm_set1_epi32 (1);
    const __m128i magic = _mm_set1_epi32 ((int) matrix);
    int i = first;

    for (; i + 4 <= last; i += 4)
    {
        const __m128i current = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (s + i));
        const __m128i next = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (s + i + 1));
        const __m128i middle = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (s + i + distance));
        const __m128i y = _mm_or_si128 (_mm_and_si128 (current, upper), _mm_and_si128 (next, lower));
        const __m128i odd = _mm_cmpeq_epi32 (_mm_and_si128 (y, one), one);
        const __m128i result =
            _mm_xor_si128 (_mm_xor_si128 (middle, _mm_srli_epi32 (y, 1)), _mm_and_si128 (odd, magic));
        _mm_storeu_si128 (reinterpret_cast<__m128i*> (s + i), result);
    }

    for (; i < last; ++i)
        s[i] = twist (s[i], s[i + 1], s[i + distance]);

    return i;
}
} // namespace

void MersenneTwister::seed (result_type value) noexcept
{
    state[0] = value;

    for (int i = 1; i < stateSize; ++i)
        state[i] = 1812433253u * (state[i - 1] ^ (state[i - 1] >> 30)) + (std::uint32_t) i;

    position = stateSize;
}

void MersenneTwister::regenerate() noexcept
{
    constexpr int split = stateSize - shift; // 227: from here the middle word wraps to the start

    twistFours (state, 0, split, shift);
    twistFours (state, split, stateSize - 1, shift - stateSize);
    state[stateSize - 1] = twist (state[stateSize - 1], state[0], state[shift - 1]);
    position = 0;
}
} // namespace Sorvik
