/*
 * Runs real KestruneCore chains on small generated archives and checks which members they hold,
 * where parameters and metadata land, in which order the modules run and what comes out sample by
 * sample. A typical case sets the rate and block size, places and switches modules through the
 * helpers at the top, waits for what they read, then runs blocks through the stereo, mono or
 * mono-to-stereo entry. A module plays when its status is on and its position is above zero, so
 * the helpers set the two separately. Test doubles swapped into the model arrays report a chosen
 * latency or note their calls. A suite shares the archives, while the process-wide resource keeper
 * is emptied before each case.
 */
#include "models/chain/KestruneCore.h"

#include "AllocationCounter.h"
#include "MutexLockCounter.h"
#include "core/codecs/Base64.h"
#include "core/containers/ResourceKeeper.h"
#include "core/diagnostics/TimingRegistry.h"
#include "extensions/juce/PluginProperties.h"
#include "models/dynamics/Compressor1176Model.h"
#include "models/dynamics/CompressorCaptraModel.h"
#include "models/dynamics/CompressorSSLModel.h"
#include "models/eq/StudioEqModel.h"
#include "models/preamp/SaturationCaptraModel.h"
#include "models/preamp/TubeAndTapePreampModel.h"
#include "../resources/ArchiveFixtures.h"

#include <gtest/gtest.h>
#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <random>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace
{
using nlohmann::json;
using Sorvik::AudioProcessor;
using Sorvik::KestruneChainOrder;
using Sorvik::KestruneCore;
using Sorvik::KestruneCoreLayout;
using Sorvik::ProcessingMode;
using Sorvik::ProgrammableComponent;
using Order = KestruneChainOrder;
using Model = Sorvik::ProgrammableSpecializedAudioProcessor<double>;

constexpr double pi = 3.14159265358979323846;

//==============================================================================
// Small archives of our own in the test program's resources folder: the tape hiss, two reverb responses and
// two delay colours, each a few samples long.
std::vector<std::vector<std::int16_t>> decayingPair (int length, int seed)
{
    // Two channels drawn one after the other from the same generator, so left and right differ
    // while one seed gives the same pair at each call.
    std::vector<std::vector<std::int16_t>> channels (2, std::vector<std::int16_t> ((std::size_t) length));
    std::mt19937 random ((unsigned) seed);
    std::uniform_int_distribution<int> sample (-20000, 20000);

    // The envelope falls to 1/e every 20 samples and never exceeds 1, so the product stays within
    // 20000 either way and fits 16 bits. From index 199 on it is below 1/20000 and the cast
    // truncates every value to 0: the 960-sample hiss is silent after its first fifth or so.
    for (auto& channel : channels)
        for (int i = 0; i < length; ++i)
            channel[(std::size_t) i] = (std::int16_t) (sample (random) * std::exp (-0.05 * i));

    return channels;
}

// Resolves a name in the folder the plug-in properties give for resources, so the tests write
// their archives where the cores look for them.
juce::File archiveFile (const std::string& name)
{
    return Sorvik::PluginProperties::getResourcesFolder().getChildFile (name);
}

// The files TearDownTestSuite deletes. SetUpTestSuite names its archives itself, so an archive
// added there needs its name here too, or it stays in the resources folder after the run.
const char* const archiveNames[] = { "Kestrune.rsc", "Reverb.rsc", "Delay.rsc" };

// Holds the archives for a whole suite, as the cases only read them. The parameterised suite
// further down derives from this class and is a suite of its own to the test framework, so the
// files are deleted and written again for it.
class KestruneCoreTest : public ::testing::Test
{
public:
    // Runs once before the first case of a suite, ahead of any core: a core built without these
    // files would find no responses, colours or hiss to read.
    static void SetUpTestSuite()
    {
        using ArchiveFixtures::makeWav16;
        using ArchiveFixtures::writeZip;

        archiveFile ("").createDirectory();
        writeZip (archiveFile ("Kestrune.rsc"),
                  { { "AmpexTape_Stereo96kHz.wav", makeWav16 (decayingPair (960, 1), 96000) } });
        // The entry paths double as model names: the cases below pass them as "ReverbModel" and,
        // for the next archive, "DelayModel". Two entries in each is also the count the descriptor
        // checks expect, and the different seeds and lengths keep the responses distinct.
        writeZip (archiveFile ("Reverb.rsc"),
                  { { "Heaven/Chamber 1/Short.wav", makeWav16 (decayingPair (48, 2), 44100) },
                    { "Heaven/Chamber 1/Medium.wav", makeWav16 (decayingPair (96, 3), 44100) } });
        writeZip (archiveFile ("Delay.rsc"),
                  { { "Default/Reflection/Studio Tape.wav", makeWav16 (decayingPair (32, 4), 44100) },
                    { "Default/Reflection/Clean.wav", makeWav16 (decayingPair (16, 5), 44100) } });
    }

    static void TearDownTestSuite()
    {
        for (const auto* name : archiveNames)
            archiveFile (name).deleteFile();
    }

    // Each case starts with nothing kept for it by the cores of the case before.
    void SetUp() override
    {
        Sorvik::ResourceKeeper::shared().releaseAll();
    }
};

//==============================================================================
/** Two mono processors that report a latency the test chooses and pass audio through. */
class LatentPreamp : public Model
{
public:
    // Keeps a reference, not a copy: the caller's float has to outlive the preamp, and a later
    // change to it is what the next latency query returns.
    explicit LatentPreamp (const float& latencyToReport)
        : Model (96000.0f, "Latent Preamp", 8)
        , latency (latencyToReport)
    {
    }

    // Read at each call, so a new value is seen without a new preamp. The core still works with
    // the old one until it recomputes its compensation.
    float getProcessingLatency() override
    {
        return latency;
    }

protected:
    using AudioProcessor::processMono;

    // Plain pass-through, so the preamp reports a latency it does not really add. The
    // using-declaration above keeps the base's other overloads of this name visible, which this
    // override would hide.
    void processMono (const double* in, double* out, int numSamples) override
    {
        std::copy_n (in, numSamples, out);
    }

private:
    const float& latency;
};

// Both sides refer to the same float and therefore report the same latency. The result is a raw
// pointer because the model array's set() takes one.
KestruneCore::StereoWrapper* makeLatentPreamp (const float& latency)
{
    return new KestruneCore::StereoWrapper (std::make_unique<LatentPreamp> (latency),
                                            std::make_unique<LatentPreamp> (latency));
}

/** A compressor that passes audio through and notes each block it processes and each mode change. */
class SpyCompressor : public Sorvik::CompressorCaptraModel
{
public:
    // Several spies may write to one log, which then shows the order in which they ran relative to
    // each other. Destroying a spy does not touch the log, so a case may declare the log after the
    // core.
    SpyCompressor (std::string spyName, std::vector<std::string>& sharedLog)
        : name (std::move (spyName))
        , log (sharedLog)
    {
    }

    // Counts calls of the hook, not switches asked for: a switch to the mode already in force is
    // expected to leave it alone.
    int modeChanges = 0;

protected:
    using AudioProcessor::processMono;
    using AudioProcessor::processStereo;

    // The word after the name tells whether the chain was still mono when it reached this place.
    void processMono (const double* in, double* out, int numSamples) override
    {
        log.push_back (name + " mono");
        std::copy_n (in, numSamples, out);
    }

    // Called when the chain already carries two channels here, either from a stereo entry or after
    // the mono signal was spread.
    void processStereo (const double* inL, const double* inR, double* outL, double* outR, int numSamples) override
    {
        log.push_back (name + " stereo");
        std::copy_n (inL, numSamples, outL);
        std::copy_n (inR, numSamples, outR);
    }

    // The new mode is left unnamed, as the cases count the calls and read the mode from the
    // getters.
    void processingModeChanged (int) override
    {
        ++modeChanges;
    }

private:
    std::string name;
    std::vector<std::string>& log;
};

//==============================================================================
void setPosition (KestruneCore& core, int module, const json& position)
{
    // The assertion sits in a helper, so a refused position ends the helper and marks the case as
    // failed, but the calling case carries on with the module at its old place.
    const auto result = core.setMetadataValue (KestruneCoreLayout::positionKey (module), position);
    ASSERT_TRUE (result.succeeded) << result.message;
}

/** Every module in the chain, in the order of KestruneChainOrder::Module, the limiter last when asked. */
void placeEveryModule (KestruneCore& core, bool limiterLast)
{
    // Fifteen modules get positions 1 to 15, so no two share a place. The limiter lands on 9 with
    // six modules after it, unless it is asked to be last: 20 then lies above every other
    // position.
    for (int module = 0; module < Order::numModules; ++module)
        setPosition (core, module, module == Order::limiter && limiterLast ? 20 : module + 1);

    // What a module switched on here reads from outside is in before a block runs, as a host's restore waits.
    core.waitForModuleResources();
}

// One status parameter for each of the fifteen modules, without parameter 0, the core's own
// status. A new module needs its number here and a row in switchCases below.
const int statusParameters[] = { 1, 2, 3, 4, 5, 6, 105, 106, 124, 130, 134, 158, 207, 214, 222 };

// Any status of 0.5 or more counts as on. Positions are left alone, so a module at 0 stays
// bypassed even after a switch to 1.
void switchEveryModule (KestruneCore& core, float status)
{
    for (const int parameter : statusParameters)
        core.setParameterValue (parameter, status);

    // One wait after the loop covers whatever the switches asked the loader for. Without it a
    // first block could meet a module whose response or hiss is still being read.
    core.waitForModuleResources();
}

// Drops the timing labels and keeps the processors in chain order, so an expected order can be
// written as a plain list of addresses.
std::vector<AudioProcessor*> processorsOf (const KestruneCore::Chain& chain)
{
    std::vector<AudioProcessor*> processors;

    for (const auto& entry : chain)
        processors.push_back (entry.processor);

    return processors;
}

/** One block of silence through the stereo entry, which is where a new compensation delay is taken up. */
void runOneBlock (KestruneCore& core)
{
    // The same buffers serve as input and output. Sixty-four samples fit the block size of 128 a
    // new core starts with, so a case may call this before it sets one of its own.
    std::vector<double> left (64), right (64);
    core.runStereo (left.data(), right.data(), left.data(), right.data(), 64);
}

// Builds the text form of a matching EQ curve: the first float is the curve's sample rate, the
// others are its samples, each four bytes long, all of it Base64.
std::string base64Curve (const std::vector<float>& floats)
{
    std::string bytes;

    for (const auto value : floats)
    {
        // Copying the bytes gives the float's bit pattern without reading it through a pointer of
        // another type.
        std::uint32_t bits;
        std::memcpy (&bits, &value, sizeof bits);

        // Lowest byte first whatever the machine's own order: 1.0f has the bits 0x3F800000 and
        // goes in as 00 00 80 3F.
        for (int shift = 0; shift < 32; shift += 8)
            bytes.push_back ((char) ((bits >> shift) & 0xffu));
    }

    return Sorvik::Base64::encode (reinterpret_cast<const unsigned char*> (bytes.data()), bytes.size());
}

// A convolver's curve as loaded, with the rate it was given for. The defaulted comparison is exact
// for every sample and for the rate, with no tolerance.
struct StoredCurve
{
    std::vector<float> samples;
    float sampleRate;

    bool operator== (const StoredCurve&) const = default;
};

// Takes a copy, so two snapshots can be compared after the convolver has moved on to another
// curve.
StoredCurve storedCurveOf (KestruneCore::MatchingEqConvolver& convolver)
{
    // The returned vector is built before this lock is released, so the pointer and the length
    // used for the copy belong to the same curve.
    const std::scoped_lock lock (convolver.getKernelLock());
    const auto* curve = convolver.getStoredCurve();
    return { { curve, curve + convolver.getStoredCurveLength() }, convolver.getStoredCurveRate() };
}

// What a convolver holds after a reset: 64 samples with a one in front, which leaves a signal as
// it is. The rate is the one the convolver runs at.
StoredCurve unitImpulseAt (float sampleRate)
{
    std::vector<float> impulse (64, 0.0f);
    impulse[0] = 1.0f;
    return { impulse, sampleRate };
}

//==============================================================================
TEST_F (KestruneCoreTest, BuildsEveryMemberInOrderWithItsRatesAndNames)
{
    // Built without a rate, a block size or a switch of its own, so everything checked below is
    // what construction alone leaves.
    KestruneCore core;

    // Members are built in declaration order, and later members lie at higher addresses.
    const void* const members[] = { &core.eq1,
                                    &core.preampModels,
                                    &core.compressorModels,
                                    &core.compressor2Models,
                                    &core.transientDesigner,
                                    &core.deesser,
                                    &core.eq2,
                                    &core.clipper,
                                    &core.eq3,
                                    &core.lofi,
                                    &core.cassette,
                                    &core.gate,
                                    &core.selectedCompressorModel,
                                    &core.selectedCompressor2Model,
                                    &core.selectedPreampModel,
                                    &core.compensationDelayLeft,
                                    &core.compensationDelayRight,
                                    &core.matchingEqWrapper,
                                    &core.reverb,
                                    &core.delay,
                                    &core.limiter,
                                    &core.limiterLatencyDelay,
                                    &core.binders };

    // A member moved in the class declaration fails where the addresses step down, and the printed
    // index names the later of the two.
    for (std::size_t i = 1; i < std::size (members); ++i)
        EXPECT_LT (members[i - 1], members[i]) << i;

    // Two pointers to one object: names and parameter counts come from the component interface,
    // rates and block sizes from the processor interface.
    struct Component
    {
        const ProgrammableComponent* component;
        const AudioProcessor* processor;
        const char* name;
        int parameters;
        float rate;
    };

    // The reverb and the delay start at 44100 Hz and the rest of the table at 96000. The
    // difference lasts until setSampleRate, which brings them to one rate.
    const Component components[] = {
        { &core, &core, "Kestrune Core", 229, 96000.0f },
        { &core.eq1, &core.eq1, "Studio Eq", 30, 96000.0f },
        { &core.eq2, &core.eq2, "Studio Eq", 30, 96000.0f },
        { &core.eq3, &core.eq3, "Studio Eq", 30, 96000.0f },
        { &core.clipper, &core.clipper, "Clipper", 4, 96000.0f },
        { &core.transientDesigner, &core.transientDesigner, "Transient Shaper", 8, 96000.0f },
        { &core.deesser, &core.deesser, "Deesser", 8, 96000.0f },
        { &core.lofi, &core.lofi, "LoFi Processor", 7, 96000.0f },
        { &core.cassette, &core.cassette, "Cassette Processor", 8, 96000.0f },
        { &core.gate, &core.gate, "Gate Processor", 7, 96000.0f },
        { &core.reverb, &core.reverb, "Kestrune Convolution Reverb", 15, 44100.0f },
        { &core.delay, &core.delay, "Kestrune Delay", 14, 44100.0f },
        { &core.limiter, &core.limiter, "Studio Limiter", 6, 96000.0f },
    };

    for (const auto& c : components)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (c.component->getComponentName(), c.name);
        EXPECT_EQ (c.component->getNumParameters(), c.parameters);
        EXPECT_EQ (c.processor->getSampleRate(), c.rate);
        EXPECT_EQ (c.processor->getMaximumBlockSize(), 128);
    }

    EXPECT_EQ (core.getProcessingMode(), ProcessingMode::Process);
    EXPECT_EQ (core.getSecondaryMode(), ProcessingMode::Process);
    EXPECT_EQ (core.getChannelLayout(), Sorvik::ChannelLayout::Mono);
    EXPECT_EQ (core.getNumInputChannels(), 2);
    EXPECT_EQ (core.getNumOutputChannels(), 2);
    EXPECT_EQ (core.getTempo(), 120.0f);
    // Fifteen module positions plus "DelayModel", "ReverbModel", "MatchingEq" and
    // "CaptraSaturationDescription". That the binders also number 19 is a coincidence; they are
    // counted by module family and model.
    EXPECT_EQ (core.getMetadata().size(), 19u);
    EXPECT_EQ (core.binders.size(), 19u);

    // The model arrays, full, with nothing selected but their first entries.
    ASSERT_EQ (core.preampModels.getCount(), 3);
    // Asserted rather than expected, as are the counts around it: the casts below index the arrays
    // and must not run past a short one.
    ASSERT_EQ (core.compressorModels.getCount(), 4);
    ASSERT_EQ (core.compressor2Models.getCount(), 4);
    EXPECT_NE (dynamic_cast<Sorvik::TubeAndTapePreampModel*> (&core.preampModels[0]->getLeft()), nullptr);
    EXPECT_NE (dynamic_cast<Sorvik::TubeAndTapePreampModel*> (&core.preampModels[0]->getRight()), nullptr);

    // Both entries are of one class, so the cast tells them from the tube model but not from each
    // other.
    for (int i : { 1, 2 })
    {
        EXPECT_NE (dynamic_cast<Sorvik::SaturationCaptraModel*> (&core.preampModels[i]->getLeft()), nullptr);
        EXPECT_NE (dynamic_cast<Sorvik::SaturationCaptraModel*> (&core.preampModels[i]->getRight()), nullptr);
    }

    for (const auto* models : { &core.compressorModels, &core.compressor2Models })
    {
        EXPECT_NE (dynamic_cast<Sorvik::Compressor1176Model*> ((*models)[0]), nullptr);
        EXPECT_NE (dynamic_cast<Sorvik::CompressorSSLModel*> ((*models)[1]), nullptr);
        EXPECT_NE (dynamic_cast<Sorvik::CompressorCaptraModel*> ((*models)[2]), nullptr);
        EXPECT_NE (dynamic_cast<Sorvik::CompressorCaptraModel*> ((*models)[3]), nullptr);
        // Same class, separate objects: the chain has a parameter set for each of the two, and a
        // shared object would have the second overwrite the first.
        EXPECT_NE ((*models)[2], (*models)[3]);
    }

    for (const auto* eq : { &core.eq1, &core.eq2, &core.eq3 })
        EXPECT_NE (dynamic_cast<Sorvik::StudioEqModel*> (&eq->getLeft()), nullptr);

    EXPECT_EQ (core.selectedPreampModel.load(), 0);
    EXPECT_EQ (core.selectedCompressorModel.load(), 0);
    EXPECT_EQ (core.selectedCompressor2Model.load(), 0);

    // Delay lines: built at 44100 Hz with 88200 samples; the compensation at 300 minus the preamp's 0.
    for (const auto* line : { &core.compensationDelayLeft, &core.compensationDelayRight })
    {
        EXPECT_EQ (line->getSampleRate(), 44100.0f);
        EXPECT_EQ (line->getReservedCapacity(), 88200);
        EXPECT_LE (line->getCapacity(), 1024); // the ring follows the 300 samples
        EXPECT_EQ (line->getDelay(), 300);
    }

    auto& latencyDelay = core.limiterLatencyDelay;
    EXPECT_EQ (latencyDelay.getSampleRate(), 44100.0f);

    for (const auto* line : { &latencyDelay.getLeftLine(), &latencyDelay.getRightLine() })
    {
        // The line that stands in for the limiter must be as long as the limiter's own latency, or
        // the chain's delay would change when the one replaces the other.
        EXPECT_EQ (line->getReservedCapacity(), 88200);
        EXPECT_EQ (line->getDelay(), (int) core.limiter.getLatency());
    }

    // The matching EQ: an undersampler holding an undersampler holding the two convolvers.
    auto& outer = core.matchingEqWrapper;
    // The nesting is walked from the outside in, and each level is asserted before the next is
    // reached through it.
    ASSERT_EQ (outer.getProcessors().getCount(), 1);
    auto* inner = dynamic_cast<Sorvik::FFTConvolutionFIRUndersamplerWrapper*> (outer.getProcessors()[0]);
    ASSERT_NE (inner, nullptr);
    ASSERT_EQ (inner->getProcessors().getCount(), 1);
    auto* stereo = dynamic_cast<Sorvik::SpecializedAudioProcessorStereoWrapper<float>*> (inner->getProcessors()[0]);
    ASSERT_NE (stereo, nullptr);
    // The getters lead to the very convolvers inside the wrappers, so later cases use them instead
    // of walking the nesting again.
    EXPECT_EQ (&stereo->getLeft(), &core.getMatchingEqLeft());
    EXPECT_EQ (&stereo->getRight(), &core.getMatchingEqRight());
    // The inner factor is fixed at 2 while the outer one follows the rate. At 192000 Hz the outer
    // halves to 96000 and the inner to 48000; at 48000 Hz the outer factor is 1 and the convolvers
    // run at 24000.
    EXPECT_EQ (inner->getFactor(), 2);
    EXPECT_EQ (inner->getSampleRate(), outer.getSampleRate() / (float) outer.getFactor());
    EXPECT_EQ (stereo->getSampleRate(), inner->getSampleRate() / (float) inner->getFactor());

    // The shared resources, with what the archives hold (the hiss once the cassette plays).
    setPosition (core, Order::cassette, 1);
    core.waitForModuleResources();
    ASSERT_NE (core.cassette.getHissLoader(), nullptr);
    EXPECT_TRUE (core.cassette.getHissLoader()->hasSamples());
    ASSERT_NE (core.reverb.getDescriptor(), nullptr);
    EXPECT_EQ (core.reverb.getDescriptor()->entriesByPath.size(), 2u);
    ASSERT_NE (core.delay.getDescriptor(), nullptr);
    EXPECT_EQ (core.delay.getDescriptor()->entriesByPath.size(), 2u);
}

