#pragma once

#include "AudioComponent.h"
#include "ProcessingMode.h"

#include <atomic>

namespace Sorvik
{
/**
    Base of every DSP block, mixing module and the module chain.

    Callers never look at the mode: they call an entry (`runMono`, `runStereo`, `run`, ...) and the entry does
    whatever the current processing mode and channel layout require. The decision is taken when a mode or the
    layout changes, by rebinding the entries, not on every call.

    Why one atomic table pointer: modes are switched from the message thread (parameter changes) and from the
    audio thread itself (the mode timer) while a processing call may be running on the audio thread. All twelve
    entry bindings therefore live together in one immutable table built at compile time, one table per
    combination of mode family and `run` adapter, and the processor holds a single atomic pointer to the
    current one. A rebind is one pointer store, so a concurrent call sees the old bindings or the new ones,
    never a mix; a processing call costs one load and one indirect call, with no lock, no allocation and no
    branch on the mode. Because the tables are static, the timer may rebind from inside a processing call.

    The mode fields are atomics for the same reason; writers that race (a parameter change against the timer)
    recompute the binding until it matches the fields they both left behind.
*/
class AudioProcessor : public AudioComponent
{
public:
    explicit AudioProcessor (float initialSampleRate);
    ~AudioProcessor() override;

    void setSampleRate (float newSampleRate) override;

    //==============================================================================
    virtual void run (const float* const* inputs, float* const* outputs, int numInputs, int numOutputs, int numSamples);
    virtual void runMono (const float* in, float* out, int numSamples);
    virtual void runMonoToDualMono (const float* in, float* outL, float* outR, int numSamples);
    virtual void runMonoToStereo (const float* in, float* outL, float* outR, int numSamples);
    virtual void runStereo (const float* inL, const float* inR, float* outL, float* outR, int numSamples);
    virtual void runStereoVariant (const float* inL, const float* inR, float* outL, float* outR, int numSamples);

    virtual void run (const double* const* inputs, double* const* outputs, int numInputs, int numOutputs,
                      int numSamples);
    virtual void runMono (const double* in, double* out, int numSamples);
    virtual void runMonoToDualMono (const double* in, double* outL, double* outR, int numSamples);
    virtual void runMonoToStereo (const double* in, double* outL, double* outR, int numSamples);
    virtual void runStereo (const double* inL, const double* inR, double* outL, double* outR, int numSamples);
    virtual void runStereoVariant (const double* inL, const double* inR, double* outL, double* outR, int numSamples);

    virtual bool supportsChannelLayout (int layout);
    virtual float getLatency();
    virtual bool isListening();
    virtual float getProcessingLatency();
    virtual float getBypassLatency();

    /** The audio thread's call after this processor gave a block holding a non-finite sample: forget every state
        that could hold one, so the next block starts clean. No lock, no allocation. By default the reset. */
    virtual void recoverFromNonFinite();

    //==============================================================================
    void setProcessingMode (int newMode);
    void setSecondaryMode (int newMode);
    void updateProcessFunctions();
    void setTempo (float newTempo);
    void setChannelLayout (int newLayout);

    int getProcessingMode() const noexcept
    {
        return processingMode.load (std::memory_order_relaxed);
    }
    int getSecondaryMode() const noexcept
    {
        return secondaryMode.load (std::memory_order_relaxed);
    }
    int getChannelLayout() const noexcept
    {
        return channelLayout.load (std::memory_order_relaxed);
    }
    float getTempo() const noexcept
    {
        return tempo.load (std::memory_order_relaxed);
    }
    int getNumInputChannels() const noexcept
    {
        return numInputChannels;
    }
    int getNumOutputChannels() const noexcept
    {
        return numOutputChannels;
    }

protected:
    virtual void tempoChanged (float newTempo);
    virtual void processingModeWillChange (int newMode, bool immediate);
    virtual void processingModeChanged (int mode);
    virtual void secondaryModeWillChange (int newMode);
    virtual void secondaryModeChanged (int mode);
    virtual void channelLayoutChanged (int layout);
    virtual void reserveInputChannels (int numChannels);
    virtual void reserveOutputChannels (int numChannels);

    //==============================================================================
    // What the entries run in Process mode; subclasses override these.
    virtual void processMono (const float* in, float* out, int numSamples);
    virtual void processMonoToStereo (const float* in, float* outL, float* outR, int numSamples);
    virtual void processMonoToDualMono (const float* in, float* outL, float* outR, int numSamples);
    virtual void processStereo (const float* inL, const float* inR, float* outL, float* outR, int numSamples);
    virtual void processStereoVariant (const float* inL, const float* inR, float* outL, float* outR, int numSamples);

    virtual void processMono (const double* in, double* out, int numSamples);
    virtual void processMonoToDualMono (const double* in, double* outL, double* outR, int numSamples);
    virtual void processMonoToStereo (const double* in, double* outL, double* outR, int numSamples);
    virtual void processStereo (const double* inL, const double* inR, double* outL, double* outR, int numSamples);
    virtual void processStereoVariant (const double* inL, const double* inR, double* outL, double* outR,
                                       int numSamples);

