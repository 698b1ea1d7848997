#pragma once

#include "GateChannel.h"
#include "dsp/buffers/ConcurrentObject.h"
#include "dsp/processors/ProgrammableSpecializedAudioProcessor.h"

#include <atomic>

namespace Sorvik
{
/**
    "Gate Processor": the noise gate, 7 parameters: 0 Status, 1 Attack, 2 Hold, 3 Release, 4 Threshold, 5 Range,
    6 Internal Sidechain Highpass Cutoff. Each channel is gated on its own (`GateChannel`); a mono block runs the
    first channel. Reports no latency.

    "Status" switches the secondary mode, the same mode the chain's "Gate Status" switches, so a placed gate
    switched on in the chain gates whatever its own "Status" default.

    "Internal Sidechain Highpass Cutoff" spans 0 to 500 Hz with the gate panel's curve (skewed toward the low
    end); the side-chain high-pass works from 10 Hz.

    Threads: a parameter change designs the settings of both channels (coefficients and side-chain filter) on the
    calling thread and publishes them whole; the audio thread takes them at the start of its next block. The
    output levels are published at the end of each block for the panel.
*/
class KestruneGateProcessor : public ProgrammableSpecializedAudioProcessor<double>
{
public:
    static constexpr int numParameters = 7;
    static constexpr float sidechainMaximumHz = 500.0f;

    KestruneGateProcessor();
    ~KestruneGateProcessor() override;

    void parameterChanged (int index, float normalisedValue) override;

    /** Channel 0 or 1. Audio-thread view, valid right after a block (the waveform feed reads the first channel's
        copies there). */
    const GateChannel& getChannel (int channel) const noexcept
    {
        return channels[channel & 1];
    }

    /** The output peak follower of a channel as of the last block; any thread. */
    double getOutputLevel (int channel) const noexcept
    {
        return publishedOutputLevels[channel & 1].load (std::memory_order_relaxed);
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
    void gateInChunks (GateChannel& channel, const double* in, double* out, int numSamples) noexcept;

    float gateRate = 44100.0f; // writer side
    ConcurrentObject<GateChannel::Settings> settings;

    // Audio thread only.
    GateChannel channels[2];

    std::atomic<double> publishedOutputLevels[2] {};
};
} // namespace Sorvik
