#pragma once

#include <cstdint>

namespace Sorvik
{
/**
    The 32-bit Mersenne Twister (MT19937): for a given seed, exactly the outputs of `std::mt19937`, in the same order,
    so sequences seeded for tests and repeatable renders stay what they were.

    It keeps its state as 32-bit words and regenerates all 624 at once with SSE2 (four words per step), where the
    standard library's engine holds them as 64-bit words, one at a time. Outputs are tempered only when drawn:
    `discard` steps past outputs without tempering them. Nothing allocates; one thread per instance.
*/
class MersenneTwister
{
public:
    using result_type = std::uint32_t;

    static constexpr int stateSize = 624;
    static constexpr result_type defaultSeed = 5489u;

    explicit MersenneTwister (result_type seed = defaultSeed) noexcept
    {
        this->seed (seed);
    }

    static constexpr result_type min() noexcept
    {
        return 0;
    }

    static constexpr result_type max() noexcept
    {
        return 0xffffffffu;
    }

    void seed (result_type value) noexcept;

    result_type operator()() noexcept
    {
        if (position >= stateSize)
            regenerate();

        auto y = state[position++];
        y ^= y >> 11;
        y ^= (y << 7) & 0x9d2c5680u;
        y ^= (y << 15) & 0xefc60000u;
        return y ^ (y >> 18);
    }

    void discard (unsigned long long count) noexcept
    {
        while (count > (unsigned long long) (stateSize - position))
        {
            count -= (unsigned long long) (stateSize - position);
            regenerate();
        }

        position += (int) count;
    }

private:
    void regenerate() noexcept;

    alignas (16) result_type state[stateSize];
    int position = stateSize;
};
} // namespace Sorvik
