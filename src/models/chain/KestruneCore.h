#pragma once

#include "KestruneChainOrder.h"
#include "KestruneCoreLayout.h"
#include "KestruneModulePositions.h"
#include "core/containers/ObjectAllocator.h"
#include "core/containers/OwnedPointersArray.h"
#include "core/diagnostics/TimingRecordCache.h"
#include "dsp/delay/DelayLine.h"
#include "dsp/delay/StereoDelayLineProcessor.h"
#include "dsp/processors/ProgrammableSpecializedAudioProcessor.h"
#include "dsp/processors/SpecializedAudioProcessorStereoWrapper.h"
#include "dsp/resampling/FFTConvolutionFIRUndersamplerWrapper.h"
#include "models/character/KestruneCassetteProcessor.h"
#include "models/character/KestruneLofiProcessor.h"
#include "models/dynamics/KestruneClipperStereoPair.h"
#include "models/dynamics/KestruneCompressorModel.h"
#include "models/dynamics/KestruneDeesserProcessor.h"
#include "models/dynamics/KestruneGateProcessor.h"
#include "models/dynamics/KestruneTransientDesignerProcessor.h"
#include "models/dynamics/StudioLimiterModel.h"
#include "models/eq/KestruneMatchingEqIRConvolver.h"
#include "models/eq/StudioEqStereoPair.h"
#include "models/time/KestruneConvolutionReverbProcessor.h"
#include "models/time/KestruneDelayProcessor.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <string_view>
#include <vector>

namespace Sorvik
{
/**
    "Kestrune Core": the reorderable chain of mixing modules that one capture host owns.

    It builds and owns every module and model it runs, carries one parameter for every control of every module
    (KestruneCoreLayout) and pushes each change into the module that owns it, and runs the modules on every block
    in the order of their positions: the compensation delay first, then the sixteen chain entries in place.

    Threads. Processing runs on the audio thread; parameter and metadata changes arrive on another thread while
    it runs. What crosses between them is published, never shared half-written: module modes are single atomic
    table swaps in the processor base, kernels and captured models go through the modules' own hand-overs, the
    module positions through KestruneModulePositions, the model selections are atomics, and a new compensation
    delay is handed to the next block, which applies it before it ticks the delay lines.
*/
class KestruneCore : public ProgrammableSpecializedAudioProcessor<double>
{
public:
    using StereoWrapper = SpecializedAudioProcessorStereoWrapper<double>;
    using PreampModels = OwnedPointersArray<StereoWrapper, ObjectAllocator>;
    using CompressorModels = OwnedPointersArray<KestruneCompressorModel, ObjectAllocator>;
    using MatchingEqConvolver = KestruneMatchingEqIRConvolver<float>;

    /** One place of the chain: who runs there, its sort key, and the label its timings are kept under. */
    struct ChainEntry
    {
        AudioProcessor* processor;
        float key;
        std::string_view label;
        bool runsInFloat = false; // written for float samples; a run of such entries stays in float between them
    };

    using Chain = std::array<ChainEntry, KestruneChainOrder::numEntries>;

    /** The reverb, delay and cassette read their responses and hiss when first placed and switched on
        (`whenWanted`), or at construction as modules on their own do (`atOnce`, the reference a test holds the
        deferred reads to). */
    explicit KestruneCore (DeferredResources::Loading moduleResources = DeferredResources::Loading::whenWanted);
    ~KestruneCore() override;

    //==============================================================================
    /** True when every other module is placed before the limiter; the chain then runs a pure delay of the
        limiter's latency in its place and the capture host limits after the chain. Safe from any thread. */
    bool isLimiterLast() const noexcept;

    /** Brings the selected preamp's latency up to 300 samples with the compensation delay. The new delay takes
        effect at the start of the next processing call (at once when the rate is set or the core is built). */
    void updateLatencyCompensation();

    /** Waits until the captured preamps have taken every model description set so far (they load on the model
        loader thread, and the compensation follows when they have). Never on the audio thread. */
    void waitForModelLoads();

    /** Waits until the reverb, the delay and the cassette have what they read from outside, wherever they are
        switched on (the module loader reads it after their first switch; until then they play as while loading:
        see DeferredResources). A host restoring a state or preparing calls this before its first block. Never on
        the audio thread. */
    void waitForModuleResources();

    /** The chain in the order the next block runs it. No allocation, no lock. */
    void buildChain (Chain& chain) noexcept;

    /** The fifteen positions as the processing calls see them, in the order of KestruneChainOrder::Module. */
    KestruneChainOrder::Positions getModulePositions() const noexcept;

    /** The model the compressor slot (0 first, 1 second) plays now. Its gains are atomics, so the message thread
        may read them while audio runs; the models live as long as the core. */
    KestruneCompressorModel& getSelectedCompressorModel (int slot) const noexcept;

    MatchingEqConvolver& getMatchingEqLeft() const noexcept
    {
        return *matchingEqLeft;
    }
    MatchingEqConvolver& getMatchingEqRight() const noexcept
    {
        return *matchingEqRight;
    }

    //==============================================================================
    float getProcessingLatency() override;

    void parameterChanged (int index, float normalisedValue) override;
    void setProperty (const std::string& key, const nlohmann::json& value) override;

    /** Besides the delay's and the reverb's verdict on their impulse-response names, refuses a module position
        that is not a 32-bit JSON integer and a "MatchingEq" text that is not Base64 or carries no curve, so a
        malformed program is stopped here and never reaches a module; the old value stays. */
    OperationResult validateMetadataChange (const std::string& key, const nlohmann::json& value) override;

