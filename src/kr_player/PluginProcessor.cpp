/*
 * Carries each host block through input gain, the capture host, output gain, the meters and the
 * finite check, and keeps the capture host in step with the program. Parameter and attribute
 * changes pass through the binders and end in the capture host or in atomics that the audio thread
 * reads once per chunk or block. Loading a preset writes parameters and attributes along that same
 * path, filtered by the module locks and grouped into one undo step. The audio thread and a reset
 * exclude each other through holdCaptureHost and insideCaptureHost. Latency is stored first and
 * told to the host afterwards, and setBlockSize must have sized the scratch buffers before a block
 * can be processed.
 */
#include "PluginProcessor.h"

#include "editor/PluginEditor.h"

#include "ProgramUpdateHandler.h"
#include "core/application/ProcessingMode.h"
#include "core/diagnostics/TimingRegistry.h"
#include "core/parameters/PrototypeProfileBinder.h"
#include "extensions/juce/PluginProperties.h"
#include "extensions/juce/modules/sorvik_gui_basics/widgets/SliderMidiAware.h"
#include "models/chain/KestruneModuleKeys.h"
#include "models/dynamics/CompressorTrace.h"
#include "models/dynamics/KestruneClipperProcessor.h"
#include "presets/CompressorReference.h"
#include "program/KestrunePrototypeProgram.h"
#include "program/ProcessorStateKeys.h"
#include "usage/ExtendedReportHandler.h"
#include "usage/UsageEntities.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <iostream>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include <emmintrin.h>

namespace
{
using Sorvik::OperationResult;
using Slot = KestrunePrototypeProgram::Slot;

/** samples[i] *= factor, and the scaled samples widened into wide: the two passes the capture host's input takes,
    in one. */
void scaleAndWiden (float* samples, double* wide, int n, float factor) noexcept
{
    // The index is shared by both loops: the first takes four samples at a time, the second what
    // is left. With n = 10 the vector loop runs at i = 0 and 4 and the scalar loop at 8 and 9; n =
    // 0 runs neither.
    int i = 0;

    for (const auto f = _mm_set1_ps (factor); i + 4 <= n; i += 4)
    {
        // Unaligned loads and stores, because samples may point at any offset into the host's
        // buffer once a long block is cut into pieces.
        const auto x = _mm_mul_ps (_mm_loadu_ps (samples + i), f);
        _mm_storeu_ps (samples + i, x);
        _mm_storeu_pd (wide + i, _mm_cvtps_pd (x));
        // cvtps_pd widens the two low lanes of its argument, so movehl brings lanes 2 and 3 down
        // for the second pair of doubles.
        _mm_storeu_pd (wide + i + 2, _mm_cvtps_pd (_mm_movehl_ps (x, x)));
    }

    for (; i < n; ++i)
    {
        // The product is stored as a float before it is widened, so the tail rounds as the vector
        // lanes do. Multiplying in double would give the capture host values that differ from
        // samples, and narrowing wide again would no longer return the same floats.
        samples[i] *= factor;
        wide[i] = samples[i];
    }
}

/** samples[i] = float (wide[i]) * factor; true when every result lies within bound (false for a NaN as well). */
bool narrowAndScale (const double* wide, float* samples, int n, float factor, float bound) noexcept
{
    int i = 0;
    // Gathers the lanes that broke the bound over the whole loop; it is tested once at the end, so
    // the loop itself has no branch on the samples.
    auto outside = _mm_setzero_ps();
    const auto magnitude = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
    const auto limit = _mm_set1_ps (bound);

    for (const auto f = _mm_set1_ps (factor); i + 4 <= n; i += 4)
    {
        // Narrowed to float first and multiplied in float afterwards, the same order as in the
        // tail below, so a sample's result does not depend on which of the two loops it falls
        // into.
        const auto narrow =
            _mm_movelh_ps (_mm_cvtpd_ps (_mm_loadu_pd (wide + i)), _mm_cvtpd_ps (_mm_loadu_pd (wide + i + 2)));
        const auto x = _mm_mul_ps (narrow, f);
        _mm_storeu_ps (samples + i, x);
        // The comparison is "not less or equal", which is also true for a NaN. A plain "greater
        // than" is false for a NaN and would let the block count as within the bound.
        outside = _mm_or_ps (outside, _mm_cmpnle_ps (_mm_and_ps (x, magnitude), limit));
    }

    bool within = _mm_movemask_ps (outside) == 0;

    for (; i < n; ++i)
    {
        samples[i] = static_cast<float> (wide[i]);
        samples[i] *= factor;
        // A comparison with a NaN is false, so here too a NaN clears the flag, and once cleared it
        // stays so.
        within = within && std::abs (samples[i]) <= bound;
    }

    return within;
}

/** The largest magnitude for which a float sum of n samples cannot overflow, whatever their signs: every partial
    sum stays below 2 n times it (rounding adds far less than a factor of two at any block size). */
float sumCannotOverflowBelow (int n) noexcept
{
    // For n = 512 the divisor is 2048, which gives about 1.66e35; 512 samples of that size add up
    // to a quarter of the largest float. The lower limit of 1 keeps an empty block from dividing
    // by zero.
    return std::numeric_limits<float>::max() / (4.0f * static_cast<float> (std::max (n, 1)));
}

/** False, with every non-finite sample zeroed, when the block's float sum is not finite. A block known to lie
    within sumCannotOverflowBelow has a finite sum, and is not summed. */
bool guardFinite (float* samples, int n, bool withinSafeBound) noexcept
{
    if (withinSafeBound)
        return true;

    // One NaN or infinity anywhere makes the whole sum non-finite, and infinities of opposite sign
    // give a NaN, so a single test at the end covers the block.
    float sum = 0.0f;

    for (int i = 0; i < n; ++i)
        sum += samples[i];

    if (std::isfinite (sum))
        return true;

    // Large finite samples can overflow the sum too. They are kept as they are, and the block
    // still reports false.
    for (int i = 0; i < n; ++i)
        if (! std::isfinite (samples[i]))
            samples[i] = 0.0f;

    return false;
}

// True for the model names that refer to no stored preset; applyCompressorModel returns at once
// for them. A JSON value of another type equals none of the three and gives false.
bool isStockModel (const nlohmann::json& value)
{
    return value == "1176" || value == "SSL" || value == "Captra";
}

// Built on the first call and kept, so comparing an attribute's key with it does not construct a
// string each time.
const std::string& routingKey()
{
    static const std::string key = "Routing";
    return key;
}

/** The plug-in's knobs: a plain right-click types a value, and a drag over the whole range takes 500 pixels.
    Written once per process, by the first processor, before any of its editors reads them. */
void chooseSliderSettings()
{
    static std::once_flag chosen;
    std::call_once (chosen,
                    []
                    {
                        Sorvik::juce_ext::SliderMidiAware::valueEditModifiers =
                            juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier);
                        Sorvik::juce_ext::SliderMidiAware::useLongDragDistance = true;
                    });
}
} // namespace

