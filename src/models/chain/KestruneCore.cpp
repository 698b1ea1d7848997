#include "KestruneCore.h"

#include "KestruneModuleKeys.h"
#include "core/codecs/Base64.h"
#include "core/codecs/JsonMessageText.h"
#include "core/diagnostics/TimingRegistry.h"
#include "dsp/buffers/SampleConversion.h"
#include "dsp/simd/FiniteCheck.h"
#include "models/dynamics/Compressor1176Model.h"
#include "models/dynamics/CompressorCaptraModel.h"
#include "models/dynamics/CompressorSSLModel.h"
#include "models/dynamics/KestruneClipperProcessor.h"
#include "models/preamp/SaturationCaptraModel.h"
#include "models/preamp/TubeAndTapePreampModel.h"
#include "models/preamp/TubeAndTapeStereoPair.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace Sorvik
{
namespace
{
using Index = KestruneCoreLayout::Index;
using Order = KestruneChainOrder;

constexpr float constructionRate = 96000.0f;
constexpr float delayLineRate = 44100.0f;
constexpr int delayLineCapacity = 88200;
constexpr int delayLineInitialDelay = 44100;
constexpr std::string_view unknownLabel = "Unknown";

// A curve carries its sample rate and at least one sample.
constexpr std::size_t smallestCurveBytes = 2 * sizeof (float);

template <typename Model, typename... Arguments>
SpecializedAudioProcessorStereoWrapper<double> makeStereoPair (Arguments... arguments)
{
    auto left = std::make_unique<Model> (arguments...);
    auto right = std::make_unique<Model> (arguments...);
    return SpecializedAudioProcessorStereoWrapper<double> (std::move (left), std::move (right));
}

std::string_view labelOf (AudioProcessor& processor)
{
    if (auto* component = dynamic_cast<ProgrammableComponent*> (&processor))
        return component->getComponentName();

    return unknownLabel;
}

/** The float samples of consecutive float entries: each runs from one pair of buffers into the other, as it
    would from its own scratch buffers, and the pairs swap places after it. */
class FloatRun
{
public:
    FloatRun (float* samples, int capacity, int numSamples) noexcept
        : fits (samples != nullptr && numSamples <= capacity)
        , in { samples, samples + capacity }
        , out { samples + 2 * capacity, samples + 3 * capacity }
    {
    }

    void take (const double* left, const double* right, int numSamples) noexcept
    {
        convertSamples (left, in[0], numSamples);
        convertSamples (right, in[1], numSamples);
    }

    void run (AudioProcessor& processor, int numSamples)
    {
        processor.AudioProcessor::runStereo (in[0], in[1], out[0], out[1], numSamples);
        std::swap (in[0], out[0]);
        std::swap (in[1], out[1]);
    }

    void give (double* left, double* right, int numSamples) const noexcept
    {
        convertSamples (in[0], left, numSamples);
        convertSamples (in[1], right, numSamples);
    }

    /** The last entry's output. */
    float* const* samples() noexcept
    {
        return in;
    }

    const bool fits;

private:
    float* in[2];
    float* out[2];
};

/** After an entry gave a non-finite sample (an unstable setting, or a state an earlier overflow left behind): the
    block goes silent and the entry forgets its state, so neither it nor the entries after it keep the NaN. */
template <typename T>
void recoverIfNonFinite (AudioProcessor& processor, T* const* channels, int numChannels, int numSamples) noexcept
{
    if (FiniteCheck::allFinite (channels, numChannels, numSamples))
        return;

    for (int channel = 0; channel < numChannels; ++channel)
        std::fill_n (channels[channel], std::max (numSamples, 0), T (0));

    processor.recoverFromNonFinite();
}

bool isNonEmptyString (const nlohmann::json& value)
{
    return value.is_string() && ! value.get_ref<const std::string&>().empty();
}

//==============================================================================
// "MatchingEq": one Base64 curve for both channels, or "left|right".
struct MatchingEqTexts
{
    std::string_view left;
    std::string_view right;
};

MatchingEqTexts splitMatchingEq (std::string_view text)
{
    const auto bar = text.find ('|');

    if (bar != std::string_view::npos && bar + 1 != text.size())
        return { text.substr (0, bar), text.substr (bar + 1) };

    return { text, text };
}

bool isBase64Character (char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

// Stricter than the decoder, which reads any character as some bits: a curve is refused rather than played
// from whatever a damaged text decodes to.
bool isBase64 (std::string_view text)
{
    if (text.size() % 4 != 0)
        return false;

    auto padding = text.size();

    while (padding > 0 && text[padding - 1] == '=' && text.size() - padding < 2)
        --padding;

    for (std::size_t i = 0; i < padding; ++i)
        if (! isBase64Character (text[i]))
            return false;

    return true;
}

float floatAt (const std::string& bytes, std::size_t index)
{
    const auto* b = reinterpret_cast<const unsigned char*> (bytes.data()) + index * sizeof (float);
    const std::uint32_t bits = (std::uint32_t) b[0] | ((std::uint32_t) b[1] << 8) | ((std::uint32_t) b[2] << 16)
                               | ((std::uint32_t) b[3] << 24);
    float value;
    std::memcpy (&value, &bits, sizeof value);
    return value;
}

/** A decoded curve: the rate it was made at and its samples (32-bit little-endian floats). */
struct Curve
{
    float sampleRate = 0.0f;
    std::vector<float> samples;
};

OperationResult decodeCurve (std::string_view text, Curve& curve)
{
    if (! isBase64 (text))
        return OperationResult::failure ("Matching EQ curve not valid: not Base64");

    const auto bytes = Base64::decode (text.data(), text.size());

    if (bytes.size() < smallestCurveBytes)
        return OperationResult::failure ("Matching EQ curve not valid: fewer than 8 bytes");

    curve.sampleRate = floatAt (bytes, 0);

    if (! (std::isfinite (curve.sampleRate) && curve.sampleRate > 0.0f))
        return OperationResult::failure ("Matching EQ curve not valid: sample rate not positive");

    curve.samples.resize (bytes.size() / sizeof (float) - 1);

    for (std::size_t i = 0; i < curve.samples.size(); ++i)
        curve.samples[i] = floatAt (bytes, i + 1);

    if (! KestruneCore::MatchingEqConvolver::isCurveLoadable (curve.samples.data(), (int) curve.samples.size(),
                                                              curve.sampleRate))
        return OperationResult::failure ("Matching EQ curve not valid: samples not usable");

    return OperationResult::success();
}

/** Both curves of a "MatchingEq" text, the left one decoded first; nothing is loaded unless both decode. */
OperationResult decodeMatchingEq (std::string_view text, Curve& left, Curve& right)
{
    const auto texts = splitMatchingEq (text);

    if (auto result = decodeCurve (texts.left, left); ! result.succeeded)
        return result;

    return decodeCurve (texts.right, right);
}

//==============================================================================
struct TranslatedParameter
{
    int coreIndex;
    bool toDelay; // else to the reverb
    int memberIndex;
};

constexpr TranslatedParameter translatedParameters[] = {
    { Index::delayTime, true, 1 },
    { Index::delayTempo, true, 2 },
    { Index::delayBpmSync, true, 3 },
    { Index::delayFeedback, true, 4 },
    { Index::delayHpf, true, 8 },
    { Index::delayLpf, true, 9 },
    { Index::delayModulationFactor, true, 12 },
    { Index::delayModulationRate, true, 11 },
    { Index::delayPingPongMode, true, 10 },
    { Index::reverbPreDelay, false, 2 },
    { Index::reverbDecay, false, 4 },
    { Index::reverbHpf, false, 10 },
    { Index::reverbLpf, false, 11 },
    { Index::reverbModulationFactor, false, 8 },
    { Index::reverbModulationRate, false, 9 },
};

constexpr int delayDryIndex = 5;
constexpr int delayWetIndex = 6;
constexpr int reverbDryIndex = 12;
constexpr int reverbWetIndex = 13;
} // namespace

//==============================================================================
KestruneCore::KestruneCore (DeferredResources::Loading moduleResources)
    : ProgrammableSpecializedAudioProcessor<double> (constructionRate, "Kestrune Core",
                                                     KestruneCoreLayout::numParameters)
    , cassette (nullptr, moduleResources)
    , compensationDelayLeft (delayLineRate, delayLineCapacity, delayLineInitialDelay)
    , compensationDelayRight (delayLineRate, delayLineCapacity, delayLineInitialDelay)
    , reverb (moduleResources)
    , delay (moduleResources)
    , limiter (constructionRate)
    , limiterLatencyDelay (delayLineRate, delayLineCapacity, delayLineInitialDelay)
{
    limiterLatencyDelay.setDelay ((int) limiter.getLatency());
    assembleMatchingEq();

    compensationDelayLeft.setDelay (Order::compensationTarget);
    compensationDelayRight.setDelay (Order::compensationTarget);

    // The lines hold the compensations: a few hundred samples in a reserve of seconds, so their rings follow
    // the delays (set first: a ring shortens only when the line restarts) and only those samples are written.
    for (auto* line : { &compensationDelayLeft, &compensationDelayRight, &limiterLatencyDelay.getLeftLine(),
                        &limiterLatencyDelay.getRightLine() })
        line->setRingFollowsDelay (true);

    for (auto* models : { &compressorModels, &compressor2Models })
    {
        models->set (0, new Compressor1176Model());
        models->set (1, new CompressorSSLModel());
        models->set (2, new CompressorCaptraModel());
        models->set (3, new CompressorCaptraModel());
    }

    preampModels.set (0, new TubeAndTapeStereoPair (constructionRate));
    preampModels.set (1, new StereoWrapper (makeStereoPair<SaturationCaptraModel>()));
    preampModels.set (2, new StereoWrapper (makeStereoPair<SaturationCaptraModel>()));

    // Models load on the model loader thread; the compensation follows each one as it is handed over.
    forEachCapturedPreamp ([this] (SaturationCaptraModel& preamp)
                           { preamp.setModelChangedCallback ([this] { updateLatencyCompensation(); }); });

    KestruneCoreLayout::apply (*this, binders);
    buildDispatchTables();
    buildEntryTables();

    notifyAll();

    updateLatencyCompensation();
    applyLatencyCompensation();
}

KestruneCore::~KestruneCore()
{
    // A load still running would call back into a chain that is going.
    waitForModelLoads();
}

template <typename Function>
void KestruneCore::forEachCapturedPreamp (Function&& function) const
{
    for (int entry : { 1, 2 })
        if (auto* pair = preampModels[entry])
            for (auto* side : { &pair->getLeft(), &pair->getRight() })
                if (auto* preamp = dynamic_cast<SaturationCaptraModel*> (side))
                    function (*preamp);
}

void KestruneCore::waitForModelLoads()
{
    forEachCapturedPreamp ([] (SaturationCaptraModel& preamp) { preamp.waitForModel(); });
}

void KestruneCore::waitForModuleResources()
{
    reverb.waitForResources();
    delay.waitForResources();
    cassette.waitForResources();
}

void KestruneCore::assembleMatchingEq()
{
    auto inner = std::make_unique<FFTConvolutionFIRUndersamplerWrapper>();
    auto left = std::make_unique<MatchingEqConvolver>();
    auto right = std::make_unique<MatchingEqConvolver>();
    auto* leftConvolver = left.get();
    auto* rightConvolver = right.get();

    auto stereo = std::make_unique<SpecializedAudioProcessorStereoWrapper<float>> (std::move (left), std::move (right));
    stereo->setSampleRate (inner->getSampleRate() / (float) inner->getFactor());
    inner->selectRoutes (*stereo);
    inner->getProcessors().clear();
    inner->getProcessors().addLast (stereo.release());

    inner->setSampleRate (matchingEqWrapper.getSampleRate() / (float) matchingEqWrapper.getFactor());
    matchingEqWrapper.selectRoutes (*inner);
    matchingEqWrapper.getProcessors().clear();
    matchingEqWrapper.getProcessors().addLast (inner.release());

    matchingEqLeft = leftConvolver;
    matchingEqRight = rightConvolver;
}

void KestruneCore::buildDispatchTables()
{
    constexpr bool primary = true;
    constexpr bool secondary = false;

    auto member = [] (ProgrammableSpecializedAudioProcessor<double>& processor)
    {
        Targets targets;
        targets.member = &processor;
        return targets;
    };

    auto floatMember = [] (ProgrammableSpecializedAudioProcessor<float>& processor)
    {
        Targets targets;
        targets.floatMember = &processor;
        return targets;
    };

    auto models = [] (ModelArray array, std::initializer_list<int> entries)
    {
        Targets targets;
        targets.array = array;

        for (const auto entry : entries)
            targets.entries[(std::size_t) targets.numEntries++] = entry;

        return targets;
    };

    const auto preamps = models (ModelArray::preamps, { 0, 1, 2 });
    const auto compressors = models (ModelArray::compressors, { 0, 1, 2, 3 });
    const auto compressors2 = models (ModelArray::compressors2, { 0, 1, 2, 3 });

    switchRows = { {
        { Index::status, -1, member (*this), secondary },
        { Index::preEqStatus, Order::eq1, member (eq1), primary },
        { Index::preampStatus, Order::color, preamps, primary },
        { Index::compressorStatus, Order::compressor, compressors, primary },
        { Index::transientDesignerStatus, Order::transientShaper, member (transientDesigner), secondary },
        { Index::deesserStatus, Order::deesser, member (deesser), secondary },
        { Index::postEqStatus, Order::eq2, member (eq2), primary },
        { Index::delayStatus, Order::delay, floatMember (delay), secondary },
        { Index::reverbStatus, Order::reverb, floatMember (reverb), secondary },
        { Index::limiterStatus, Order::limiter, member (limiter), secondary },
        { Index::clipperStatus, Order::clipper, member (clipper), secondary },
        { Index::eq3Status, Order::eq3, member (eq3), primary },
        { Index::compressor2Status, Order::compressor2, compressors2, primary },
        { Index::lofiStatus, Order::lofi, member (lofi), secondary },
        { Index::cassetteStatus, Order::cassette, member (cassette), secondary },
        { Index::gateStatus, Order::gate, member (gate), secondary },
    } };

    constexpr int dry = KestruneCompressorModel::dryLevelIndex;
    constexpr int wet = KestruneCompressorModel::wetLevelIndex;

    mixRows = { {
        { Index::compressorMix, models (ModelArray::compressors, { 0, 1 }), dry, wet },
        { Index::compressorCaptraMix, models (ModelArray::compressors, { 2 }), dry, wet },
        { Index::compressorTraceModelMix, models (ModelArray::compressors, { 3 }), dry, wet },
        { Index::compressor2Mix, models (ModelArray::compressors2, { 0, 1 }), dry, wet },
        { Index::compressor2CaptraMix, models (ModelArray::compressors2, { 2 }), dry, wet },
        { Index::compressor2TraceModelMix, models (ModelArray::compressors2, { 3 }), dry, wet },
        { Index::delayMix, floatMember (delay), delayDryIndex, delayWetIndex },
        { Index::reverbMix, floatMember (reverb), reverbDryIndex, reverbWetIndex },
    } };

    using B = KestruneCoreLayout;

    binderRoutes = { {
        { B::preEqBinder, member (eq1) },
        { B::preampBinder, preamps },
        { B::compressorBinder, compressors },
        { B::compressorModelBinder, models (ModelArray::compressors, { 0, 1 }) },
        { B::compressorCaptraBinder, models (ModelArray::compressors, { 2 }) },
        { B::compressorTraceModelBinder, models (ModelArray::compressors, { 3 }) },
        { B::compressor2Binder, compressors2 },
        { B::compressor2ModelBinder, models (ModelArray::compressors2, { 0, 1 }) },
        { B::compressor2CaptraBinder, models (ModelArray::compressors2, { 2 }) },
        { B::compressor2TraceModelBinder, models (ModelArray::compressors2, { 3 }) },
        { B::postEqBinder, member (eq2) },
        { B::eq3Binder, member (eq3) },
        { B::transientDesignerBinder, member (transientDesigner) },
        { B::deesserBinder, member (deesser) },
        { B::limiterBinder, member (limiter) },
        { B::clipperBinder, member (clipper) },
        { B::lofiBinder, member (lofi) },
        { B::cassetteBinder, member (cassette) },
        { B::gateBinder, member (gate) },
    } };
}

void KestruneCore::buildEntryTables()
{
    const std::pair<Order::Entry, AudioProcessor*> members[] = {
        { Order::eq1Entry, &eq1 },
        { Order::transientDesignerEntry, &transientDesigner },
        { Order::deesserEntry, &deesser },
        { Order::eq2Entry, &eq2 },
        { Order::delayEntry, &delay },
        { Order::reverbEntry, &reverb },
        { Order::matchingEqEntry, &matchingEqWrapper },
        { Order::limiterEntry, &limiter },
        { Order::clipperEntry, &clipper },
        { Order::eq3Entry, &eq3 },
        { Order::lofiEntry, &lofi },
        { Order::cassetteEntry, &cassette },
        { Order::gateEntry, &gate },
    };

    entryLabels.fill (unknownLabel);

    for (const auto& [entry, processor] : members)
    {
        entryProcessors[(std::size_t) entry] = processor;
        entryLabels[(std::size_t) entry] = labelOf (*processor);
        entryRunsInFloat[(std::size_t) entry] = dynamic_cast<SpecializedAudioProcessor<float>*> (processor) != nullptr;
    }
}

ProgrammableSpecializedAudioProcessor<double>* KestruneCore::modelAt (ModelArray array, int entry) const noexcept
{
    switch (array)
    {
        case ModelArray::preamps:
            return entry < preampModels.getCount() ? preampModels[entry] : nullptr;
        case ModelArray::compressors:
            return entry < compressorModels.getCount() ? compressorModels[entry] : nullptr;
        case ModelArray::compressors2:
            return entry < compressor2Models.getCount() ? compressor2Models[entry] : nullptr;
        case ModelArray::none:
            break;
    }

    return nullptr;
}

template <typename Function>
void KestruneCore::forEachTarget (const Targets& targets, Function&& function) const
{
    if (targets.member != nullptr)
    {
        function (static_cast<AudioProcessor&> (*targets.member),
                  static_cast<ProgrammableComponent&> (*targets.member));
        return;
    }

    if (targets.floatMember != nullptr)
    {
        function (static_cast<AudioProcessor&> (*targets.floatMember),
                  static_cast<ProgrammableComponent&> (*targets.floatMember));
        return;
    }

    for (int i = 0; i < targets.numEntries; ++i)
        if (auto* model = modelAt (targets.array, targets.entries[(std::size_t) i]))
            function (static_cast<AudioProcessor&> (*model), static_cast<ProgrammableComponent&> (*model));
}

//==============================================================================
bool KestruneCore::isLimiterLast() const noexcept
{
    return Order::isLimiterLast (modulePositions.read());
}

KestruneChainOrder::Positions KestruneCore::getModulePositions() const noexcept
{
    return modulePositions.read();
}

void KestruneCore::updateLatencyCompensation()
{
    auto* preamp = selectedModel (ModelArray::preamps, selectedPreampModel);

    compensationTarget.store (Order::compensationDelay (preamp->getLatency()), std::memory_order_relaxed);
}

void KestruneCore::applyLatencyCompensation() noexcept
{
    // Never beyond 300 samples, far inside the lines' reserve of 88200, so setting it never allocates.
    const auto target = compensationTarget.load (std::memory_order_relaxed);

    if (target != compensationDelayLeft.getDelay() || target != compensationDelayRight.getDelay())
    {
        compensationDelayLeft.setDelay (target);
        compensationDelayRight.setDelay (target);
    }
}

float KestruneCore::getProcessingLatency()
{
    return limiter.getLatency() + (float) Order::compensationTarget + matchingEqWrapper.getLatency()
           + lofi.getLatency();
}

//==============================================================================
ProgrammableSpecializedAudioProcessor<double>*
KestruneCore::selectedModel (ModelArray array, const std::atomic<std::int32_t>& selection) const noexcept
{
    const auto index = selection.load (std::memory_order_relaxed);

    if (index >= 0)
        if (auto* model = modelAt (array, index))
            return model;

    return modelAt (array, 0);
}

void KestruneCore::registerModelTimingLabels() const
{
    const auto registerAll = [] (const auto& models)
    {
        for (int i = 0; i < models.getCount(); ++i)
            if (models[i] != nullptr)
                findThreadEntry (models[i]->getComponentName());
    };

    registerAll (preampModels);
    registerAll (compressorModels);
    registerAll (compressor2Models);
}

KestruneCompressorModel& KestruneCore::getSelectedCompressorModel (int slot) const noexcept
{
    auto* model = slot == 0 ? selectedModel (ModelArray::compressors, selectedCompressorModel)
                            : selectedModel (ModelArray::compressors2, selectedCompressor2Model);
    return static_cast<KestruneCompressorModel&> (*model);
}

void KestruneCore::buildChain (Chain& chain) noexcept
{
    const auto positions = modulePositions.read();

    if (! sortedOrder.sorted || positions != sortedOrder.positions)
    {
        sortedOrder.positions = positions;
        sortedOrder.limiterLast = Order::isLimiterLast (positions);
        Order::build (positions, sortedOrder.order);
        sortedOrder.sorted = true;
    }

    const bool limiterLast = sortedOrder.limiterLast;
    const auto& order = sortedOrder.order;

    for (std::size_t i = 0; i < order.size(); ++i)
    {
        const auto entry = order[i].entry;
        AudioProcessor* processor = entryProcessors[(std::size_t) entry];
        auto label = entryLabels[(std::size_t) entry];
        bool runsInFloat = entryRunsInFloat[(std::size_t) entry];

        // The model arrays' entries may be replaced, so neither they nor their names are kept.
        if (entry == Order::preampEntry || entry == Order::compressorEntry || entry == Order::compressor2Entry)
        {
            auto* model = entry == Order::preampEntry ? selectedModel (ModelArray::preamps, selectedPreampModel)
                          : entry == Order::compressorEntry
                              ? selectedModel (ModelArray::compressors, selectedCompressorModel)
                              : selectedModel (ModelArray::compressors2, selectedCompressor2Model);
            processor = model;
            label = model->getComponentName();
        }
        else if (entry == Order::limiterEntry && limiterLast)
        {
            processor = &limiterLatencyDelay;
            label = unknownLabel;
            runsInFloat = false;
        }

        chain[i] = { processor, order[i].key, label, runsInFloat };
    }
}

bool KestruneCore::stopsChain (const ChainEntry& entry) const noexcept
{
    return entry.key > 0.0f && entry.processor->isListening();
}

void KestruneCore::processMono (const double* in, double* out, int numSamples)
{
    // As in processStereo.
    const juce::ScopedNoDenormals flushDenormals;
    applyLatencyCompensation();

    compensationDelayLeft.process (in, out, numSamples);

    Chain chain;
    buildChain (chain);

    for (const auto& entry : chain)
    {
        entry.processor->runMono (out, out, numSamples);
        recoverIfNonFinite (*entry.processor, &out, 1, numSamples);

        if (stopsChain (entry))
            break;
    }
}

void KestruneCore::processMonoToStereo (const double* in, double* outL, double* outR, int numSamples)
{
    // As in processStereo.
    const juce::ScopedNoDenormals flushDenormals;
    applyLatencyCompensation();

    compensationDelayLeft.process (in, outL, numSamples);

    Chain chain;
    buildChain (chain);

    bool stereo = false;

    for (const auto& entry : chain)
    {
        if (stereo)
        {
            entry.processor->runStereo (outL, outR, outL, outR, numSamples);
        }
        else if (entry.processor == &delay || entry.processor == &reverb)
        {
            entry.processor->runMonoToStereo (outL, outL, outR, numSamples);
            stereo = true;
        }
        else
        {
            entry.processor->runMono (outL, outL, numSamples);
        }

        double* const channels[] = { outL, outR };
        recoverIfNonFinite (*entry.processor, channels, stereo ? 2 : 1, numSamples);

        if (stopsChain (entry))
            break;
    }

    // A listen switch can stop the chain before the delay or the reverb made the block stereo; the right
    // output would otherwise keep whatever the caller's buffer held.
    if (! stereo)
        std::memcpy (outR, outL, sizeof (double) * (std::size_t) std::max (numSamples, 0));
}

void KestruneCore::processStereo (const double* inL, const double* inR, double* outL, double* outR, int numSamples)
{
    // Once the input falls silent, the modules' decaying state (filter memories, envelopes, the reverb's tail)
    // sinks into subnormal numbers, on which every operation costs many times more: silence made the chain about
    // six times slower than music. Flushed to zero, they change nothing audible; the caller's mode is restored.
    const juce::ScopedNoDenormals flushDenormals;
    applyLatencyCompensation();

    compensationDelayLeft.process (inL, outL, numSamples);
    compensationDelayRight.process (inR, outR, numSamples);

    Chain chain;
    buildChain (chain);

    // A thread's first timing of a label registers it, once, under the registry's lock; from then on a block
    // finds its records without locking or allocating. A clock read costs about as much as a short module, so one
    // read ends an entry's time and starts the next one's.
    // A model switched into a slot later would register its label at its first block, under the registry's lock:
    // every model's label is registered with the first block a thread runs instead.
    if (timingRecords.beginBlock())
        registerModelTimingLabels();

    auto entryStart = TimingRegistry::now();

    // Entries written for float samples that follow one another (the delay, the reverb and the matching EQ sit
    // together in most chains) hand their float output straight to the next one: each of them would otherwise
    // widen its output to double only for the next to narrow it again, which gives back the same floats.
    FloatRun floatRun (floatSamples.data(), floatSamplesCapacity, numSamples);
    bool inFloat = false;

    for (std::size_t place = 0; place < chain.size(); ++place)
    {
        const auto& entry = chain[place];
        auto& timing = timingRecords.recordFor (place, entry.label);
        timing.start.store (entryStart, std::memory_order_relaxed);

        if (entry.runsInFloat && floatRun.fits)
        {
            if (! inFloat)
                floatRun.take (outL, outR, numSamples);

            floatRun.run (*entry.processor, numSamples);
            recoverIfNonFinite (*entry.processor, floatRun.samples(), 2, numSamples);
            inFloat = true;
        }
        else
        {
            entry.processor->runStereo (outL, outR, outL, outR, numSamples);
            double* const channels[] = { outL, outR };
            recoverIfNonFinite (*entry.processor, channels, 2, numSamples);
        }

        // Asked once: a listen switch flipped between two looks could stop the chain with its float run not given
        // back.
        const bool stops = stopsChain (entry);

        if (inFloat && (stops || place + 1 == chain.size() || ! chain[place + 1].runsInFloat))
        {
            floatRun.give (outL, outR, numSamples);
            inFloat = false;
        }

        entryStart = TimingRegistry::now();
        timing.recordElapsed (entryStart);

        if (stops)
            break;
    }
}

//==============================================================================
void KestruneCore::sampleRateChanged (float newSampleRate)
{
    eq1.setSampleRate (newSampleRate);

    for (auto* model : preampModels)
        if (model != nullptr)
            model->setSampleRate (newSampleRate);

    for (auto* models : { &compressorModels, &compressor2Models })
        for (auto* model : *models)
            if (model != nullptr)
                model->setSampleRate (newSampleRate);

    eq2.setSampleRate (newSampleRate);
    eq3.setSampleRate (newSampleRate);
    transientDesigner.setSampleRate (newSampleRate);
    deesser.setSampleRate (newSampleRate);

    matchingEqWrapper.setFactorAndSampleRate (Order::undersamplingFactor (newSampleRate), newSampleRate);

    if (! isNonEmptyString (getMetadataValue (KestruneModuleKeys::MatchingEq)))
        resetMatchingEq();

    reverb.setSampleRate (newSampleRate);
    delay.setSampleRate (newSampleRate);
    limiter.setSampleRate (newSampleRate);
    limiterLatencyDelay.setSampleRate (newSampleRate);
    limiterLatencyDelay.setDelay ((int) limiter.getLatency());

    clipper.setSampleRate (newSampleRate);
    lofi.setSampleRate (newSampleRate);
    cassette.setSampleRate (newSampleRate);
    gate.setSampleRate (newSampleRate);

    updateLatencyCompensation();
    applyLatencyCompensation();
}

void KestruneCore::maximumBlockSizeChanged (int newMaximumBlockSize)
{
    // The base ignores sizes below 1 before this hook runs, and the model arrays would ignore them too.
    if (newMaximumBlockSize < 1)
        return;

    const auto n = newMaximumBlockSize;
    floatSamplesCapacity = n;
    floatSamples.assign (4 * (std::size_t) n, 0.0f);
    eq1.setMaximumBlockSize (n);

    for (auto* model : preampModels)
        if (model != nullptr)
            model->setMaximumBlockSize (n);

    for (auto* models : { &compressorModels, &compressor2Models })
        for (auto* model : *models)
            if (model != nullptr)
                model->setMaximumBlockSize (n);

    for (auto* member : std::initializer_list<AudioComponent*> {
             &eq2, &eq3, &transientDesigner, &deesser, &matchingEqWrapper, &reverb, &delay, &limiter,
             &limiterLatencyDelay, &clipper, &lofi, &cassette, &gate })
        member->setMaximumBlockSize (n);
}

void KestruneCore::resetState()
{
    eq1.reset();

    for (auto* model : preampModels)
        if (model != nullptr)
            model->reset();

    for (auto* models : { &compressorModels, &compressor2Models })
        for (auto* model : *models)
            if (model != nullptr)
                model->reset();

    for (auto* member : std::initializer_list<AudioComponent*> { &eq2, &eq3, &transientDesigner, &deesser })
        member->reset();

    compensationDelayLeft.reset();
    compensationDelayRight.reset();

    for (auto* member : std::initializer_list<AudioComponent*> {
             &matchingEqWrapper, &reverb, &delay, &limiter, &limiterLatencyDelay, &clipper, &lofi, &cassette, &gate })
        member->reset();
}

void KestruneCore::tempoChanged (float newTempo)
{
    delay.setTempo (newTempo);
    reverb.setTempo (newTempo);
}

//==============================================================================
const KestruneCore::SwitchRow* KestruneCore::findSwitchRow (int parameter) const noexcept
{
    for (const auto& row : switchRows)
        if (row.parameter == parameter)
            return &row;

    return nullptr;
}

const KestruneCore::SwitchRow* KestruneCore::findSwitchRowOfModule (int module) const noexcept
{
    for (const auto& row : switchRows)
        if (row.module == module)
            return &row;

    return nullptr;
}

int KestruneCore::moduleOfPositionKey (const std::string& key) const noexcept
{
    for (int module = 0; module < KestruneCoreLayout::numModulePositions; ++module)
        if (key == KestruneCoreLayout::positionKey (module))
            return module;

    return -1;
}

void KestruneCore::applySwitch (const SwitchRow& row, float status, std::int32_t position)
{
    // Written as "at least 0.5" so that a status that is not a number switches off.
    const bool on = status >= 0.5f && (row.module < 0 || position > 0);
    const int mode = on ? ProcessingMode::Process : ProcessingMode::Bypass;

    // The first time, the module loader reads what the module needs from outside; the module plays as while
    // loading until it is in. No lock, no allocation: host automation reaches this on the audio thread.
    if (on)
    {
        if (row.module == Order::reverb)
            reverb.wantResources();
        else if (row.module == Order::delay)
            delay.wantResources();
        else if (row.module == Order::cassette)
            cassette.wantResources();
    }

    forEachTarget (row.targets,
                   [&] (AudioProcessor& target, ProgrammableComponent&)
                   {
                       if (row.switchesPrimaryMode)
                           target.setProcessingMode (mode);
                       else
                           target.setSecondaryMode (mode);
                   });
}

void KestruneCore::parameterChanged (int index, float value)
{
    if (const auto* row = findSwitchRow (index))
    {
        const auto position =
            row->module < 0 ? 0 : Order::positionOf (getMetadataValue (KestruneCoreLayout::positionKey (row->module)));
        applySwitch (*row, value, position);

        if (index == Index::preampStatus)
            updateLatencyCompensation();

        return;
    }

    for (const auto& mix : mixRows)
    {
        if (mix.parameter == index)
        {
            forEachTarget (mix.targets,
                           [&] (AudioProcessor&, ProgrammableComponent& target)
                           {
                               target.setParameterValue (mix.dryIndex, 1.0f - value);
                               target.setParameterValue (mix.wetIndex, value);
                           });

            return;
        }
    }

    if (index == Index::preLimiterOutputLevel)
    {
        const auto gain = std::pow (10.0f, getParameterPlainValue (index) * 0.05f);
        matchingEqLeft->setOutputGain (gain);
        matchingEqRight->setOutputGain (gain);
        return;
    }

    for (const auto& translated : translatedParameters)
    {
        if (translated.coreIndex == index)
        {
            auto& member = translated.toDelay ? static_cast<ProgrammableComponent&> (delay)
                                              : static_cast<ProgrammableComponent&> (reverb);
            member.setParameterValue (translated.memberIndex, value);
            return;
        }
    }

    for (const auto& route : binderRoutes)
    {
        const auto& binder = binders[(std::size_t) route.binder];

        if (binder.isBound (index))
        {
            const auto memberIndex = binder.getBoundIndex (index);

            forEachTarget (route.targets, [&] (AudioProcessor&, ProgrammableComponent& target)
                           { target.setParameterValue (memberIndex, value); });

            return;
        }
    }
}

void KestruneCore::setProperty (const std::string& key, const nlohmann::json& value)
{
    if (key == KestruneModuleKeys::CaptraSaturationDescription)
    {
        preampModels[2]->setMetadataValue (KestruneModuleKeys::SaturationModel, value);
        preampModels[1]->setMetadataValue (KestruneModuleKeys::SaturationModel, value);
        updateLatencyCompensation();
        return;
    }

    if (key == KestruneModuleKeys::MatchingEq)
    {
        loadMatchingEq (value);
        return;
    }

    if (key == KestruneModuleKeys::DelayModel)
    {
        delay.setMetadataValue (KestruneModuleKeys::Model, value);
        return;
    }

    if (key == KestruneModuleKeys::ReverbModel)
    {
        reverb.setMetadataValue (KestruneModuleKeys::IRName, value);
        return;
    }

    if (const auto module = moduleOfPositionKey (key); module >= 0)
    {
        const auto position = Order::positionOf (value);
        modulePositions.publish (module, position);

        if (const auto* row = findSwitchRowOfModule (module))
            applySwitch (*row, getParameterValue (row->parameter), position);
    }
}

OperationResult KestruneCore::validateMetadataChange (const std::string& key, const nlohmann::json& value)
{
    if (key == KestruneModuleKeys::DelayModel)
        return delay.validateMetadataChange (KestruneModuleKeys::Model, value);

    if (key == KestruneModuleKeys::ReverbModel)
        return reverb.validateMetadataChange (KestruneModuleKeys::IRName, value);

    if (key == KestruneModuleKeys::MatchingEq)
    {
        if (! isNonEmptyString (value))
            return OperationResult::success();

        Curve left, right;
        return decodeMatchingEq (value.get_ref<const std::string&>(), left, right);
    }

    if (moduleOfPositionKey (key) >= 0 && ! Order::isValidPosition (value))
        return OperationResult::failure ("Module position not valid: " + jsonMessageText (value));

    return OperationResult::success();
}

//==============================================================================
void KestruneCore::resetMatchingEq()
{
    matchingEqLeft->resetToDefaultKernel();
    matchingEqRight->resetToDefaultKernel();
}

void KestruneCore::loadMatchingEq (const nlohmann::json& value)
{
    if (! isNonEmptyString (value))
    {
        resetMatchingEq();
        return;
    }

    // Validation has refused anything that does not decode; a program loaded without it (notify-all) can
    // still carry such a text, and then both convolvers keep what they have.
    Curve left, right;

    if (! decodeMatchingEq (value.get_ref<const std::string&>(), left, right).succeeded)
        return;

    matchingEqLeft->loadCurve (left.samples.data(), (int) left.samples.size(), left.sampleRate);
    matchingEqRight->loadCurve (right.samples.data(), (int) right.samples.size(), right.sampleRate);
}
} // namespace Sorvik
