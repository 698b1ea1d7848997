#pragma once

#include "LevelMeter.h"
#include "PluginUnloadOwner.h"
#include "SpectrumFeed.h"
#include "WaveformFeed.h"
#include "core/diagnostics/TimingRecordCache.h"
#include "core/parameters/ParameterBinder.h"
#include "dsp/delay/DelayLine.h"
#include "exchange/VexmoorManager.h"
#include "exchange/VexmoorPluginImpl.h"
#include "exchange/pictures/ProfileImageCache.h"
#include "extensions/juce/AudioApplication.h"
#include "models/chain/KestruneCaptra.h"
#include "presets/KestruneProfilesManager.h"
#include "presets/ProgramBankManagerStore.h"
#include "program/ModuleDescriptions.h"
#include "program/PluginProcessorInterface.h"
#include "services/AutoLoginManager.h"
#include "settings/subsettings/BrowserFilterComponentSettings.h"
#include "settings/subsettings/TableSettings.h"
#include "tracing/TracingManager.h"
#include "usage/ExtendedPluginProcessorReporter.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

/**
    The plug-in as hosts see it: the framework application around the instance's capture host, with the
    single-precision edge of the signal path (input and output gain, polarity, four level meters, a guard
    against non-finite output, the dual-mono copy) and two latency rings that keep the bypassed signal in time
    with the processed one.

    Real time. The audio thread reads the gains, polarity, routing and session flags from atomics, runs the
    capture host's lock-free process entries on buffers sized when the block size is set, and never locks,
    allocates or throws. Host automation is only published there (the framework forwards it); a non-finite
    block asks for the capture host's reset, which runs off the audio thread while the road holds the capture
    host out of processing. Latency changes reach the host from the message thread.
*/
class KestruneProfilerAudioProcessor final : private PluginUnloadOwner::OpenProcessor,
                                             public Sorvik::juce_ext::AudioApplication,
                                             public juce::ChangeListener,
                                             public VexmoorPluginInterface::PluginProcessorInterface,
                                             private juce::AsyncUpdater
{
public:
    static constexpr int bypassRingSize = 88200;

    /** The host rates the chain is prepared for: from 1 kHz to 800 kHz, beyond the fastest rate audio interfaces
        run at (768 kHz). At any other rate (a validator's 1.2345678 MHz, 0, a negative rate or not a number)
        prepareToPlay prepares nothing, says so on standard output, reports a latency of 0, and the audio passes
        through as it came until the host prepares a rate the chain serves. */
    static constexpr double lowestServedRate = 1000.0;
    static constexpr double highestServedRate = 800000.0;

    static bool servesSampleRate (double rate) noexcept
    {
        return rate >= lowestServedRate && rate <= highestServedRate;
    }

    KestruneProfilerAudioProcessor();
    ~KestruneProfilerAudioProcessor() override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;
    const juce::String getName() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;
    double getTailLengthSeconds() const override;

    Sorvik::KestruneCaptra& getCaptureHost() noexcept
    {
        return captureHost;
    }

    /** 0 mono, 1 mono to stereo, 2 stereo. */
    int getRouting() const noexcept
    {
        return routing.load (std::memory_order_relaxed);
    }

    /** The capture host's latency in its current mode, in samples. */
    float getCaptureHostLatency();

    /** Reports a changed latency to the host; runs on the message thread when the change was seen. */
    void updateReportedLatency();

    KestruneProfilesManager& getProfilesManager() const noexcept
    {
        return *profilesManager;
    }
    ProgramBankManagerStore& getProgramBankStore() const noexcept
    {
        return *programBankStore;
    }

    //==============================================================================
    // The chain order lives in the fifteen "ModulePosition..." attributes: 1 is first, 0 is not in the chain.
    // Message thread.

    /** Puts the module at the position when it is not in the chain and the position is above 0, moving every
        module at or after it back by one; switch on sets its status parameter inside one gesture when it is
        off. With undo every attribute write of the call is one undo step. Throws std::out_of_range for a type
        without a registry row. */
    void insertModuleInChain (ModuleType type, int position, bool switchOn, bool withUndo);

    /** Takes the module out of the chain, moving every later module up by one; its status stays. */
    void removeModuleFromChain (ModuleType type, bool withUndo);

    /** The highest of the fifteen module positions; 0 when the chain is empty. */
    int getLastModulePosition() const;

    /** The module's position; 0 when it is not in the chain or the stored value is not a number. */
    int getModulePosition (ModuleType type) const;

    /** Exchanges the positions of two modules (a reorder by one place); with undo both writes are one step. */
    void swapModulesInChain (ModuleType first, ModuleType second, bool withUndo);

    //==============================================================================
    // Presets of the capture application's layout. Message thread, or the thread restoring a state.

    /** Copies the preset's values and attributes into the program (applyToProcessor) and the two values only the
        capture host holds, leaving locked modules' controls and chain places alone, then records where the
        program came from ("ProfileReference", "ProfileName", "ProfilePack", "CaptraPresetType"). */
    Sorvik::OperationResult loadProfile (const Sorvik::Program& preset, bool applyToProcessor);

    /** Makes a program of the processor's own layout (a user preset, a captured signal chain) the current program;
        the load is one undo step that gives back every parameter and attribute it changed. */
    void loadProgramWithUndo (const Sorvik::Program& program);

    /** Finds the preset by exact pack and preset name and loads it; a pack still loading is waited for as
        ProgramBankReference::waitUntilLoaded waits, 10 s at most. */
    Sorvik::OperationResult loadPresetFromPack (const std::string& packName, const std::string& presetName,
                                                bool applyToProcessor);

    /** Starts the capture host's preset-only values from neutral, loads the referenced pack preset again (or the
        program's own matching curve for a signal chain), then reloads the program. */
    void reloadCurrentProgram() override;

    //==============================================================================
    // What the exchange's views ask of the processor. Message thread; both wait for a pack still loading.

    /** loadPresetFromPack without its result. */
    void loadPackPreset (const std::string& packId, const std::string& presetName, bool applyToProcessor) override;
    bool packContainsPreset (const std::string& packId, const std::string& presetName) override;

    /** The profiles manager changed its packs: the current program is reloaded against them. */
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    /** The instance's exchange manager; message thread. */
    VexmoorManager& getVexmoorManager() noexcept
    {
        return *vexmoorManager;
    }

    /** The processor's side of the per-block usage report. */
    ExtendedPluginProcessorReporter& getUsageReporter() noexcept
    {
        return usageReporter;
    }

    //==============================================================================
    // Members the editor reads; declared in this order, set up by the constructor.
    std::atomic<float> inputGain { 1.0f };
    std::atomic<float> outputGain { 1.0f };
    std::atomic<float> polarity { 1.0f };
    std::atomic<int> routing { 2 };

private:
    const std::shared_ptr<KestruneProfilesManager> profilesManager;
    // The process-wide user-picture cache: made by the first instance, handed to each instance's exchange manager.
    const std::shared_ptr<ProfileImageCache> profileImageCache;
    // The instance's exchange manager: its adapter and client, and its hold on the shared automatic sign-in,
    // synchronised settings and usage-report handler.
    std::unique_ptr<VexmoorManager> vexmoorManager;
    const std::shared_ptr<ProgramBankManagerStore> programBankStore;

public:
    const std::shared_ptr<ModuleDescriptions> moduleDescriptions;

private:
    Sorvik::KestruneCaptra captureHost;
    Sorvik::ParameterBinder captureHostBinder;
    Sorvik::ParameterBinder presetBinder;
    Sorvik::ParameterBinder presetCaptureHostBinder;

public:
    LevelMeter inputMeterLeft, inputMeterRight, outputMeterLeft, outputMeterRight;

private:
    Sorvik::DelayLine<float> bypassDelayLeft { 44100.0f, bypassRingSize, bypassRingSize / 2 };
    Sorvik::DelayLine<float> bypassDelayRight { 44100.0f, bypassRingSize, bypassRingSize / 2 };

public:
    std::atomic<bool> editorOpen { false };

    /** The preset browsers' table and filter-pane layouts while this instance lives (not in its state): a
        browser built again after the editor closed comes back as it was. Message thread. */
    std::unordered_map<int, TableColumnSettings> packTableLayout, traceTableLayout, userPresetTableLayout,
        favouritesTableLayout;
    std::unordered_map<int, BrowserFilterColumnSettings> packFilterLayout, traceFilterLayout, userPresetFilterLayout,
        favouritesFilterLayout;

    /** What the editor's waveform and spectrum views draw from. The processor owns them, so the audio thread
        writes into them whatever the message thread does with the editor; the views set their values there. */
    WaveformFeed& getWaveformFeed() noexcept
    {
        return waveformFeed;
    }
    SpectrumFeed& getSpectrumFeed() noexcept
    {
        return spectrumFeed;
    }

private:
    ExtendedPluginProcessorReporter usageReporter;

protected:
    void processModules (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages) override;
    void processBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages) override;
    void setBlockSize (int maximumBlockSize) override;
    void setSampleRate (float sampleRate) override;
    void resetAudioState() override;

    Sorvik::OperationResult validateProgramAttribute (const std::string& key, const nlohmann::json& value) override;
    void programAttributeChanged (const std::string& key, const nlohmann::json& value) override;
    void parameterValueChanged (int index, float normalisedValue) override;
    void parameterValuePublished (int index, float normalisedValue) noexcept override;
    Sorvik::OperationResult validateSessionMetadata (const std::string& key, const nlohmann::json& value) override;
    void sessionMetadataChanged (const std::string& key, const nlohmann::json& value) override;
    std::unique_ptr<Sorvik::Program::BackwardCompatibilityHandler> createBackwardCompatibilityHandler() override;
    void stateRestored (const Sorvik::Program& restored) override;