//==============================================================================
KestruneProfilerAudioProcessor::KestruneProfilerAudioProcessor()
    : AudioApplication (BusesProperties()
                            .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                            .withOutput ("Output", juce::AudioChannelSet::stereo(), true),
                        KestrunePrototypeProgram::get(),
                        std::make_unique<Sorvik::juce_ext::DummyAudioApplicationStateEncryptor>())
    , profilesManager (KestruneProfilesManager::getInstance())
    , profileImageCache (ProfileImageCache::getInstance())
    , vexmoorManager (std::make_unique<VexmoorManager> (std::make_unique<VexmoorPluginImpl> (*this)))
    , programBankStore (ProgramBankManagerStore::getInstance())
    , moduleDescriptions (ModuleDescriptions::getInstance())
    , usageReporter (vexmoorManager->mReportHandler, static_cast<int> (wrapperType),
                     static_cast<int> (juce::SystemStats::getOperatingSystemType()),
                     static_cast<int> (juce::PluginHostType().type))
{
    chooseSliderSettings();
    vexmoorManager->mProfileImageCache = profileImageCache;
    createHostParameters ([] (int index)
                          { return KestrunePrototypeProgram::getSlots()[(std::size_t) index].name == nullptr; });
    // Both sets of bindings must be complete before the forwarding starts and the program is
    // reloaded below: the change callbacks look their targets up in the binders, and a name
    // without a binding does not reach the capture host.
    bindCaptureHost();
    bindPresets();

    storeLatency();
    reportStoredLatency();

    storeSessionDefaults();
    startParameterForwarding();
    reloadCurrentProgram();
    // From here on a broadcast of the manager ends in reloadCurrentProgram. The manager is shared
    // between instances, so the destructor has to take this listener off again.
    profilesManager->addChangeListener (this);

    // The first instance connects the shared profiles manager, which writes the descriptions of announced
    // packs, and asks for the announcements once.
    if (profilesManager->connectAutoLoginManager (vexmoorManager->mAutoLoginManager))
        vexmoorManager->mAutoLoginManager->requestNotificationCheck (false);
}

KestruneProfilerAudioProcessor::~KestruneProfilerAudioProcessor()
{
    // The listener goes first, so that no broadcast starts a reload while the processor is being
    // taken down.
    profilesManager->removeChangeListener (this);
    // The forwarding thread calls into the capture host: it stops before anything it reaches goes away.
    stopParameterForwarding();
    // Comes after the forwarding thread has stopped, because a parameter change on that thread can
    // trigger an update through updateReportedLatency. Cancelled earlier, a new update could still
    // be queued and then run on a destroyed processor.
    cancelPendingUpdate();
}

void KestruneProfilerAudioProcessor::bindCaptureHost()
{
    // A negative index marks a slot without a counterpart in the capture host. It stays unbound,
    // and parameterValueChanged then gets -1 from mapIndex and forwards nothing.
    for (const auto& slot : KestrunePrototypeProgram::getSlots())
        if (slot.captureHostIndex >= 0)
            captureHostBinder.bind (slot.index, slot.captureHostIndex);

    namespace Keys = Sorvik::KestruneModuleKeys;
    // These attributes have the same name on both sides, so each is bound to itself. The
    // compressor and saturation models are not in the list because programAttributeChanged handles
    // them in branches of their own, where a description has to be found as well.
    for (const auto* key : { &Keys::ReverbModel, &Keys::DelayModel, &Keys::ModulePositionEq1,
                             &Keys::ModulePositionColor, &Keys::ModulePositionTransientShaper,
                             &Keys::ModulePositionCompressor, &Keys::ModulePositionDeesser, &Keys::ModulePositionEq2,
                             &Keys::ModulePositionDelay, &Keys::ModulePositionReverb, &Keys::ModulePositionLimiter,
                             &Keys::ModulePositionClipper, &Keys::ModulePositionEq3, &Keys::ModulePositionCompressor2,
                             &Keys::ModulePositionLofi, &Keys::ModulePositionCassette, &Keys::ModulePositionGate })
        captureHostBinder.bindNames (*key, *key);
}

// Returns the id of the first product, in the manager's order, that is not the default one and
// whose loading has at least begun; a pack still loading counts. The result is empty when there is
// none.
std::string KestruneProfilerAudioProcessor::firstInstalledPack() const
{
    for (const auto& product : profilesManager->getProducts())
        if (product.get() != &profilesManager->getDefaultProduct()
            && product->getLoadState() != ProgramBankReference::notLoaded)
            return product->getId();

    return {};
}

void KestruneProfilerAudioProcessor::storeSessionDefaults()
{
    // Of the three waveform flags only the limiter's starts as true, and feedEditor picks the
    // limiter's feed just when the other two are false.
    const std::pair<const char*, nlohmann::json> defaults[] = {
        { "GUIScalingFactor", 0.75 },       { "ShowSpectrum", true },         { "AnalyzerWindowSize", 2048 },
        { "AnalyzerWindowType", 1 },        { "AnalyzerPeakHoldTime", 1000 }, { "AnalyzerAveragingTime", 500 },
        { "AnalyzerStereoMode", 1 },        { "AnalyzerRefreshRate", 30 },    { "AnalyzerShowEqControl", true },
        { "ShowGlobalControls", false },    { "ShowCaptraView", false },      { "PackBrowserVisible", false },
        { "TraceBrowserVisible", false },   { "PackBrowserBrowserMode", 0 },  { "WaveformViewIsLimiter", true },
        { "WaveformViewIsClipper", false }, { "WaveformViewIsGate", false },  { "WaveformViewScrollMode", 1 },
    };

    for (const auto& [key, value] : defaults)
        storeSessionMetadata (key, value);

    // Depends on the packs known at this moment; without an installed pack the stored id is empty.
    storeSessionMetadata ("PackBrowserActivePack", firstInstalledPack());

    // Every module starts unlocked, so the first preset loaded may write all of them.
    for (const auto& [type, description] : moduleDescriptions->descriptions)
        storeSessionMetadata (description.mLockKey, false);

    namespace Keys = ProcessorStateKeys;
    const std::pair<const std::string&, nlohmann::json> stateKeys[] = {
        { Keys::AnalyzerEqControlIsMaster, 1 },          { Keys::LockControlsTransientDesigner, false },
        { Keys::VexmoorViewInListMode, true },           { Keys::LockControlsCompressor2, false },
        { Keys::PackBrowserPrevSearchText, "" },         { Keys::PackBrowserFilterVisible, false },
        { Keys::TraceBrowserTraceTypeMode, 0 },          { Keys::TraceBrowserPrevSearchText, "" },
        { Keys::TraceBrowserFilterVisible, false },      { Keys::UserPresetBrowserVisible, false },
        { Keys::UserPresetBrowserSearchText, "" },       { Keys::UserPresetBrowserPrevSearchText, "" },
        { Keys::UserPresetBrowserFilterVisible, false }, { Keys::FavouritesBrowserVisible, false },
        { Keys::FavouritesBrowserSearchText, "" },       { Keys::FavouritesBrowserPrevSearchText, "" },
        { Keys::FavouritesBrowserFilterVisible, false },
    };

    for (const auto& [key, value] : stateKeys)
        storeSessionMetadata (key, value);
}

//==============================================================================
juce::AudioProcessorEditor* KestruneProfilerAudioProcessor::createEditor()
{
    // The steady clock is used because it does not jump when the system time is set, so the
    // printed duration cannot come out negative.
    const auto started = std::chrono::steady_clock::now();
    auto* editor = new KestruneProfilerAudioProcessorEditor (*this);
    editor->startTimer (KestruneProfilerAudioProcessorEditor::timerPeriodMs);
    editor->setSampleRate (static_cast<float> (getSampleRate()));
    editor->setBlockSize (getBlockSize());
    // Opens the way to the feeds: feedEditor returns at once while this is false. It is set after
    // the editor has been built and given its rate and block size.
    editorOpen.store (true);
    std::cout
        << "createEditor took: "
        << std::chrono::duration_cast<std::chrono::milliseconds> (std::chrono::steady_clock::now() - started).count()
        << "ms" << std::endl;
    return editor;
}

bool KestruneProfilerAudioProcessor::hasEditor() const
{
    return true;
}

const juce::String KestruneProfilerAudioProcessor::getName() const
{
    return "Kestrune";
}

bool KestruneProfilerAudioProcessor::acceptsMidi() const
{
    return false;
}

bool KestruneProfilerAudioProcessor::producesMidi() const
{
    return false;
}

bool KestruneProfilerAudioProcessor::isMidiEffect() const
{
    return false;
}

double KestruneProfilerAudioProcessor::getTailLengthSeconds() const
{
    return 0.0;
}

