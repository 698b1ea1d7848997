#include "KestruneCaptra.h"

#include "KestruneChainOrder.h"
#include "KestruneModuleKeys.h"
#include "core/diagnostics/TimingRegistry.h"
#include "dsp/resampling/FIRFilterSettings.h"
#include "models/dynamics/CompressorTrace.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <sndfile.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <iostream>
#include <limits>
#include <thread>

namespace Sorvik
{
namespace
{
using Layout = KestruneCaptraLayout;
using Index = KestruneCaptraLayout::Index;
using CoreIndex = KestruneCaptraLayout::CoreIndex;
using Order = KestruneChainOrder;

constexpr float constructionRate = 48000.0f;
constexpr float delayLineRate = 44100.0f;
constexpr int dryDelayCapacity = 88200;
constexpr int dryDelayInitial = 44100;
constexpr int playHeadPollingMs = 33;

using SteadyClock = std::chrono::steady_clock;

long long elapsedMs (SteadyClock::time_point since)
{
    return (long long) (std::chrono::duration_cast<std::chrono::nanoseconds> (SteadyClock::now() - since).count()
                        / 1000000);
}

void printConstructionTime (int step, SteadyClock::time_point since)
{
    std::cout << "KestruneCaptra(constructor " << step << ") took: " << elapsedMs (since) << "ms" << std::endl;
}

/** 2 below 88200 Hz, 1 from there up: the chain never runs above about 192 kHz. */
int oversamplingFactorFor (float rate, int maximumFactor)
{
    const auto wanted = std::ceil (2.0 * 44100.0 / (double) rate);

    if (! (wanted < (double) maximumFactor))
        return maximumFactor;

    return std::max (1, (int) wanted);
}

/** The wet factors of a balance value: full on both sides at the centre, one side fading towards an end. */
std::pair<double, double> balanceGains (float value)
{
    const float first = value <= 0.5f ? 1.0f : 2.0f * (1.0f - value);
    const float second = value >= 0.5f ? 1.0f : 2.0f * value;
    return { (double) first, (double) second };
}

bool startsWith (const std::string& text, std::string_view prefix)
{
    return text.size() >= prefix.size() && std::string_view (text).substr (0, prefix.size()) == prefix;
}

/** The selected-model index of a compressor slot: -1 leaves the selection as it is. */
int compressorModelIndex (const std::string& text)
{
    if (text == "1176")
        return 0;
    if (text == "SSL")
        return 1;
    if (text == "Captra")
        return 2;
    if (startsWith (text, "Ref|"))
        return 3;
    return -1;
}

int saturationModelIndex (const std::string& text)
{
    if (text == "Default")
        return 0;
    if (text == "Captra")
        return 1;
    if (startsWith (text, "Ref|"))
        return 2;
    return -1;
}

bool isStringKey (const std::string& key)
{
    for (const auto* stringKey : { &Layout::CompressorModel, &Layout::Compressor2Model, &Layout::SaturationModel,
                                   &Layout::CaptraCompressorDescription, &Layout::CaptraCompressor2Description,
                                   &Layout::AudioDirect, &Layout::AudioReference, &Layout::OutputMode })
        if (key == *stringKey)
            return true;

    return false;
}

juce::File recordingFile (const std::string& path)
{
    if (path.empty())
        return {};

    return juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (path.c_str()));
}

//==============================================================================
const std::string loadErrorText = "Error loading the file";
const std::string zeroRateText = loadErrorText + ": the sample rate is 0";
constexpr double maximumRecordingSeconds = 3600.0;

/** libsndfile refuses a WAV header whose sample rate is 0 with an internal error text, and reads an AIFF one as
    1 Hz; this finds the case in the header itself (its first 64 KB), so that the refusal can say so. */
bool headerStatesZeroRate (const juce::File& file)
{
    juce::MemoryBlock header;
    juce::FileInputStream stream (file);

    if (! stream.openedOk() || stream.readIntoMemoryBlock (header, 65536) < 12)
        return false;

    const auto* bytes = static_cast<const unsigned char*> (header.getData());
    const auto size = header.getSize();
    const auto tag = [&] (std::size_t at, const char* text)
    { return at + 4 <= size && std::memcmp (bytes + at, text, 4) == 0; };
    const bool wave = tag (0, "RIFF") && tag (8, "WAVE");
    const bool aiff = tag (0, "FORM") && (tag (8, "AIFF") || tag (8, "AIFC"));

    if (! wave && ! aiff)
        return false;

    // Chunks after the 12-byte file header: WAV sizes are little-endian, AIFF sizes big-endian, both padded to even.
    for (std::size_t at = 12; at + 8 <= size;)
    {
        const std::uint32_t length =
            wave ? (std::uint32_t) (bytes[at + 4] | bytes[at + 5] << 8 | bytes[at + 6] << 16
                                    | (std::uint32_t) bytes[at + 7] << 24)
                 : ((std::uint32_t) bytes[at + 4] << 24 | bytes[at + 5] << 16 | bytes[at + 6] << 8 | bytes[at + 7]);
        const auto body = at + 8;

        // WAV "fmt ": the rate is the 32-bit value at body + 4. AIFF "COMM": an 80-bit float at body + 8, 0 only when
        // all ten bytes are.
        if (wave && tag (at, "fmt ") && body + 8 <= size)
            return (bytes[body + 4] | bytes[body + 5] | bytes[body + 6] | bytes[body + 7]) == 0;

        if (aiff && tag (at, "COMM") && body + 18 <= size)
            return std::all_of (bytes + body + 8, bytes + body + 18, [] (unsigned char b) { return b == 0; });

        at = body + length + (length & 1u);
    }

    return false;
}

/** A recording as the players take it, read with libsndfile (WAV, AIFF and the other formats it knows). */
OperationResult readRecording (const std::string& path, AudioPlayerStereo<double>::DecodedFile* decoded)
{
    const auto file = recordingFile (path);

    if (file == juce::File() || ! file.existsAsFile())
        return OperationResult::failure (loadErrorText);

    SF_INFO info {};
    SNDFILE* handle = sf_open (file.getFullPathName().toRawUTF8(), SFM_READ, &info);

    if (handle == nullptr)
        return OperationResult::failure (headerStatesZeroRate (file) ? zeroRateText : loadErrorText);

    struct Closer
    {
        SNDFILE* handle;
        ~Closer()
        {
            sf_close (handle);
        }
    } closer { handle };

    if (info.samplerate <= 0 || headerStatesZeroRate (file))
        return OperationResult::failure (zeroRateText);

    if (info.frames <= 0 || info.channels <= 0)
        return OperationResult::failure (loadErrorText + ": the file holds no samples");

    // The players count in 32-bit samples at the running rate: an hour fits at any rate up to 384 kHz.
    if ((double) info.frames / (double) info.samplerate > maximumRecordingSeconds)
        return OperationResult::failure (loadErrorText + ": the recording is longer than an hour");

    if (decoded == nullptr)
        return OperationResult::success();

    const auto frames = (std::size_t) info.frames;
    const auto channels = (std::size_t) info.channels;
    std::vector<float> interleaved (frames * channels);
    const auto read = (std::size_t) std::max<sf_count_t> (0, sf_readf_float (handle, interleaved.data(), info.frames));

    if (read == 0)
        return OperationResult::failure (loadErrorText);

    decoded->sampleRate = (std::uint32_t) info.samplerate;
    decoded->samples.assign (channels, std::vector<float> (read));

    for (std::size_t c = 0; c < channels; ++c)
        for (std::size_t i = 0; i < read; ++i)
            decoded->samples[c][i] = interleaved[i * channels + c];

    // A mono recording plays the same signal on both channels.
    if (decoded->samples.size() < 2)
        decoded->samples.push_back (decoded->samples[0]);

    return OperationResult::success();
}

double durationMs (const AudioPlayerStereo<double>::DecodedFile& decoded)
{
    return (double) decoded.samples[0].size() / (double) decoded.sampleRate * 1000.0;
}

//==============================================================================
void scale (double* samples, int n, double gain) noexcept
{
    for (int i = 0; i < n; ++i)
        samples[i] *= gain;
}

void runDelay (DelayLine<double>& line, const double* in, double* out, int n) noexcept
{
    line.process (in, out, n);
}

void clip (double* samples, int n, double ceiling) noexcept
{
    for (int i = 0; i < n; ++i)
        samples[i] = std::clamp (samples[i], -ceiling, ceiling);
}

void mix (double* out, const double* dry, int n, double wet) noexcept
{
    const double dryWeight = 1.0 - wet;

    for (int i = 0; i < n; ++i)
        out[i] = out[i] * wet + dry[i] * dryWeight;
}

void encodeMidSide (const double* l, const double* r, double* mid, double* side, int n) noexcept
{
    constexpr double g = KestruneCaptra::midSideGain;

    for (int i = 0; i < n; ++i)
    {
        const double a = l[i];
        const double b = r[i];
        mid[i] = (a + b) * g;
        side[i] = (a - b) * g;
    }
}

/** Runs a block in pieces of at most `piece` samples; an empty block still runs once, with 0 samples. */
template <typename Function>
void inPieces (int numSamples, int piece, Function&& function) noexcept
{
    const int total = std::max (numSamples, 0);
    piece = std::max (piece, 1);
    int done = 0;

    do
    {
        const int n = std::min (piece, total - done);
        function (done, n);
        done += n;
    } while (done < total);
}

/** The records of the stereo entry's stages on the calling thread, kept by the capture host's cache. Every stereo
    block looks all of them up, timed or not, so a thread registers them (a lock and a few allocations, once) on its
    first block, never later when a block is first timed; later blocks find them without hashing a label. */
struct StageRecords
{
    explicit StageRecords (TimingRecordCache<KestruneCaptra::stageRecordPlaces>& cache) noexcept
        : samples (&cache.recordFor (0, "samples"))
        , dryCopy (&cache.recordFor (1, "p1dryBufferCopy"))
        , dryDelay (&cache.recordFor (2, "p2latencyCompensationDelay"))
        , chain (&cache.recordFor (3, "p3oversampler"))
        , finalStage (&cache.recordFor (4, "p4noLimDelayOrLim"))
        , mix (&cache.recordFor (5, "p9mixProc"))
    {
    }

