#pragma once

#include "ImpulseResponseReference.h"
#include "dsp/buffers/TemporaryBufferHolder.h"
#include "dsp/convolution/ConvolutionReverb.h"
#include "dsp/delay/DelayLine.h"
#include "dsp/delay/FilteredPingPongDelayEffect.h"
#include "dsp/processors/ProgrammableSpecializedAudioProcessor.h"
#include "models/chain/PendingParameterChanges.h"
#include "models/resources/DeferredResources.h"
#include "models/resources/ResourceIndex.h"

#include <atomic>
#include <memory>
#include <string>

namespace Sorvik
{
/**
    "Kestrune Delay": the chain's echo module. A `FilteredPingPongDelayEffect` makes the repeats, a
    `ConvolutionReverb` colours them with an impulse response from "Delay.rsc" named by the "Model" entry, and
    the module mixes the dry signal in itself. Turning mono into stereo, it offsets the right channel's repeats
    by 29 ms.

    14 parameters: 0 "Status", 1 "Delay Time", 2 "Delay Tempo", 3 "Bpm Sync", 4 "Feedback", 5 "Dry Level",
    6 "Wet Level", 7 "Tail Spillover", 8 "HPF Frequency", 9 "LPF Frequency", 10 "Ping Pong", 11 "Modulation Rate",
    12 "Modulation Depth", 13 "Modulation Type"; all but 0, 5 and 6 go to the effect's parameter of that index.

    Threads: parameter and tempo changes may come from any thread. The effect's filters, lines and oscillators
    belong to the audio thread, so a change is stored and handed to the effect at the start of the next block
    (or at once while no block runs: rate, block size and reset hooks); the mix levels are atomics read once per
    block. A change between blocks therefore sounds exactly as if it had been applied directly. Built
    `whenWanted`, it reads no colour response until `wantResources` (see DeferredResources).
*/
class KestruneDelayProcessor : public ProgrammableSpecializedAudioProcessor<float>
{
public:
    using Engine = ConvolutionReverb<float, InstructionSet::Vector128>;

    static constexpr int numParameters = 14;
    static constexpr double rightOffsetMs = 29.0;

    /** The impulse-response index of "Delay.rsc", shared by every delay module of the process. */
    class DelayIRDescriptor : public ResourceIndex
    {
    public:
        using ResourceIndex::ResourceIndex;

        /** The live index, or a new one read from "Delay.rsc" in the resources folder. */
        static std::shared_ptr<DelayIRDescriptor> getShared();
    };

    /** Each channel of the colour response to a sum of absolute values of 0.05: a colour, not a room. */
    class KernelNormalizer : public Engine::KernelNormalizer
    {
    public:
        void normalize (float* left, int leftLength, float* right, int rightLength, float sampleRate) override;
    };

    explicit KestruneDelayProcessor (DeferredResources::Loading loading = DeferredResources::Loading::atOnce);

    /** With a given index in place of the shared one. */
    explicit KestruneDelayProcessor (std::shared_ptr<DelayIRDescriptor> index,
                                     DeferredResources::Loading loading = DeferredResources::Loading::atOnce);
    ~KestruneDelayProcessor() override;

    /** From now on the colour the "Model" entry names is wanted: the first call has the module loader read it
        (until then the delay passes the signal through). No lock, no allocation: any thread. */
    void wantResources() noexcept;
    /** Waits until a wanted colour has been read; never on the audio thread. */
    void waitForResources();
    bool hasResources() const noexcept
    {
        return resources.isLoaded();
    }

    OperationResult validateMetadataChange (const std::string& key, const nlohmann::json& value) override;
    void setProperty (const std::string& key, const nlohmann::json& value) override;
    void parameterChanged (int index, float normalisedValue) override;

    /** The effect with every pending change applied; call while no block runs. */
    FilteredPingPongDelayEffect<float>& getEffect() noexcept;

    Engine& getColourStage() noexcept
    {
        return colour;
    }
    const DelayLine<float>& getRightOffsetLine() const noexcept
    {
        return rightOffset;
    }
    const std::shared_ptr<DelayIRDescriptor>& getDescriptor() const noexcept
    {
        return descriptor;
    }
    float getDryLevel() const noexcept
    {
        return dryLevel.load (std::memory_order_relaxed);
    }
    float getWetLevel() const noexcept
    {
        return wetLevel.load (std::memory_order_relaxed);
    }

protected:
    using AudioProcessor::processMono;
    using AudioProcessor::processMonoToStereo;
    using AudioProcessor::processStereo;

    void sampleRateChanged (float newSampleRate) override;
    void maximumBlockSizeChanged (int newMaximumBlockSize) override;
    void resetState() override;
    void tempoChanged (float newTempo) override;
    void processMono (const float* in, float* out, int numSamples) override;
    void processMonoToStereo (const float* in, float* outL, float* outR, int numSamples) override;
    void processStereo (const float* inL, const float* inR, float* outL, float* outR, int numSamples) override;

private:
    /** Hands every stored change to the effect; the audio thread, or any thread while no block runs. */
    void applyPendingChanges();

    /** Under the resources' lock. */
    void loadColour();

    // The effect's parameters by index, and the tempo in the slot after them.
    static constexpr int tempoSlot = numParameters;
    PendingParameterChanges<numParameters + 1> pending;

    FilteredPingPongDelayEffect<float> effect;
    DelayLine<float> rightOffset;
    Engine colour;
    std::shared_ptr<DelayIRDescriptor> descriptor;
    ImpulseResponseReference::Holder heldResponse; // shared with the other instances while it plays

    std::atomic<float> dryLevel { 0.5f };
    std::atomic<float> wetLevel { 0.5f };
    TemporaryBufferHolder<float, 2> dryCopy { 512 };

    // The colour asked for and the rate it is read at, under the resources' lock; the resources come last, so that
    // their destruction waits for a read under way before what it touches goes.
    std::string colourName;
    float colourRate;
    DeferredResources resources;
};
} // namespace Sorvik