//==============================================================================
float KestruneProfilerAudioProcessor::getCaptureHostLatency()
{
    // At a rate outside the served range processModules leaves the buffer untouched, so the audio
    // has no delay to report.
    if (! rateServed.load())
        return 0.0f;

    // One of the two modes being a bypass is enough for the bypass latency to apply.
    const auto bypassed = captureHost.getProcessingMode() == Sorvik::ProcessingMode::Bypass
                          || captureHost.getSecondaryMode() == Sorvik::ProcessingMode::Bypass;
    return bypassed ? captureHost.getBypassLatency() : captureHost.getLatency();
}

void KestruneProfilerAudioProcessor::updateReportedLatency()
{
    // Compared as whole samples, the form in which the latency is stored. A move from 64.2 to 64.7
    // is 64 both times and tells the host nothing.
    if (static_cast<int> (getCaptureHostLatency()) == reportedLatency.load())
        return;

    // The host must hear of it from the message thread.
    if (juce::MessageManager::existsAndIsCurrentThread())
        handleAsyncUpdate();
    else
        triggerAsyncUpdate();
}

void KestruneProfilerAudioProcessor::handleAsyncUpdate()
{
    // Checked again because time may pass between the trigger and this call: the latency can have
    // gone back to the reported value, or another thread can have stored the new one already.
    if (static_cast<int> (getCaptureHostLatency()) == reportedLatency.load())
        return;

    storeLatency();
    reportStoredLatency();
}

void KestruneProfilerAudioProcessor::storeLatency()
{
    // The lock makes reading and storing one step. Without it a thread could read an old latency,
    // be overtaken by another that stores a newer one, and then write the old value over it.
    const std::scoped_lock latencyGuard (latencyLock);
    reportedLatency.store (static_cast<int> (getCaptureHostLatency()));
}

void KestruneProfilerAudioProcessor::reportStoredLatency()
{
    // Two threads may report at once (a rate change on the host's thread, a report on the message thread): the
    // last one to tell the host checks the stored value after it, so the host ends with the newest.
    for (auto latency = reportedLatency.load();;)
    {
        setLatencySamples (latency);
        // If one thread is telling the host 64 while another stores 128, the first reads 128 here
        // and goes round once more. The loop ends when the value told and the value stored agree.
        const auto newest = reportedLatency.load();

        if (newest == latency)
            return;

        latency = newest;
    }
}

//==============================================================================
void KestruneProfilerAudioProcessor::setBlockSize (int maximumBlockSize)
{
    // A size of zero or less is ignored, and the earlier size and buffers stay in use.
    if (maximumBlockSize <= 0)
        return;

    captureHost.setMaximumBlockSize (maximumBlockSize);

    // All four are allocated here at full length, so the audio thread does not allocate.
    // processChunk gets at most this many samples at a time.
    for (auto* scratch : { &scratchIn0, &scratchIn1, &scratchOut0, &scratchOut1 })
        scratch->assign (static_cast<std::size_t> (maximumBlockSize), 0.0);

    // processModules cuts its blocks to this number, so it has to equal the length of the scratch
    // buffers. While it is 0 a block leaves processModules as it came.
    preparedBlockSize = maximumBlockSize;
}

void KestruneProfilerAudioProcessor::setSampleRate (float sampleRate)
{
    // The host does not process while it prepares, so the flag and the chain change together for the audio thread.
    rateServed.store (servesSampleRate (sampleRate));

    if (! rateServed.load())
    {
        std::cout << "Sample rate " << sampleRate << " Hz is outside " << lowestServedRate << " to "
                  << highestServedRate << " Hz: the audio passes through unprocessed" << std::endl;
    }
    else
    {
        captureHost.setSampleRate (sampleRate);

        for (auto* meter : { &inputMeterLeft, &inputMeterRight, &outputMeterLeft, &outputMeterRight })
            meter->setRate (sampleRate);

        // A module the program switches on has what it reads from outside before the first block.
        captureHost.getCore().waitForModuleResources();
    }

    // Runs for an unserved rate as well: the latency drops to 0 there, and the host has to learn
    // of that too.
    storeLatency();
    reportStoredLatency();
}

// Resets the capture host while the audio thread may be running. Raising the hold turns away
// blocks that arrive from now on, and the wait below lets a block that got in before finish.
void KestruneProfilerAudioProcessor::resetAudioState()
{
    // Called off the audio thread; the road skips the capture host until the reset is done.
    holdCaptureHost.store (true);

    // A chunk that enters after the hold was raised sees it and leaves the capture host alone, so
    // it lengthens the wait by its own duration at most. The calling thread must not be the one
    // inside processChunk, or it would wait for itself.
    while (insideCaptureHost.load())
        std::this_thread::yield();

    captureHost.reset();
    holdCaptureHost.store (false);

    for (auto* meter : { &inputMeterLeft, &inputMeterRight, &outputMeterLeft, &outputMeterRight })
        meter->clear();
}

//==============================================================================
void KestruneProfilerAudioProcessor::processModules (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    blockTimingRecord.beginBlock();
    auto& timing = blockTimingRecord.recordFor (0, "total_onProcessBlock");
    timing.start.store (Sorvik::TimingRegistry::now(), std::memory_order_relaxed);

    const auto n = buffer.getNumSamples();
    // Comes before the rate check, so the usage report also covers blocks that pass through
    // unprocessed.
    usageReporter.report (static_cast<int> (getSampleRate()), n, editorOpen.load (std::memory_order_relaxed));

    if (! rateServed.load (std::memory_order_relaxed))
    {
        // The early exit closes the timing record as the normal end does; the buffer has not been
        // touched.
        timing.recordElapsed (Sorvik::TimingRegistry::now());
        return;
    }

    const auto numChannels = buffer.getNumChannels();
    const auto numOutputChannels = getTotalNumOutputChannels();
    const auto route = routing.load (std::memory_order_relaxed);

    // Mono is the fallback. The other two paths write a second channel, so they need two outputs
    // and two buffer channels: with the routing at 2 (stereo) on a one-channel buffer the block
    // still takes the mono path.
    auto path = Path::mono;

    if (numOutputChannels > 1 && numChannels > 1)
        path = route == 2 ? Path::stereo : route == 1 ? Path::monoToStereo : Path::mono;

    if (preparedBlockSize > 0 && numChannels > 0)
    {
        // Blocks longer than the prepared size run in pieces of it, through the same road.
        int offset = 0;

        // A do loop, so an empty block still passes through once with length 0.
        do
        {
            // With a prepared size of 512 a block of 1200 samples runs as 512, 512 and 176. Gains
            // and the hold are read again for each piece.
            const auto length = std::min (preparedBlockSize, n - offset);
            // The second pointer is null for a one-channel buffer. That is harmless because the
            // paths and the copy that use it are taken with more than one channel only.
            float* channels[2] = { buffer.getWritePointer (0, offset),
                                   numChannels > 1 ? buffer.getWritePointer (1, offset) : nullptr };
            processChunk (channels, numChannels, numOutputChannels, path, length);
            offset += length;
        } while (offset < n);
    }

    timing.recordElapsed (Sorvik::TimingRegistry::now());
}

