#pragma once

#include "MatchedBiquad.h"
#include "dsp/buffers/ConcurrentObject.h"
#include "dsp/processors/ProgrammableSpecializedAudioProcessor.h"

#include <atomic>
#include <memory>

namespace Sorvik
{
/**
    "Transient Shaper": the transient designer module, 8 parameters (0 Status, 1 Output Gain, 2 Attack,
    3 Sustain, 4 Sidechain Filter, 5 Sidechain Filter Frequency, 6 Limiter, 7 Bandpass).

    Two envelope shapers follow the rectified detector signal (the mean of the channels, optionally band- or
    high-passed and raised by 6 dB): one is positive while a note starts, the other while it decays. Each is
    scaled by its bipolar amount and the sum applied as a gain in dB to every channel; an optional limiter (two
    compressor stages, +4.95 dB, a clip at ±1) follows on each channel.

    Threads: a parameter change publishes one complete settings record, with the detector filter's coefficients
    designed on the calling thread; the audio thread takes it at the start of its next block and keeps the
    filter's state. Latency 0.
*/
class KestruneTransientDesignerProcessor : public ProgrammableSpecializedAudioProcessor<double>
{
public:
    static constexpr int numParameters = 8;

    KestruneTransientDesignerProcessor();
    ~KestruneTransientDesignerProcessor() override;

    void parameterChanged (int index, float normalisedValue) override;

    /** Runs the two envelope shapers one after the other in scalar code, as the detector is defined, instead of in
        the two lanes of SSE2 registers. Both give the same samples bit for bit; the scalar road is kept as the
        reference the other is tested and timed against. Set it before processing, not during. */
    void setUsesReferenceKernels (bool useReference) noexcept
    {
        usesReferenceKernels = useReference;
    }

    /** What the audio thread needs of the parameters, published as one value. */
    struct Settings
    {
        double outputGain = 1.0;
        double attackAmount = 0.0;  // dB per unit of attack envelope
        double sustainAmount = 0.0; // dB per unit of sustain envelope
        double filterB0 = 0.0, filterB1 = 0.0, filterB2 = 0.0, filterA1 = 0.0, filterA2 = 0.0;
        bool sidechainOn = false;
        bool limiterOn = false;
    };

    struct TransientDesignerEngine;

    /** The terms of the gain in dB that the last processed sample received: the attack envelope (held at 0 or
        above), the attack amount in dB per unit of it, and the sustain term in dB. Read from any thread. */
    double getHeldAttackEnvelope() const noexcept
    {
        return reportedAttackEnvelope.load (std::memory_order_relaxed);
    }
    double getAttackAmount() const noexcept
    {
        return reportedAttackAmount.load (std::memory_order_relaxed);
    }
    double getSustainTerm() const noexcept
    {
        return reportedSustainTerm.load (std::memory_order_relaxed);
    }

protected:
    using AudioProcessor::processMono;
    using AudioProcessor::processStereo;

    void sampleRateChanged (float newSampleRate) override;
    void maximumBlockSizeChanged (int newMaximumBlockSize) override;
    void resetState() override;
    void processMono (const double* in, double* out, int numSamples) override;
    void processStereo (const double* inL, const double* inR, double* outL, double* outR, int numSamples) override;

private:
    template <typename Detector>
    void run (const double* in, double* out, int numSamples) noexcept;
    template <typename Detector>
    void run (const double* inL, const double* inR, double* outL, double* outR, int numSamples) noexcept;

    void redesignFilter();
    void publish();
    void adoptSettings() noexcept;
    void reportGain (const Settings& s) noexcept;

    std::unique_ptr<TransientDesignerEngine> engine;
    bool usesReferenceKernels = false;
    // Designer side: the detector filter's inputs, designed here and handed over as coefficients.
    MatchedBiquad filterDesign;
    Settings working;
    ConcurrentObject<Settings> settings;
    // Meter values for the editor, stored at the end of each block.
    std::atomic<double> reportedAttackEnvelope { 0.0 };
    std::atomic<double> reportedAttackAmount { 0.0 };
    std::atomic<double> reportedSustainTerm { 0.0 };
};
} // namespace Sorvik
