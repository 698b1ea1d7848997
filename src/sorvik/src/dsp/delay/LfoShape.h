#pragma once

namespace Sorvik
{
/** The waveforms of the modulated delays' low-frequency oscillators, stored as ints. */
struct LfoShape
{
    enum : int
    {
        Sine = 0,
        Square = 1,
        RisingRamp = 2,
        FallingRamp = 3,
        Triangle = 4
    };

    /** Value in [-1, 1] at phase p in [0, 1); an unknown shape is silent (0). */
    static float valueAt (int shape, float phase) noexcept;
};

/**
    One oscillator of a modulated delay: a shape stepped at a fixed phase increment, scaled by depth and moved by
    offset where it is used.
*/
struct Lfo
{
    int shape = LfoShape::Sine;
    float rate = 1.0f;
    float sampleRate = 44100.0f;
    float depth = 0.5f;
    float offset = 0.5f;
    float startPhase = 0.0f;
    int period = 44100;
    float phase = 0.0f;
    float increment = 1.0f / 44100.0f;

    /** Rate in Hz; period and increment follow. A rate of zero or less stops the oscillator. */
    void setRate (float newRate) noexcept;
    void setSampleRate (float newSampleRate) noexcept;

    /** Back to the start phase. */
    void restart() noexcept;

    /** The value at the current phase, then one step on; the phase wraps to its fractional part at 1. */
    float next() noexcept
    {
        const auto value = LfoShape::valueAt (shape, phase);
        advance();
        return value;
    }

    /** One step on without evaluating the shape, for when nobody listens to the value. */
    void advance() noexcept
    {
        phase += increment;

        if (phase >= 1.0f)
            phase -= (float) (int) phase;
    }

private:
    void updateIncrement() noexcept;
};
} // namespace Sorvik
