#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>

/** The smallest and largest value one channel took over one column, minimum first. */
struct MinMaxPair
{
    float minimum;
    float maximum;

    /** Widens the pair to hold v. The maximum never falls below the minimum, and a NaN leaves the pair as it was
        (every comparison with it is false). */
    void include (float v) noexcept
    {
        minimum = std::min (minimum, v);
        maximum = std::max ({ maximum, v, minimum });
    }

    bool operator== (const MinMaxPair&) const = default;
};

/**
    One column of the waveform view's history: what one run of samples looked like, per channel (index 0 the
    first channel, 1 the second; the second carries data only for two-channel blocks).

    Every column starts from its kind's empty values, so the minimum of a dB pair stays at the floor (-200 dB for
    levels, minus infinity for gains) and only its maximum carries the column's value, while a sample range always
    spans 0. Twenty floats and four bytes, copied whole through the view's ring.
*/
struct WaveformColumn
{
    /** Which feed filled a column, and so which of its pairs the view draws. */
    enum class Kind : std::uint8_t
    {
        limiter,
        gate,
        waveform // the clipper's, or the output's when the clipper is not in the chain
    };

    static constexpr float levelFloorDb = -200.0f;
    static constexpr float gainFloorDb = -std::numeric_limits<float>::infinity(); // 20·log10 (0)

    MinMaxPair levelDb[2];     // limiter: output level; gate: the gate's output level
    MinMaxPair gateInputDb[2]; // gate: the gate's input level
    MinMaxPair gainDb[2];      // limiter: 20·log10 of the linear gain
    MinMaxPair inputRange[2];  // waveform: raw samples of the input (the clipper's dry signal)
    MinMaxPair outputRange[2]; // waveform: raw samples of the output
    std::uint8_t isLimiterColumn;
    std::uint8_t isWaveformColumn;
    std::uint8_t isGateColumn;
    std::uint8_t hasSignal; // some sample of the reference signal exceeded 1e-6 in magnitude

    static constexpr MinMaxPair emptyLevel { levelFloorDb, levelFloorDb };
    static constexpr MinMaxPair emptyGain { gainFloorDb, gainFloorDb };
    static constexpr MinMaxPair emptyRange { 0.0f, 0.0f };

    /** A column of the kind with nothing folded in yet. */
    static constexpr WaveformColumn emptyOf (Kind kind) noexcept
    {
        return { { emptyLevel, emptyLevel }, { emptyLevel, emptyLevel }, { emptyGain, emptyGain },
                 { emptyRange, emptyRange }, { emptyRange, emptyRange }, kind == Kind::limiter,
                 kind == Kind::waveform,     kind == Kind::gate,         false };
    }

    /** The record every ring slot holds before the first column: an empty limiter column. */
    static constexpr WaveformColumn empty() noexcept
    {
        return emptyOf (Kind::limiter);
    }

    bool operator== (const WaveformColumn&) const = default;
};

static_assert (sizeof (WaveformColumn) == 20 * sizeof (float) + 4, "twenty floats and four bytes, unpadded");