    PerformanceStats* samples;
    PerformanceStats* dryCopy;
    PerformanceStats* dryDelay;
    PerformanceStats* chain;
    PerformanceStats* finalStage;
    PerformanceStats* mix;
};

/** Times the stages of a block that follow one another: one clock read ends a stage's time and starts the next
    one's (a read costs about as much as a short stage). Reads nothing when the block is not timed. */
class StageClock
{
public:
    explicit StageClock (bool enabled) noexcept
        : timed (enabled)
    {
        restart();
    }

    /** Starts the next stage now: what ran since the last stage ended belongs to no stage. */
    void restart() noexcept
    {
        if (timed)
            last = TimingRegistry::now();
    }

    /** Ends the stage that started with the last read, into its record. */
    void endStage (PerformanceStats* record) noexcept
    {
        if (! timed)
            return;

        const auto now = TimingRegistry::now();
        record->start.store (last, std::memory_order_relaxed);
        record->recordElapsed (now);
        last = now;
    }

private:
    bool timed;
    TimingRegistry::TimePoint last {};
};
} // namespace

//==============================================================================
/** Polls the play head on the message thread while a loop mode plays. */
class KestruneCaptra::PlayHeadPoller : public juce::Timer
{
public:
    explicit PlayHeadPoller (KestruneCaptra& ownerToNotify)
        : owner (ownerToNotify)
    {
    }