TEST_F (KestruneCoreTest, PrintsTheCassetteTimingLineAndSharesResourcesUntilTheLastCoreGoes)
{
    // The match covers everything captured, not a part of it, so any other line printed while a
    // core is built fails the case as well.
    const std::regex timingLine ("KestruneCassetteProcessor\\(constructor\\) took: [0-9]+ms\n");

    ::testing::internal::CaptureStdout();
    auto first = std::make_unique<KestruneCore>();
    EXPECT_TRUE (std::regex_match (::testing::internal::GetCapturedStdout(), timingLine));

    ::testing::internal::CaptureStdout();
    auto second = std::make_unique<KestruneCore>();
    EXPECT_TRUE (std::regex_match (::testing::internal::GetCapturedStdout(), timingLine));

    // The cassettes take the hiss when they first play.
    setPosition (*first, Order::cassette, 1);
    setPosition (*second, Order::cassette, 1);
    first->waitForModuleResources();
    second->waitForModuleResources();

    // A second core takes the live objects: nothing is decoded or indexed again.
    EXPECT_EQ (first->cassette.getHissLoader(), second->cassette.getHissLoader());
    EXPECT_EQ (first->reverb.getDescriptor(), second->reverb.getDescriptor());
    EXPECT_EQ (first->delay.getDescriptor(), second->delay.getDescriptor());
    // Two cassettes, two owners: the keeper adds no reference of its own while the cores live.
    EXPECT_EQ (first->cassette.getHissLoader().use_count(), 2);

    // Weak pointers watch the objects without holding them. A shared pointer kept here would make
    // the expiry checks below fail by itself.
    std::weak_ptr<const void> hiss = first->cassette.getHissLoader();
    std::weak_ptr<const void> reverbIndex = first->reverb.getDescriptor();
    std::weak_ptr<const void> delayIndex = first->delay.getDescriptor();

    first.reset();
    // The second core still uses the objects, so the end of the first must not take them away.
    EXPECT_FALSE (hiss.expired());
    second.reset();

    // The last core has gone: the process's keeper holds them for the next one a while longer.
    EXPECT_FALSE (hiss.expired());
    EXPECT_FALSE (reverbIndex.expired());
    EXPECT_FALSE (delayIndex.expired());
    {
        // The scope ends this core before the keeper is emptied; alive any longer, it would hold
        // the resources itself and nothing would expire.
        KestruneCore soon;
        setPosition (soon, Order::cassette, 1);
        soon.waitForModuleResources();
        // The same object as before both cores went, so the hiss was not decoded a second time.
        EXPECT_EQ (soon.cassette.getHissLoader(), hiss.lock());
        EXPECT_EQ (soon.reverb.getDescriptor(), reverbIndex.lock());
    }

    // Once the keeper lets them go, nothing holds them.
    Sorvik::ResourceKeeper::shared().releaseAll();
    EXPECT_TRUE (hiss.expired());
    EXPECT_TRUE (reverbIndex.expired());
    EXPECT_TRUE (delayIndex.expired());

    // The next core builds them again, from the archives.
    ::testing::internal::CaptureStdout();
    KestruneCore third;
    EXPECT_TRUE (std::regex_match (::testing::internal::GetCapturedStdout(), timingLine));
    setPosition (third, Order::cassette, 1);
    third.waitForModuleResources();
    EXPECT_TRUE (third.cassette.getHissLoader()->hasSamples());
    // A single owner shows that the loader is newly made and that nothing from the earlier cores
    // has survived.
    EXPECT_EQ (third.cassette.getHissLoader().use_count(), 1);
    EXPECT_EQ (third.reverb.getDescriptor()->entriesByPath.size(), 2u);
}

TEST_F (KestruneCoreTest, IsBuiltWithItsDefaultsPushedIntoTheModules)
{
    KestruneCore core;

    // The defaults are compared before anything is set, so a constructor that pushes a value into
    // the modules and alters it on the way shows here.
    for (int index = 0; index < KestruneCoreLayout::numParameters; ++index)
        EXPECT_EQ (core.getParameterValue (index), core.getParameterDefault (index)) << index;

    EXPECT_EQ (core.getMetadataValue ("ModulePositionEq1"), json (1));
    EXPECT_EQ (core.getMetadataValue ("ModulePositionTransientShaper"), json (3));
    EXPECT_EQ (core.getMetadataValue ("ModulePositionCompressor2"), json (0));
    EXPECT_EQ (core.getMetadataValue ("ModulePositionGate"), json (0));
    // Indexed by module, not by place in the chain: the first nine modules sit at 1 to 9 and the
    // last six are out. The metadata keys above read the same values by name.
    EXPECT_EQ (core.getModulePositions(),
               (KestruneChainOrder::Positions { 1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0, 0, 0, 0 }));
    EXPECT_TRUE (core.isLimiterLast()); // every other module sits below the limiter's 9

    const auto process = ProcessingMode::Process;
    const auto bypass = ProcessingMode::Bypass;
    const struct
    {
        const char* description;
        std::vector<AudioProcessor*> members;
        // Whether the chain switches this member through its processing mode or through its
        // secondary mode. The row checks that one and says nothing of the other.
        bool primary;
        int mode;
    } modes[] = {
        { "core: Status 1", { &core }, false, process },
        { "eq1: on, at 1", { &core.eq1 }, true, process },
        { "preamps: on, at 2", { core.preampModels[0], core.preampModels[1], core.preampModels[2] }, true, process },
        { "compressors: on, at 4",
          { core.compressorModels[0], core.compressorModels[1], core.compressorModels[2], core.compressorModels[3] },
          true,
          process },
        { "transient designer: off", { &core.transientDesigner }, false, bypass },
        { "de-esser: off", { &core.deesser }, false, bypass },
        { "eq2: on, at 6", { &core.eq2 }, true, process },
        { "delay: off", { &core.delay }, false, bypass },
        { "reverb: off", { &core.reverb }, false, bypass },
        { "limiter: on, at 9", { &core.limiter }, false, process },
        { "clipper: off", { &core.clipper }, false, bypass },
        { "eq3: on, but at 0", { &core.eq3 }, true, bypass },
        { "second compressors: on, but at 0",
          { core.compressor2Models[0], core.compressor2Models[1], core.compressor2Models[2],
            core.compressor2Models[3] },
          true,
          bypass },
        { "lo-fi: on, but at 0", { &core.lofi }, false, bypass },
        { "cassette: on, but at 0", { &core.cassette }, false, bypass },
        { "gate: off", { &core.gate }, false, bypass },
    };

    // A module runs when it is both on and placed. The third EQ is on at position 0 and must read
    // as bypassed, just like the clipper, which is off.
    for (const auto& m : modes)
        for (auto* member : m.members)
            EXPECT_EQ (m.primary ? member->getProcessingMode() : member->getSecondaryMode(), m.mode) << m.description;

    // Mixes split into dry and wet, the pre-limiter level at 0 dB.
    for (const auto* models : { &core.compressorModels, &core.compressor2Models })
    {
        for (auto* model : *models)
        {
            // Entries 10 and 11 are the dry and wet levels. A mix at its default of 1 gives 0 and
            // 1: the compressors start fully wet.
            EXPECT_EQ (model->getParameterValue (10), 0.0f);
            EXPECT_EQ (model->getParameterValue (11), 1.0f);
        }
    }

    // For the delay the levels sit at 5 and 6, for the reverb at 12 and 13. Their mixes default to
    // one half, which splits evenly.
    EXPECT_EQ (core.delay.getParameterValue (5), 0.5f);
    EXPECT_EQ (core.delay.getParameterValue (6), 0.5f);
    EXPECT_EQ (core.reverb.getParameterValue (12), 0.5f);
    EXPECT_EQ (core.reverb.getParameterValue (13), 0.5f);
    EXPECT_EQ (core.getMatchingEqLeft().getOutputGain(), 1.0f);
    EXPECT_EQ (core.getMatchingEqRight().getOutputGain(), 1.0f);
}

//==============================================================================
struct SwitchCase
{
    int parameter;
    int module; // -1 for the core's own Status
    // True when the switch shows in the processing mode, false when it shows in the secondary
    // mode.
    bool primary;
    // A function rather than a list, since the table exists before any core does; a case hands in
    // its own core to get the members.
    std::function<std::vector<AudioProcessor*> (KestruneCore&)> members;
};

// The count is written out and matches the three entries asserted in the construction case. A
// fourth preamp would go unchecked here until it is added.
std::vector<AudioProcessor*> allOf (const KestruneCore::PreampModels& models)
{
    return { models[0], models[1], models[2] };
}

// Serves both compressor slots, as their arrays are of the same type with four entries each.
std::vector<AudioProcessor*> allOf (const KestruneCore::CompressorModels& models)
{
    return { models[0], models[1], models[2], models[3] };
}

// A status switches every model of its module, not just the selected one, so a later change of
// selection finds the new model in the right mode already.
const SwitchCase switchCases[] = {
    { 0, -1, false, [] (KestruneCore& c) { return std::vector<AudioProcessor*> { &c }; } },
    { 1, Order::eq1, true, [] (KestruneCore& c) { return std::vector<AudioProcessor*> { &c.eq1 }; } },
    { 2, Order::color, true, [] (KestruneCore& c) { return allOf (c.preampModels); } },
    { 3, Order::compressor, true, [] (KestruneCore& c) { return allOf (c.compressorModels); } },
    { 4, Order::transientShaper, false,
      [] (KestruneCore& c) { return std::vector<AudioProcessor*> { &c.transientDesigner }; } },
    { 5, Order::deesser, false, [] (KestruneCore& c) { return std::vector<AudioProcessor*> { &c.deesser }; } },
    { 6, Order::eq2, true, [] (KestruneCore& c) { return std::vector<AudioProcessor*> { &c.eq2 }; } },
    { 105, Order::delay, false, [] (KestruneCore& c) { return std::vector<AudioProcessor*> { &c.delay }; } },
    { 106, Order::reverb, false, [] (KestruneCore& c) { return std::vector<AudioProcessor*> { &c.reverb }; } },
    { 124, Order::limiter, false, [] (KestruneCore& c) { return std::vector<AudioProcessor*> { &c.limiter }; } },
    { 130, Order::clipper, false, [] (KestruneCore& c) { return std::vector<AudioProcessor*> { &c.clipper }; } },
    { 134, Order::eq3, true, [] (KestruneCore& c) { return std::vector<AudioProcessor*> { &c.eq3 }; } },
    { 158, Order::compressor2, true, [] (KestruneCore& c) { return allOf (c.compressor2Models); } },
    { 207, Order::lofi, false, [] (KestruneCore& c) { return std::vector<AudioProcessor*> { &c.lofi }; } },
    { 214, Order::cassette, false, [] (KestruneCore& c) { return std::vector<AudioProcessor*> { &c.cassette }; } },
    { 222, Order::gate, false, [] (KestruneCore& c) { return std::vector<AudioProcessor*> { &c.gate }; } },
};

