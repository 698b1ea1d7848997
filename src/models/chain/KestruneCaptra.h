#pragma once

#include "KestruneCaptraLayout.h"
#include "KestruneCore.h"
#include "core/diagnostics/TimingRecordCache.h"
#include "core/parameters/ParameterBinder.h"
#include "dsp/buffers/TemporaryBufferHolder.h"
#include "dsp/delay/DelayLine.h"
#include "dsp/processors/AudioPlayerStereo.h"
#include "dsp/processors/ProgrammableSpecializedAudioProcessor.h"
#include "dsp/resampling/FFTConvolutionFIROversamplerWrapper.h"
#include "models/dynamics/StudioLimiterModel.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace Sorvik
{
/**
    One float on its way from the parameter hook to the audio thread: the writer publishes, the reader adopts a
    value it has not seen yet, at most once per publication.

    A value and a publication count, both atomic: a reader that catches the count before the value merely
    adopts the newest value twice, which applies the same loop point again. Writers on any thread; one reader at a
    time (the audio thread, or a recording load while the audio thread is kept out).
*/
class ValueHandOver
{
public:
    explicit ValueHandOver (float initial) noexcept
        : value (initial)
    {
    }

    void publish (float newValue) noexcept
    {
        value.store (newValue, std::memory_order_relaxed);
        published.fetch_add (1, std::memory_order_release);
    }

    /** True, with the value, when something was published since the last adoption. */
    bool adopt (float& adopted) noexcept
    {
        const auto count = published.load (std::memory_order_acquire);

        if (count == adoptedCount)
            return false;

        adoptedCount = count;
        adopted = value.load (std::memory_order_relaxed);
        return true;
    }

    /** The value published last, from any thread. */
    float latest() const noexcept
    {
        return value.load (std::memory_order_relaxed);
    }

private:
    std::atomic<float> value;
    std::atomic<std::uint32_t> published { 0 };
    std::uint32_t adoptedCount = 0;
};

//==============================================================================
/**
    "Kestrune Captra": the top-level double-precision processor of one plug-in instance.

    It owns the module chain (`KestruneCore`) inside a two-times FIR oversampler (the chain runs at twice the host
    rate below 88200 Hz, at the host rate from there up), a final studio limiter that runs at the host rate when
    the limiter is the chain's last module (a pure delay of its latency otherwise), the players of a direct and a
    reference recording that loop over a matching region, and the dry path with its latency delay, wet/dry mix,
    stereo balance and mid/side coding. Its 227 parameters and 28 metadata entries are its own; what belongs to a
    module is forwarded to the chain through `coreBinder`.

    Threads.
    - The process entries run on the audio thread and take no lock, allocate nothing and free nothing.
    - The parameter hook (`parameterChanged`) takes no lock, so host automation may call it on the audio thread
      and never waits on a load: the values the audio path reads are atomics, region changes go through
      `ValueHandOver` cells, and the chain and the final limiter take their changes as plain writes that they
      publish to their own audio side (one writer at a time, as for the chain itself).
    - The tempo, like a parameter, takes no lock and may come from the audio thread.
    - Structural work (rate, block size, reset and every metadata change) runs under `stateMutex` on the calling
      thread, never the audio thread; loading a captured model or a recording holds it for long.
    - Loading a recording silences the capture host (primary mode 12) and waits until no block is inside a
      process entry before it touches the players, so the audio thread never reads a buffer being rebuilt.
    - The play head travels from the audio thread through atomics; a message-thread timer triggers the
      asynchronous update, since posting a message from the audio thread would take JUCE's queue lock.
*/
class KestruneCaptra : public ProgrammableSpecializedAudioProcessor<double>, public juce::AsyncUpdater
{
public:
    static constexpr double midSideGain = 0.7079457843841379; // 10^(-3/20)

    /** How many timing records a stereo block keeps: its sample count and its five stages. */
    static constexpr std::size_t stageRecordPlaces = 6;

    /** Values of `outputMode`. */
    enum OutputModeValue : int
    {
        stream = 0,
        loopReference = 1,
        loopDirect = 2
    };

    explicit KestruneCaptra (const std::string& componentName = "Kestrune Captra");
    ~KestruneCaptra() override;

    //==============================================================================
    /** The chain: the oversampler's only processor. */
    KestruneCore& getCore() const noexcept
    {
        return *core;
    }
    StudioLimiterModel& getFinalLimiter() noexcept
    {
        return finalLimiter;
    }
    FFTConvolutionFIROversamplerWrapper& getChainOversampler() noexcept
    {
        return chainOversampler;
    }

    /** An EQ module with a soloed band, or the de-esser listening, in the chain: the block ends after the chain. */
    bool isListenActive() const noexcept;

    /** The clipper is on, placed, and every other module sits before it. */
    bool isClipperLast() const noexcept;

    int getOutputMode() const noexcept
    {
        return outputMode.load (std::memory_order_relaxed);
    }

    /** The players, for inspection where no block runs at the same time. */
    const AudioPlayerStereo<double>& getDirectPlayer() const noexcept
    {
        return directPlayer;
    }
    const AudioPlayerStereo<double>& getReferencePlayer() const noexcept
    {
        return referencePlayer;
    }

    /** Guards the structural operations; exposed for callers that must run several of them as one. */
    std::recursive_mutex& getStateMutex() noexcept
    {
        return stateMutex;
    }

    //==============================================================================
    /** The oversampler's latency plus the final limiter's, in host samples. */
    float getProcessingLatency() override;

    void parameterChanged (int index, float normalisedValue) override;

    /** Refuses a recording that cannot be read ("Error loading the file", with the reason for an empty or
        rate-less file), a value of the wrong JSON type (with the JSON library's text) and whatever the chain
        refuses for a key it receives; everything else is accepted with "OK". */
    OperationResult validateMetadataChange (const std::string& key, const nlohmann::json& value) override;

    void setProperty (const std::string& key, const nlohmann::json& value) override;

    /** Message thread: publishes the play head as "Matching Region Current PlayHead". */
    void handleAsyncUpdate() override;

protected:
    void sampleRateChanged (float newSampleRate) override;
    void maximumBlockSizeChanged (int newMaximumBlockSize) override;
    void resetState() override;
    void tempoChanged (float newTempo) override;

    using AudioProcessor::processMono;
    using AudioProcessor::processMonoToStereo;
    using AudioProcessor::processStereo;

    void processMono (const double* in, double* out, int numSamples) override;
    void processMonoToStereo (const double* in, double* outL, double* outR, int numSamples) override;
    void processStereo (const double* inL, const double* inR, double* outL, double* outR, int numSamples) override;

private:
    class PlayHeadPoller;
    class BlockScope;
    struct BlockSettings;

    BlockSettings takeBlockSettings() const noexcept;

    template <typename Block>
    void runEntry (int numSamples, double* outL, double* outR, Block&& block) noexcept;

    /** Renders the recording a loop mode plays into the outputs (only the first one unless stereo) and applies its
        level; true when the block goes on through the chain (live input, or the direct recording in place). */
    bool takeSource (const BlockSettings& settings, double* outL, double* outR, int numSamples, bool stereo) noexcept;

    /** The final limiter when the limiter is the chain's last module, else the pure delay of its latency; one
        output when outR is null. */
    void runFinalStage (double* outL, double* outR, int numSamples) noexcept;
    /** True when the block went through the safety clip. */
    bool applySafetyClip (const BlockSettings& settings, double* outL, double* outR, int numSamples) noexcept;

    void processMonoBlock (const double* in, double* out, int numSamples) noexcept;
    void processMonoToStereoBlock (const double* in, double* outL, double* outR, int numSamples) noexcept;
    void processStereoBlock (const double* inL, const double* inR, double* outL, double* outR, int numSamples) noexcept;

    void applyRegionChanges() noexcept;
    double safetyClipCeiling() const noexcept;
    void updateFinalLimiterMode();
    void applyModelSelection (const std::string& key, const std::string& text);
    void applyCompressorDescription (const std::string& text, int smoothingIndex, int firstInvRatioIndex);
    void loadRecording (const std::string& key, const std::string& path);
    void silenceForLoad();
    void endSilenceForLoad();
    void updatePlayHeadPolling();

    //==============================================================================
    // Members in the order of construction; destruction runs the other way.
    std::atomic<int> outputMode { stream };
    AudioPlayerStereo<double> directPlayer;
    AudioPlayerStereo<double> referencePlayer;
    ValueHandOver regionStart { 0.0f };
    ValueHandOver regionEnd { 1.0f };
    std::atomic<double> referenceGain { 1.0 };
    std::atomic<double> directInputGain { 1.0 };
    std::atomic<double> directOutputGain { 1.0 };
    FFTConvolutionFIROversamplerWrapper chainOversampler;
    std::atomic<double> mixLevel { 1.0 };
    std::atomic<double> stereoBalanceLeft { 1.0 };
    std::atomic<double> stereoBalanceRight { 1.0 };
    std::atomic<double> midSideBalanceMid { 1.0 };
    std::atomic<double> midSideBalanceSide { 1.0 };
    std::atomic<bool> midSideEnabled { false };
    ParameterBinder coreBinder;
    TemporaryBufferHolder<double, 2> dryBuffers { 512 };
    DelayLine<double> dryDelayLeft;
    DelayLine<double> dryDelayRight;
    StudioLimiterModel finalLimiter;
    DelayLine<double> limiterDelayLeft;
    DelayLine<double> limiterDelayRight;
    std::recursive_mutex stateMutex;

    KestruneCore* core = nullptr;

    // Copies of what the audio thread and the final limiter's mode need, so that neither reads a program value
    // another thread may be writing.
    std::atomic<float> clipperStatus { 0.0f };
    std::atomic<float> clipperCeiling { 1.0f };
    std::atomic<float> clipperOutputGain { 0.25f };
    std::atomic<float> limiterStatusValue { 1.0f };
    std::atomic<std::int32_t> limiterPosition { 0 };
    std::atomic<std::uint32_t> limiterInputsChanged { 0 };

    // The recordings' durations, for the common length of both players.
    double directDurationMs = 0.0;
    double referenceDurationMs = 0.0;

    // Recording loads keep the audio thread out of the players: blocksInside counts process entries in flight.
    std::atomic<bool> loadInProgress { false };
    std::atomic<int> blocksInside { 0 };

    // The play head as the audio thread saw it last, and whether the message thread has yet to publish it.
    std::atomic<float> playHeadFraction { 0.0f };
    std::atomic<bool> playHeadPending { false };
    std::unique_ptr<PlayHeadPoller> playHeadPoller;

    // The stereo entry's timing records on the audio thread, found once per thread.
    TimingRecordCache<stageRecordPlaces> stageRecordCache;
};
} // namespace Sorvik
