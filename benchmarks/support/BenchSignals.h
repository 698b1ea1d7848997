#pragma once

// Seeded test signals, the same on every run, for the contenders of a benchmark to share.

#include <cmath>
#include <cstddef>
#include <random>
#include <vector>

namespace kestrune::bench
{
/** Uniform noise in [-level, level) from a Mersenne twister with the given seed, drawn as Draw and stored as T. */
template <typename T, typename Draw = T>
std::vector<T> seededNoise (std::size_t length, unsigned seed, Draw level = 1)
{
    std::mt19937 generator (seed);
    std::uniform_real_distribution<Draw> distribution (-level, level);
    std::vector<T> signal (length);

    for (auto& sample : signal)
        sample = static_cast<T> (distribution (generator));

    return signal;
}

/** A sine at sineLevel plus seeded uniform noise in [-noiseLevel, noiseLevel). */
inline std::vector<double> sinePlusNoise (int length, double sampleRate, double frequency, double sineLevel,
                                          double noiseLevel, unsigned seed)
{
    std::mt19937 random (seed);
    std::uniform_real_distribution<double> noise (-noiseLevel, noiseLevel);
    std::vector<double> signal ((std::size_t) length);

    for (int n = 0; n < length; ++n)
        signal[(std::size_t) n] =
            sineLevel * std::sin (2.0 * 3.14159265358979 * frequency * n / sampleRate) + noise (random);

    return signal;
}
} // namespace kestrune::bench