TEST_F (KestruneCoreTest, StatusAndPositionSwitchEachModule)
{
    // One core for the whole table: a switch that reached another row's members would leave them
    // in a mode that row does not expect at some step.
    KestruneCore core;
    // Not a number is neither above nor below the threshold; the table expects it to leave the
    // module bypassed.
    const auto nan = std::numeric_limits<float>::quiet_NaN();

    // Each step: set the status (or leave it when NaN-free is not asked), then the position, and the mode.
    const struct
    {
        const char* description;
        // Empty leaves the status as the step before set it, and an empty position likewise.
        std::optional<float> status;
        std::optional<int> position;
        int mode;
    } steps[] = {
        { "on at the threshold, placed", 0.5f, 3, ProcessingMode::Process },
        { "just below the threshold", 0.4999f, {}, ProcessingMode::Bypass },
        { "status not a number", nan, {}, ProcessingMode::Bypass },
        { "on again", 1.0f, {}, ProcessingMode::Process },
        { "taken out of the chain", {}, 0, ProcessingMode::Bypass },
        { "placed again", {}, 7, ProcessingMode::Process },
        { "a negative position", {}, -2, ProcessingMode::Bypass },
        { "off while out of the chain", 0.0f, 0, ProcessingMode::Bypass },
        { "placed while off", {}, 4, ProcessingMode::Bypass },
        { "on while placed", 0.75f, {}, ProcessingMode::Process },
    };

    // The steps build on one another. "taken out of the chain" keeps the status of 1 from the step
    // before, so "placed again" processes without a new status, while "placed while off" stays
    // bypassed because 0 was set in between.
    for (const auto& row : switchCases)
    {
        SCOPED_TRACE (row.parameter);
        const auto members = row.members (core);

        for (const auto& step : steps)
        {
            // The core itself has no position, so a step that changes nothing but the position
            // says nothing about it.
            if (row.module < 0 && ! step.status.has_value())
                continue;

            SCOPED_TRACE (step.description);

            if (step.status)
                core.setParameterValue (row.parameter, *step.status);

            // A negative position is accepted and stored like any other whole number, and counts
            // as out of the chain.
            if (step.position && row.module >= 0)
                setPosition (core, row.module, *step.position);

            for (auto* member : members)
                EXPECT_EQ (row.primary ? member->getProcessingMode() : member->getSecondaryMode(), step.mode);
        }
    }
}

TEST_F (KestruneCoreTest, ARepeatedSwitchCallsNoHookOfItsModules)
{
    KestruneCore core;
    std::vector<std::string> log;
    // Takes the place of the first compressor model. The pointer is kept so that the count can be
    // read while the array holds the spy.
    auto* spy = new SpyCompressor ("compressor", log);
    core.compressorModels.set (0, spy);

    core.setParameterValue (3, 1.0f); // the spy was built processing
    EXPECT_EQ (spy->modeChanges, 0);
    core.setParameterValue (3, 0.0f);
    EXPECT_EQ (spy->modeChanges, 1);
    // Below 0.5 and therefore off like the 0 before it: the parameter changes, the mode does not,
    // and the hook stays quiet.
    core.setParameterValue (3, 0.2f);
    EXPECT_EQ (spy->modeChanges, 1);
    // A move from one place to another while switched off leaves the module bypassed, so again
    // nothing is to be reported.
    setPosition (core, Order::compressor, 2);
    EXPECT_EQ (spy->modeChanges, 1);
    core.setParameterValue (3, 1.0f);
    EXPECT_EQ (spy->modeChanges, 2);
}

TEST_F (KestruneCoreTest, LoFiStatusSwitchesTheModuleButNotItsOwnStatus)
{
    KestruneCore core;
    setPosition (core, Order::lofi, 3);
    EXPECT_EQ (core.lofi.getSecondaryMode(), ProcessingMode::Process);

    core.setParameterValue (207, 0.0f);
    EXPECT_EQ (core.lofi.getSecondaryMode(), ProcessingMode::Bypass);
    // The chain works through the secondary mode and leaves the module's own status parameter at
    // 1, so the module has two separate switches.
    EXPECT_EQ (core.lofi.getParameterValue (0), 1.0f);
}

//==============================================================================
TEST_F (KestruneCoreTest, MixParametersSplitIntoDryAndWetLevels)
{
    // Mix 48 serves compressor models 0 and 1 together, 97 model 2 and 103 model 3; 170, 182 and
    // 188 do the same for the second compressor. The delay and the reverb have one mix each.
    const struct
    {
        int parameter;
        float value;
        std::function<std::vector<ProgrammableComponent*> (KestruneCore&)> targets;
        // Neighbours that must not hear of the change, among them models of the other compressor
        // slot.
        std::function<std::vector<ProgrammableComponent*> (KestruneCore&)> untouched;
        // Index of the dry level among the target's own parameters; the wet level follows it
        // directly in each of these rows.
        int dry;
        int wet;
    } cases[] = {
        { 48, 0.25f,
          [] (KestruneCore& c) {
              return std::vector<ProgrammableComponent*> { c.compressorModels[0], c.compressorModels[1] };
          },
          [] (KestruneCore& c) {
              return std::vector<ProgrammableComponent*> { c.compressorModels[2], c.compressorModels[3] };
          },
          10, 11 },
        { 97, 0.3f, [] (KestruneCore& c) { return std::vector<ProgrammableComponent*> { c.compressorModels[2] }; },
          [] (KestruneCore& c) {
              return std::vector<ProgrammableComponent*> { c.compressorModels[0], c.compressorModels[3] };
          },
          10, 11 },
        { 103, 0.6f, [] (KestruneCore& c) { return std::vector<ProgrammableComponent*> { c.compressorModels[3] }; },
          [] (KestruneCore& c) {
              return std::vector<ProgrammableComponent*> { c.compressorModels[1], c.compressorModels[2] };
          },
          10, 11 },
        { 170, 0.125f,
          [] (KestruneCore& c) {
              return std::vector<ProgrammableComponent*> { c.compressor2Models[0], c.compressor2Models[1] };
          },
          [] (KestruneCore& c) {
              return std::vector<ProgrammableComponent*> { c.compressor2Models[2], c.compressorModels[0] };
          },
          10, 11 },
        { 182, 0.4f, [] (KestruneCore& c) { return std::vector<ProgrammableComponent*> { c.compressor2Models[2] }; },
          [] (KestruneCore& c) {
              return std::vector<ProgrammableComponent*> { c.compressor2Models[3], c.compressorModels[2] };
          },
          10, 11 },
        { 188, 0.9f, [] (KestruneCore& c) { return std::vector<ProgrammableComponent*> { c.compressor2Models[3] }; },
          [] (KestruneCore& c) {
              return std::vector<ProgrammableComponent*> { c.compressor2Models[0], c.compressorModels[3] };
          },
          10, 11 },
        { 107, 0.2f, [] (KestruneCore& c) { return std::vector<ProgrammableComponent*> { &c.delay }; },
          [] (KestruneCore& c) { return std::vector<ProgrammableComponent*> { &c.reverb }; }, 5, 6 },
        { 117, 0.7f, [] (KestruneCore& c) { return std::vector<ProgrammableComponent*> { &c.reverb }; },
          [] (KestruneCore& c) { return std::vector<ProgrammableComponent*> { &c.delay }; }, 12, 13 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.parameter);
        KestruneCore core;
        // Levels before the change. The neighbours are compared with these and not with fixed
        // numbers, so their defaults need not be known here.
        std::vector<std::pair<float, float>> before;

        for (auto* other : c.untouched (core))
            before.emplace_back (other->getParameterValue (c.dry), other->getParameterValue (c.wet));

        core.setParameterValue (c.parameter, c.value);

        for (auto* target : c.targets (core))
        {
            // Compared exactly, since the expected value is the same single-precision subtraction:
            // a mix of 0.25 gives 0.75 dry and 0.25 wet.
            EXPECT_EQ (target->getParameterValue (c.dry), 1.0f - c.value);
            EXPECT_EQ (target->getParameterValue (c.wet), c.value);
        }

        // Runs alongside the stored pairs and relies on the function listing the neighbours in the
        // same order at both calls.
        std::size_t i = 0;

        for (auto* other : c.untouched (core))
        {
            EXPECT_EQ (other->getParameterValue (c.dry), before[i].first);
            EXPECT_EQ (other->getParameterValue (c.wet), before[i].second);
            ++i;
        }
    }

    // The delay module turns its levels into gains of its own.
    KestruneCore core;
    core.setParameterValue (107, 0.25f);
    EXPECT_EQ (core.delay.getDryLevel(), 0.75f);
    EXPECT_EQ (core.delay.getWetLevel(), 0.25f);
}

TEST_F (KestruneCoreTest, PreLimiterLevelSetsTheMatchingEqGainInDecibels)
{
    const struct
    {
        float decibels;
        // Ten to the power of decibels over twenty: 6 dB gives 10^0.3, about 1.995, and -18 dB
        // gives 10^-0.9, about 0.126.
        float gain;
    } cases[] = { { 6.0f, 1.9952623f }, { -18.0f, 0.12589254f }, { 0.0f, 1.0f }, { 18.0f, 7.943282f } };

    KestruneCore core;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.decibels);
        core.setParameterPlainValue (104, c.decibels);
        // The plain value takes a round trip through its normalised form, which costs a few ulps.
        EXPECT_NEAR (core.getMatchingEqLeft().getOutputGain(), c.gain, c.gain * 1.0e-6f);
        // One gain feeds both sides, so they must agree to the last bit even where the value
        // itself is allowed a tolerance.
        EXPECT_EQ (core.getMatchingEqRight().getOutputGain(), core.getMatchingEqLeft().getOutputGain());
    }

    // No tolerance at 0 dB: a gain a hair off 1 would alter every sample of a chain that is meant
    // to leave the level alone.
    core.setParameterPlainValue (104, 0.0f);
    EXPECT_EQ (core.getMatchingEqLeft().getOutputGain(), 1.0f);
}

TEST_F (KestruneCoreTest, DelayAndReverbParametersAreTranslated)
{
    // The core's number, whether it leads to the delay or to the reverb, and the parameter's index
    // there. The order is not parallel: 114 leads to 12, 115 to 11 and 116 to 10.
    const struct
    {
        int core;
        bool delay;
        int member;
    } cases[] = { { 108, true, 1 },  { 109, true, 2 },   { 110, true, 3 },   { 111, true, 4 },  { 112, true, 8 },
                  { 113, true, 9 },  { 114, true, 12 },  { 115, true, 11 },  { 116, true, 10 }, { 118, false, 2 },
                  { 119, false, 4 }, { 120, false, 10 }, { 121, false, 11 }, { 122, false, 8 }, { 123, false, 9 } };

    KestruneCore core;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.core);
        // A different value for each row, from 0.13 for 108 to 0.28 for 123, so two crossed routes
        // cannot pass by chance.
        const auto value = 0.05f + 0.01f * (float) (c.core - 100);
        core.setParameterValue (c.core, value);
        // The cast gives both branches a common type, as the delay and the reverb are different
        // classes.
        ProgrammableComponent& member = c.delay ? static_cast<ProgrammableComponent&> (core.delay) : core.reverb;
        EXPECT_EQ (member.getParameterValue (c.member), value);
    }
}

TEST_F (KestruneCoreTest, EveryOtherParameterReachesItsModulesThroughItsBinder)
{
    KestruneCore core;
    using B = KestruneCoreLayout;

    // Who each binder leads to, and who in the same family must not hear of it.
    std::map<int, std::pair<std::vector<ProgrammableComponent*>, std::vector<ProgrammableComponent*>>> routes {
        { B::preEqBinder, { { &core.eq1 }, { &core.eq2, &core.eq3 } } },
        { B::eq3Binder, { { &core.eq3 }, { &core.eq1, &core.eq2 } } },
        { B::postEqBinder, { { &core.eq2 }, { &core.eq1, &core.eq3 } } },
        { B::preampBinder, { { core.preampModels[0], core.preampModels[1], core.preampModels[2] }, {} } },
        { B::compressorBinder,
          { { core.compressorModels[0], core.compressorModels[1], core.compressorModels[2], core.compressorModels[3] },
            { core.compressor2Models[0] } } },
        { B::compressorModelBinder,
          { { core.compressorModels[0], core.compressorModels[1] },
            { core.compressorModels[2], core.compressorModels[3] } } },
        { B::compressorCaptraBinder,
          { { core.compressorModels[2] }, { core.compressorModels[0], core.compressorModels[3] } } },
        { B::compressorTraceModelBinder,
          { { core.compressorModels[3] }, { core.compressorModels[1], core.compressorModels[2] } } },
        { B::compressor2Binder,
          { { core.compressor2Models[0], core.compressor2Models[1], core.compressor2Models[2],
              core.compressor2Models[3] },
            { core.compressorModels[0] } } },
        { B::compressor2ModelBinder,
          { { core.compressor2Models[0], core.compressor2Models[1] },
            { core.compressor2Models[2], core.compressor2Models[3] } } },
        { B::compressor2CaptraBinder,
          { { core.compressor2Models[2] }, { core.compressor2Models[0], core.compressor2Models[3] } } },
        { B::compressor2TraceModelBinder,
          { { core.compressor2Models[3] }, { core.compressor2Models[1], core.compressor2Models[2] } } },
        { B::transientDesignerBinder, { { &core.transientDesigner }, {} } },
        { B::deesserBinder, { { &core.deesser }, {} } },
        { B::limiterBinder, { { &core.limiter }, {} } },
        { B::clipperBinder, { { &core.clipper }, {} } },
        { B::lofiBinder, { { &core.lofi }, {} } },
        { B::cassetteBinder, { { &core.cassette }, {} } },
        { B::gateBinder, { { &core.gate }, {} } },
    };

    // Parameters that do more than pass a value on: the statuses, the mixes and the level before
    // the limiter. Together with 105 to 124 added below they make 40, and other cases check them.
    std::vector<int> handledElsewhere { 0,   1,   2,   3,   4,   5,   6,   48,  97,  103,
                                        104, 130, 134, 158, 170, 182, 188, 207, 214, 222 };

    // The delay's and the reverb's status, mix and translated parameters, closed by the limiter's
    // status at 124.
    for (int i = 105; i <= 124; ++i)
        handledElsewhere.push_back (i);

    int forwarded = 0;

    for (int index = 0; index < KestruneCoreLayout::numParameters; ++index)
    {
        if (std::find (handledElsewhere.begin(), handledElsewhere.end(), index) != handledElsewhere.end())
            continue;

        SCOPED_TRACE (index);
        // Stays at -1 when no binder claims the parameter, and the assertion after the search then
        // stops the case before -1 is used as an index.
        int binder = -1;

        for (int b = 0; b < KestruneCoreLayout::numBinders; ++b)
            if (core.binders[(std::size_t) b].isBound (index))
                binder = b;

        ASSERT_GE (binder, 0);
        // The binder also translates the number: the parameter has another index inside its module
        // than in the core.
        const auto memberIndex = core.binders[(std::size_t) binder].getBoundIndex (index);
        // A binder without a row in the table throws here, so a new one has to be entered above.
        const auto& [targets, others] = routes.at (binder);

        std::vector<float> before;

        for (auto* other : others)
            before.push_back (other->getParameterValue (memberIndex));

        // Between 0.1 and 0.397, which is inside the normalised range. Index 145 gives 0.235; two
        // parameters share a value only when they lie a whole hundred apart.
        const auto value = 0.1f + 0.003f * (float) (index % 100);
        core.setParameterValue (index, value);

        for (auto* target : targets)
        {
            EXPECT_EQ (target->getParameterValue (memberIndex), value);

            // Stereo pairs pass the value to both of their models.
            if (auto* pair = dynamic_cast<KestruneCore::StereoWrapper*> (target))
            {
                EXPECT_EQ (pair->getLeft().getParameterValue (memberIndex), value);
                EXPECT_EQ (pair->getRight().getParameterValue (memberIndex), value);
            }
        }

        // Siblings keep what they had, which earlier rounds may have changed through their own
        // parameters; hence the snapshot just before the write.
        for (std::size_t i = 0; i < others.size(); ++i)
            EXPECT_EQ (others[i]->getParameterValue (memberIndex), before[i]);

        ++forwarded;
    }

    // 229 parameters less the 40 handled elsewhere. A parameter added to the core without a
    // decision about its route changes this count.
    EXPECT_EQ (forwarded, 189);
}