    ~PlayHeadPoller() override
    {
        stopTimer();
    }

    void timerCallback() override
    {
        if (owner.playHeadPending.exchange (false, std::memory_order_acq_rel))
            owner.triggerAsyncUpdate();
    }

private:
    KestruneCaptra& owner;
};

/** Marks a process entry in flight, so that a recording load knows when the players are free. A block that starts
    while a load runs does not count itself at all: the load only ever waits for blocks that were already inside. */
class KestruneCaptra::BlockScope
{
public:
    explicit BlockScope (KestruneCaptra& ownerToMark) noexcept
        : owner (ownerToMark)
    {
        if (owner.loadInProgress.load (std::memory_order_seq_cst))
            return;

        owner.blocksInside.fetch_add (1, std::memory_order_seq_cst);
        entered = true;

        // A load that started between the two looks waits for this block, which stays silent.
        if (owner.loadInProgress.load (std::memory_order_seq_cst))
            interrupted = true;
    }

    ~BlockScope()
    {
        if (entered)
            owner.blocksInside.fetch_sub (1, std::memory_order_release);
    }

    /** Whether the block must stay silent: the capture host is (being) switched to silence for a load. */
    bool mustBeSilent() const noexcept
    {
        return ! entered || interrupted || owner.getProcessingMode() == ProcessingMode::Silence;
    }

    BlockScope (const BlockScope&) = delete;
    BlockScope& operator= (const BlockScope&) = delete;

private:
    KestruneCaptra& owner;
    bool entered = false;
    bool interrupted = false;
};

/** What one block reads of the settings, taken once at its start. */
struct KestruneCaptra::BlockSettings
{
    int outputMode;
    bool midSide;
    double referenceGain;
    double directInputGain;
    double directOutputGain;
    double mixLevel;
    double balanceLeft;
    double balanceRight;
    double balanceMid;
    double balanceSide;
};