void KestruneProfilerAudioProcessor::processChunk (float* const* channels, int numChannels, int numOutputChannels,
                                                   Path path, int n) noexcept
{
    // Read once, so the whole chunk gets the same gain even if a knob moves meanwhile; the change
    // takes effect with the next chunk.
    const auto inputFactor = inputGain.load (std::memory_order_relaxed);
    // The polarity is folded into the output gain, which saves a pass. A gain of 0.8 with the
    // phase inverted gives a factor of -0.8.
    const auto outputFactor = outputGain.load (std::memory_order_relaxed) * polarity.load (std::memory_order_relaxed);
    auto* left = channels[0];
    auto* right = channels[1];
    auto* in0 = scratchIn0.data();
    auto* in1 = scratchIn1.data();
    auto* out0 = scratchOut0.data();
    auto* out1 = scratchOut1.data();
    const auto twoOutputs = path != Path::mono;

    // Scales in place as well. The scaled floats in the channel are overwritten by the output
    // further down, so in0 is what remains of the input for the meters.
    scaleAndWiden (left, in0, n, inputFactor);

    // Without a stereo input there is nothing to measure on the right, and clearing keeps the
    // level of an earlier stereo block from standing there.
    if (path == Path::stereo)
        scaleAndWiden (right, in1, n, inputFactor);
    else
        inputMeterRight.clear();

    // The capture host is held out only while its reset runs on another thread; the block is silent then. The
    // editor's feeds read its modules' buffers, so the block stays inside until they are done.
    insideCaptureHost.store (true);
    // This thread raises insideCaptureHost and then reads the hold; resetAudioState raises the
    // hold and then reads insideCaptureHost. With the default sequentially consistent order at
    // least one of them sees the other's flag. With relaxed operations both could miss it, and the
    // reset would run in the middle of a block.
    const auto held = holdCaptureHost.load();

    if (held)
    {
        // Both outputs are zeroed whatever the path, since the scratch buffers still hold the
        // previous chunk.
        std::fill (out0, out0 + n, 0.0);
        std::fill (out1, out1 + n, 0.0);
    }
    else if (path == Path::stereo)
    {
        captureHost.runStereo (in0, in1, out0, out1, n);
    }
    else if (path == Path::monoToStereo)
    {
        captureHost.runMonoToStereo (in0, out0, out1, n);
    }
    else
    {
        captureHost.runMono (in0, out0, n);
    }

    // Taken from the length of this chunk and handed to both channels, so that guardFinite can
    // skip its sum for ordinary levels.
    const auto safeBound = sumCannotOverflowBelow (n);
    const auto withinLeft = narrowAndScale (out0, left, n, outputFactor, safeBound);
    // On the mono path there is no second output to check, so nothing on the right can break the
    // bound.
    const auto withinRight = twoOutputs ? narrowAndScale (out1, right, n, outputFactor, safeBound) : true;

    // All four meters in one pass; the input meters read the scaled input back from the capture host's copy of it,
    // which holds the same floats.
    {
        // updateFour loads all four lanes for every sample, also those whose meter is null. The
        // stand-by pointers here and on the next line give such lanes readable memory, and their
        // results are thrown away.
        const double* inputRight = path == Path::stereo ? in1 : in0;
        const float* outputRight = twoOutputs ? right : left;
        LevelMeter* const meters[4] = { &inputMeterLeft, path == Path::stereo ? &inputMeterRight : nullptr,
                                        &outputMeterLeft, twoOutputs ? &outputMeterRight : nullptr };

        LevelMeter::updateFour (meters, n,
                                [&] (int i) noexcept {
                                    // setr puts its first argument into lane 0, so the order here
                                    // must match the order of the meters array: input left, input
                                    // right, output left, output right.
                                    return _mm_setr_ps (static_cast<float> (in0[i]), static_cast<float> (inputRight[i]),
                                                        left[i], outputRight[i]);
                                });
    }

    if (! twoOutputs)
        outputMeterRight.copyLevelsFrom (outputMeterLeft);

    // Every channel is guarded: a NaN in one channel says nothing about the other.
    auto finite = guardFinite (left, n, withinLeft);

    // The guard stands to the left of the && so that it runs in any case. The other way round, a
    // failure on the left would skip it and leave the right channel's non-finite samples in the
    // buffer.
    if (twoOutputs)
        finite = guardFinite (right, n, withinRight) && finite;

    // On the mono path the processed left channel is copied to the right output. This follows the
    // guard, so the copy gets the samples with the non-finite ones already zeroed.
    if (! twoOutputs && numOutputChannels == 2 && numChannels > 1)
        std::copy (left, left + n, right);

    if (! finite)
    {
        // The meters took the block in before the guard zeroed anything, and a NaN once added to a
        // sum of squares stays in it.
        for (auto* meter : { &inputMeterLeft, &inputMeterRight, &outputMeterLeft, &outputMeterRight })
            meter->clear();

        // The reset is requested and not carried out here: resetAudioState waits until
        // insideCaptureHost is false, and this block holds that flag until its last line, so a
        // direct call would never return.
        requestAudioReset();
    }

    feedEditor (channels, numChannels, path, n, ! held);
    insideCaptureHost.store (false);
}

void KestruneProfilerAudioProcessor::feedEditor (float* const* channels, int numChannels, Path path, int n,
                                                 bool modulesRan) noexcept
{
    // The feeds belong to the processor, so an editor closing meanwhile costs nothing but a few unseen columns.
    if (! editorOpen.load (std::memory_order_relaxed))
        return;

    // Each flag is read once into a local, so all the conditions below judge the same three values
    // even if the message thread switches the view meanwhile.
    const auto limiterView = waveformViewIsLimiter.load (std::memory_order_relaxed);
    const auto clipperView = waveformViewIsClipper.load (std::memory_order_relaxed);
    const auto gateView = waveformViewIsGate.load (std::memory_order_relaxed);
    const auto waveformChannels = path == Path::mono ? 1 : 2;
    // With one channel both entries point at the left, so the second pointer is valid whatever the
    // number of channels.
    const float* const output[2] = { channels[0], waveformChannels > 1 ? channels[1] : channels[0] };
    auto& core = captureHost.getCore();

    // The chain's modules run inside its oversampler: their copies hold factor samples per host sample.
    const auto chainFactor = captureHost.getChainOversampler().getFactor();

    // A block the capture host sat out leaves its modules' buffers to the reset: their views skip it.
    if (limiterView && ! clipperView && ! gateView)
    {
        // The final limiter runs at the host rate, the chain's own at the chain's.
        const auto last = core.isLimiterLast();
        // The factor passed below goes with this choice: the final limiter's gain buffers hold one
        // value per host sample, the chain limiter's hold chainFactor of them.
        auto& limiter = last ? captureHost.getFinalLimiter() : core.limiter;
        const double* const gains[2] = { limiter.getGainBufferLeft(), limiter.getGainBufferRight() };

        // Tested inside the branch and not in its condition: there, a held block would fall
        // through to the feed of a different view.
        if (modulesRan)
            waveformFeed.pushLimiterBlock (output, gains, waveformChannels, n, last ? 1 : chainFactor);
    }
    else if (gateView && ! clipperView && ! limiterView)
    {
        const auto& left = core.gate.getChannel (0);
        const auto& right = core.gate.getChannel (1);
        const double* const input[2] = { left.getInputCopy(), right.getInputCopy() };
        const double* const gated[2] = { left.getOutputCopy(), right.getOutputCopy() };

        if (modulesRan)
            waveformFeed.pushGateBlock (input, gated, waveformChannels, n, chainFactor);
    }
    else if (getHostParameter (KestrunePrototypeProgram::clipperStatus)->getValue() >= 0.5f
             && core.getModulePositions()[Sorvik::KestruneChainOrder::clipper] > 0)
    {
        // static_cast checks nothing at run time, so both sides of the clipper must really hold
        // this type. Changing what the chain's clipper is built from means changing these two
        // lines.
        const auto& left = static_cast<const Sorvik::KestruneClipperProcessor&> (core.clipper.getLeft());
        const auto& right = static_cast<const Sorvik::KestruneClipperProcessor&> (core.clipper.getRight());
        const double* const dry[2] = { left.getDryBuffer(), right.getDryBuffer() };
        const double* const clipped[2] = { left.getClippedBuffer(), right.getClippedBuffer() };

        if (modulesRan)
            waveformFeed.pushClipperBlock (dry, clipped, waveformChannels, n, chainFactor);
    }
    else
    {
        // Reached when neither the limiter nor the gate is the single chosen view and the clipper
        // is off or has no place in the chain. It reads the output alone and no module's buffer,
        // so a held block is shown too, as silence.
        waveformFeed.pushOutputBlock (output, output, waveformChannels, n);
    }

    if (spectrumFeed.isShowing())
        spectrumFeed.pushSpectrumBlock (channels, numChannels, n);
}

