#pragma once

#include "DeesserEngine.h"
#include "dsp/buffers/ConcurrentObject.h"
#include "dsp/processors/ProgrammableSpecializedAudioProcessor.h"

#include <atomic>

namespace Sorvik
{
/**
    "Deesser": the de-esser module, 8 parameter slots: 0 Status, 1 Output Gain (-12 to +12 dB), 2 Threshold (-80 to
    0 dB), 3 Mix, 4 Frequency (600 to 10000 Hz, the split), 5 the listen switch; slots 6 (wideband) and 7
    (band-pass split), driven by the chain, keep the component's placeholder names. All are registered 0 to 1 and
    mapped here. The signal path is `DeesserEngine`.

    Threads: a parameter change designs the engine's settings (split coefficients included) on the calling thread
    and publishes them whole; the audio thread takes them at the start of its next block, so the listen switch and
    the split never change inside a block. Whether the module listens is kept in an atomic flag, as is the gain
    the de-esser panel reads.
*/
class KestruneDeesserProcessor : public ProgrammableSpecializedAudioProcessor<double>
{
public:
    static constexpr int numParameters = 8;
    static constexpr int listenIndex = 5;

    KestruneDeesserProcessor();
    ~KestruneDeesserProcessor() override;

    /** True while both the listen switch (5) and "Status" (0) are on: the chain then stops after the de-esser so
        the band it removes can be heard. Any thread. */
    bool isListening() override;

    void parameterChanged (int index, float normalisedValue) override;

    /** The linear gain of the last sample processed while not listening (stereo: the mean of both channels'); 1
        after the listen switch is turned on. Any thread. */
    double getReportedGain() const noexcept
    {
        return reportedGain.load (std::memory_order_relaxed);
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
    void publishSettings();

    double engineRate = 44100.0; // writer side
    ConcurrentObject<DeesserEngine::Settings> settings;

    // Audio thread only.
    DeesserEngine engine;

    std::atomic<bool> listening { false };
    std::atomic<double> reportedGain { 1.0 };
};
} // namespace Sorvik