//==============================================================================
KestruneCaptra::KestruneCaptra (const std::string& componentName)
    : ProgrammableSpecializedAudioProcessor<double> (constructionRate, componentName, Layout::numParameterSlots)
    , chainOversampler (DefaultFIRFilterSettings, constructionRate)
    , dryDelayLeft (delayLineRate, dryDelayCapacity, dryDelayInitial)
    , dryDelayRight (delayLineRate, dryDelayCapacity, dryDelayInitial)
    , finalLimiter (constructionRate)
    , limiterDelayLeft (delayLineRate, std::max (1, 2 * (int) finalLimiter.getLatency()),
                        (int) finalLimiter.getLatency())
    , limiterDelayRight (delayLineRate, std::max (1, 2 * (int) finalLimiter.getLatency()),
                         (int) finalLimiter.getLatency())
    , playHeadPoller (std::make_unique<PlayHeadPoller> (*this))
{
    auto started = SteadyClock::now();
    auto chain = std::make_unique<KestruneCore>();
    printConstructionTime (0, started);

    started = SteadyClock::now();
    chain->setSampleRate ((float) chainOversampler.getFactor() * chainOversampler.getSampleRate());
    chainOversampler.selectRoutes (*chain);
    chainOversampler.getProcessors().clear();
    core = chain.get();
    chainOversampler.getProcessors().addLast (chain.release());
    printConstructionTime (1, started);

    started = SteadyClock::now();
    dryDelayLeft.setDelay ((int) getProcessingLatency());
    dryDelayRight.setDelay ((int) getProcessingLatency());

    // The dry path waits for the chain's latency, milliseconds in a reserve of seconds (the delays are set first:
    // a ring shortens only when its line restarts).
    for (auto* line : { &dryDelayLeft, &dryDelayRight, &limiterDelayLeft, &limiterDelayRight })
        line->setRingFollowsDelay (true);

    Layout::registerParameters (*this);
    Layout::registerMetadata (*this);
    Layout::bind (coreBinder);

    notifyAll();
    printConstructionTime (2, started);
}

KestruneCaptra::~KestruneCaptra()
{
    playHeadPoller.reset();
    cancelPendingUpdate();
}

//==============================================================================
bool KestruneCaptra::isListenActive() const noexcept
{
    const auto positions = core->getModulePositions();
    const auto placed = [&positions] (Order::Module module) { return positions[(std::size_t) module] > 0; };

    return (placed (Order::eq1) && core->eq1.isListening()) || (placed (Order::eq2) && core->eq2.isListening())
           || (placed (Order::eq3) && core->eq3.isListening())
           || (placed (Order::deesser) && core->deesser.isListening());
}

bool KestruneCaptra::isClipperLast() const noexcept
{
    const auto positions = core->getModulePositions();
    const auto clipperPosition = positions[(std::size_t) Order::clipper];

    if (clipperPosition <= 0 || ! (clipperStatus.load (std::memory_order_relaxed) >= 0.5f))
        return false;

    for (int module = 0; module < Order::numModules; ++module)
        if (module != Order::clipper && positions[(std::size_t) module] >= clipperPosition)
            return false;

    return true;
}

float KestruneCaptra::getProcessingLatency()
{
    return chainOversampler.getLatency() + finalLimiter.getLatency();
}

//==============================================================================
void KestruneCaptra::parameterChanged (int index, float value)
{
    // No lock at all: host automation calls this on the audio thread, and a recording or captured-model load holds
    // stateMutex for a long time. What the audio path reads are atomics; the chain and the final limiter take their
    // changes as the chain always does, as plain writes published to their own audio side.

    switch (index)
    {
        case Index::status:
            setSecondaryMode (value >= 0.5f ? ProcessingMode::Process : ProcessingMode::Bypass);
            return;

        case Index::unregistered:
        case Index::matchingRegionCurrentPlayHead:
            return;

        case Index::limiterStatus:
            limiterStatusValue.store (value);
            limiterInputsChanged.fetch_add (1);
            updateFinalLimiterMode();
            core->setParameterValue (CoreIndex::limiterStatus, value);
            return;

        case Index::matchingRegionStart:
            regionStart.publish (value);
            return;

        case Index::matchingRegionEnd:
            regionEnd.publish (value);
            return;

        case Index::referenceLevel:
        case Index::directInputLevel:
        case Index::directOutputLevel:
        {
            const auto decibels = ParametricComponent::toPlainValue (Layout::rangeOf (index), value);
            const auto gain = (double) std::pow (10.0f, decibels / 20.0f);
            auto& target = index == Index::referenceLevel     ? referenceGain
                           : index == Index::directInputLevel ? directInputGain
                                                              : directOutputGain;
            target.store (gain, std::memory_order_relaxed);
            return;
        }

        case Index::mixLevel:
            mixLevel.store ((double) value, std::memory_order_relaxed);
            return;

        case Index::stereoBalance:
        {
            const auto [left, right] = balanceGains (value);
            stereoBalanceLeft.store (left, std::memory_order_relaxed);
            stereoBalanceRight.store (right, std::memory_order_relaxed);
            return;
        }

        case Index::stereoLink:
            finalLimiter.setParameterValue (KestruneCaptraLayout::LimiterIndex::stereoLink, value);
            core->setParameterValue (CoreIndex::compressorStereoLink, value);
            core->setParameterValue (CoreIndex::compressor2StereoLink, value);
            core->setParameterValue (CoreIndex::limiterStereoLink, value);
            return;

        case Index::midSideBalance:
        {
            const auto [mid, side] = balanceGains (value);
            midSideBalanceMid.store (mid, std::memory_order_relaxed);
            midSideBalanceSide.store (side, std::memory_order_relaxed);
            return;
        }

        case Index::midSideProcessing:
            midSideEnabled.store (value >= 0.5f, std::memory_order_relaxed);
            return;

        default:
            break;
    }

    if (index >= Index::limiterThreshold && index <= Index::limiterCeiling)
    {
        const auto offset = index - Index::limiterThreshold;
        finalLimiter.setParameterValue (KestruneCaptraLayout::LimiterIndex::threshold + offset, value);
        core->setParameterValue (CoreIndex::limiterThreshold + offset, value);
        return;
    }

    if (index == Index::clipperStatus)
        clipperStatus.store (value, std::memory_order_relaxed);
    else if (index == Index::clipperCeiling)
        clipperCeiling.store (value, std::memory_order_relaxed);
    else if (index == Index::clipperOutputGain)
        clipperOutputGain.store (value, std::memory_order_relaxed);

    if (coreBinder.isBound (index))
        core->setParameterValue (coreBinder.getBoundIndex (index), value);
}