// Delays each channel by the reported latency, so a bypassed track stays in line with the others
// as the host compensates them. A delay that does not fit below a ring's capacity is not set, and
// that ring goes on with its former one.
void KestruneProfilerAudioProcessor::processBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    // The rings delay by what the host was told; a ring never grows here.
    if (const auto delay = reportedLatency.load(); delay != bypassDelayLeft.getDelay())
        for (auto* ring : { &bypassDelayLeft, &bypassDelayRight })
            if (delay < ring->getCapacity())
                ring->setDelay (delay);

    const auto n = buffer.getNumSamples();
    const auto numChannels = buffer.getNumChannels();

    if (numChannels < 1)
        return;

    auto* left = buffer.getWritePointer (0);

    for (int i = 0; i < n; ++i)
        left[i] = bypassDelayLeft.tick (left[i]);

    // With a one-channel buffer the right ring stands still; each ring carries the last samples of
    // its own channel from one block to the next.
    if (numChannels < 2)
        return;

    auto* right = buffer.getWritePointer (1);

    for (int i = 0; i < n; ++i)
        right[i] = bypassDelayRight.tick (right[i]);
}

//==============================================================================
OperationResult KestruneProfilerAudioProcessor::validateProgramAttribute (const std::string& key,
                                                                          const nlohmann::json& value)
{
    namespace Keys = Sorvik::KestruneModuleKeys;

    // For these keys the capture host decides, before the value is accepted, whether it can take
    // it.
    if (key == Keys::DelayModel || key == Keys::ReverbModel || key == "CompressorModel" || key == "SaturationModel"
        || key == "Compressor2Model")
        return captureHost.validateMetadataChange (key, value);

    if (key == "ProfileReference")
    {
        // The type is tested first because get_ref throws on a value that is not a string. Exactly
        // one separator is asked for: "a|b" passes, while an empty text, "ab" and "a|b|c" fail.
        // Whether the parts are Base64 is left to reloadCurrentProgram.
        const auto valid =
            value.is_string() && ! value.get_ref<const std::string&>().empty()
            && std::count (value.get_ref<const std::string&>().begin(), value.get_ref<const std::string&>().end(), '|')
                   == 1;
        return valid ? OperationResult::success() : OperationResult::failure ("ProfileReference is not valid");
    }

    return OperationResult::success();
}

void KestruneProfilerAudioProcessor::applyCompressorModel (const nlohmann::json& value,
                                                           const std::string& descriptionKey)
{
    // A stock name refers to no preset, so there is nothing to look up and the description is left
    // as it is.
    if (isStockModel (value))
        return;

    // The reference is resolved here, in the compressor family, and the capture host receives the
    // description itself; it does not have to know the preset store.
    const auto trace = resolveCompressorReference (
        value.get<std::string>(), programBankStore->getFamily (ProgramBankManagerStore::compressorPresets));
    captureHost.setMetadataValue (descriptionKey, trace);
}

std::string KestruneProfilerAudioProcessor::findSaturationDescription (const nlohmann::json& value) const
{
    // These two names mean the program's own saturation description, not that of another preset.
    if (value == "Default" || value == "Captra")
        return getProgramAttribute ("CaptraSaturationDescription").get<std::string>();

    const auto text = value.get<std::string>();
    const auto fields = Sorvik::splitCompressorTraceValues (text);

    // A reference starts with "Ref|" and has three fields, the second and third being bank and
    // name. Text of another form gives an empty description.
    if (text.rfind ("Ref|", 0) != 0 || fields.size() != 3)
        return {};

    const auto preset =
        programBankStore->getFamily (ProgramBankManagerStore::modelPresets).findProgram (fields[1], fields[2]);

    // A preset that is no longer in the store is handled as one without a description: the result
    // is empty and no error is raised.
    if (preset == nullptr)
        return {};

    // A referenced capture without a description plays nothing captured.
    const auto& metadata = preset->getMetadataMap();
    const auto description = metadata.find ("CaptraSaturationDescription");
    return description != metadata.end() ? description->second.value.get<std::string>() : std::string();
}

void KestruneProfilerAudioProcessor::programAttributeChanged (const std::string& key, const nlohmann::json& value)
{
    // These attributes say which preset and which models are in use, so the published usage
    // snapshot is rebuilt when one of them changes.
    if (key == "ProfileName" || key == "ProfilePack" || key == "CaptraPresetType" || key == "CompressorModel"
        || key == "Compressor2Model" || key == "SaturationModel")
        refreshUsageEntities();

    if (key == routingKey())
    {
        const auto& text = value.get_ref<const std::string&>();

        if (text == "Mono")
            captureHost.setChannelLayout (Sorvik::ChannelLayout::Mono);
        else if (text == "Mono/Stereo")
            captureHost.setChannelLayout (Sorvik::ChannelLayout::MonoToStereo);
        else if (text == "Stereo")
            captureHost.setChannelLayout (Sorvik::ChannelLayout::Stereo);

        // The number processModules reads on the audio thread, which saves it from comparing text:
        // 2 for stereo, 1 for mono to stereo, 0 for mono. The capture host has its layout before
        // this number sends blocks down the matching path.
        routing.store (text == "Stereo" ? 2 : text == "Mono/Stereo" ? 1 : 0);
    }
    else if (key == "CompressorModel" || key == "Compressor2Model")
    {
        captureHost.setMetadataValue (key, value);
        applyCompressorModel (value, key == "CompressorModel" ? "CaptraCompressorDescription"
                                                              : "CaptraCompressor2Description");
    }
    else if (key == "SaturationModel")
    {
        captureHost.setMetadataValue (key, value);
        captureHost.setMetadataValue ("CaptraSaturationDescription", findSaturationDescription (value));
    }
    else if (key == "CaptraCompressorDescription" || key == "CaptraCompressor2Description"
             || key == "CaptraSaturationDescription")
    {
        // Each description belongs to one model attribute, and that model decides below whether
        // the description counts.
        const auto* model = key == "CaptraCompressorDescription"    ? "CompressorModel"
                            : key == "CaptraCompressor2Description" ? "Compressor2Model"
                                                                    : "SaturationModel";

        // With a referenced preset as the model, the capture host already holds that preset's
        // description, put there by the model's own branch. Forwarding the program's description
        // then would replace it.
        if (getProgramAttribute (model) == "Captra")
            captureHost.setMetadataValue (key, value);
    }
    else if (captureHostBinder.isNameBound (key))
    {
        // A reload re-applies every attribute; an impulse response the chain already plays is not loaded again.
        const auto& bound = captureHostBinder.getBoundName (key);

        if (captureHost.getMetadataValue (bound) != value)
            captureHost.setMetadataValue (bound, value);
    }

    // Runs after every attribute because a model or a position may change the delay of the chain.
    // When the whole-sample latency is the same, it returns without telling anyone.
    updateReportedLatency();
}

void KestruneProfilerAudioProcessor::parameterValuePublished (int index, float normalisedValue) noexcept
{
    if (index == KestrunePrototypeProgram::phaseInvert)
        polarity.store (normalisedValue >= 0.5f ? -1.0f : 1.0f);
    else if (index == KestrunePrototypeProgram::outputLevel)
        outputGain.store (2.0f * normalisedValue);
    else if (index == KestrunePrototypeProgram::inputLevel)
        inputGain.store (2.0f * normalisedValue);
}

void KestruneProfilerAudioProcessor::parameterValueChanged (int index, float normalisedValue)
{
    // Storing the same value twice does no harm, so it does not matter if it has been published
    // before.
    parameterValuePublished (index, normalisedValue);

    // Unbound parameters map to -1 and end here. For bound ones the latency is checked after the
    // value has been set, since the new value may be what changes it.
    if (const auto bound = captureHostBinder.mapIndex (index, -1); bound >= 0)
    {
        captureHost.setParameterValue (bound, normalisedValue);
        updateReportedLatency();
    }
}