//==============================================================================
TEST_F (KestruneCoreTest, ForwardsModelNamesAndRefusesWhatTheModulesOrTheChainCannotUse)
{
    // Sixteen bytes: a rate and three samples. The least that is accepted is eight bytes, a rate
    // and one sample, which is why the three bytes of "AAAA" are refused for their length and the
    // pair with a rate of 0 for its rate.
    const auto curve = base64Curve ({ 48000.0f, 1.0f, 0.5f, 0.25f });
    const struct
    {
        std::string key;
        json value;
        const char* refusal; // nullptr: accepted
    } cases[] = {
        { "DelayModel", "Default/Reflection/Clean.wav", nullptr },
        { "ReverbModel", "Heaven/Chamber 1/Short.wav", nullptr },
        { "DelayModel", "Nope/Gone/Away.wav", "Unknown IR reference: Nope/Gone/Away.wav" },
        { "ReverbModel", "", "IR reference not valid: \"\"" },
        { "ReverbModel", 5, "IR reference not valid: 5" },
        { "ModulePositionEq1", 7, nullptr },
        { "ModulePositionEq1", 2.5, "Module position not valid: 2.5" },
        { "ModulePositionGate", true, "Module position not valid: true" },
        { "ModulePositionLimiter", "3", "Module position not valid: \"3\"" },
        { "ModulePositionColor", nullptr, "Module position not valid: null" },
        { "ModulePositionLofi", 4294967296LL, "Module position not valid: 4294967296" },
        { "MatchingEq", curve, nullptr },
        { "MatchingEq", 12, nullptr },
        { "MatchingEq", "abc", "Matching EQ curve not valid: not Base64" },
        { "MatchingEq", "AA!A", "Matching EQ curve not valid: not Base64" },
        { "MatchingEq", "AAAA", "Matching EQ curve not valid: fewer than 8 bytes" },
        { "MatchingEq", base64Curve ({ 0.0f, 1.0f }), "Matching EQ curve not valid: sample rate not positive" },
        { "MatchingEq", base64Curve ({ std::numeric_limits<float>::quiet_NaN(), 1.0f }),
          "Matching EQ curve not valid: sample rate not positive" },
        { "MatchingEq", base64Curve ({ 48000.0f, 1.0f, std::numeric_limits<float>::infinity() }),
          "Matching EQ curve not valid: samples not usable" },
        // Finite samples whose kernel transforms overflow turned the chain's output into NaN.
        { "MatchingEq", base64Curve ({ 48000.0f, 3.0e38f, 3.0e38f, -3.0e38f }),
          "Matching EQ curve not valid: samples not usable" },
        // Bytes that are not UTF-8 made the library's dump, and with it the refusal, throw.
        { "ModulePositionEq2", "\xff\xfe", "Module position not valid: \"\xef\xbf\xbd\xef\xbf\xbd\"" },
        { "ReverbModel", json::array ({ "\xc3" }), "IR reference not valid: [\"\xef\xbf\xbd\"]" },
        { "MatchingEq", curve + "|@@@@", "Matching EQ curve not valid: not Base64" },
        { "MatchingEq", curve + "|", "Matching EQ curve not valid: not Base64" },
    };

    KestruneCore core;
    core.setSampleRate (48000.0f);

    for (const auto& c : cases)
    {
        // The plain dump throws on text that is not UTF-8, and some of the rows hold just that;
        // replacing the bad bytes keeps the trace usable.
        SCOPED_TRACE (c.key + " = " + c.value.dump (-1, ' ', false, json::error_handler_t::replace));
        // From here to the call, everything that a refused value could have changed halfway is
        // recorded.
        const auto before = core.getMetadataValue (c.key);
        const auto positionsBefore = core.getModulePositions();
        const auto delayModelBefore = core.delay.getMetadataValue ("Model");
        const auto reverbModelBefore = core.reverb.getMetadataValue ("IRName");
        const auto leftCurveBefore = storedCurveOf (core.getMatchingEqLeft());
        const auto rightCurveBefore = storedCurveOf (core.getMatchingEqRight());

        const auto result = core.setMetadataValue (c.key, c.value);

        if (c.refusal == nullptr)
        {
            EXPECT_TRUE (result.succeeded) << result.message;
            // An accepted value is stored as it was given, also where it means a reset, as the
            // number 12 does for the matching EQ.
            EXPECT_EQ (core.getMetadataValue (c.key), c.value);
            continue;
        }

        // A refusal leaves no trace: the stored value, the positions, the names inside the modules
        // and both kernels are as before.
        EXPECT_FALSE (result.succeeded);
        EXPECT_EQ (result.message, c.refusal);
        EXPECT_EQ (core.getMetadataValue (c.key), before);
        EXPECT_EQ (core.getModulePositions(), positionsBefore);
        EXPECT_EQ (core.delay.getMetadataValue ("Model"), delayModelBefore);
        EXPECT_EQ (core.reverb.getMetadataValue ("IRName"), reverbModelBefore);
        // The number 12 has reset both kernels before the two-sided rows run. A valid left half
        // loaded ahead of its refused right half would therefore show as a change here.
        EXPECT_EQ (storedCurveOf (core.getMatchingEqLeft()), leftCurveBefore);
        EXPECT_EQ (storedCurveOf (core.getMatchingEqRight()), rightCurveBefore);
    }

    // The two accepted names come first in the table, so they have outlasted every refused one
    // after them.
    EXPECT_EQ (core.delay.getMetadataValue ("Model"), json ("Default/Reflection/Clean.wav"));
    EXPECT_EQ (core.reverb.getMetadataValue ("IRName"), json ("Heaven/Chamber 1/Short.wav"));
    EXPECT_EQ (core.getModulePositions()[Order::eq1], 7);
}

TEST_F (KestruneCoreTest, MatchingEqLoadsOrResetsBothConvolvers)
{
    // The expected samples, without the rate that leads the text: the convolver keeps the two
    // apart.
    const std::vector<float> left { 1.0f, 0.5f, -0.25f, 0.125f };
    const std::vector<float> right { 0.75f, 0.0f, 0.25f };
    const auto leftText = base64Curve ({ 96000.0f, 1.0f, 0.5f, -0.25f, 0.125f });
    const auto rightText = base64Curve ({ 44100.0f, 0.75f, 0.0f, 0.25f });

    KestruneCore core;
    core.setSampleRate (48000.0f);
    const auto convolverRate = core.getMatchingEqLeft().getSampleRate();
    // 48000 Hz passes an outer factor of 1 and an inner factor of 2.
    EXPECT_EQ (convolverRate, 24000.0f);

    const struct
    {
        const char* description;
        json value;
        StoredCurve left;
        StoredCurve right;
    } cases[] = {
        { "one curve for both", leftText, { left, 96000.0f }, { left, 96000.0f } },
        { "reset by a number", 3, unitImpulseAt (convolverRate), unitImpulseAt (convolverRate) },
        { "a curve for each side", leftText + "|" + rightText, { left, 96000.0f }, { right, 44100.0f } },
        { "reset by an empty text", "", unitImpulseAt (convolverRate), unitImpulseAt (convolverRate) },
    };

    // The order matters: each reset follows a loaded curve, so it has something to clear and
    // cannot pass on the state left by construction.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.description);
        ASSERT_TRUE (core.setMetadataValue ("MatchingEq", c.value).succeeded);
        EXPECT_EQ (storedCurveOf (core.getMatchingEqLeft()), c.left);
        EXPECT_EQ (storedCurveOf (core.getMatchingEqRight()), c.right);
    }

    // A rate change keeps a loaded curve and resets the default one.
    ASSERT_TRUE (core.setMetadataValue ("MatchingEq", leftText).succeeded);
    // The curve stays at the rate of its own text, here 96000, although the convolver itself now
    // runs at half that.
    core.setSampleRate (96000.0f);
    EXPECT_EQ (storedCurveOf (core.getMatchingEqLeft()), (StoredCurve { left, 96000.0f }));
    ASSERT_TRUE (core.setMetadataValue ("MatchingEq", "").succeeded);
    core.setSampleRate (192000.0f);
    // 192000 Hz halved by both undersamplers gives 48000, the rate a reset curve carries.
    EXPECT_EQ (storedCurveOf (core.getMatchingEqLeft()), unitImpulseAt (48000.0f));
}

TEST_F (KestruneCoreTest, AProgramLoadedWithoutValidationCannotBreakTheChain)
{
    KestruneCore core;
    core.setSampleRate (48000.0f);
    core.setMaximumBlockSize (64);
    // At this point the kernel is the default one, and the unusable text below must not replace
    // it.
    const auto curveBefore = storedCurveOf (core.getMatchingEqLeft());

    // Straight into the program and announced, as a program load without setters does.
    auto program = core.getCurrentProgram();
    // Each of these is a value the setter refuses with a message. A program load goes round the
    // setter, so the core has to cope with them where it reads them.
    program.setMetadataValue ("ModulePositionEq1", "first");
    program.setMetadataValue ("ModulePositionEq2", 3.7);
    program.setMetadataValue ("ModulePositionGate", true);
    program.setMetadataValue ("ModulePositionLimiter", nullptr);
    program.setMetadataValue ("MatchingEq", "not a curve");

    EXPECT_NO_THROW (core.loadProgram (program, false));

    // What is not a number counts as 0 and so as out of the chain, 3.7 is cut to 3, and true
    // counts as 1.
    const auto positions = core.getModulePositions();
    EXPECT_EQ (positions[Order::eq1], 0);
    EXPECT_EQ (positions[Order::eq2], 3);
    EXPECT_EQ (positions[Order::gate], 1);
    EXPECT_EQ (positions[Order::limiter], 0);
    // Its status is on by default, but the unreadable position puts it out of the chain.
    EXPECT_EQ (core.eq1.getProcessingMode(), ProcessingMode::Bypass);
    EXPECT_EQ (core.eq2.getProcessingMode(), ProcessingMode::Process);
    EXPECT_EQ (storedCurveOf (core.getMatchingEqLeft()), curveBefore);

    // A switch makes the core read the stored position again, which is still the text.
    EXPECT_NO_THROW (core.setParameterValue (1, 1.0f));
    EXPECT_NO_THROW (runOneBlock (core));
    // The limiter's null position reads as 0, and a limiter out of the chain is never the last
    // module.
    EXPECT_FALSE (core.isLimiterLast());
}

TEST_F (KestruneCoreTest, CaptraSaturationDescriptionReachesBothCapturedPreamps)
{
    KestruneCore core;
    const auto tubeBefore = core.preampModels[0]->getMetadataValue ("SaturationModel");

    ASSERT_TRUE (core.setMetadataValue ("CaptraSaturationDescription", "{\"model\":1}").succeeded);

    // The two captured models take the description at the wrapper and on both of its sides. A
    // wrapper that kept it to itself would pass the first check and fail the next two.
    for (int entry : { 1, 2 })
    {
        SCOPED_TRACE (entry);
        EXPECT_EQ (core.preampModels[entry]->getMetadataValue ("SaturationModel"), json ("{\"model\":1}"));
        EXPECT_EQ (core.preampModels[entry]->getLeft().getMetadataValue ("SaturationModel"), json ("{\"model\":1}"));
        EXPECT_EQ (core.preampModels[entry]->getRight().getMetadataValue ("SaturationModel"), json ("{\"model\":1}"));
    }

    // The tube model is no captured one and must not hear of the description.
    EXPECT_EQ (core.preampModels[0]->getMetadataValue ("SaturationModel"), tubeBefore);
}

//==============================================================================
TEST_F (KestruneCoreTest, ChainRunsTheDescribedOrder)
{
    // A chain lists every module, also those at position 0. These come first, in a fixed order,
    // and are bypassed; the placed ones follow by rising position. The matching EQ goes directly
    // before the placed limiter, or to the end when the limiter is out.
    struct ChainCase
    {
        const char* description;
        std::vector<std::pair<int, int>> positions; // every other module at 0
        // Indices into the model arrays, written to the core's selections as they are.
        int preamp, compressor, compressor2;
        std::function<std::vector<AudioProcessor*> (KestruneCore&)> expected;
        bool limiterLast;
    };

    const ChainCase cases[] = {
        { "the default positions: the limiter is last",
          { { Order::eq1, 1 },
            { Order::color, 2 },
            { Order::transientShaper, 3 },
            { Order::compressor, 4 },
            { Order::deesser, 5 },
            { Order::eq2, 6 },
            { Order::delay, 7 },
            { Order::reverb, 8 },
            { Order::limiter, 9 } },
          0,
          0,
          0,
          [] (KestruneCore& c)
          {
              // Six modules at position 0 lead, then those at 1 to 8. With the limiter last, its
              // place is taken by the delay line of the same length and the limiter itself is not
              // in the list.
              return std::vector<AudioProcessor*> { &c.clipper,
                                                    &c.eq3,
                                                    c.compressor2Models[0],
                                                    &c.lofi,
                                                    &c.cassette,
                                                    &c.gate,
                                                    &c.eq1,
                                                    c.preampModels[0],
                                                    &c.transientDesigner,
                                                    c.compressorModels[0],
                                                    &c.deesser,
                                                    &c.eq2,
                                                    &c.delay,
                                                    &c.reverb,
                                                    &c.matchingEqWrapper,
                                                    &c.limiterLatencyDelay };
          },
          true },
        { "limiter last below 5, with other models selected",
          { { Order::eq1, 1 },
            { Order::color, 2 },
            { Order::compressor, 3 },
            { Order::eq2, 4 },
            { Order::limiter, 5 } },
          1,
          2,
          3,
          [] (KestruneCore& c)
          {
              // Ten modules at position 0 lead, then 1 to 4. The selections 1, 2 and 3 show up as
              // entries of the three model arrays, also for the second compressor, which is out of
              // the chain.
              return std::vector<AudioProcessor*> { &c.transientDesigner,
                                                    &c.deesser,
                                                    &c.delay,
                                                    &c.reverb,
                                                    &c.clipper,
                                                    &c.eq3,
                                                    c.compressor2Models[3],
                                                    &c.lofi,
                                                    &c.cassette,
                                                    &c.gate,
                                                    &c.eq1,
                                                    c.preampModels[1],
                                                    c.compressorModels[2],
                                                    &c.eq2,
                                                    &c.matchingEqWrapper,
                                                    &c.limiterLatencyDelay };
          },
          true },
        { "limiter at 3 and clipper at 4: the matching EQ between position 2 and the limiter",
          { { Order::gate, 1 }, { Order::eq3, 2 }, { Order::limiter, 3 }, { Order::clipper, 4 } },
          2,
          1,
          0,
          [] (KestruneCore& c)
          {
              // The clipper sits behind the limiter here, so the limiter is not last and runs
              // itself, with the matching EQ directly in front of it.
              return std::vector<AudioProcessor*> { &c.eq1,
                                                    c.preampModels[2],
                                                    c.compressorModels[1],
                                                    &c.transientDesigner,
                                                    &c.deesser,
                                                    &c.eq2,
                                                    &c.delay,
                                                    &c.reverb,
                                                    c.compressor2Models[0],
                                                    &c.lofi,
                                                    &c.cassette,
                                                    &c.gate,
                                                    &c.eq3,
                                                    &c.matchingEqWrapper,
                                                    &c.limiter,
                                                    &c.clipper };
          },
          false },
        { "limiter out: the matching EQ last; a selection out of range runs the first model",
          { { Order::eq2, 1 }, { Order::eq1, 2 } },
          7,
          -1,
          4,
          [] (KestruneCore& c)
          {
              // The selections 7, -1 and 4 lie outside 0 to 2 and 0 to 3 and fall back to entry 0.
              // The limiter has no place and is listed among the bypassed modules.
              return std::vector<AudioProcessor*> { c.preampModels[0],
                                                    c.compressorModels[0],
                                                    &c.transientDesigner,
                                                    &c.deesser,
                                                    &c.delay,
                                                    &c.reverb,
                                                    &c.limiter,
                                                    &c.clipper,
                                                    &c.eq3,
                                                    c.compressor2Models[0],
                                                    &c.lofi,
                                                    &c.cassette,
                                                    &c.gate,
                                                    &c.eq2,
                                                    &c.eq1,
                                                    &c.matchingEqWrapper };
          },
          false },
    };

    KestruneCore core;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.description);

        // The rows name the placed modules alone, so what the row before placed has to be cleared
        // first.
        for (int module = 0; module < Order::numModules; ++module)
            setPosition (core, module, 0);

        for (const auto& [module, position] : c.positions)
            setPosition (core, module, position);

        // Written to the selections directly, without a parameter: building the chain reads them
        // afresh and needs no other call.
        core.selectedPreampModel = c.preamp;
        core.selectedCompressorModel = c.compressor;
        core.selectedCompressor2Model = c.compressor2;

        KestruneCore::Chain chain;
        core.buildChain (chain);
        EXPECT_EQ (processorsOf (chain), c.expected (core));
        EXPECT_EQ (core.isLimiterLast(), c.limiterLast);
    }
}