double KestruneCaptra::safetyClipCeiling() const noexcept
{
    // Ceiling -36 to 0 dB plus output gain -12 to +36 dB, as the clipper itself scales them.
    const auto k = clipperCeiling.load (std::memory_order_relaxed);
    const auto g = clipperOutputGain.load (std::memory_order_relaxed);
    return std::pow (10.0, (double) (g * 48.0f - 12.0f + k * 36.0f - 36.0f) / 20.0);
}

void KestruneCaptra::updateFinalLimiterMode()
{
    // "Limiter Status" and the limiter's position may change on different threads at once; each writer counts its
    // change. A writer derives the mode again until no change was counted while it did, so a mode set from stale
    // inputs is always followed by one set from the newest.
    for (;;)
    {
        const auto generation = limiterInputsChanged.load();
        const bool processes = limiterStatusValue.load() >= 0.5f && limiterPosition.load() >= 1;
        finalLimiter.setSecondaryMode (processes ? ProcessingMode::Process : ProcessingMode::Bypass);

        if (limiterInputsChanged.load() == generation)
            return;
    }
}

//==============================================================================
OperationResult KestruneCaptra::validateMetadataChange (const std::string& key, const nlohmann::json& value)
{
    if (isStringKey (key) && ! value.is_string())
        return OperationResult::failure (std::string ("type must be string, but is ") + value.type_name());

    if (key == Layout::AudioDirect || key == Layout::AudioReference)
        return readRecording (value.get_ref<const std::string&>(), nullptr);

    if (key == KestruneModuleKeys::ModulePositionLimiter || coreBinder.isNameBound (key))
        return core->validateMetadataChange (key, value);

    return OperationResult::success();
}

void KestruneCaptra::setProperty (const std::string& key, const nlohmann::json& value)
{
    const std::lock_guard state (stateMutex);

    // Validation refuses wrong types; a program loaded without it (notify-all) may still carry one, and then the
    // entry changes nothing.
    if (isStringKey (key))
    {
        if (! value.is_string())
            return;

        const auto& text = value.get_ref<const std::string&>();

        if (key == Layout::OutputMode)
        {
            const int mode = text == "Stream"          ? stream
                             : text == "LoopReference" ? loopReference
                             : text == "LoopDirect"    ? loopDirect
                                                       : -1;
            if (mode >= 0)
            {
                outputMode.store (mode, std::memory_order_relaxed);
                updatePlayHeadPolling();
            }
        }
        else if (key == Layout::AudioDirect || key == Layout::AudioReference)
        {
            loadRecording (key, text);
        }
        else if (key == Layout::CaptraCompressorDescription)
        {
            applyCompressorDescription (text, CoreIndex::compressorSmoothing, CoreIndex::compressorInvRatioAttackFF);
        }
        else if (key == Layout::CaptraCompressor2Description)
        {
            applyCompressorDescription (text, CoreIndex::compressor2Smoothing, CoreIndex::compressor2InvRatioAttackFF);
        }
        else
        {
            applyModelSelection (key, text);
        }

        return;
    }

    if (key == KestruneModuleKeys::ModulePositionLimiter)
    {
        limiterPosition.store (Order::positionOf (value));
        limiterInputsChanged.fetch_add (1);
        updateFinalLimiterMode();
        core->setMetadataValue (key, value);
        return;
    }

    if (! coreBinder.isNameBound (key))
        return;

    core->setMetadataValue (coreBinder.getBoundName (key), value);
}