// Refuses this one key whatever its value and accepts all others.
OperationResult KestruneProfilerAudioProcessor::validateSessionMetadata (const std::string& key, const nlohmann::json&)
{
    return key == "Profile" ? OperationResult::failure ("We no longer want to save this field")
                            : OperationResult::success();
}

void KestruneProfilerAudioProcessor::sessionMetadataChanged (const std::string& key, const nlohmann::json& value)
{
    // The audio road reads these three; anything but a JSON boolean counts as false.
    const auto flag = value.is_boolean() && value.get<bool>();

    if (key == "WaveformViewIsLimiter")
        waveformViewIsLimiter.store (flag);
    else if (key == "WaveformViewIsClipper")
        waveformViewIsClipper.store (flag);
    else if (key == "WaveformViewIsGate")
        waveformViewIsGate.store (flag);
}

std::unique_ptr<Sorvik::Program::BackwardCompatibilityHandler>
KestruneProfilerAudioProcessor::createBackwardCompatibilityHandler()
{
    return std::make_unique<ProgramUpdateHandler> (false, Sorvik::PluginProperties::getInstance()->getProgramVersion());
}

void KestruneProfilerAudioProcessor::stateRestored (const Sorvik::Program& restored)
{
    // A module the restored state switches on has what it reads from outside (a response, the hiss) before its
    // first block: the module loader reads it meanwhile, and the host's restore waits for it here.
    captureHost.getCore().waitForModuleResources();

    // Unmodified only when the program equals the stored preset it names, in the family its type names.
    const auto restoredText = restored.toJson().dump();
    // The order matters: the first family that accepts the program's type and holds a preset of
    // the same bank and name gives the verdict, and the next is not asked.
    const ProgramBankManagerStore::PresetType families[] = { ProgramBankManagerStore::userPresets,
                                                             ProgramBankManagerStore::signalChainPresets };

    for (const auto family : families)
    {
        auto& manager = programBankStore->getFamily (family);

        if (! manager.acceptsPresetType (restored))
            continue;

        if (const auto stored = manager.findProgram (restored.getBank(), restored.getName()))
        {
            // The whole JSON text is compared, so a difference in a single parameter or attribute
            // marks the program as modified.
            setProgramModified (stored->toJson().dump() != restoredText);
            return;
        }
    }

    // No stored preset carries this bank and name, so there is nothing the program could be equal
    // to.
    setProgramModified (true);
}

//==============================================================================
namespace
{
// Positions count from 1, and 0 means that the module is not in the chain. An attribute that is
// not a number reads as 0, which treats the module as absent.
int readPosition (const KestruneProfilerAudioProcessor& processor, const std::string& key)
{
    const auto& value = processor.getProgramAttribute (key);
    return value.is_number() ? value.get<int>() : 0;
}

void writePosition (KestruneProfilerAudioProcessor& processor, const std::string& key, int value, bool withUndo)
{
    if (withUndo)
        processor.setProgramAttributeWithUndo (key, value);
    else
        processor.setProgramAttribute (key, value);
}
} // namespace

// Gives the module a place and moves those at or behind it one place back. With modules at 1, 2
// and 3, inserting at 2 leaves the first at 1, puts the new one at 2 and the others at 3 and 4.
void KestruneProfilerAudioProcessor::insertModuleInChain (ModuleType type, int position, bool switchOn, bool withUndo)
{
    const auto& row = moduleDescriptions->descriptions.at (type);

    // A module already in the chain is left where it is. To move one, take it out first, as
    // loadProfile does.
    if (position <= 0 || readPosition (*this, row.mPositionKey) != 0)
        return;

    // The shifts and the insertion become one undo step. Undone one by one, they would pass
    // through states in which two modules share a place.
    if (withUndo)
        getUndoHandler().openStepGroup();

    for (const auto& [otherType, other] : moduleDescriptions->descriptions)
        if (otherType != type)
            if (const auto current = readPosition (*this, other.mPositionKey); current >= position)
                writePosition (*this, other.mPositionKey, current + 1, withUndo);

    writePosition (*this, row.mPositionKey, position, withUndo);

    if (withUndo)
        getUndoHandler().closeStepGroup();

    // An index of -1 marks a module without a status parameter. A module that is already on is not
    // written again, and no undo step is added here for the switch.
    if (switchOn && row.mStatusParameterIndex != -1)
        if (auto* status = getHostParameter (row.mStatusParameterIndex); status != nullptr && status->getValue() < 0.5f)
        {
            // The value change is enclosed in a gesture, as hosts expect when they record
            // automation.
            status->beginChangeGesture();
            status->setValueNotifyingHost (1.0f);
            status->endChangeGesture();
        }
}

void KestruneProfilerAudioProcessor::removeModuleFromChain (ModuleType type, bool withUndo)
{
    const auto& row = moduleDescriptions->descriptions.at (type);
    const auto removed = readPosition (*this, row.mPositionKey);

    // Leaves before a step group is opened, so removing an absent module adds no empty undo step.
    if (removed == 0)
        return;

    if (withUndo)
        getUndoHandler().openStepGroup();

    writePosition (*this, row.mPositionKey, 0, withUndo);

    // Closes the gap: with modules at 1, 2, 3 and 4, removing the second moves the last two to 2
    // and 3. Those in front of it stay.
    for (const auto& [otherType, other] : moduleDescriptions->descriptions)
        if (otherType != type)
            if (const auto current = readPosition (*this, other.mPositionKey); current > removed)
                writePosition (*this, other.mPositionKey, current - 1, withUndo);

    if (withUndo)
        getUndoHandler().closeStepGroup();
}

int KestruneProfilerAudioProcessor::getModulePosition (ModuleType type) const
{
    return readPosition (*this, moduleDescriptions->descriptions.at (type).mPositionKey);
}

void KestruneProfilerAudioProcessor::swapModulesInChain (ModuleType first, ModuleType second, bool withUndo)
{
    const auto& firstKey = moduleDescriptions->descriptions.at (first).mPositionKey;
    const auto& secondKey = moduleDescriptions->descriptions.at (second).mPositionKey;
    // Both positions are read before either is written; otherwise the second write would get back
    // the value just stored. If one module is out of the chain, it takes the other's place and the
    // other leaves.
    const auto firstPosition = readPosition (*this, firstKey);
    const auto secondPosition = readPosition (*this, secondKey);

    if (withUndo)
        getUndoHandler().openStepGroup();

    writePosition (*this, firstKey, secondPosition, withUndo);
    writePosition (*this, secondKey, firstPosition, withUndo);

    if (withUndo)
        getUndoHandler().closeStepGroup();
}

// Gives 0 for an empty chain, so the result plus 1 is the place for a module added at the end.
int KestruneProfilerAudioProcessor::getLastModulePosition() const
{
    int last = 0;

    for (const auto& [type, row] : moduleDescriptions->descriptions)
        last = std::max (last, readPosition (*this, row.mPositionKey));

    return last;
}