TEST_F (KestruneCoreTest, ChainEntriesAreTimedUnderTheirComponentNames)
{
    KestruneCore core;
    core.setMaximumBlockSize (64);
    // Above every default position, so the limiter is last and its delay line takes its place.
    // That gives the second entry labelled "Unknown".
    setPosition (core, Order::limiter, 20);
    core.selectedCompressorModel = 1;

    KestruneCore::Chain chain;
    core.buildChain (chain);
    std::map<AudioProcessor*, std::string_view> labels;

    // Keyed by processor, since a label can occur more than once: the three EQs share one.
    for (const auto& entry : chain)
        labels[entry.processor] = entry.label;

    EXPECT_EQ (labels.at (&core.eq1), "Studio Eq");
    EXPECT_EQ (labels.at (core.compressorModels[1]), "SSL Compressor");
    EXPECT_EQ (labels.at (core.preampModels[0]), "Tube and Tape Preamp");
    EXPECT_EQ (labels.at (&core.delay), "Kestrune Delay");
    // The matching EQ's wrapper and the limiter's delay line are timed too, under a shared label
    // rather than a name of their own.
    EXPECT_EQ (labels.at (&core.matchingEqWrapper), "Unknown");
    EXPECT_EQ (labels.at (&core.limiterLatencyDelay), "Unknown");

    // Counts run on for the life of the thread, and earlier cases may have added to them, so
    // differences are compared.
    const auto before = Sorvik::findThreadEntry ("SSL Compressor").count.load();
    const auto unknownBefore = Sorvik::findThreadEntry ("Unknown").count.load();
    runOneBlock (core);
    // One more, not two: the second compressor still runs its first model, so a single entry
    // carries this label.
    EXPECT_EQ (Sorvik::findThreadEntry ("SSL Compressor").count.load(), before + 1);
    EXPECT_EQ (Sorvik::findThreadEntry ("Unknown").count.load(), unknownBefore + 2);

    // The place keeps its record only while its label stays: another model there is timed under its own name.
    const auto otherLabel = core.compressorModels[0]->getComponentName();
    ASSERT_NE (otherLabel, "SSL Compressor");
    const auto otherBefore = Sorvik::findThreadEntry (otherLabel).count.load();
    core.selectedCompressorModel = 0;
    core.buildChain (chain);
    // Counted, not assumed to be 1: both compressor slots now run models of the same class, which
    // may well share a name.
    const auto otherEntries =
        std::count_if (chain.begin(), chain.end(), [&] (const auto& entry) { return entry.label == otherLabel; });
    runOneBlock (core);
    // The place ran another model this time, so the old label's count must stand still.
    EXPECT_EQ (Sorvik::findThreadEntry ("SSL Compressor").count.load(), before + 1);
    EXPECT_EQ (Sorvik::findThreadEntry (otherLabel).count.load(), otherBefore + (std::uint64_t) otherEntries);
}

std::atomic<std::int64_t> clockReads { 0 };

/** A clock that moves one hour at every read: longer than anything a real clock ever recorded in a test. */
Sorvik::TimingRegistry::TimePoint countingClock() noexcept
{
    // Because it advances by the count of reads, the time between two reads next to each other is
    // one hour exactly.
    return Sorvik::TimingRegistry::TimePoint (std::chrono::hours (++clockReads));
}

TEST_F (KestruneCoreTest, EntriesShareTheClockReadsBetweenThemAndRecordOnTheirThread)
{
    KestruneCore core;
    core.setMaximumBlockSize (64);
    // A first block on this thread, so its records exist before they are read for comparison.
    runOneBlock (core);

    KestruneCore::Chain chain;
    core.buildChain (chain);
    // How many entries run under each label, as a label's count rises by that number with one
    // block.
    std::map<std::string, std::uint64_t> entriesPerLabel;

    for (const auto& entry : chain)
        ++entriesPerLabel[std::string (entry.label)];

    // Reads the records of whichever thread calls it. It is used on both threads below and gives
    // different counts on each.
    const auto countsOnThisThread = [&]
    {
        std::map<std::string, std::uint64_t> counts;

        for (const auto& [label, entries] : entriesPerLabel)
            counts[label] = Sorvik::findThreadEntry (label).count.load();

        return counts;
    };

    // The block runs on another thread, whose records are not this one's: nothing of it may land here.
    const auto firstThreadCounts = countsOnThisThread();
    // The clock is shared by the whole process. It is exchanged while no block runs and put back
    // after the other thread has ended.
    Sorvik::TimingRegistry::setClock (&countingClock);

    std::thread (
        [&]
        {
            // Registering a label reads the clock once; the block is to read it alone. A thread's first block also
            // registers every model's label, so those are registered here first too.
            const auto before = countsOnThisThread();
            // Generic because the preamp and the compressor arrays are of different types.
            const auto registerAll = [] (const auto& models)
            {
                for (int i = 0; i < models.getCount(); ++i)
                    Sorvik::findThreadEntry (models[i]->getComponentName());
            };
            registerAll (core.preampModels);
            registerAll (core.compressorModels);
            registerAll (core.compressor2Models);
            // Cleared after the registrations and directly before the block, so what is counted
            // belongs to the block.
            clockReads = 0;
            runOneBlock (core);
            // One read before the first entry and one after each: the default chain's 16 entries
            // take 17 reads. Separate start and stop reads would take 32.
            EXPECT_EQ (clockReads.load(), (std::int64_t) chain.size() + 1);

            // Each entry took exactly one tick, from the read that ended its predecessor's time to its own.
            for (const auto& [label, entries] : entriesPerLabel)
            {
                SCOPED_TRACE (label);
                const auto& record = Sorvik::findThreadEntry (label);
                EXPECT_EQ (record.count.load(), before.at (label) + entries);
                // One tick of the clock is an hour, or 3600 seconds. A larger maximum would mean
                // that reads went missing between two entries.
                EXPECT_EQ (record.maximum.load(), 3600.0);
            }
        })
        .join();

    // Restores the usual clock. Left in place, the counting one would go on timing the chains of
    // the cases after this.
    Sorvik::TimingRegistry::setClock (nullptr);
    EXPECT_EQ (countsOnThisThread(), firstThreadCounts);
}

TEST_F (KestruneCoreTest, ListeningModuleStopsTheChain)
{
    KestruneCore core;
    std::vector<std::string> log;
    // The spy goes into entry 0, the model selected by default, so the chain runs it.
    core.compressorModels.set (0, new SpyCompressor ("compressor", log));
    core.setMaximumBlockSize (64);

    for (int module = 0; module < Order::numModules; ++module)
        setPosition (core, module, 0);

    setPosition (core, Order::eq1, 1);
    setPosition (core, Order::compressor, 2);
    // The log depends on the spy being switched on: a bypassed module does not reach its
    // processing hook.
    core.setParameterValue (3, 1.0f);

    runOneBlock (core);
    // Exactly one call for the one block, so the spy was neither skipped nor run twice.
    EXPECT_EQ (log, std::vector<std::string> { "compressor stereo" });

    // A solo band in the first EQ: the compressor after it does not run.
    log.clear();
    core.setParameterValue (12, 1.0f);
    // Checked first, so that an empty log below comes from the listening EQ and not from a
    // parameter that did nothing.
    EXPECT_TRUE (core.eq1.isListening());
    runOneBlock (core);
    EXPECT_TRUE (log.empty());

    // Out of the chain, a listening module stops nothing.
    setPosition (core, Order::eq1, 0);
    // The EQ is still listening and now even stands ahead of the compressor among the modules at
    // 0, yet the chain runs on past it.
    runOneBlock (core);
    EXPECT_EQ (log, std::vector<std::string> { "compressor stereo" });
}

