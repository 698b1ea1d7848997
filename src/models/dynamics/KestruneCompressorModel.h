#pragma once

#include "MatchedBiquad.h"
#include "dsp/buffers/TemporaryBufferHolder.h"
#include "dsp/processors/ProgrammableSpecializedAudioProcessor.h"

#include <atomic>
#include <string>

namespace Sorvik
{
/**
    A value that parameter changes write and the audio thread reads. Relaxed on purpose: each value arrives
    whole, and the audio thread reads it once at the start of a block, so a change applies from the next block
    on whichever thread it was made.
*/
template <typename T>
class CompressorSetting
{
public:
    CompressorSetting (T initialValue) noexcept
        : value (initialValue)
    {
    }

    operator T() const noexcept
    {
        return value.load (std::memory_order_relaxed);
    }

    CompressorSetting& operator= (T newValue) noexcept
    {
        value.store (newValue, std::memory_order_relaxed);
        return *this;
    }

private:
    std::atomic<T> value;
};

/**
    The compressor family: what the two compressor slots of the chain hold. The base registers the parameter
    list every compressor model shares (20 slots, all 0..1), which each model then re-registers with its own
    names; the chain drives every model through the same indices.

    Index plan the chain relies on: 1 input level, 2 threshold, 3 ratio, 4 attack, 5 release, 6 knee, 7 side-chain
    filter, 8 auto release, 9 output level, 10 dry level, 11 wet level, 12 stereo link, 13 auto makeup gain,
    14 auto makeup offset, 15 smoothing, 16-19 the inverse-ratio controls.

    The base owns the road every model shares: input gain, the side-chain high-pass that feeds the detector,
    stereo link, makeup, and the dry/wet sum. A model supplies only its gain computer, one channel at a time.
*/
class KestruneCompressorModel : public ProgrammableSpecializedAudioProcessor<double>
{
public:
    static constexpr int numParameters = 20;
    static constexpr int dryLevelIndex = 10;
    static constexpr int wetLevelIndex = 11;

    explicit KestruneCompressorModel (const std::string& componentName);
    ~KestruneCompressorModel() override;

    /** Current linear gain per channel (1 = no gain reduction). The right channel keeps the value of the last
        stereo block while the model runs mono. Safe to call from any thread. */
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

    /** The ratio that auto makeup compensates for. */
    virtual double getMakeupRatio() const = 0;

    /** Called once per block before any gain computer runs: the model takes its settings for the block. */
    virtual void beginBlock() noexcept = 0;

    /** Turns one channel's detector samples into gains and applies them to that channel's signal, in place.
        Channel 0 serves mono blocks. */
    virtual void runGainComputer (int channel, const double* detector, double* signal, int numSamples) noexcept = 0;

    /** Both channels of a stereo block: by default channel 0 then channel 1. A model whose per-sample gain is a
        long chain of dependent steps overrides it to run the two independent chains side by side, which must
        give the same samples as the two single runs. */
    virtual void runStereoGainComputer (const double* const* detectors, double* const* signals,
                                        int numSamples) noexcept;

    /** A stereo block whose side chains are fully wet and unlinked: a model may filter both side chains inside its
        gain computer's loop (returning true), which must leave the samples, its states and the sections exactly as
        runMatchedBiquadMixedPair followed by runStereoGainComputer would. By default it declines. */
    virtual bool runStereoGainComputerFiltering (MatchedBiquad& left, MatchedBiquad& right, double* const* signals,
                                                 int numSamples) noexcept;

    /** Recomputes the makeup gain from threshold, makeup ratio, "Output Level" and the auto-makeup controls. */
    void updateMakeupGain();

    using AudioProcessor::processMono;
    using AudioProcessor::processStereo;

    void sampleRateChanged (float newSampleRate) override;
    void maximumBlockSizeChanged (int newMaximumBlockSize) override;
    void resetState() override;
    void processMono (const double* in, double* out, int numSamples) override;
    void processStereo (const double* inL, const double* inR, double* outL, double* outR, int numSamples) override;

    /** dB; written by the models' threshold handling, read by the makeup law. */
    float threshold = 0.0f;

private:
    void processChannels (const double* const* in, double* const* out, int numChannels, int numSamples) noexcept;
    void designSidechainFilters (float frequency);

    MatchedBiquad sidechainFilters[2];
    TemporaryBufferHolder<double, 2> sidechainScratch { 512 };
    TemporaryBufferHolder<double, 2> dryScratch { 512 };

    CompressorSetting<double> inputGain { 1.0 };
    CompressorSetting<double> makeupGain { 1.0 };
    CompressorSetting<double> dryLevel { 0.0 };
    CompressorSetting<double> wetLevel { 1.0 };
    CompressorSetting<float> stereoLink { 0.0f };

    // The filters belong to the audio thread, which redesigns them when it sees a new frequency here.
    CompressorSetting<float> sidechainFrequency { 1.0f };
};
} // namespace Sorvik