//==============================================================================
void KestruneProfilerAudioProcessor::bindPresets()
{
    // A preset parameter drives the processor parameter of the same name; the layouts index them differently.
    const PrototypeProfileBinder presetLayout;
    const auto& presetPrototype = presetLayout.getPrototype();

    // Matches by name and stops at the first slot that fits. Null parameters and unnamed slots are
    // passed over, and a preset parameter without a namesake stays unbound, so loadProfile does
    // not write it to the host parameters.
    for (int presetIndex = 0; presetIndex < presetPrototype.getNumParameters(); ++presetIndex)
        if (const auto* parameter = presetPrototype.getParameter (presetIndex); parameter != nullptr)
            for (const auto& slot : KestrunePrototypeProgram::getSlots())
                if (slot.name != nullptr && parameter->name == slot.name)
                {
                    presetBinder.bind (presetIndex, slot.index);
                    break;
                }

    for (const auto* name :
         { "CompressorModel", "Compressor2Model", "SaturationModel", "DelayModel", "ReverbModel",
           "CaptraCompressorDescription", "CaptraCompressor2Description", "CaptraSaturationDescription", "TracePreamp",
           "TraceCompressor", "TraceMasterEq", "TraceEffect", "TraceNotes", "TraceCategory" })
        presetBinder.bindNames (name, name);

    // The position keys come from the module descriptions, so a module added to that table is
    // bound without a change here.
    for (const auto& [type, row] : moduleDescriptions->descriptions)
        presetBinder.bindNames (row.mPositionKey, row.mPositionKey);

    // Only the capture host holds the pre-limiter output level and the matching curve of a preset.
    presetCaptureHostBinder.bind (98, 107);
    // These bindings go past the program straight to the capture host. They therefore hold in
    // loadProfile even when the preset is not applied to the processor.
    presetCaptureHostBinder.bindNames (Sorvik::KestruneModuleKeys::MatchingEq, Sorvik::KestruneModuleKeys::MatchingEq);
}

bool KestruneProfilerAudioProcessor::isModuleLocked (const ModuleDescription& row) const
{
    // A lock flag of another type only comes from a damaged state: such a module counts as unlocked.
    const auto& flag = getSessionMetadata (row.mLockKey);
    return flag.is_boolean() && flag.get<bool>();
}

namespace
{
// Keeps pack and preset names apart in a reference: the Base64 alphabet has no '|', so a name that
// contains one cannot be taken for the separator.
std::string toBase64 (const std::string& text)
{
    return juce::Base64::toBase64 (text.data(), text.size()).toStdString();
}

/** The text a standard Base64 field holds; nothing when the field is not Base64. */
std::optional<std::string> fromBase64 (const std::string& field)
{
    // Padded Base64 comes in groups of four characters, so another length is refused before
    // decoding. An empty field passes and gives an empty text.
    if (field.size() % 4 != 0)
        return std::nullopt;

    juce::MemoryOutputStream decoded;
    if (! juce::Base64::convertFromBase64 (decoded, field))
        return std::nullopt;

    return decoded.toString().toStdString();
}
} // namespace

// With applyToProcessor the preset is written into the program as one undo step. Without it the
// bound parameters and attributes stay as they are, and the preset supplies just what the capture
// host alone holds, plus the record of where it came from.
Sorvik::OperationResult KestruneProfilerAudioProcessor::loadProfile (const Sorvik::Program& preset,
                                                                     bool applyToProcessor)
{
    const auto& rows = moduleDescriptions->descriptions;
    std::array<int, ModuleDescriptions::numModuleTypes> savedPositions {};

    // Taken before the preset writes anything, because its attributes may move every module; the
    // locked ones are put back from these values.
    for (int type = 0; type < ModuleDescriptions::numModuleTypes; ++type)
        savedPositions[(size_t) type] = readPosition (*this, rows.at (type).mPositionKey);

    // The index counts in the preset's layout, not the host's, so it is compared with the indices
    // the descriptions keep for presets. A locked module protects its status switch as well as its
    // controls.
    const auto isLockedParameter = [&] (int presetIndex)
    {
        for (const auto& [type, row] : rows)
            if (isModuleLocked (row)
                && (row.mCaptraStatusParameterIndex == presetIndex
                    || std::find (row.mCaptraParameterIndices.begin(), row.mCaptraParameterIndices.end(), presetIndex)
                           != row.mCaptraParameterIndices.end()))
                return true;
        return false;
    };
    const auto isLockedAttribute = [&] (const std::string& name)
    {
        for (const auto& [type, row] : rows)
            if (isModuleLocked (row)
                && std::find (row.mCaptraAttributeKeys.begin(), row.mCaptraAttributeKeys.end(), name)
                       != row.mCaptraAttributeKeys.end())
                return true;
        return false;
    };

    // Loaded into the program, the preset is one undo step: every parameter it moves and every attribute it
    // writes, where it came from included.
    auto& undo = getUndoHandler();

    if (applyToProcessor)
        undo.openStepGroup();

    for (int index = 0; index < preset.getNumParameters(); ++index)
    {
        const auto* parameter = preset.getParameter (index);

        if (parameter == nullptr || isLockedParameter (index))
            continue;

        if (applyToProcessor && presetBinder.isBound (index))
        {
            const auto slot = presetBinder.getBoundIndex (index);

            if (auto* target = getHostParameter (slot))
            {
                // Both values are read from the parameter itself, so the undo step records what it
                // settled on rather than what the preset asked for. A parameter that did not move
                // adds no step.
                const auto before = target->getValue();
                target->setValueNotifyingHost (parameter->value);

                if (const auto after = target->getValue(); after != before)
                    undo.addStep ({ "Parameter", slot, before, after });
            }
        }

        // Stands outside the test of applyToProcessor on purpose: a reload passes false and needs
        // exactly this part.
        if (presetCaptureHostBinder.isBound (index))
            captureHost.setParameterValue (presetCaptureHostBinder.getBoundIndex (index), parameter->value);
    }

    flushParameterChanges();

    for (const auto& [name, entry] : preset.getMetadataMap())
    {
        if (isLockedAttribute (name))
            continue;

        // An attribute that already holds the preset's value is left alone: writing it again would only reload
        // what plays now and record a step that changes nothing.
        if (applyToProcessor && presetBinder.isNameBound (name))
            if (const auto& target = presetBinder.getBoundName (name); getProgramAttribute (target) != entry.value)
                setProgramAttributeWithUndo (target, entry.value);

        if (presetCaptureHostBinder.isNameBound (name))
            captureHost.setMetadataValue (presetCaptureHostBinder.getBoundName (name), entry.value);
    }

    // Locked modules keep their places; the others close up around them.
    bool reinserted = false;

    for (int type = 0; type < ModuleDescriptions::numModuleTypes; ++type)
    {
        const auto& row = rows.at (type);

        // A locked module that was not in the chain has no place to return to and is passed over.
        if (! isModuleLocked (row) || savedPositions[(size_t) type] <= 0)
            continue;

        // insertModuleInChain does nothing for a module that already has a place, so a place given
        // by the preset has to be cleared first. Removing also closes the gap, so the insertion
        // starts from a chain without it.
        if (readPosition (*this, row.mPositionKey) != 0)
            removeModuleFromChain (type, false);

        // The module is not switched on: its status belongs to what the lock protects.
        insertModuleInChain (type, savedPositions[(size_t) type], false, false);
        reinserted = true;
    }

    if (reinserted)
    {
        std::vector<std::pair<int, int>> chain; // position, module type
        for (int type = 0; type < ModuleDescriptions::numModuleTypes; ++type)
            if (const auto position = readPosition (*this, rows.at (type).mPositionKey); position != 0)
                chain.emplace_back (position, type);

        // The list was filled in order of module type and the sort is stable, so modules that
        // share a position keep that order and the result is the same on every load.
        std::stable_sort (chain.begin(), chain.end(), [] (auto& a, auto& b) { return a.first < b.first; });

        // Numbers the chain 1, 2, 3 and so on. A locked module put back at 6 behind a preset chain
        // of three would leave 4 and 5 empty; it ends at 4.
        for (size_t place = 0; place < chain.size(); ++place)
            setProgramAttribute (rows.at (chain[place].second).mPositionKey, (int) place + 1);
    }

    resetAudio();

    const std::pair<const char*, nlohmann::json> provenance[] = {
        { "ProfileReference", toBase64 (preset.getBank()) + "|" + toBase64 (preset.getName()) },
        { "ProfileName", preset.getName() },
        { "ProfilePack", preset.getBank() },
        { "CaptraPresetType", "UserPreset" },
    };

    for (const auto& [key, value] : provenance)
    {
        // The old value is read before it is overwritten, as the undo step needs it. The record is
        // stored in both modes, but the step is added just when the preset goes into the program.
        const auto before = getProgramAttribute (key);
        storeProgramAttribute (key, value);

        if (applyToProcessor && before != value)
            undo.addStep ({ "Metadata", key, before, value });
    }

    // Closes the group opened before the parameters were written. No return lies between the two;
    // an early exit added there has to close the group as well.
    if (applyToProcessor)
        undo.closeStepGroup();

    // The snapshot is made from the current program, so it has to wait until the new name and pack
    // are stored.
    refreshUsageEntities();

    sendActionMessage ("Performed loadProfile");

    // dynamic_cast of a null pointer gives null, so this is skipped when no editor is open.
    if (auto* editor = dynamic_cast<juce::AsyncUpdater*> (getActiveEditor()))
        editor->triggerAsyncUpdate();

    return Sorvik::OperationResult::success();
}