void KestruneCaptra::applyModelSelection (const std::string& key, const std::string& text)
{
    if (key == Layout::SaturationModel)
    {
        const auto model = saturationModelIndex (text);

        if (model >= 0)
        {
            core->selectedPreampModel.store (model, std::memory_order_relaxed);
            core->updateLatencyCompensation();
        }

        return;
    }

    const auto model = compressorModelIndex (text);

    if (model < 0)
        return;

    auto& selection = key == Layout::CompressorModel ? core->selectedCompressorModel : core->selectedCompressor2Model;
    selection.store (model, std::memory_order_relaxed);
}

void KestruneCaptra::applyCompressorDescription (const std::string& text, int smoothingIndex, int firstInvRatioIndex)
{
    const auto values = parseCompressorTraceString (text);

    core->setParameterValue (firstInvRatioIndex, values.invRatioAttackFF);
    core->setParameterValue (firstInvRatioIndex + 1, values.invRatioAttackFB);
    core->setParameterValue (firstInvRatioIndex + 2, values.invRatioReleaseFF);
    core->setParameterValue (firstInvRatioIndex + 3, values.invRatioReleaseFB);
    core->setParameterValue (smoothingIndex, values.smoothing);
}

//==============================================================================
void KestruneCaptra::silenceForLoad()
{
    loadInProgress.store (true, std::memory_order_seq_cst);
    setProcessingMode (ProcessingMode::Silence);

    // A block that entered before the switch finishes first; blocks entering from now on stay silent. Never
    // called from the audio thread, so this waits at most one block.
    while (blocksInside.load (std::memory_order_acquire) != 0)
        std::this_thread::yield();
}

void KestruneCaptra::endSilenceForLoad()
{
    loadInProgress.store (false, std::memory_order_seq_cst);
    setProcessingMode (ProcessingMode::Process);
}

void KestruneCaptra::loadRecording (const std::string& key, const std::string& path)
{
    auto decoded = std::make_unique<AudioPlayerStereo<double>::DecodedFile>();

    if (! readRecording (path, decoded.get()).succeeded)
        return;

    silenceForLoad();

    const bool direct = key == Layout::AudioDirect;
    (direct ? directDurationMs : referenceDurationMs) = durationMs (*decoded);
    const auto length = (float) std::max (directDurationMs, referenceDurationMs);

    directPlayer.setLengthMs (length);
    referencePlayer.setLengthMs (length);
    (direct ? directPlayer : referencePlayer).setAudioFile (std::move (decoded));

    directPlayer.skip (0);
    referencePlayer.skip (0);

    // The region as it stands now, adopted here so that the next block does not apply it again.
    float end = regionEnd.latest();
    float start = regionStart.latest();
    regionEnd.adopt (end);
    regionStart.adopt (start);

    for (auto* player : { &directPlayer, &referencePlayer })
        player->setEndFraction (end);

    for (auto* player : { &directPlayer, &referencePlayer })
        player->setStartFraction (start);

    directPlayer.reset();
    referencePlayer.reset();

    endSilenceForLoad();
}

void KestruneCaptra::applyRegionChanges() noexcept
{
    float fraction = 0.0f;

    if (regionStart.adopt (fraction))
    {
        directPlayer.setStartFraction (fraction);
        referencePlayer.setStartFraction (fraction);
    }

    if (regionEnd.adopt (fraction))
    {
        directPlayer.setEndFraction (fraction);
        referencePlayer.setEndFraction (fraction);
    }

    const auto& left = directPlayer.getActiveLeft();
    const auto position = (double) left.getPosition() / (double) left.getLength();
    playHeadFraction.store ((float) position, std::memory_order_relaxed);
    playHeadPending.store (true, std::memory_order_release);
}

void KestruneCaptra::updatePlayHeadPolling()
{
    // Timers need a message thread; without one (tests, tools) the update is called directly.
    if (juce::MessageManager::getInstanceWithoutCreating() == nullptr)
        return;

    if (outputMode.load (std::memory_order_relaxed) == stream)
        playHeadPoller->stopTimer();
    else if (! playHeadPoller->isTimerRunning())
        playHeadPoller->startTimer (playHeadPollingMs);
}

void KestruneCaptra::handleAsyncUpdate()
{
    auto v = playHeadFraction.load (std::memory_order_relaxed);
    const auto start = regionStart.latest();
    const auto end = regionEnd.latest();

    // Without a recording the fraction is not a number, and the play head shows the region start.
    if (! (v >= start))
        v = start;

    if (v > end)
        v = end;

    setParameterValue (Index::matchingRegionCurrentPlayHead, v);
}