TEST_F (KestruneCoreTest, MonoTurnsStereoAtTheDelayOrTheReverb)
{
    struct Case
    {
        const char* description;
        std::vector<std::pair<int, int>> positions;
        bool solo;
        // What the spies note during one block, in the order they run.
        std::vector<std::string> log;
    };

    const Case cases[] = {
        { "delay at 2, reverb out: the reverb converts at its list place, before every placed module",
          { { Order::compressor, 1 }, { Order::delay, 2 }, { Order::compressor2, 3 } },
          false,
          { "compressor stereo", "compressor2 stereo" } },
        { "reverb at 2, delay at 4",
          { { Order::compressor, 1 }, { Order::reverb, 2 }, { Order::compressor2, 3 }, { Order::delay, 4 } },
          false,
          { "compressor mono", "compressor2 stereo" } },
        { "delay at 2, reverb at 3",
          { { Order::compressor, 1 }, { Order::delay, 2 }, { Order::reverb, 3 }, { Order::compressor2, 4 } },
          false,
          { "compressor mono", "compressor2 stereo" } },
        { "both out of the chain",
          { { Order::compressor, 1 }, { Order::compressor2, 2 } },
          false,
          { "compressor stereo", "compressor2 stereo" } },
        { "a listening EQ stops the chain before the conversion",
          { { Order::eq1, 1 }, { Order::compressor, 2 }, { Order::delay, 3 }, { Order::reverb, 4 } },
          true,
          {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.description);
        // A new core for each row, so the spies, delays and filters carry nothing over from
        // another layout.
        KestruneCore core;
        std::vector<std::string> log;
        core.compressorModels.set (0, new SpyCompressor ("compressor", log));
        core.compressor2Models.set (0, new SpyCompressor ("compressor2", log));
        core.setSampleRate (48000.0f);
        core.setMaximumBlockSize (64);

        for (int module = 0; module < Order::numModules; ++module)
            setPosition (core, module, 0);

        for (const auto& [module, position] : c.positions)
            setPosition (core, module, position);

        core.setParameterValue (3, 1.0f);
        core.setParameterValue (158, 1.0f);
        // Parameter 12 solos a band of the first EQ; at 0 that EQ does not listen and the chain
        // runs to its end.
        core.setParameterValue (12, c.solo ? 1.0f : 0.0f);

        // The right buffer starts at 123, so an entry that left it unwritten would fail the
        // comparison with the left.
        std::vector<double> in (64), left (64, 0.0), right (64, 123.0);

        for (std::size_t i = 0; i < in.size(); ++i)
            in[i] = std::sin (0.1 * (double) i);

        // Run past the latency (compensation, the unplaced limiter's look-ahead, the matching EQ's filters).
        constexpr int blocks = 30;

        for (int block = 0; block < blocks; ++block)
            core.runMonoToStereo (in.data(), left.data(), right.data(), 64);

        // The last notes in the log, as many as one block should leave. For the listening row that
        // is none, and the range is empty.
        EXPECT_EQ (std::vector<std::string> (log.end() - (long) c.log.size(), log.end()), c.log);
        // The notes of all 30 blocks together, so no earlier block ran a spy too often or too
        // seldom.
        EXPECT_EQ (log.size(), c.log.size() * blocks);
        // A mono signal spread to two sides and treated alike must stay identical to the last bit.
        EXPECT_EQ (left, right);
        // Without this, two silent outputs would pass the comparison above.
        EXPECT_NE (left, std::vector<double> (64, 0.0));
    }
}

//==============================================================================
TEST_F (KestruneCoreTest, CompensationAndLatencyFollowThePreampAndTheRate)
{
    // Declared before the core, so it is still there while the core holds the preamp that refers
    // to it.
    float preampLatency = 120.0f;
    KestruneCore core;
    core.preampModels.set (1, makeLatentPreamp (preampLatency));
    core.setMaximumBlockSize (64);

    // Runs a block first because a new compensation is taken up there and not where it is
    // computed; read directly, the lines would still show the old delay.
    auto compensation = [&]
    {
        runOneBlock (core);
        EXPECT_EQ (core.compensationDelayLeft.getDelay(), core.compensationDelayRight.getDelay());
        return core.compensationDelayLeft.getDelay();
    };

    // The first preamp model reports no latency, so the full 300 samples are compensated.
    EXPECT_EQ (compensation(), 300);

    core.selectedPreampModel = 1;
    // A write to the selection does not recompute anything by itself, hence the call. The preamp's
    // 120 samples leave 300 - 120 = 180.
    core.updateLatencyCompensation();
    EXPECT_EQ (compensation(), 180);

    // A position change leaves the compensation; a status change recomputes it.
    preampLatency = 60.0f;
    setPosition (core, Order::color, 0);
    EXPECT_EQ (core.preampModels[1]->getProcessingMode(), ProcessingMode::Bypass);
    // The preamp now reports 60, but the move alone does not make the core ask again.
    EXPECT_EQ (compensation(), 180);
    setPosition (core, Order::color, 2);
    // Writing the status asks the preamp again, although the value is the one already set: 300 -
    // 60 = 240.
    core.setParameterValue (2, 1.0f);
    EXPECT_EQ (compensation(), 240);

    // Beyond 300 samples nothing is left to compensate.
    preampLatency = 480.0f;
    core.updateLatencyCompensation();
    // 300 - 480 would be negative, and the delay stops at 0 instead.
    EXPECT_EQ (compensation(), 0);

    // The reported latency: limiter, 300, matching EQ and lo-fi, whatever the preamp and the positions.
    const struct
    {
        float rate;
        int factor;
    } rates[] = {
        { 44100.0f, 1 }, { 48000.0f, 1 }, { 96000.0f, 1 }, { 100000.0f, 1 }, { 192000.0f, 2 }, { 96000.0f, 1 }
    };

    preampLatency = 120.0f;

    for (const auto& r : rates)
    {
        SCOPED_TRACE (r.rate);
        core.setSampleRate (r.rate);
        EXPECT_EQ (core.matchingEqWrapper.getFactor(), r.factor);
        // Read without running a block: a rate change takes up the new compensation at once, here
        // from 0 back to 300 - 120.
        EXPECT_EQ (core.compensationDelayLeft.getDelay(), 180);

        const auto limiterLatency = core.limiter.getLatency();
        EXPECT_GT (limiterLatency, 0.0f);
        EXPECT_EQ (core.limiterLatencyDelay.getLeftLine().getDelay(), (int) limiterLatency);
        EXPECT_EQ (core.limiterLatencyDelay.getRightLine().getDelay(), (int) limiterLatency);
        EXPECT_EQ (core.lofi.getLatency(), 1.0f);
        // The sum has no term for the preamp, since its latency and the compensation add up to the
        // 300 samples already in it.
        EXPECT_EQ (core.getLatency(), limiterLatency + 300.0f + core.matchingEqWrapper.getLatency() + 1.0f);

        // With the limiter out, its latency stays in the sum, so a host sees the same figure
        // whatever the position.
        setPosition (core, Order::limiter, 0);
        EXPECT_EQ (core.getLatency(), limiterLatency + 300.0f + core.matchingEqWrapper.getLatency() + 1.0f);
        // Back to its default place, so the next rate starts from the same chain.
        setPosition (core, Order::limiter, 9);
    }
}

TEST_F (KestruneCoreTest, RateBlockSizeTempoAndResetReachEveryMember)
{
    KestruneCore core;
    core.setSampleRate (192000.0f);
    // An odd size, unlike the 128 that members start with, so a member that was passed over stands
    // out.
    core.setMaximumBlockSize (333);
    core.setTempo (90.0f);

    // The members with a rate and block size of their own. The models of the three arrays are
    // added below, selected or not, as a later selection must find them prepared.
    std::vector<AudioProcessor*> members {
        &core.eq1,     &core.eq2,      &core.eq3,   &core.clipper,          &core.transientDesigner,
        &core.deesser, &core.reverb,   &core.delay, &core.limiter,          &core.limiterLatencyDelay,
        &core.lofi,    &core.cassette, &core.gate,  &core.matchingEqWrapper
    };

    for (const auto* models : { &core.compressorModels, &core.compressor2Models })
        for (auto* model : *models)
            members.push_back (model);

    for (auto* model : core.preampModels)
        members.push_back (model);

    for (auto* member : members)
    {
        EXPECT_EQ (member->getSampleRate(), 192000.0f);
        EXPECT_EQ (member->getMaximumBlockSize(), 333);
    }

    // Two halvings of 192000, by the outer and the inner undersampler.
    EXPECT_EQ (core.getMatchingEqLeft().getSampleRate(), 48000.0f);
    // The tempo goes to the delay and the reverb. The EQ and the limiter keep the 120 they were
    // built with, and the last two checks pin that.
    EXPECT_EQ (core.delay.getTempo(), 90.0f);
    EXPECT_EQ (core.reverb.getTempo(), 90.0f);
    EXPECT_EQ (core.eq1.getTempo(), 120.0f);
    EXPECT_EQ (core.limiter.getTempo(), 120.0f);

    // The compensation lines keep their construction rate and their delay across a reset.
    EXPECT_EQ (core.compensationDelayLeft.getSampleRate(), 44100.0f);
    core.reset();
    EXPECT_EQ (core.compensationDelayLeft.getDelay(), 300);
    EXPECT_EQ (core.compensationDelayRight.getDelay(), 300);
}

//==============================================================================
/** White noise with a fixed seed, low-passed by a windowed sinc well inside every band the chain passes. */
std::vector<double> bandLimitedNoise (int length, float rate, unsigned seed)
{
    // Odd, so the filter has a middle tap at index 127 and is symmetric about it.
    constexpr int taps = 255;
    // In cycles per sample: 3000 Hz at 48000 Hz is 0.0625. The band stays the same in hertz
    // whatever the rate.
    const double cutoff = 3000.0 / rate;
    std::vector<double> kernel (taps);

    for (int k = 0; k < taps; ++k)
    {
        const double m = k - (taps - 1) / 2.0;
        // The quotient has no value at the middle tap, where m is 0; its limit there, twice the
        // cutoff, is used instead.
        const double sinc = m == 0.0 ? 2.0 * cutoff : std::sin (2.0 * pi * cutoff * m) / (pi * m);
        // A Blackman window, which falls to zero at both ends and keeps what leaks past the cutoff
        // low.
        const double window =
            0.42 - 0.5 * std::cos (2.0 * pi * k / (taps - 1)) + 0.08 * std::cos (4.0 * pi * k / (taps - 1));
        kernel[(std::size_t) k] = sinc * window;
    }

    std::mt19937 random (seed);
    std::uniform_real_distribution<double> white (-1.0, 1.0);
    // Longer than the result by the filter's length, so the first output sample already has a full
    // history and there is no fade-in.
    std::vector<double> noise ((std::size_t) (length + taps));

    for (auto& x : noise)
        x = white (random);

    std::vector<double> filtered ((std::size_t) length);

    // The index into the noise runs from n to n + 254. It is never negative, and for the last
    // sample it ends two short of the noise's length.
    for (int n = 0; n < length; ++n)
    {
        double sum = 0.0;

        for (int k = 0; k < taps; ++k)
            sum += kernel[(std::size_t) k] * noise[(std::size_t) (n + taps - 1 - k)];

        filtered[(std::size_t) n] = sum;
    }

    return filtered;
}

// A steady tone plus noise at twice its filtered level. The tone gives the signal a known level,
// the noise fills the band below 3 kHz, so a wrong delay cannot hide behind a period of the tone.
std::vector<double> sinePlusNoise (int length, float rate, double frequency, double amplitude, unsigned seed)
{
    auto signal = bandLimitedNoise (length, rate, seed);

    for (int n = 0; n < length; ++n)
        signal[(std::size_t) n] =
            amplitude * std::sin (2.0 * pi * frequency * n / rate) + 2.0 * signal[(std::size_t) n];

    return signal;
}

struct EndToEndCase
{
    float rate;
    bool limiterLast;
};

// The test framework finds this by the type of its argument, so it stays in the type's namespace.
// It prints the rate and the place of the limiter instead of raw bytes.
void PrintTo (const EndToEndCase& c, std::ostream* stream)
{
    *stream << c.rate << " Hz" << (c.limiterLast ? ", limiter last" : "");
}

// Takes the archives and the emptied keeper from the base fixture and adds the parameter.
class KestruneCoreEndToEnd : public KestruneCoreTest, public ::testing::WithParamInterface<EndToEndCase>
{
};

// Every module placed and switched off, so each passes the block on (the limiter and the lo-fi through their
// delays); the core's own parts are what shape the output: the compensation delay, the matching EQ's half-rate
// round trip and its output gain from "PreLimiter OutputLevel". For a signal inside the pass band the output is
// therefore the input, delayed by the reported latency and scaled by that gain.
TEST_P (KestruneCoreEndToEnd, AStereoBlockComesOutDelayedByTheLatencyAndScaledByThePreLimiterGain)
{
    const auto [rate, limiterLast] = GetParam();
    constexpr int blockSize = 256;
    constexpr int numBlocks = 48;
    constexpr int length = blockSize * numBlocks;

    KestruneCore core;
    core.setSampleRate (rate);
    core.setMaximumBlockSize (blockSize);
    core.reset();
    // Placed first, then switched off: each module is in the signal's path and must hand it on
    // unchanged, rather than being left at position 0.
    placeEveryModule (core, limiterLast);
    switchEveryModule (core, 0.0f);
    core.setParameterPlainValue (104, -6.0f);
    EXPECT_EQ (core.isLimiterLast(), limiterLast);

    // Worked out in single precision before it is widened, about 0.501.
    const double gain = std::pow (10.0f, -6.0f * 0.05f);
    const auto latency = core.getLatency();
    // A latency with a fraction would be cut by the cast below, and the comparison would then be
    // made at the wrong sample.
    ASSERT_EQ (latency, std::floor (latency));
    const auto delay = (int) latency;

    // Different tones and seeds for the two sides, so exchanged or mixed channels cannot pass.
    const auto inL = sinePlusNoise (length, rate, 440.0, 0.5, 7);
    const auto inR = sinePlusNoise (length, rate, 1000.0, 0.4, 8);
    std::vector<double> outL (length), outR (length), outMono (length), outMonoL (length), outMonoR (length);

    for (int start = 0; start < length; start += blockSize)
        core.runStereo (&inL[(std::size_t) start], &inR[(std::size_t) start], &outL[(std::size_t) start],
                        &outR[(std::size_t) start], blockSize);

    // Clears the delay lines and filters, so each of the three entries starts from silence as the
    // first did.
    core.reset();

    for (int start = 0; start < length; start += blockSize)
        core.runMono (&inL[(std::size_t) start], &outMono[(std::size_t) start], blockSize);

    core.reset();

    for (int start = 0; start < length; start += blockSize)
        core.runMonoToStereo (&inL[(std::size_t) start], &outMonoL[(std::size_t) start], &outMonoR[(std::size_t) start],
                              blockSize);

    // From well after the delay and the filters' start-up to the end.
    double worst[5] {};

    for (int n = delay + 1024; n < length; ++n)
    {
        // Output n is compared with input n - delay. The mono and the mono-to-stereo entry were
        // fed the left input, so their outputs are all measured against the left.
        const auto expectedL = gain * inL[(std::size_t) (n - delay)];
        const auto expectedR = gain * inR[(std::size_t) (n - delay)];
        worst[0] = std::max (worst[0], std::abs (outL[(std::size_t) n] - expectedL));
        worst[1] = std::max (worst[1], std::abs (outR[(std::size_t) n] - expectedR));
        worst[2] = std::max (worst[2], std::abs (outMono[(std::size_t) n] - expectedL));
        worst[3] = std::max (worst[3], std::abs (outMonoL[(std::size_t) n] - expectedL));
        worst[4] = std::max (worst[4], std::abs (outMonoR[(std::size_t) n] - expectedL));
    }

    // The round trip through the lower rates in single precision is not exact, so the largest
    // error is held to a small bound.
    for (const auto error : worst)
        EXPECT_LT (error, 5.0e-5) << "latency " << delay;

    // Before the compensation and the limiter's look-ahead have passed, nothing comes out.
    for (int n = 0; n < 300; ++n)
        ASSERT_EQ (outL[(std::size_t) n], 0.0) << n;
}

// The five-digit rates leave the outer undersampler idle and 192000 puts it to work, and each of
// the two situations is also run with the limiter last.
INSTANTIATE_TEST_SUITE_P (KestruneCoreRates, KestruneCoreEndToEnd,
                          ::testing::Values (EndToEndCase { 44100.0f, false }, EndToEndCase { 48000.0f, false },
                                             EndToEndCase { 96000.0f, false }, EndToEndCase { 192000.0f, false },
                                             EndToEndCase { 48000.0f, true }, EndToEndCase { 192000.0f, true }),
                          [] (const auto& info) {
                              // Test names may hold letters, digits and underscores only, so the
                              // rate is printed as a whole number.
                              return std::to_string ((int) info.param.rate)
                                     + (info.param.limiterLast ? "_limiterLast" : "_limiterPlaced");
                          });

// Decaying state must not sink into subnormal numbers, which cost many times more per operation: the chain reads
// and writes them as zero while it processes. A signal at subnormal levels for the matching EQ's single-precision
// filters (every other module off) therefore comes out as exact zeros through every entry, and the caller's own
// arithmetic keeps its subnormals afterwards.
// The core hands the float samples of one float entry (delay, reverb, matching EQ) straight to the next. Beside it,
// a twin core whose entries are run one by one through their double entries, each converting on its own: the
// outputs must be the same bits, whether the float entries run together, apart, at the chain's start or its end.
TEST_F (KestruneCoreTest, ConsecutiveFloatEntriesGiveTheBitsOfEntriesRunOneByOne)
{
    struct Case
    {
        const char* description;
        std::vector<std::pair<int, int>> positions; // every other module out of the chain
    };
    const Case cases[] = {
        { "delay, reverb, matching EQ in a row before the limiter",
          { { Order::eq1, 1 }, { Order::delay, 2 }, { Order::reverb, 3 }, { Order::limiter, 4 } } },
        { "each apart, matching EQ last",
          { { Order::delay, 1 }, { Order::eq2, 2 }, { Order::reverb, 3 }, { Order::clipper, 4 } } },
        { "reverb before delay, then the matching EQ, at the end", { { Order::reverb, 1 }, { Order::delay, 2 } } },
        { "delay and reverb unplaced at the start", { { Order::eq1, 1 }, { Order::limiter, 2 } } },
    };

    constexpr int length = 64 * 40;
    const auto inL = sinePlusNoise (length, 48000.0f, 440.0, 0.5, 11);
    const auto inR = sinePlusNoise (length, 48000.0f, 660.0, 0.5, 12);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.description);
        KestruneCore together, oneByOne;

        // The twins get the same calls in the same order, so any later difference comes from how
        // the entries are run.
        for (auto* core : { &together, &oneByOne })
        {
            core->setSampleRate (48000.0f);
            core->setMaximumBlockSize (64);

            for (int module = 0; module < Order::numModules; ++module)
                setPosition (*core, module, 0);

            for (const auto& [module, position] : c.positions)
                setPosition (*core, module, position);

            switchEveryModule (*core, 1.0f);

            for (const char* mix : { "Reverb Mix", "Delay Mix" })
                core->setParameterValue (core->getCurrentProgram().indexOf (mix), 0.4f);

            // The silent block after the reset lets both cores take up their compensation delay.
            // One of them is driven by hand from here on and would not come by the entry that does
            // so.
            core->reset();
            runOneBlock (*core);
        }

        std::vector<double> outL (length), outR (length), expectedL (length), expectedR (length);

        // Blocks of 64 and 7 take turns, so the entries also meet lengths that are no power of
        // two. After 36 pairs, 2556 samples are done and the last block has 4.
        for (int start = 0, block = 64; start < length; start += block, block = block == 64 ? 7 : 64)
        {
            const auto n = std::min (block, length - start);
            const auto at = (std::size_t) start;
            together.runStereo (&inL[at], &inR[at], &outL[at], &outR[at], n);

            // The core reads subnormals as zero while it processes. The hand-driven twin needs the
            // same mode, or decaying tails would differ in their last bits.
            const juce::ScopedNoDenormals flushDenormals;
            // The compensation comes before the first entry. It is done here by hand because the
            // chain does not list it.
            oneByOne.compensationDelayLeft.process (&inL[at], &expectedL[at], n);
            oneByOne.compensationDelayRight.process (&inR[at], &expectedR[at], n);
            KestruneCore::Chain chain;
            oneByOne.buildChain (chain);

            // Each entry is called through its double interface in place, so a float module
            // converts in and out by itself every time.
            for (const auto& entry : chain)
                entry.processor->runStereo (&expectedL[at], &expectedR[at], &expectedL[at], &expectedR[at], n);
        }

        EXPECT_EQ (outL, expectedL);
        EXPECT_EQ (outR, expectedR);
        // Guards against both cores passing the input straight through, which would satisfy the
        // comparisons as well.
        EXPECT_NE (outL, inL);
    }
}

TEST_F (KestruneCoreTest, ProcessingTreatsSubnormalsAsZeroAndRestoresTheCallersMode)
{
    constexpr int blockSize = 64;
    constexpr int length = 16 * blockSize;

    KestruneCore core;
    core.setSampleRate (48000.0f);
    core.setMaximumBlockSize (blockSize);
    core.reset();
    placeEveryModule (core, false);
    switchEveryModule (core, 0.0f);
    core.setParameterPlainValue (104, -6.0f);

    std::vector<double> in (length), outL (length), outR (length);

    // Values of 100 and -75 times the smallest float. In double precision these are ordinary
    // numbers; they become subnormal once the matching EQ turns them into floats.
    for (int n = 0; n < length; ++n)
        in[(std::size_t) n] = (n % 2 == 0 ? 1.0 : -0.75) * 100.0 * (double) std::numeric_limits<float>::denorm_min();

    // The three ways into the core behind one signature, so the same loop can check them all.
    const std::function<void (int)> entries[] = {
        [&] (int start)
        {
            core.runStereo (&in[(std::size_t) start], &in[(std::size_t) start], &outL[(std::size_t) start],
                            &outR[(std::size_t) start], blockSize);
        },
        [&] (int start) {
            core.runMonoToStereo (&in[(std::size_t) start], &outL[(std::size_t) start], &outR[(std::size_t) start],
                                  blockSize);
        },
        [&] (int start) { core.runMono (&in[(std::size_t) start], &outL[(std::size_t) start], blockSize); },
    };

    for (std::size_t entry = 0; entry < std::size (entries); ++entry)
    {
        // Both buffers start non-zero, so a sample that was not written fails. The mono entry, the
        // last of the three, has no right output, so that buffer starts at 0 for it.
        std::fill (outL.begin(), outL.end(), 1.0);
        std::fill (outR.begin(), outR.end(), entry == 2 ? 0.0 : 1.0);

        for (int start = 0; start < length; start += blockSize)
            entries[entry](start);

        for (int n = 0; n < length; ++n)
        {
            ASSERT_EQ (outL[(std::size_t) n], 0.0) << "entry " << entry << ", sample " << n;
            ASSERT_EQ (outR[(std::size_t) n], 0.0) << "entry " << entry << ", sample " << n;
        }

        // Volatile keeps the multiplication at run time, under the mode the thread is in. Half of
        // four times the smallest double is twice the smallest, which turns to 0 only if the core
        // left its own mode behind.
        volatile double subnormal = 4.0 * std::numeric_limits<double>::denorm_min();
        EXPECT_NE (subnormal * 0.5, 0.0) << "entry " << entry;
    }
}

