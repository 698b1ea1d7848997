#pragma once

#include <cstdint>
#include <random>
#include <vector>

namespace Sorvik
{
/**
    The cassette's warble: a random target held for `holdLength` + 1 calls, then a new one, smoothed through
    eight one-pole low-pass stages (each with a corner of 1.3542555469368927 / 0.25 ≈ 5.417 Hz at the call rate)
    and scaled by 0.25, so the output drifts smoothly between targets in -0.25..0.25. Until the first draw the
    target is 2, so the output first heads towards 0.5.

    The cassette module owns one per channel (called once per sample, a new target every half second); the
    cassette panel's display owns its own. Usable after `setSampleRate` and once the owner has set `holdLength`.
    One thread per instance; nothing allocates after construction.
*/
class CassetteModulationModel
{
public:
    /** Seeded once from the system's random device. */
    CassetteModulationModel();

    /** A fixed seed, for repeatable sequences (tests, offline renders). */
    explicit CassetteModulationModel (std::uint32_t seed);

    /** Stores the call rate, clears the counter and sets the smoother's coefficient. */
    void setSampleRate (double rate);

    /** One output value; the generator advances by two outputs on every call, drawn or not. */
    double nextValue() noexcept;

    struct Smoother
    {
        std::uint64_t stageCount = 8;
        double sampleRate = -1.0;
        double inverseSampleRate = 0.0;
        double smoothingTime = 0.25;
        double coefficient = 0.0;
        double smoothingScale = 1.3542555469368927;
        double outputGain = 0.25;
        std::vector<double> stages = std::vector<double> (8, 0.0);
        double pi = 3.141592653589793;
    };

    double sampleRate = -1.0;
    std::uint64_t holdLength = 0;
    std::mt19937 generator;
    double rangeMin = -1.0;
    double rangeMax = 1.0;
    std::uint64_t counter = 0;
    double heldValue = 2.0;
    Smoother smoother;
};
} // namespace Sorvik