//==============================================================================
void KestruneCaptra::sampleRateChanged (float newSampleRate)
{
    const std::lock_guard state (stateMutex);

    const auto factor = oversamplingFactorFor (newSampleRate, chainOversampler.getMaxFactor());

    // One step, so the chain is prepared at the new processing rate only: a factor change followed by a rate
    // change would first prepare it at the old rate times the new factor.
    chainOversampler.setFactorAndSampleRate (factor, newSampleRate);

    directPlayer.setSampleRate (newSampleRate);
    referencePlayer.setSampleRate (newSampleRate);
    finalLimiter.setSampleRate (newSampleRate);

    const auto limiterLatency = (int) finalLimiter.getLatency();

    for (auto* line : { &limiterDelayLeft, &limiterDelayRight })
    {
        if (line->getSampleRate() != newSampleRate)
            line->setSampleRate (newSampleRate);

        line->setDelay (limiterLatency);
    }

    const auto hostLatency = (int) getProcessingLatency();
    dryDelayLeft.setDelay (hostLatency);
    dryDelayRight.setDelay (hostLatency);
}

void KestruneCaptra::maximumBlockSizeChanged (int n)
{
    const std::lock_guard state (stateMutex);

    if (n > 0)
        chainOversampler.setMaximumBlockSize (n);

    directPlayer.setMaximumBlockSize (n);
    referencePlayer.setMaximumBlockSize (n);

    if (n > 0)
    {
        dryBuffers.allocate (n);
        finalLimiter.setMaximumBlockSize (n);
    }
}

void KestruneCaptra::resetState()
{
    const std::lock_guard state (stateMutex);

    chainOversampler.reset();
    directPlayer.reset();
    referencePlayer.reset();
    finalLimiter.reset();
    limiterDelayLeft.reset();
    limiterDelayRight.reset();
}

// The host's tempo arrives with its audio, on the audio thread: like a parameter change it takes no lock, and the
// chain's modules take it as a plain write.
void KestruneCaptra::tempoChanged (float newTempo)
{
    chainOversampler.setTempo (newTempo);
}

//==============================================================================
KestruneCaptra::BlockSettings KestruneCaptra::takeBlockSettings() const noexcept
{
    constexpr auto relaxed = std::memory_order_relaxed;
    return { outputMode.load (relaxed),        midSideEnabled.load (relaxed),     referenceGain.load (relaxed),
             directInputGain.load (relaxed),   directOutputGain.load (relaxed),   mixLevel.load (relaxed),
             stereoBalanceLeft.load (relaxed), stereoBalanceRight.load (relaxed), midSideBalanceMid.load (relaxed),
             midSideBalanceSide.load (relaxed) };
}

// A caller that passes more samples than the last maximum block size is served in pieces of that size, so the dry
// buffers and the oversampler's work buffers are never overrun.
template <typename Block>
void KestruneCaptra::runEntry (int numSamples, double* outL, double* outR, Block&& block) noexcept
{
    // See KestruneCore::processStereo: silence must not make the chain many times slower than music.
    const juce::ScopedNoDenormals flushDenormals;
    const BlockScope scope (*this);

    if (scope.mustBeSilent())
    {
        for (auto* out : { outL, outR })
            if (out != nullptr)
                std::fill_n (out, std::max (numSamples, 0), 0.0);

        return;
    }

    inPieces (numSamples, dryBuffers.getSize(), block);
}

void KestruneCaptra::processMono (const double* in, double* out, int numSamples)
{
    runEntry (numSamples, out, nullptr, [&] (int done, int n) { processMonoBlock (in + done, out + done, n); });
}

void KestruneCaptra::processMonoToStereo (const double* in, double* outL, double* outR, int numSamples)
{
    runEntry (numSamples, outL, outR,
              [&] (int done, int n) { processMonoToStereoBlock (in + done, outL + done, outR + done, n); });
}

void KestruneCaptra::processStereo (const double* inL, const double* inR, double* outL, double* outR, int numSamples)
{
    runEntry (numSamples, outL, outR,
              [&] (int done, int n) { processStereoBlock (inL + done, inR + done, outL + done, outR + done, n); });
}

bool KestruneCaptra::takeSource (const BlockSettings& s, double* outL, double* outR, int n, bool stereo) noexcept
{
    auto& player = s.outputMode == loopReference ? referencePlayer : directPlayer;
    auto& other = s.outputMode == loopReference ? directPlayer : referencePlayer;

    if (s.outputMode != loopReference && s.outputMode != loopDirect)
        return s.outputMode == stream;

    if (stereo)
        player.process (outL, outR, n);
    else
        player.processLeft (outL, n);

    other.skip (n);
    applyRegionChanges();

    const auto gain = s.outputMode == loopReference ? s.referenceGain : s.directInputGain;
    scale (outL, n, gain);

    if (stereo)
        scale (outR, n, gain);

    return s.outputMode == loopDirect;
}

