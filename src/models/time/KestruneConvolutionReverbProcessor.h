#pragma once

#include "ImpulseResponseReference.h"
#include "dsp/convolution/ConvolutionReverb.h"
#include "dsp/processors/ProgrammableSpecializedAudioProcessor.h"
#include "models/chain/PendingParameterChanges.h"
#include "models/resources/DeferredResources.h"
#include "models/resources/ResourceIndex.h"

#include <memory>
#include <string>

namespace Sorvik
{
/**
    "Kestrune Convolution Reverb": the chain's reverb module, a programmable shell around one
    `ConvolutionReverb` whose impulse responses come from "Reverb.rsc" by the name in the "IRName" entry.

    15 parameter slots; 1-14 are registered ("Input Level" to "Output level"), slot 0 keeps the component's
    default and switches the module between processing and bypass.

    Threads: parameter changes may come from any thread. The engine's filters, delays and gains belong to the
    audio thread, so a change is stored and handed to the engine at the start of the next block (or at once while
    no block runs: rate, block size and reset hooks). A change between blocks therefore sounds exactly as if it
    had been applied directly. Responses are loaded on the calling thread and handed over by the engine itself.
    Built `whenWanted`, it reads no response until `wantResources` (see DeferredResources).
*/
class KestruneConvolutionReverbProcessor : public ProgrammableSpecializedAudioProcessor<float>
{
public:
    using Engine = ConvolutionReverb<float, InstructionSet::Vector128>;

    static constexpr int numParameters = 15;

    /** The impulse-response index of "Reverb.rsc", shared by every reverb module of the process. */
    class ReverbIRDescriptor : public ResourceIndex
    {
    public:
        using ResourceIndex::ResourceIndex;

        /** The live index, or a new one read from "Reverb.rsc" in the resources folder. */
        static std::shared_ptr<ReverbIRDescriptor> getShared();
    };

    /** Evens out the loudness of responses of very different lengths: each channel to a sum of absolute values
        of 1, then +1.25 dB for every second the longer channel lasts beyond the first. */
    class KernelNormalizer : public Engine::KernelNormalizer
    {
    public:
        void normalize (float* left, int leftLength, float* right, int rightLength, float sampleRate) override;
    };

    explicit KestruneConvolutionReverbProcessor (
        DeferredResources::Loading loading = DeferredResources::Loading::atOnce);

    /** With a given index in place of the shared one. */
    explicit KestruneConvolutionReverbProcessor (
        std::shared_ptr<ReverbIRDescriptor> index,
        DeferredResources::Loading loading = DeferredResources::Loading::atOnce);
    ~KestruneConvolutionReverbProcessor() override;

    /** From now on the response the "IRName" entry names is wanted: the first call has the module loader read it
        (until then the reverb passes the signal through). No lock, no allocation: any thread. */
    void wantResources() noexcept;
    /** Waits until a wanted response has been read; never on the audio thread. */
    void waitForResources();
    bool hasResources() const noexcept
    {
        return resources.isLoaded();
    }

    OperationResult validateMetadataChange (const std::string& key, const nlohmann::json& value) override;
    void setProperty (const std::string& key, const nlohmann::json& value) override;
    void parameterChanged (int index, float normalisedValue) override;

    /** The engine with every pending change applied; call while no block runs. */
    Engine& getEngine() noexcept;
    const std::shared_ptr<ReverbIRDescriptor>& getDescriptor() const noexcept
    {
        return descriptor;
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
    /** Hands every stored change to the engine; the audio thread, or any thread while no block runs. */
    void applyPendingChanges();
    void applyToEngine (int index, float normalisedValue);

    /** Under the resources' lock. */
    void loadResponse();

    PendingParameterChanges<numParameters> pending;
    Engine engine;
    std::shared_ptr<ReverbIRDescriptor> descriptor;
    ImpulseResponseReference::Holder heldResponse; // shared with the other instances while it plays

    // The response asked for and the rate it is read at, under the resources' lock; the resources come last, so
    // that their destruction waits for a read under way before what it touches goes.
    std::string responseName;
    float responseRate;
    DeferredResources resources;
};
} // namespace Sorvik