    //==============================================================================
    // What the entries run in the other modes; the base versions rarely need overriding.
    virtual void silenceMono (const float* in, float* out, int numSamples);
    virtual void silenceMonoToDualMono (const float* in, float* outL, float* outR, int numSamples);
    virtual void silenceMonoToStereo (const float* in, float* outL, float* outR, int numSamples);
    virtual void silenceStereo (const float* inL, const float* inR, float* outL, float* outR, int numSamples);
    virtual void silenceStereoVariant (const float* inL, const float* inR, float* outL, float* outR, int numSamples);

    virtual void processMutedMono (const float* in, float* out, int numSamples);
    virtual void processMutedMonoToDualMono (const float* in, float* outL, float* outR, int numSamples);
    virtual void processMutedMonoToStereo (const float* in, float* outL, float* outR, int numSamples);
    virtual void processMutedStereo (const float* inL, const float* inR, float* outL, float* outR, int numSamples);
    virtual void processMutedStereoVariant (const float* inL, const float* inR, float* outL, float* outR,
                                            int numSamples);

    virtual void processTailMono (const float* in, float* out, int numSamples);
    virtual void processTailMonoToDualMono (const float* in, float* outL, float* outR, int numSamples);
    virtual void processTailMonoToStereo (const float* in, float* outL, float* outR, int numSamples);
    virtual void processTailStereo (const float* inL, const float* inR, float* outL, float* outR, int numSamples);
    virtual void processTailStereoVariant (const float* inL, const float* inR, float* outL, float* outR,
                                           int numSamples);

    virtual void bypassMono (const float* in, float* out, int numSamples);
    virtual void bypassMonoToDualMono (const float* in, float* outL, float* outR, int numSamples);
    virtual void bypassMonoToStereo (const float* in, float* outL, float* outR, int numSamples);
    virtual void bypassStereo (const float* inL, const float* inR, float* outL, float* outR, int numSamples);
    virtual void bypassStereoVariant (const float* inL, const float* inR, float* outL, float* outR, int numSamples);

    virtual void silenceMono (const double* in, double* out, int numSamples);
    virtual void silenceMonoToDualMono (const double* in, double* outL, double* outR, int numSamples);
    virtual void silenceMonoToStereo (const double* in, double* outL, double* outR, int numSamples);
    virtual void silenceStereo (const double* inL, const double* inR, double* outL, double* outR, int numSamples);
    virtual void silenceStereoVariant (const double* inL, const double* inR, double* outL, double* outR,
                                       int numSamples);

    virtual void processMutedMono (const double* in, double* out, int numSamples);
    virtual void processMutedMonoToDualMono (const double* in, double* outL, double* outR, int numSamples);
    virtual void processMutedMonoToStereo (const double* in, double* outL, double* outR, int numSamples);
    virtual void processMutedStereo (const double* inL, const double* inR, double* outL, double* outR, int numSamples);
    virtual void processMutedStereoVariant (const double* inL, const double* inR, double* outL, double* outR,
                                            int numSamples);

    virtual void processTailMono (const double* in, double* out, int numSamples);
    virtual void processTailMonoToDualMono (const double* in, double* outL, double* outR, int numSamples);
    virtual void processTailMonoToStereo (const double* in, double* outL, double* outR, int numSamples);
    virtual void processTailStereo (const double* inL, const double* inR, double* outL, double* outR, int numSamples);
    virtual void processTailStereoVariant (const double* inL, const double* inR, double* outL, double* outR,
                                           int numSamples);

    virtual void bypassMono (const double* in, double* out, int numSamples);
    virtual void bypassMonoToDualMono (const double* in, double* outL, double* outR, int numSamples);
    virtual void bypassMonoToStereo (const double* in, double* outL, double* outR, int numSamples);
    virtual void bypassStereo (const double* inL, const double* inR, double* outL, double* outR, int numSamples);
    virtual void bypassStereoVariant (const double* inL, const double* inR, double* outL, double* outR, int numSamples);

    //==============================================================================
    // Channel counts and the channels the single-input layouts of `run` use are configuration, set while
    // the processor is prepared, never during a processing call.
    int numInputChannels = 2;
    int numOutputChannels = 2;
    int inputChannelIndex = 0;
    int outputChannelIndex = 0;

    // The mode timer: a subclass arms it by writing the period (samples) and the pending mode, then switching
    // the secondary mode to MutedProcess or Tail. Atomic because the audio thread counts while other threads
    // arm or re-arm it.
    std::atomic<int> modeTimerCount { 0 };
    std::atomic<int> pendingSecondaryMode { ProcessingMode::Process };
    std::atomic<int> modeTimerPeriod;

private:
    struct EntryTable;
    struct Bindings;

    void rebindEntries (bool rebindTypedEntries);

    std::atomic<const EntryTable*> entries;
    std::atomic<int> processingMode { ProcessingMode::Process };
    std::atomic<int> secondaryMode { ProcessingMode::Process };
    std::atomic<int> channelLayout { ChannelLayout::Mono };
    std::atomic<float> tempo { 120.0f };
    std::atomic<unsigned> configurationGeneration { 0 };
    float modeTimerRate;
};
} // namespace Sorvik