void KestruneCaptra::runFinalStage (double* outL, double* outR, int n) noexcept
{
    if (core->isLimiterLast())
    {
        if (outR != nullptr)
            finalLimiter.runStereo (outL, outR, outL, outR, n);
        else
            finalLimiter.runMono (outL, outL, n);

        return;
    }

    runDelay (limiterDelayLeft, outL, outL, n);

    if (outR != nullptr)
        runDelay (limiterDelayRight, outR, outR, n);
}

bool KestruneCaptra::applySafetyClip (const BlockSettings& s, double* outL, double* outR, int n) noexcept
{
    if (s.outputMode != stream || ! isClipperLast())
        return false;

    const auto ceiling = safetyClipCeiling();
    clip (outL, n, ceiling);

    if (outR != nullptr)
        clip (outR, n, ceiling);

    return true;
}

void KestruneCaptra::processMonoBlock (const double* in, double* out, int n) noexcept
{
    const auto s = takeBlockSettings();

    if (! takeSource (s, out, nullptr, n, false))
        return;

    const double* source = s.outputMode == loopDirect ? out : in;
    double* dry = dryBuffers.getBuffer (0);
    std::copy_n (source, n, dry);
    runDelay (dryDelayLeft, dry, dry, n);

    chainOversampler.runMono (source, out, n);

    if (isListenActive())
        return;

    runFinalStage (out, nullptr, n);
    applySafetyClip (s, out, nullptr, n);
    mix (out, dry, n, s.mixLevel);

    if (s.outputMode == loopDirect)
        scale (out, n, s.directOutputGain);
}

void KestruneCaptra::processMonoToStereoBlock (const double* in, double* outL, double* outR, int n) noexcept
{
    const auto s = takeBlockSettings();

    if (! takeSource (s, outL, nullptr, n, false))
    {
        if (s.outputMode == loopReference)
            std::copy_n (outL, n, outR);

        return;
    }

    const double* source = s.outputMode == loopDirect ? outL : in;
    double* dry = dryBuffers.getBuffer (0);
    std::copy_n (source, n, dry);
    runDelay (dryDelayLeft, dry, dry, n);

    chainOversampler.runMonoToStereo (source, outL, outR, n);

    if (isListenActive())
        return;

    runFinalStage (outL, outR, n);
    applySafetyClip (s, outL, outR, n);
    mix (outL, dry, n, s.mixLevel);
    mix (outR, dry, n, s.mixLevel);

    if (s.outputMode == loopDirect)
    {
        scale (outL, n, s.directOutputGain);
        scale (outR, n, s.directOutputGain);
    }
}

void KestruneCaptra::processStereoBlock (const double* inL, const double* inR, double* outL, double* outR,
                                         int n) noexcept
{
    stageRecordCache.beginBlock();
    const StageRecords records (stageRecordCache);
    const auto s = takeBlockSettings();

    if (! takeSource (s, outL, outR, n, true))
        return;

    const double* sourceL = s.outputMode == loopDirect ? outL : inL;
    const double* sourceR = s.outputMode == loopDirect ? outR : inR;

    if (s.midSide)
    {
        encodeMidSide (sourceL, sourceR, outL, outR, n);
        sourceL = outL;
        sourceR = outR;
    }

    const bool timed = s.outputMode == stream && ! s.midSide;

    if (timed)
        records.samples->record ((double) n);

    double* dryL = dryBuffers.getBuffer (0);
    double* dryR = dryBuffers.getBuffer (1);
    StageClock clock (timed);

    std::copy_n (sourceL, n, dryL);
    std::copy_n (sourceR, n, dryR);
    clock.endStage (records.dryCopy);

    runDelay (dryDelayLeft, dryL, dryL, n);
    runDelay (dryDelayRight, dryR, dryR, n);
    clock.endStage (records.dryDelay);

    chainOversampler.runStereo (sourceL, sourceR, outL, outR, n);
    clock.endStage (records.chain);

    if (isListenActive())
        return;

    runFinalStage (outL, outR, n);
    clock.endStage (records.finalStage);

    // The safety clip is no stage of its own: the mix's time starts after it.
    if (applySafetyClip (s, outL, outR, n))
        clock.restart();

    const double wetLeft = s.mixLevel * (s.midSide ? s.balanceMid : s.balanceLeft);
    const double wetRight = s.mixLevel * (s.midSide ? s.balanceSide : s.balanceRight);
    mix (outL, dryL, n, wetLeft);
    mix (outR, dryR, n, wetRight);
    clock.endStage (records.mix);

    if (s.midSide)
        encodeMidSide (outL, outR, outL, outR, n); // decoding is the same sum and difference

    if (s.outputMode == loopDirect)
    {
        scale (outL, n, s.directOutputGain);
        scale (outR, n, s.directOutputGain);
    }
}
} // namespace Sorvik