//==============================================================================
// What the message thread may change while a block runs: positions, on/off switches (mode swaps), the preamp's
// compensation, the model selections and the matching EQ's gain. The audio side keeps processing whole,
// finite blocks, and once the changes stop it runs exactly the order they left.
TEST_F (KestruneCoreTest, MessageThreadChangesWhileAudioRuns)
{
    constexpr int blockSize = 128;
    KestruneCore core;
    core.setSampleRate (48000.0f);
    core.setMaximumBlockSize (blockSize);
    placeEveryModule (core, false);

    std::atomic<bool> changing { true };
    std::thread messageThread (
        [&]
        {
            for (int round = 0; round < 200; ++round)
            {
                // 7 and 16 share no factor, so the fifteen modules get different positions in
                // every round: in round 0 they start 0, 7, 14, 5. At most one of them is at 0 and
                // out of the chain.
                for (int module = 0; module < Order::numModules; ++module)
                    core.setMetadataValue (KestruneCoreLayout::positionKey (module),
                                           (module * 7 + round) % (Order::numModules + 1));

                // Even and odd parameters swap between on and off from round to round.
                for (const int parameter : statusParameters)
                    core.setParameterValue (parameter, (parameter + round) % 2 == 0 ? 1.0f : 0.0f);

                core.selectedCompressorModel = round % 4;
                core.selectedCompressor2Model = (round + 1) % 4;
                core.selectedPreampModel = round % 3;
                // Repeats the preamp's status because that write recomputes the compensation for
                // the model just selected. It also keeps the preamp on in the rounds where the
                // loop above had switched it off.
                core.setParameterValue (2, 1.0f);
                // Steps from -6 to 6 dB and round again.
                core.setParameterPlainValue (104, (float) (round % 13) - 6.0f);
            }

            changing = false;
        });

    const auto inL = sinePlusNoise (blockSize, 48000.0f, 440.0, 0.5, 3);
    const auto inR = sinePlusNoise (blockSize, 48000.0f, 550.0, 0.5, 4);
    std::vector<double> outL (blockSize), outR (blockSize);
    int blocks = 0;
    // Collected in a flag instead of asserted on the spot: an assertion would return from the case
    // while the other thread still runs, and destroying a thread that has not been joined ends the
    // program.
    bool finite = true;

    // The second condition makes sure that at least one block runs even if the changes are over
    // before the loop begins.
    while (changing.load() || blocks == 0)
    {
        core.runStereo (inL.data(), inR.data(), outL.data(), outR.data(), blockSize);
        ++blocks;

        for (int i = 0; i < blockSize; ++i)
            finite = finite && std::isfinite (outL[(std::size_t) i]) && std::isfinite (outR[(std::size_t) i]);
    }

    // Joined before the results are read, so the last change is complete and visible here.
    messageThread.join();
    EXPECT_TRUE (finite);

    // The positions as the metadata has them, to compare with the copy the chain uses: the two
    // must not have drifted apart under the changes.
    KestruneChainOrder::Positions stored {};

    for (int module = 0; module < Order::numModules; ++module)
        stored[(std::size_t) module] = core.getMetadataValue (KestruneCoreLayout::positionKey (module)).get<int>();

    EXPECT_EQ (core.getModulePositions(), stored);
}

//==============================================================================
TEST_F (KestruneCoreTest, ProcessingNeitherAllocatesNorLocksWithEveryModuleAndLayout)
{
    // Every module placed; switched on together (the limiter also last), off together, each alone, and every
    // compressor and preamp model. Each case runs every layout in calls of several lengths up to the maximum
    // block size, many of them, long enough for the reverb's tail partitions to be reshaped while it plays.
    constexpr int blockSize = 512;
    constexpr int rounds = 48;
    // Six lengths over 48 rounds, so each comes up eight times. They include a single sample and
    // sizes that are no power of two.
    const int callLengths[] = { blockSize, 64, 17, 256, 1, 333 };

    struct Case
    {
        std::string description;
        std::function<void (KestruneCore&)> setUp;
    };

    std::vector<Case> cases {
        { "every module on", [] (KestruneCore& core) { switchEveryModule (core, 1.0f); } },
        { "every module on, the limiter last",
          [] (KestruneCore& core)
          {
              // Places everything again on top of the placement each case starts with, which moves
              // the limiter from 9 to 20 and puts its delay line in its stead.
              placeEveryModule (core, true);
              switchEveryModule (core, 1.0f);
          } },
        { "every module off", [] (KestruneCore& core) { switchEveryModule (core, 0.0f); } },
    };

    // The parameter is captured by value, as the stored function runs long after this loop has
    // ended.
    for (const int parameter : statusParameters)
        cases.push_back ({ "only status parameter " + std::to_string (parameter), [parameter] (KestruneCore& core)
                           {
                               switchEveryModule (core, 0.0f);
                               core.setParameterValue (parameter, 1.0f);
                           } });

    // The second compressor is one model ahead of the first and wraps round: the last case runs
    // models 3 and 0 with preamp 0.
    for (int model = 0; model < 4; ++model)
        cases.push_back ({ "every module on, compressor models " + std::to_string (model) + " and "
                               + std::to_string ((model + 1) % 4) + ", preamp model " + std::to_string (model % 3),
                           [model] (KestruneCore& core)
                           {
                               core.selectedCompressorModel = model;
                               core.selectedCompressor2Model = (model + 1) % 4;
                               core.selectedPreampModel = model % 3;
                               switchEveryModule (core, 1.0f);
                           } });

    const auto inL = sinePlusNoise (blockSize, 48000.0f, 440.0, 0.5, 1);
    const auto inR = sinePlusNoise (blockSize, 48000.0f, 660.0, 0.5, 2);
    std::vector<double> outL (blockSize), outR (blockSize);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.description);
        KestruneCore core;
        core.setSampleRate (48000.0f);
        core.setMaximumBlockSize (blockSize);
        placeEveryModule (core, false);
        core.setParameterValue (107, 0.5f);
        core.setParameterValue (117, 0.5f);
        // Runs after the common settings, so a case may override them, and before the first block,
        // so what it allocates or locks is not counted.
        c.setUp (core);

        // One call of each entry first: a thread's first timing of a label registers it.
        core.runStereo (inL.data(), inR.data(), outL.data(), outR.data(), blockSize);
        core.runMono (inL.data(), outL.data(), blockSize);
        core.runMonoToStereo (inL.data(), outL.data(), outR.data(), blockSize);

        std::size_t heapOperations = 0, locks = 0;
        bool finite = true;

        for (int round = 0; round < rounds; ++round)
        {
            const int length = callLengths[(std::size_t) round % std::size (callLengths)];
            {
                // The counters live for just the three calls. The checks of the output and the
                // bookkeeping stay outside this scope.
                const kestrune::test::AllocationCounter counter;
                const kestrune::test::MutexLockCounter lockCounter;
                core.runStereo (inL.data(), inR.data(), outL.data(), outR.data(), length);
                core.runMono (inL.data(), outL.data(), length);
                core.runMonoToStereo (inL.data(), outL.data(), outR.data(), length);
                heapOperations += counter.total();
                locks += lockCounter.locks();
            }

            // The buffers hold what the mono-to-stereo entry wrote last, so this looks at that
            // entry's output over the length of the call.
            for (int i = 0; i < length; ++i)
                finite = finite && std::isfinite (outL[(std::size_t) i]) && std::isfinite (outR[(std::size_t) i]);
        }

        EXPECT_EQ (heapOperations, 0u);
        EXPECT_EQ (locks, 0u);
        EXPECT_TRUE (finite);
    }
}

TEST_F (KestruneCoreTest, AModelSwitchedInAfterTheFirstBlockNeitherAllocatesNorLocks)
{
    // The thread's first block registers every model's timing label, so a model the slots switch to later finds
    // its records without the registry's lock.
    constexpr int blockSize = 256;
    KestruneCore core;
    core.setSampleRate (48000.0f);
    core.setMaximumBlockSize (blockSize);
    placeEveryModule (core, false);
    switchEveryModule (core, 1.0f);
    const auto inL = sinePlusNoise (blockSize, 48000.0f, 440.0, 0.5, 1);
    const auto inR = sinePlusNoise (blockSize, 48000.0f, 660.0, 0.5, 2);
    std::vector<double> outL (blockSize), outR (blockSize);

    // A new thread has no timing records yet, so its first block has all the labels to register,
    // as a host's audio thread would.
    std::thread audio (
        [&]
        {
            core.runStereo (inL.data(), inR.data(), outL.data(), outR.data(), blockSize);

            const kestrune::test::AllocationCounter counter;
            const kestrune::test::MutexLockCounter lockCounter;
            // Eleven steps, while 4 and 3 repeat together after twelve: with the first block at 0
            // and 0, every pairing of a first compressor and a preamp comes up once.
            for (int step = 1; step < 12; ++step)
            {
                core.selectedCompressorModel = step % 4;
                core.selectedCompressor2Model = (step + 2) % 4;
                core.selectedPreampModel = step % 3;
                core.runStereo (inL.data(), inR.data(), outL.data(), outR.data(), blockSize);
            }
            EXPECT_EQ (counter.total(), 0u);
            EXPECT_EQ (lockCounter.locks(), 0u);
        });
    audio.join();
}
} // namespace

//==============================================================================
// The chain plays its EQ, compressor and limiter for real: a signal 12 dB over full scale through the placed
// pre-EQ, compressor and limiter never leaves the limiter above its ceiling (the limiter is placed last, after
// the matching EQ at unity gain), and it does not come out as the bypassed chain's delayed copy.
TEST_F (KestruneCoreTest, ThePlacedDynamicsAndEqProcessTheSignalForReal)
{
    constexpr int blockSize = 256;
    constexpr int length = blockSize * 64;
    constexpr float rate = 48000.0f;

    const auto inL = sinePlusNoise (length, rate, 220.0, 3.0, 11);
    const auto inR = sinePlusNoise (length, rate, 330.0, 3.0, 12);

    // A fresh core for each run, so the two renders differ in nothing but the three switches.
    const auto render = [&] (bool modulesOn)
    {
        KestruneCore core;
        core.setSampleRate (rate);
        core.setMaximumBlockSize (blockSize);
        core.reset();
        // The limiter stands at 9 here and runs itself. The six modules behind it are switched off
        // and hand its output on.
        placeEveryModule (core, false);
        switchEveryModule (core, 0.0f);

        // Looked up by name in the program, so the case does not depend on the numbering of the
        // parameters.
        if (modulesOn)
            for (const char* status : { "PreEq Status", "Compressor Status", "Limiter Status" })
                core.setParameterValue (core.getCurrentProgram().indexOf (status), 1.0f);

        std::vector<double> outL (length), outR (length);

        for (int start = 0; start < length; start += blockSize)
            core.runStereo (&inL[(std::size_t) start], &inR[(std::size_t) start], &outL[(std::size_t) start],
                            &outR[(std::size_t) start], blockSize);

        // The limiter holds its ceiling in decibels, and the peak below is a plain amplitude: 0 dB
        // would be 1.
        const double ceiling = std::pow (10.0, core.limiter.getParameterPlainValue (4) / 20.0);
        return std::tuple { outL, outR, ceiling };
    };

    const auto [bypassedL, bypassedR, unused] = render (false);
    const auto [processedL, processedR, ceiling] = render (true);

    double peak = 0.0, difference = 0.0;

    for (std::size_t n = 0; n < (std::size_t) length; ++n)
    {
        ASSERT_TRUE (std::isfinite (processedL[n]) && std::isfinite (processedR[n])) << n;
        peak = std::max ({ peak, std::abs (processedL[n]), std::abs (processedR[n]) });
        // Compared sample by sample with the bypassed run, which has the same latency, so the
        // difference shows processing and not a shift in time.
        difference = std::max (difference, std::abs (processedL[n] - bypassedL[n]));
    }

    // Leaves room for rounding, one part in a million, and for nothing more.
    EXPECT_LE (peak, ceiling * (1.0 + 1.0e-6));
    EXPECT_GT (peak, 0.5 * ceiling); // limited, not silenced
    EXPECT_GT (difference, 0.5);
}

namespace
{
/** A chain at the rate and block size with every module out and switched off. */
void emptyChain (KestruneCore& core, float rate, int blockSize)
{
    core.setSampleRate (rate);
    core.setMaximumBlockSize (blockSize);
    core.reset();

    // Out of the chain and switched off: a case that then places one module still has to switch it
    // on, and the others stay bypassed on both counts.
    for (int module = 0; module < Order::numModules; ++module)
        setPosition (core, module, 0);

    switchEveryModule (core, 0.0f);
}

/** The same signal on both sides through the chain in blocks; the two outputs. */
std::pair<std::vector<double>, std::vector<double>> renderBothSides (KestruneCore& core, const std::vector<double>& in,
                                                                     int blockSize)
{
    // The length of the input has to be a whole multiple of the block size, since each call takes
    // a full block and a shorter rest would be read past the end.
    std::vector<double> outL (in.size()), outR (in.size());

    for (std::size_t start = 0; start < in.size(); start += (std::size_t) blockSize)
        core.runStereo (&in[start], &in[start], &outL[start], &outR[start], blockSize);

    return { outL, outR };
}
} // namespace

