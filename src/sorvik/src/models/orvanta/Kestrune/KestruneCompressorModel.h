#pragma once

#include "dsp/ProgrammableSpecializedAudioProcessor.h"

#include <string>

namespace Sorvik
{
/**
    The compressor family: what the two compressor slots of the chain hold. The base registers the parameter
    list every compressor model shares (20 slots, all 0..1), which each model then re-registers with its own
    names; the chain drives every model through the same indices.

    Index plan the chain relies on: 1 input level, 2 threshold, 3 ratio, 4 attack, 5 release, 6 knee, 7 side-chain
    filter, 8 auto release, 9 output level, 10 dry level, 11 wet level, 12 stereo link, 13 auto makeup gain,
    14 auto makeup offset, 15 smoothing, 16-19 the inverse-ratio controls.
*/
class KestruneCompressorModel : public ProgrammableSpecializedAudioProcessor<double>
{
public:
    static constexpr int numParameters = 20;
    static constexpr int dryLevelIndex = 10;
    static constexpr int wetLevelIndex = 11;

    explicit KestruneCompressorModel (const std::string& componentName);
    ~KestruneCompressorModel() override;

    /** Current linear gain per channel (1 = no gain reduction). */
    virtual double getGainLeft() = 0;
    virtual double getGainRight() = 0;

    void parameterChanged (int index, float normalisedValue) override;

    double getDryLevel() const noexcept
    {
        return dryLevel;
    }
    double getWetLevel() const noexcept
    {
        return wetLevel;
    }

protected:
    /** Registers "Dry Level" (10) and "Wet Level" (11); every model does so with its own parameters. */
    void addMixParameters();

    using AudioProcessor::processMono;
    using AudioProcessor::processStereo;

    void sampleRateChanged (float newSampleRate) override;
    void maximumBlockSizeChanged (int newMaximumBlockSize) override;
    void resetState() override;
    void processMono (const double* in, double* out, int numSamples) override;
    void processStereo (const double* inL, const double* inR, double* outL, double* outR, int numSamples) override;

    double dryLevel = 0.0;
    double wetLevel = 1.0;
};
} // namespace Sorvik