    //==============================================================================
    // The members, in construction order; destruction runs the other way.
    StudioEqStereoPair eq1;
    PreampModels preampModels { WithNullElements {}, 3 };
    CompressorModels compressorModels { WithNullElements {}, 4 };
    CompressorModels compressor2Models { WithNullElements {}, 4 };
    KestruneTransientDesignerProcessor transientDesigner;
    KestruneDeesserProcessor deesser;
    StudioEqStereoPair eq2;
    KestruneClipperStereoPair clipper;
    StudioEqStereoPair eq3;
    KestruneLofiProcessor lofi;
    KestruneCassetteProcessor cassette;
    KestruneGateProcessor gate;

    // Written by the capture host while audio runs; an index outside its array (or at an empty entry) runs
    // entry 0 instead.
    std::atomic<std::int32_t> selectedCompressorModel { 0 };
    std::atomic<std::int32_t> selectedCompressor2Model { 0 };
    std::atomic<std::int32_t> selectedPreampModel { 0 };

    DelayLine<double> compensationDelayLeft;
    DelayLine<double> compensationDelayRight;
    FFTConvolutionFIRUndersamplerWrapper matchingEqWrapper;
    KestruneConvolutionReverbProcessor reverb;
    KestruneDelayProcessor delay;
    StudioLimiterModel limiter;
    StereoDelayLineProcessor<double> limiterLatencyDelay;
    KestruneCoreLayout::Binders binders;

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
    /** Which of the three model arrays a dispatch row reaches, if any. */
    enum class ModelArray
    {
        none,
        preamps,
        compressors,
        compressors2
    };

    /** Who a dispatch row reaches: one member, or entries of a model array. Entries are looked up when the row
        is used, never kept, so an entry that is replaced later is the one that gets the change. */
    struct Targets
    {
        ProgrammableSpecializedAudioProcessor<double>* member = nullptr;
        ProgrammableSpecializedAudioProcessor<float>* floatMember = nullptr;
        ModelArray array = ModelArray::none;
        std::array<int, 4> entries {};
        int numEntries = 0;
    };

    /** An on/off parameter: the module position it also depends on, who it switches and which mode field. */
    struct SwitchRow
    {
        int parameter;
        int module; // -1: the core itself, which has no position
        Targets targets;
        bool switchesPrimaryMode;
    };

    /** A mix parameter split into the dry and wet levels of its targets. */
    struct MixRow
    {
        int parameter;
        Targets targets;
        int dryIndex;
        int wetIndex;
    };

    /** Where a binder's translated index is set, in the order binders are consulted. */
    struct BinderRoute
    {
        KestruneCoreLayout::Binder binder;
        Targets targets;
    };

    void assembleMatchingEq();
    void buildDispatchTables();
    void buildEntryTables();

    ProgrammableSpecializedAudioProcessor<double>* modelAt (ModelArray array, int entry) const noexcept;

    template <typename Function>
    void forEachTarget (const Targets& targets, Function&& function) const;

    void applySwitch (const SwitchRow& row, float status, std::int32_t position);
    const SwitchRow* findSwitchRow (int parameter) const noexcept;
    const SwitchRow* findSwitchRowOfModule (int module) const noexcept;
    int moduleOfPositionKey (const std::string& key) const noexcept;

    void loadMatchingEq (const nlohmann::json& value);
    void resetMatchingEq();

    void applyLatencyCompensation() noexcept;
    bool stopsChain (const ChainEntry& entry) const noexcept;
    ProgrammableSpecializedAudioProcessor<double>*
    selectedModel (ModelArray array, const std::atomic<std::int32_t>& selection) const noexcept;

    template <typename Function>
    void forEachCapturedPreamp (Function&& function) const;
    /** The calling thread's timing records of every model the slots may play. Takes the registry's lock. */
    void registerModelTimingLabels() const;

    MatchingEqConvolver* matchingEqLeft = nullptr;
    MatchingEqConvolver* matchingEqRight = nullptr;

    KestruneModulePositions modulePositions;
    std::atomic<int> compensationTarget { KestruneChainOrder::compensationTarget };

    std::array<SwitchRow, 16> switchRows {};
    std::array<MixRow, 8> mixRows {};
    std::array<BinderRoute, KestruneCoreLayout::numBinders> binderRoutes {};

    // The fixed members of the chain list and their component names, taken once at construction so that a
    // block looks nothing up; members without a component are labelled "Unknown".
    std::array<AudioProcessor*, KestruneChainOrder::numEntries> entryProcessors {};
    std::array<std::string_view, KestruneChainOrder::numEntries> entryLabels {};

    std::array<bool, KestruneChainOrder::numEntries> entryRunsInFloat {};

    // The processing side's last sorted order and the positions it was sorted from: positions change only when a
    // module is moved, and sorting them again every block gives the same order.
    struct SortedOrder
    {
        KestruneChainOrder::Positions positions {};
        KestruneChainOrder::Order order {};
        bool limiterLast = false;
        bool sorted = false;
    };

    SortedOrder sortedOrder;

    // Two stereo pairs of float buffers for runs of float entries, sized with the maximum block size.
    std::vector<float> floatSamples;
    int floatSamplesCapacity = 0;

    // The audio thread's timing records of the chain's places.
    TimingRecordCache<KestruneChainOrder::numEntries> timingRecords;
};
} // namespace Sorvik