// Each of these modules placed alone and switched on by its chain parameter acts on the signal, at the chain's own
// defaults for the module; switched off it hands the signal on. The chain runs at 96 kHz, as it does inside the
// capture host's oversampler at 48 kHz. The gate's own "Status" stays at its default (0):
// the chain's switch alone opens the way. Levels are the peak of the last quarter of a second of a sine.
TEST_F (KestruneCoreTest, APlacedModuleSwitchedOnInTheChainProcesses)
{
    struct Case
    {
        const char* label;
        int module;
        const char* status;
        double amplitude;
        double expectedRatio; // output peak over input peak with the module on
        double tolerance;
        double frequency = 100.0;
        // Further chain parameters by name, set after the module is placed and switched; empty
        // when the defaults will do.
        std::vector<std::pair<const char*, float>> settings = {};
    };

    const Case cases[] = {
        // "Clipper Ceiling" 1: a 0 dB ceiling holds a sine at twice full scale at 1. The matching EQ's inner
        // undersampler after it removes the clipped wave's harmonics above a quarter of the rate, so its flat top
        // ripples by a few thousandths.
        { "clipper", Order::clipper, "Clipper Status", 2.0, 0.5, 0.003 },
        // "Gate Threshold" 0.5 (-30 dB) and "Gate Range" 0.5 (50 %): a sine at -40 dB is halved.
        { "gate", Order::gate, "Gate Status", 0.01, 0.5, 1.0e-3 },
        // A -40 dB threshold and wideband: an 8 kHz sine at -6 dBFS, its band about 0.5 dB down on the 4 kHz
        // split, is reduced by three quarters of its 30.8 dB excess, to about 0.072.
        { "de-esser",
          Order::deesser,
          "Deesser Status",
          0.5,
          0.072,
          0.006,
          8000.0,
          { { "Deesser Threshold", 0.5f }, { "Deesser Wideband", 1.0f } } },
    };

    constexpr float rate = 96000.0f;
    constexpr int blockSize = 256;
    constexpr int length = blockSize * 375; // one second

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        std::vector<double> in ((std::size_t) length);

        // The sine is made once for each row and played to both renders, so the two peaks can be
        // compared.
        for (int n = 0; n < length; ++n)
            in[(std::size_t) n] = c.amplitude * std::sin (2.0 * pi * c.frequency * n / rate);

        // Gives the settled output peak as a ratio to the input's amplitude: 1 is a module that
        // hands the signal on, 0.5 one that halves it.
        const auto render = [&] (float status)
        {
            KestruneCore core;
            emptyChain (core, rate, blockSize);
            setPosition (core, c.module, 1);
            core.setParameterValue (core.getCurrentProgram().indexOf (c.status), status);

            for (const auto& [name, value] : c.settings)
                core.setParameterValue (core.getCurrentProgram().indexOf (name), value);

            const auto [outL, outR] = renderBothSides (core, in, blockSize);

            double peak = 0.0;
            // From sample 72000 of 96000 on: the latency has passed and attack and release times
            // have settled by then.
            for (int n = length * 3 / 4; n < length; ++n)
                peak = std::max ({ peak, std::abs (outL[(std::size_t) n]), std::abs (outR[(std::size_t) n]) });

            return peak / c.amplitude;
        };

        EXPECT_NEAR (render (1.0f), c.expectedRatio, c.tolerance);
        // The same module, placed but switched off. Without this, a level lost elsewhere in the
        // chain could be taken for the module's work.
        EXPECT_NEAR (render (0.0f), 1.0, 1.0e-4);
    }
}

// A "MatchingEq" text with a "|" plays a kernel of its own on each side: here plain gains of one half and one
// quarter, made at the convolvers' running rate, heard on a 1 kHz sine through the chain with every module out.
// Without a "|" both sides play the same kernel.
TEST_F (KestruneCoreTest, MatchingEqPlaysTheLeftAndRightKernelsOfItsText)
{
    constexpr float rate = 96000.0f;
    constexpr int blockSize = 512;
    constexpr int length = blockSize * 188;

    std::vector<double> in ((std::size_t) length);
    for (int n = 0; n < length; ++n)
        in[(std::size_t) n] = 0.5 * std::sin (2.0 * pi * 1000.0 * n / rate);

    // Measures the 1 kHz part by correlating with a cosine and a sine and joining the two, so
    // neither the chain's latency nor its phase matters. The second half alone is used, after the
    // filters have filled.
    auto amplitude = [&] (const std::vector<double>& x)
    {
        double re = 0.0, im = 0.0;
        for (int n = length / 2; n < length; ++n)
        {
            re += x[(std::size_t) n] * std::cos (2.0 * pi * 1000.0 * n / rate);
            im += x[(std::size_t) n] * std::sin (2.0 * pi * 1000.0 * n / rate);
        }
        return 2.0 * std::sqrt (re * re + im * im) / (length - length / 2);
    };

    const struct
    {
        const char* label;
        bool split;
        double left, right;
    } cases[] = { { "left|right", true, 0.5, 0.25 }, { "one for both", false, 0.5, 0.5 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        KestruneCore core;
        emptyChain (core, rate, blockSize);

        // 48000 Hz with the core at 96000. A kernel given at the running rate is not stretched, so
        // its single sample acts as a plain gain.
        const auto kernelRate = core.getMatchingEqLeft().getSampleRate();
        const auto half = base64Curve ({ kernelRate, 0.5f });
        const auto quarter = base64Curve ({ kernelRate, 0.25f });
        // The left curve stands before the bar and the right one behind it.
        ASSERT_TRUE (core.setMetadataValue ("MatchingEq", c.split ? half + "|" + quarter : half).succeeded);

        const auto [outL, outR] = renderBothSides (core, in, blockSize);

        // Divided by the input's amplitude of 0.5, which leaves the gain of the kernel.
        EXPECT_NEAR (amplitude (outL) / 0.5, c.left, 1.0e-3);
        EXPECT_NEAR (amplitude (outR) / 0.5, c.right, 1.0e-3);
    }
}

// Every module placed and switched on, at the chain's defaults with the effect modules audibly set: a signal comes
// out finite, not silent and changed; an impulse after silence comes out strongest at the reported latency (the
// reverb's and the delay's dry paths are undelayed, the lo-fi and the limiter are compensated). Wow and flutter, a
// pitch effect, swing the delay around the latency; they stay at their default depth of 0 for the latency.
TEST_F (KestruneCoreTest, EveryModuleOnChangesTheSignalAndKeepsTheReportedLatency)
{
    constexpr float rate = 96000.0f;
    constexpr int blockSize = 256;
    constexpr int length = blockSize * 96;

    const std::vector<std::pair<const char*, float>> settings {
        { "TransientDesigner Attack", 0.8f },
        { "Cassette Wow", 0.5f },
        { "Cassette Flutter", 0.5f },
        { "Cassette Age", 0.5f },
        { "LoFi Bits", 0.5f },
        { "Preamp Drive", 0.7f },
        { "Reverb Mix", 0.3f },
        { "Delay Mix", 0.3f },
    };

    // Sets up a core for one of two uses: with the effect settings for the signal check, or at the
    // defaults for the latency check.
    const auto makeCore = [&] (KestruneCore& core, bool modulated)
    {
        core.setSampleRate (rate);
        core.setMaximumBlockSize (blockSize);
        placeEveryModule (core, false);
        switchEveryModule (core, 1.0f);

        for (const auto& [name, value] : settings)
        {
            // Without modulation none of the settings is applied, not just the wow and the
            // flutter.
            if (! modulated)
                break;

            const auto index = core.getCurrentProgram().indexOf (name);
            // A name the program does not know would give a negative index, and the setting would
            // be lost without a word.
            ASSERT_GE (index, 0) << name;
            core.setParameterValue (index, value);
        }

        // Comes last, so that what the placing and switching left in the delays and filters is
        // gone before the first block.
        core.reset();
    };

    {
        KestruneCore core;
        makeCore (core, true);
        const auto inL = sinePlusNoise (length, rate, 440.0, 0.3, 3);
        const auto inR = sinePlusNoise (length, rate, 660.0, 0.3, 4);
        std::vector<double> outL (length), outR (length);

        for (int start = 0; start < length; start += blockSize)
            core.runStereo (&inL[(std::size_t) start], &inR[(std::size_t) start], &outL[(std::size_t) start],
                            &outR[(std::size_t) start], blockSize);

        double energy = 0.0, difference = 0.0;

        for (int n = 0; n < length; ++n)
        {
            ASSERT_TRUE (std::isfinite (outL[(std::size_t) n]) && std::isfinite (outR[(std::size_t) n])) << n;
            energy += outL[(std::size_t) n] * outL[(std::size_t) n];
            difference += std::abs (outL[(std::size_t) n] - inL[(std::size_t) n]);
        }

        // A mean square of 0.0001 is an effective level of 0.01, far below the input's and still
        // clearly not silence.
        EXPECT_GT (energy / length, 1.0e-4);
        EXPECT_GT (difference / length, 1.0e-3);
    }

    {
        KestruneCore core;
        makeCore (core, false);

        // The reverberation and the repeats are effects, not delays: heard dry, the impulse must come out once.
        for (const char* mix : { "Reverb Mix", "Delay Mix" })
            core.setParameterValue (core.getCurrentProgram().indexOf (mix), 0.0f);

        const auto latency = core.getLatency();
        ASSERT_EQ (latency, std::floor (latency));
        std::vector<double> inL (length, 0.0), outL (length), outR (length);
        // Forty blocks of silence first, so the modules have settled, and 17 samples into a block,
        // so the result does not hang on a block boundary. That is sample 10257.
        constexpr int impulseAt = blockSize * 40 + 17;
        inL[impulseAt] = 0.5;

        for (int start = 0; start < length; start += blockSize)
            core.runStereo (&inL[(std::size_t) start], &inL[(std::size_t) start], &outL[(std::size_t) start],
                            &outR[(std::size_t) start], blockSize);

        // The strongest sample: the matching EQ's linear-phase round trip rings a little before it.
        int peak = impulseAt;

        // Starts at the impulse itself and moves on only for a larger sample, so of two equal
        // peaks the earlier one counts.
        for (int n = impulseAt; n < length; ++n)
            if (std::abs (outL[(std::size_t) n]) > std::abs (outL[(std::size_t) peak]))
                peak = n;

        // Never before the latency; after it by no more than the group delay of the top-octave low-passes
        // (cassette, tube-and-tape, lo-fi anti-aliasing: a sample or two each at 96 kHz), which are filters, not
        // delays.
        EXPECT_GE (peak - impulseAt, (int) latency);
        EXPECT_LE (peak - impulseAt, (int) latency + 8);
    }
}

//==============================================================================
// What the reverb, the delay and the cassette read from outside (a response, a colour, the hiss) is read by the
// module loader once the chain first places and switches them on; a host waits for it before its first block.

struct FirstSwitchCase
{
    const char* name;
    int module;
    int statusParameter;
    // Tells whether the module has been given what it reads from outside. The cassette is judged
    // by its hiss loader, the other two by their own answer.
    std::function<bool (const KestruneCore&)> hasResources;
};

const FirstSwitchCase firstSwitchCases[] = {
    { "reverb", Order::reverb, KestruneCoreLayout::Index::reverbStatus,
      [] (const KestruneCore& core) { return core.reverb.hasResources(); } },
    { "delay", Order::delay, KestruneCoreLayout::Index::delayStatus,
      [] (const KestruneCore& core) { return core.delay.hasResources(); } },
    { "cassette", Order::cassette, KestruneCoreLayout::Index::cassetteStatus,
      [] (const KestruneCore& core) { return core.cassette.getHissLoader() != nullptr; } },
};

TEST_F (KestruneCoreTest, TheDefaultProgramReadsNoResponseNorHissAndAFirstSwitchHasThemRead)
{
    for (const auto& testCase : firstSwitchCases)
    {
        SCOPED_TRACE (testCase.name);
        KestruneCore core;
        // Not the rate the hiss was recorded at, so the cassette has to play a resampled copy.
        core.setSampleRate (88200.0f);
        EXPECT_FALSE (testCase.hasResources (core));
        EXPECT_EQ (core.cassette.getHissBuffer(), nullptr);

        // On but not placed, or placed but off, plays nothing and reads nothing.
        setPosition (core, testCase.module, 0);
        // On at position 0, then off before it is placed, so the module is at no moment both on
        // and in the chain.
        core.setParameterValue (testCase.statusParameter, 1.0f);
        core.setParameterValue (testCase.statusParameter, 0.0f);
        setPosition (core, testCase.module, 3);
        EXPECT_FALSE (testCase.hasResources (core));

        // The switch only asks: the module loader reads them, and a host waits before its first block.
        core.setParameterValue (testCase.statusParameter, 1.0f);
        core.waitForModuleResources();
        EXPECT_TRUE (testCase.hasResources (core));

        if (testCase.module == Order::cassette)
        {
            EXPECT_TRUE (core.cassette.getHissLoader()->hasSamples());
            // Compares addresses: the cassette plays the loader's own copy for that rate, not one
            // it made for itself.
            EXPECT_EQ (core.cassette.getHissBuffer(), &core.cassette.getHissLoader()->getResampled (88200));
        }

        // Switched off, it keeps them; a rate change reads them again at the new rate.
        core.setParameterValue (testCase.statusParameter, 0.0f);
        // Keeping the resources means that a later switch back on has nothing to wait for.
        EXPECT_TRUE (testCase.hasResources (core));
        core.setSampleRate (96000.0f);

        if (testCase.module == Order::cassette)
        {
            // The cassette is switched off at this point and still follows the rate with its hiss.
            EXPECT_EQ (core.cassette.getHissBuffer(), &core.cassette.getHissLoader()->getResampled (96000));
        }
    }
}

/** Every module placed and on, with the reverb, the delay and the hiss audible, run in blocks; the switches, the rate
    and the block size come in the order the case gives. */
std::vector<double> everyModuleOnRun (KestruneCore& core, bool switchFirst, float rate, float secondRate)
{
    constexpr int blockSize = 128;
    constexpr int length = blockSize * 64;
    // The warble and the noise are random. With the same seeds two cores draw the same numbers,
    // and their outputs can be compared bit for bit.
    core.cassette.seedWarble (11);
    core.lofi.seedNoise (12);

    // Kept apart so that it can run before or after the core is prepared. The placing and the
    // switching each wait for the loader themselves.
    const auto switchOn = [&core]
    {
        placeEveryModule (core, false);
        switchEveryModule (core, 1.0f);

        for (const auto& [name, value] :
             { std::pair { "Reverb Mix", 0.4f }, std::pair { "Delay Mix", 0.4f }, std::pair { "Cassette Hiss", 0.5f },
               std::pair { "Cassette Warble Status", 1.0f } })
            core.setParameterValue (core.getCurrentProgram().indexOf (name), value);
    };

    if (switchFirst)
        switchOn();

    core.setSampleRate (rate);
    core.setMaximumBlockSize (blockSize);

    if (! switchFirst)
        switchOn();

    // A second rate of 0 means there is none.
    if (secondRate > 0.0f)
        core.setSampleRate (secondRate);

    // The rate change may have sent the modules back to the loader, so the wait comes after it.
    // The reset follows, so both cores start from empty delays.
    core.waitForModuleResources();
    core.reset();
    // Made for the first rate even if the core now runs at the second: the two cores hear the same
    // samples, and that is what counts.
    const auto inL = sinePlusNoise (length, rate, 440.0, 0.3, 21);
    const auto inR = sinePlusNoise (length, rate, 660.0, 0.3, 22);
    // Left in the first half and right in the second, so one comparison covers both sides.
    std::vector<double> out (2 * (std::size_t) length);

    for (int start = 0; start < length; start += blockSize)
        core.runStereo (&inL[(std::size_t) start], &inR[(std::size_t) start], &out[(std::size_t) start],
                        &out[(std::size_t) (length + start)], blockSize);

    return out;
}

TEST_F (KestruneCoreTest, ModulesReadingWhenFirstSwitchedOnPlayTheBitsOfModulesReadingAtOnce)
{
    struct Case
    {
        const char* name;
        bool switchFirst;
        float rate, secondRate;
    };

    const Case cases[] = { { "switched on, then prepared", true, 96000.0f, 0.0f },
                           { "prepared, then switched on", false, 88200.0f, 0.0f },
                           { "switched on, then another rate", false, 96000.0f, 176400.0f } };

    for (const auto& testCase : cases)
    {
        SCOPED_TRACE (testCase.name);
        // This core reads its resources without deferring them and gives the reference; the other
        // uses the default way and reads them once they are wanted.
        KestruneCore atOnce (Sorvik::DeferredResources::Loading::atOnce);
        KestruneCore whenWanted;
        const auto reference = everyModuleOnRun (atOnce, testCase.switchFirst, testCase.rate, testCase.secondRate);
        const auto deferred = everyModuleOnRun (whenWanted, testCase.switchFirst, testCase.rate, testCase.secondRate);

        ASSERT_EQ (reference.size(), deferred.size());
        // Compares the bytes and not the values, so even a zero with the other sign counts as a
        // difference.
        EXPECT_EQ (std::memcmp (reference.data(), deferred.data(), reference.size() * sizeof (double)), 0);

        // The reverb, the delay and the hiss were heard: the run is not the same as with them off.
        EXPECT_TRUE (whenWanted.reverb.hasResources() && whenWanted.delay.hasResources());
        EXPECT_NE (whenWanted.cassette.getHissBuffer(), nullptr);
    }
}
