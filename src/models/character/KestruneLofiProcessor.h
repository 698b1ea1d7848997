#pragma once

#include "LofiModulationModel.h"
#include "dsp/buffers/ConcurrentObject.h"
#include "dsp/filters/ButterworthFilter.h"
#include "dsp/processors/ProgrammableSpecializedAudioProcessor.h"

#include <cstdint>

namespace Sorvik
{
/**
    Lowers the sample rate by sample-and-hold relative to a nominal input rate of 44100 Hz: new values appear at
    rate / 44100 of the input rate, each interpolated linearly at its exact fractional time. The counter restarts
    whenever the integer rate changes.
*/
struct SampleRateReducer
{
    /** In place over n samples. */
    void process (double* samples, int numSamples) noexcept;

    /** One sample: what `process` makes of it. */
    double step (double x) noexcept
    {
        const auto r = static_cast<std::int32_t> (rate);

        if (r != previousRate)
            restart (r);

        if (r != nominalRate)
        {
            if (counter > unitsPerInput)
            {
                counter -= unitsPerInput;
            }
            else
            {
                heldValue = previousInput
                            + static_cast<double> (counter) * (x - previousInput) / static_cast<double> (unitsPerInput);
                counter += unitsPerOutput - unitsPerInput;
            }
        }

        const auto y = r != nominalRate ? heldValue : x;
        previousInput = x;
        previousRate = r;
        return y;
    }

    static constexpr std::int32_t nominalRate = 44100;

    float rate = 44100.0f;
    std::int32_t counter = 0;
    double previousInput = 0.0;
    double heldValue = 0.0;
    std::int32_t previousRate = 0;
    // Derived from previousRate: position units per input sample and per output sample.
    std::int32_t unitsPerInput = 1;
    std::int32_t unitsPerOutput = 1;

private:
    /** A new integer rate: the counter starts over and the position units follow the rate's ratio to 44100. */
    void restart (std::int32_t r) noexcept;
};

/**
    "LoFi Processor": the lo-fi module, 7 parameters: 0 Status, 1 Quality, 2 Anti-Aliasing, 3 Bits, 4 Resolution,
    5 Resolution Type, 6 Mix.

    Per channel: quantise to "Bits" with optional noise ("Resolution", "Resolution Type"), blend with a
    third-order Butterworth low-passed copy ("Anti-Aliasing"), reduce the rate ("Quality"), mix with the dry
    signal ("Mix").

    It reports one sample of latency, processing or bypassed, and delays the signal by exactly that one sample
    in both cases, so the chain's compensation holds whichever way it is switched.

    Threads: a parameter change publishes one complete settings record, with the anti-aliasing coefficients
    designed on the calling thread; the audio thread takes it at the start of its next block, keeping the filters'
    state.
*/
class KestruneLofiProcessor : public ProgrammableSpecializedAudioProcessor<double>
{
public:
    static constexpr int numParameters = 7;

    KestruneLofiProcessor();
    ~KestruneLofiProcessor() override;

    float getProcessingLatency() override;
    float getBypassLatency() override;

    void parameterChanged (int index, float normalisedValue) override;

    /** Reseeds both channels' noise generators (the right one with seed + 1) for a repeatable noise. Call while
        no block runs. */
    void seedNoise (std::uint32_t seed);

    /** The anti-aliasing filter's coefficients: a second-order and a first-order section. */
    struct Sections
    {
        double a[2][3] {};
        double b[2][3] {};
    };

    /** What the audio thread needs of the parameters, published as one value. */
    struct Settings
    {
        float reducedRate = 44100.0f;
        double antiAliasing = 0.5;
        double bits = 16.0;
        double noiseAmplitude = 0.0; // one quantisation step
        double noiseLevel = 0.0;
        std::uint64_t noiseType = 0;
        double mix = 1.0;
        Sections filter;
    };

    /** The reduced rate and anti-aliasing cut-off (Hz) that a normalised "Quality" gives. */
    static std::pair<float, float> qualityRates (float quality);

protected:
    using AudioProcessor::bypassMono;
    using AudioProcessor::bypassStereo;
    using AudioProcessor::processMono;
    using AudioProcessor::processStereo;

    void sampleRateChanged (float newSampleRate) override;
    void maximumBlockSizeChanged (int newMaximumBlockSize) override;
    void resetState() override;
    void processMono (const double* in, double* out, int numSamples) override;
    void processStereo (const double* inL, const double* inR, double* outL, double* outR, int numSamples) override;
    void bypassMono (const double* in, double* out, int numSamples) override;
    void bypassStereo (const double* inL, const double* inR, double* outL, double* outR, int numSamples) override;

private:
    void redesignFilter();
    void publish();
    void adoptSettings() noexcept;
    void processChannel (int channel, const double* in, double* out, int numSamples) noexcept;
    /** Both channels as `processChannel` runs each, with their anti-aliasing filters in the two lanes of one
        vector: the filter's recurrence is what bounds a channel, and two run in the time of one. */
    void processPair (const double* inL, const double* inR, double* outL, double* outR, int numSamples) noexcept;
    /** Whether both reducers are at the nominal rate and have already started there: then each only hands its samples
        on and keeps the last. */
    bool reducersPassThrough() const noexcept;
    /** The reducer, the mix and the one-sample delay of `processChannel`, over a stretch already filtered. */
    void finishChannel (int channel, const double* dry, const double* wet, double* out, int numSamples) noexcept;
    void delayChannel (int channel, const double* in, double* out, int numSamples) noexcept;

    // Designer side.
    ButterworthFilter<4> filterDesign;
    Settings working;
    ConcurrentObject<Settings> settings;

    /** One direct-form section's history; the coefficients are the active settings'. */
    struct FilterState
    {
        double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;
    };

    // Audio thread only.
    Settings active;
    FilterState filterStates[2][2];
    SampleRateReducer reducers[2];
    LofiModulationModel quantisers[2];
    // The one-sample delay of each channel.
    double lastSample[2] { 0.0, 0.0 };
};
} // namespace Sorvik