void KestruneProfilerAudioProcessor::loadProgramWithUndo (const Sorvik::Program& program)
{
    const auto count = getCurrentProgramObject().getNumParameters();
    std::vector<float> valuesBefore;

    // A missing parameter gets a 0 as a placeholder, so that the place in the vector stays equal
    // to the parameter index used further down.
    for (int index = 0; index < count; ++index)
        valuesBefore.push_back (getHostParameter (index) != nullptr ? getHostParameter (index)->getValue() : 0.0f);

    std::map<std::string, nlohmann::json> attributesBefore;

    for (const auto& [key, entry] : getCurrentProgramObject().getMetadataMap())
        attributesBefore.emplace (key, entry.value);

    // The reload forgets the history; the step that takes the load back is recorded after it.
    loadProgram (program);

    auto& undo = getUndoHandler();
    undo.openStepGroup();

    // Only parameters the load really moved get a step; the before value is found under the same
    // index.
    for (int index = 0; index < count; ++index)
        if (const auto* parameter = getHostParameter (index); parameter != nullptr)
            if (const auto after = parameter->getValue(); after != valuesBefore[(size_t) index])
                undo.addStep ({ "Parameter", index, valuesBefore[(size_t) index], after });

    // An attribute that the earlier program did not have gets no step, since there is no value to
    // go back to.
    for (const auto& [key, entry] : getCurrentProgramObject().getMetadataMap())
        if (const auto before = attributesBefore.find (key);
            before != attributesBefore.end() && before->second != entry.value)
            undo.addStep ({ "Metadata", key, before->second, entry.value });

    undo.closeStepGroup();
}

Sorvik::OperationResult KestruneProfilerAudioProcessor::loadPresetFromPack (const std::string& packName,
                                                                            const std::string& presetName,
                                                                            bool applyToProcessor)
{
    // Returns a negative index for an unknown pack; it must not reach the lookups below, which use
    // it as a subscript.
    const auto index = profilesManager->findProductIndex (packName);

    if (index < 0)
        return Sorvik::OperationResult::failure ("Pack not found");

    // The bank is read after the wait, because its list of presets is not complete while the pack
    // is loading.
    if (! waitForPack (index))
        return Sorvik::OperationResult::failure ("Pack \"" + packName + "\" did not finish loading");

    // The name must match exactly, and the first preset that bears it is loaded. Its result is
    // passed on to the caller.
    for (const auto* program : profilesManager->getProgramBankForProduct (index).getPrograms())
        if (program->getName() == presetName)
            return loadProfile (*program, applyToProcessor);

    return Sorvik::OperationResult::failure ("Preset not found in selected Pack");
}

bool KestruneProfilerAudioProcessor::waitForPack (int index) const
{
    // A pack that never finishes loading must not hang the host or the exchange's views.
    return profilesManager->getProducts()[(size_t) index]->waitUntilLoaded() != ProgramBankReference::loading;
}

void KestruneProfilerAudioProcessor::loadPackPreset (const std::string& packId, const std::string& presetName,
                                                     bool applyToProcessor)
{
    loadPresetFromPack (packId, presetName, applyToProcessor);
}

bool KestruneProfilerAudioProcessor::packContainsPreset (const std::string& packId, const std::string& presetName)
{
    // The exchange writes names with typographic quotes; a straight one typed in a search is taken as one.
    auto name = presetName;

    // A search for Don't is compared as the same word with the curved apostrophe U+2019. The text
    // is changed in a copy, and the names in the bank stay as they are.
    if (const auto apostrophe = name.find ('\''); apostrophe != std::string::npos)
        name.replace (apostrophe, 1, "\u2019");

    if (const auto quote = name.find ('"'); quote != std::string::npos)
        name.replace (quote, 1, "\u201D");

    // An unknown pack, or one still loading when the wait ends, is looked up in the default bank.
    auto index = profilesManager->findProductIndex (packId);

    // Turns a pack whose wait ran out into the same case as an unknown one, so the choice below
    // has a single test.
    if (index >= 0 && ! waitForPack (index))
        index = -1;

    const auto& programs = index >= 0 ? profilesManager->getProgramBankForProduct (index).getPrograms()
                                      : profilesManager->getDefaultProgramBank().getPrograms();

    for (const auto* program : programs)
        if (program->getName() == name)
            return true;

    return false;
}

void KestruneProfilerAudioProcessor::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // The profiles manager is what this listener is registered with. After a change in its
    // products the program's preset reference is looked up again, as its pack may be available
    // now.
    reloadCurrentProgram();
}

void KestruneProfilerAudioProcessor::refreshUsageEntities()
{
    usageReporter.publishEntities (
        makeUsageEntitySnapshot (getCurrentProgramObject(), *profilesManager, programBankStore));
}

void KestruneProfilerAudioProcessor::reloadCurrentProgram()
{
    namespace Keys = Sorvik::KestruneModuleKeys;
    // The curve and parameter 107 live in the capture host and not in the bound program, so those
    // of the preset played before would remain. They are put back first, and a preset found below
    // then sets its own.
    captureHost.setMetadataValue (Keys::MatchingEq, "");
    captureHost.setParameterValue (107, 0.5f);

    // A missing text or a value of another type reads as empty, so a damaged attribute counts as
    // having no reference.
    const auto textOf = [this] (const char* key)
    {
        const auto& value = getProgramAttribute (key);
        return value.is_string() ? value.get<std::string>() : std::string();
    };
    const auto reference = textOf ("ProfileReference");
    bool loadedFromPack = false;

    if (const auto separator = reference.find ('|'); ! reference.empty())
    {
        // A reference without its separator or with a field that is not Base64 only comes from a damaged
        // state: it names no preset.
        const auto pack = fromBase64 (reference.substr (0, separator));
        // The missing separator needs its own test: npos + 1 wraps round to 0, and substr would
        // return the whole text as the preset's name.
        const auto preset = separator == std::string::npos ? std::optional<std::string>()
                                                           : fromBase64 (reference.substr (separator + 1));

        // Both fields must have decoded, and the name "Default" stands for no pack preset, so
        // nothing is loaded for it.
        if (pack && preset && *pack != "Default" && *preset != "Default")
        {
            // Passes false because the program already holds its own parameters and attributes,
            // perhaps edited since. Applying the preset to them would throw those edits away.
            loadPresetFromPack (*pack, *preset, false);
            loadedFromPack = true;
        }
    }

    // A program of this type carries its matching curve in its own attributes, so the curve is
    // taken from there when no pack preset was looked up.
    if (! loadedFromPack && textOf ("CaptraPresetType") == "SignalChainPreset")
        captureHost.setMetadataValue (Keys::MatchingEq, getProgramAttribute (Keys::MatchingEq));

    // The base class is named explicitly, as a plain call would come back to this method. It runs
    // after the preset's share is in place, so the program's own values are applied last.
    AudioApplication::reloadCurrentProgram();
    refreshUsageEntities();
}
