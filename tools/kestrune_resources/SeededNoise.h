#pragma once

#include <cstdint>

/**
    Noise from a fixed seed (SplitMix64), made of integer arithmetic only so that every build writes
    the same samples.
*/
class SeededNoise
{
public:
    explicit SeededNoise (std::uint64_t seed) noexcept
        : state (seed)
    {
    }

    /** Uniform in [-1, 1). */
    double nextUniform() noexcept
    {
        return static_cast<double> (nextBits() >> 11) * 0x1.0p-52 - 1.0;
    }

    /** Approximately Gaussian with unit variance: the sum of four uniforms (variance 4/3), rescaled. */
    double nextGaussian() noexcept
    {
        const auto sum = nextUniform() + nextUniform() + nextUniform() + nextUniform();
        return sum * 0.8660254037844386;
    }

private:
    std::uint64_t nextBits() noexcept
    {
        auto z = (state += 0x9e3779b97f4a7c15ull);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        return z ^ (z >> 31);
    }

    std::uint64_t state;
};
