#pragma once

#include "KestruneCompressorModel.h"

#include <atomic>
#include <span>
#include <string>

namespace Sorvik
{
/**
    The gain computer of the bus compressor, which the captured compressor runs as well: a mean-square detector,
    a soft knee in dB, and a gain in dB that moves toward its target at a limited speed, made of a fixed slew rate
    and a part proportional to the distance (attack) or to the current reduction (release).

    The owner sets times and curve from its parameters (any thread that delivers them); the audio thread takes
    them once per block with `beginBlock` and runs one channel at a time.
*/
class BusGainComputer
{
public:
    BusGainComputer();

    /** The ratio of a normalised "Ratio" value: 1 at 0 rising to 50 just below the middle, then from -50 just
        above it to -1 at 1, where the output falls as the input rises. The pole at 0.5 is stepped over. */
    static float ratioFor (float normalisedValue) noexcept;

    void setThreshold (float decibels) noexcept;
    void setRatio (float newRatio) noexcept;
    void setKnee (float decibels) noexcept;

    /** Slew times in ms (10 dB per time) and the time constants of the proportional parts; an infinite time
        switches its part off. */
    void setTimes (float attackMs, float releaseMs, float attackTimeConstantMs, float releaseTimeConstantMs) noexcept;

    /** The shortest averaging time, which leaves the detector on the instantaneous square. */
    static constexpr float noAveragingMs = 1.0e-9f;

    /** The detector's averaging time in ms; noAveragingMs at the least. */
    void setAveragingTime (float milliseconds) noexcept;

    /** Recomputes every per-sample factor for the new rate; detector states keep their values. */
    void setSampleRate (float newRate) noexcept;

    float getRatio() const noexcept
    {
        return ratio;
    }

    void beginBlock() noexcept;
    void run (int channel, const double* detector, double* signal, int numSamples) noexcept;

    /** Linear gain of the channel's last sample; 1 until it has run. */
    double getGain (int channel) const noexcept
    {
        return meterGain[channel].load (std::memory_order_relaxed);
    }

private:
    struct Coefficients
    {
        float threshold = 0.0f;
        float ratio = 1.0f;
        float knee = 0.0f;
        float attackRate = 0.0f;
        float attackFactor = 0.0f;
        float releaseRate = 0.0f;
        float releaseFactor = 0.0f;
        float averaging = 1.0f;
    };

    void updateRates() noexcept;

    // Parameter side.
    float rate = 44100.0f;
    float ratio = 2.0f;
    float attack = 5.0f;
    float release = 20.0f;
    float attackTimeConstant = 1000.0f;
    float releaseTimeConstant = 50000.0f;
    float averagingTime = 1.0e-9f;

    CompressorSetting<float> thresholdSetting { -20.0f };
    CompressorSetting<float> ratioSetting { 2.0f };
    CompressorSetting<float> kneeSetting { 6.0f };
    CompressorSetting<float> attackRate { 0.0f };
    CompressorSetting<float> attackFactor { 0.0f };
    CompressorSetting<float> releaseRate { 0.0f };
    CompressorSetting<float> releaseFactor { 0.0f };
    CompressorSetting<float> averaging { 1.0f };

    // Audio side.
    Coefficients block;
    float gainDb[2] = { 0.0f, 0.0f };
    float meanSquare[2] = { 0.0f, 0.0f };
    std::atomic<float> meterGain[2] = { 1.0f, 1.0f };
};

/**
    The bus-style compressors: the models that run a `BusGainComputer`. Threshold, ratio and knee mean the same to
    every one of them, so they are handled here; how the attack, release and related controls become the
    computer's times is each model's own, in `updateBallistics`.
*/
class BusCompressorModel : public KestruneCompressorModel
{
public:
    /** One parameter as a model registers it; ranges in the model's own units. */
    struct ParameterRow
    {
        int index;
        const char* name;
        Range range;
        float defaultValue;
    };

    ~BusCompressorModel() override;

    double getGainLeft() override;
    double getGainRight() override;

    void parameterChanged (int index, float normalisedValue) override;

protected:
    /** Registers the rows and the mix parameters. Announcing the values is left to the model, whose own
        `parameterChanged` and `updateBallistics` are not reachable before its constructor runs. */
    BusCompressorModel (const std::string& componentName, std::span<const ParameterRow> rows);

    double getMakeupRatio() const override;
    void beginBlock() noexcept override;
    void runGainComputer (int channel, const double* detector, double* signal, int numSamples) noexcept override;
    void sampleRateChanged (float newSampleRate) override;

    BusGainComputer computer;

private:
    /** Hands the computer its times after a change to "Attack", "Release" or "Auto Release". */
    virtual void updateBallistics() = 0;
};
} // namespace Sorvik