private:
    enum class Path
    {
        mono,
        monoToStereo,
        stereo
    };

    void handleAsyncUpdate() override;
    void bindCaptureHost();
    void bindPresets();
    bool isModuleLocked (const ModuleDescription& row) const;
    /** The first pack whose files are installed, the pack browser's first active pack; empty when none is. */
    std::string firstInstalledPack() const;
    void storeSessionDefaults();
    void processChunk (float* const* channels, int numChannels, int numOutputChannels, Path path, int n) noexcept;
    void refreshUsageEntities();
    /** False when the pack is still loading when the wait for it ends. */
    bool waitForPack (int index) const;
    void feedEditor (float* const* channels, int numChannels, Path path, int n, bool modulesRan) noexcept;
    void applyCompressorModel (const nlohmann::json& value, const std::string& descriptionKey);
    std::string findSaturationDescription (const nlohmann::json& value) const;

    // The capture host's double-precision blocks; sized by setBlockSize.
    std::vector<double> scratchIn0, scratchIn1, scratchOut0, scratchOut1;
    int preparedBlockSize = 0;

    // The audio thread's record of the whole block's time, found once per thread rather than by label per block.
    Sorvik::TimingRecordCache<1> blockTimingRecord;

    // Session values the audio road reads, mirrored from the session map.
    std::atomic<bool> waveformViewIsLimiter { true };
    std::atomic<bool> waveformViewIsClipper { false };
    std::atomic<bool> waveformViewIsGate { false };

    WaveformFeed waveformFeed;
    SpectrumFeed spectrumFeed;

    /** Reads the capture host's latency and makes it the one reported, under latencyLock. */
    void storeLatency();
    /** Tells the host the latency last stored, again while a newer one was stored meanwhile. */
    void reportStoredLatency();

    // The latency the host is told and the bypass rings' delay are one value, reportedLatency: a reading of the
    // capture host's latency is stored there under this lock, a rate change stores only once the capture host is
    // prepared, and a report that read a half-prepared capture host stores before the rate change does, so the
    // newest value always comes from a prepared one. The rings follow the value at the start of each bypassed
    // block; the host is told it until no newer one came meanwhile. Held for a reading and a store, never on the
    // audio thread and never while calling the host.
    std::mutex latencyLock;
    std::atomic<int> reportedLatency { 0 };

    // The capture host's reset runs off the audio thread: the road stays out of the capture host meanwhile.
    std::atomic<bool> holdCaptureHost { false };

    // False while the host's rate is one the chain is not prepared for; the audio then passes through.
    std::atomic<bool> rateServed { true };
    std::atomic<bool> insideCaptureHost { false };

public:
    /** The capture back end the capture screens and the capture thread share. Declared last, so a running
        capture is cancelled and joined before anything it writes into goes. */
    Sorvik::TracingManager tracingManager { this };

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KestruneProfilerAudioProcessor)
};
