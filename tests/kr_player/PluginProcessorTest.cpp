// The processor in this process, without a host between: the audio road's laws, the attribute and session
// hooks, and the real-time rules of processBlock.

#include "PluginProcessor.h"
#include "ProcessorFixture.h"
#include "UsageReportLog.h"
#include "core/diagnostics/TimingRegistry.h"
#include "core/parameters/PrototypeProfileBinder.h"
#include "extensions/juce/PluginProperties.h"
#include "program/KestrunePrototypeProgram.h"
#include "program/ModuleDescriptions.h"
#include "usage/ExtendedReportHandler.h"

#include "AllocationCounter.h"
#include "MutexLockCounter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <thread>

namespace
{
using Processor = KestruneProfilerAudioProcessor;
using kestrune::test::makeProcessor;
using kestrune::test::sine;

void setParameter (Processor& processor, int index, float value)
{
    processor.getHostParameter (index)->setValueNotifyingHost (value);
    processor.flushParameterChanges();
}

/** The processor's output for the input, in blocks of 512. */
juce::AudioBuffer<float> run (Processor& processor, juce::AudioBuffer<float> buffer)
{
    juce::MidiBuffer midi;

    for (int start = 0; start < buffer.getNumSamples(); start += 512)
    {
        const auto length = std::min (512, buffer.getNumSamples() - start);
        juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start, length);
        processor.processBlock (block, midi);
    }

    return buffer;
}

float largestDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, float factor = 1.0f)
{
    float largest = 0.0f;

    for (int channel = 0; channel < a.getNumChannels(); ++channel)
        for (int i = 0; i < a.getNumSamples(); ++i)
            largest = std::max (largest, std::abs (a.getSample (channel, i) * factor - b.getSample (channel, i)));

    return largest;
}

//==============================================================================
TEST (KestruneProfilerAudioProcessor, OutputLevelAndPhaseInvertScaleTheProcessedSignalExactly)
{
    const auto input = sine (2, 4096);
    const auto reference = run (*makeProcessor (2), input);
    ASSERT_GT (reference.getMagnitude (0, reference.getNumSamples()), 0.01f) << "the chain passes signal";

    struct Case
    {
        float outputLevel, phaseInvert, factor;
    };

    const Case cases[] = {
        { 1.0f, 0.0f, 2.0f },                                                // +6.02 dB
        { 0.25f, 0.0f, 0.5f }, { 0.0f, 0.0f, 0.0f },  { 0.5f, 0.5f, -1.0f }, // 0.5 already inverts
        { 1.0f, 1.0f, -2.0f }, { 0.5f, 0.49f, 1.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::to_string (c.outputLevel) + " / " + std::to_string (c.phaseInvert));
        auto processor = makeProcessor (2);
        setParameter (*processor, KestrunePrototypeProgram::outputLevel, c.outputLevel);
        setParameter (*processor, KestrunePrototypeProgram::phaseInvert, c.phaseInvert);
        EXPECT_EQ (largestDifference (reference, run (*processor, input), c.factor), 0.0f);
    }
}

TEST (KestruneProfilerAudioProcessor, InputLevelScalesWhatTheChainAndTheInputMetersSee)
{
    const auto input = sine (2, 1000, 0.5f);

    for (const auto& [level, factor] : { std::pair { 0.5f, 1.0f }, { 1.0f, 2.0f }, { 0.0f, 0.0f } })
    {
        auto processor = makeProcessor (2);
        setParameter (*processor, KestrunePrototypeProgram::inputLevel, level);
        run (*processor, input);

        float peak = 0.0f, sum = 0.0f;
        for (int i = 0; i < input.getNumSamples(); ++i)
        {
            const auto x = input.getSample (0, i) * factor;
            peak = std::max (peak, std::abs (x));
            sum += x * x;
        }

        EXPECT_EQ (processor->inputMeterLeft.peak.load(), peak) << level;
        EXPECT_FLOAT_EQ (processor->inputMeterLeft.sumOfSquares.load(), sum) << level;
        EXPECT_EQ (processor->inputMeterLeft.sampleCount.load(), 1000) << level;
    }
}

TEST (KestruneProfilerAudioProcessor, MetersFollowTheirRateHoldAndRelease)
{
    auto processor = makeProcessor (2, 48000.0);
    auto& meter = processor->outputMeterLeft;
    EXPECT_EQ (meter.holdSamples.load(), 48000);
    EXPECT_FLOAT_EQ (meter.releaseCoefficient.load(), 1.0f - std::exp (-1000.0f / (300.0f * 48000.0f)));
    EXPECT_FLOAT_EQ (meter.meanSquareCoefficient.load(), 1.0f - std::exp (-1000.0f / (300.0f * 48000.0f)));

    LevelMeter local;
    local.setRate (48000.0f);
    const float impulse[3] = { 0.5f, 0.0f, 0.0f };
    local.update (impulse, 3);
    EXPECT_EQ (local.peak.load(), 0.5f);
    EXPECT_EQ (local.heldPeak.load(), 0.5f);
    EXPECT_EQ (local.holdCounter.load(), 48000 - 2);
    EXPECT_FLOAT_EQ (local.releasePeak.load(),
                     0.5f * (1.0f - local.releaseCoefficient.load()) * (1.0f - local.releaseCoefficient.load()));

    local.clear();
    EXPECT_EQ (local.peak.load(), 0.0f);
    EXPECT_EQ (local.sampleCount.load(), 0);
    EXPECT_GT (local.releasePeak.load(), 0.0f) << "clearing keeps the release peak";
}

TEST (KestruneProfilerAudioProcessor, FourMetersInOnePassMatchFourUpdatesBitForBit)
{
    // Four lanes of different signals through rises, holds running out, releases and a NaN, over blocks of odd
    // lengths, with reset requests between them.
    std::mt19937 random (7);
    std::uniform_real_distribution<float> level (-1.0f, 1.0f);
    LevelMeter expected[4], actual[4];

    for (auto* meters : { &expected, &actual })
        for (int lane = 0; lane < 4; ++lane)
            (*meters)[lane].setRate (100.0f * (float) (lane + 1)); // holds of 100 to 400 samples

    std::vector<float> samples[4];
    const int lengths[] = { 64, 37, 500, 3, 1, 250 };

    for (int block = 0; block < (int) std::size (lengths); ++block)
    {
        const auto n = lengths[block];

        for (int lane = 0; lane < 4; ++lane)
        {
            samples[lane].resize ((std::size_t) n);

            for (int i = 0; i < n; ++i)
                samples[lane][(std::size_t) i] = level (random) * (block % 2 == 0 ? 1.0f : 0.01f) / (float) (lane + 1);
        }

        if (block == 3)
            samples[2][1] = std::numeric_limits<float>::quiet_NaN();

        if (block == 4)
            for (auto* meters : { &expected, &actual })
            {
                (*meters)[0].requestPeakReset();
                (*meters)[1].requestRmsReset();
            }

        for (int lane = 0; lane < 4; ++lane)
            expected[lane].update (samples[lane].data(), n);

        LevelMeter* const meters[4] = { &actual[0], &actual[1], &actual[2], &actual[3] };
        LevelMeter::updateFour (meters, n,
                                [&] (int i) noexcept
                                {
                                    return _mm_setr_ps (samples[0][(std::size_t) i], samples[1][(std::size_t) i],
                                                        samples[2][(std::size_t) i], samples[3][(std::size_t) i]);
                                });

        for (int lane = 0; lane < 4; ++lane)
        {
            SCOPED_TRACE (testing::Message() << "block " << block << " lane " << lane);
            const auto same = [] (float a, float b) { return std::memcmp (&a, &b, sizeof (float)) == 0; };
            EXPECT_TRUE (same (actual[lane].peak.load(), expected[lane].peak.load()));
            EXPECT_TRUE (same (actual[lane].heldPeak.load(), expected[lane].heldPeak.load()));
            EXPECT_TRUE (same (actual[lane].sumOfSquares.load(), expected[lane].sumOfSquares.load()));
            EXPECT_TRUE (same (actual[lane].meanSquare.load(), expected[lane].meanSquare.load()));
            EXPECT_TRUE (same (actual[lane].releasePeak.load(), expected[lane].releasePeak.load()));
            EXPECT_EQ (actual[lane].holdCounter.load(), expected[lane].holdCounter.load());
            EXPECT_EQ (actual[lane].sampleCount.load(), expected[lane].sampleCount.load());
        }
    }
}

TEST (KestruneProfilerAudioProcessor, RoutingAttributeChoosesTheRoadAndTheCaptureHostLayout)
{
    struct Case
    {
        nlohmann::json routing;
        int index, layout;
    };

    const Case cases[] = {
        { "Mono", 0, Sorvik::ChannelLayout::Mono },
        { "Mono/Stereo", 1, Sorvik::ChannelLayout::MonoToStereo },
        { "Stereo", 2, Sorvik::ChannelLayout::Stereo },
        { "stereo", 0, Sorvik::ChannelLayout::Stereo }, // unknown text: mono road, layout kept
        { 5, 2, Sorvik::ChannelLayout::Stereo },        // damaged: the default "Stereo"
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.routing.dump());
        auto processor = makeProcessor (2);
        EXPECT_NO_THROW (processor->setProgramAttribute ("Routing", c.routing));
        EXPECT_EQ (processor->getRouting(), c.index);
        EXPECT_EQ (processor->getCaptureHost().getChannelLayout(), c.layout);
    }
}

TEST (KestruneProfilerAudioProcessor, MonoRoutingOnAStereoBusCopiesTheProcessedFirstChannel)
{
    auto processor = makeProcessor (2);
    processor->setProgramAttribute ("Routing", "Mono");
    const auto output = run (*processor, sine (2, 2048));

    EXPECT_GT (output.getMagnitude (0, 0, 2048), 0.01f);
    for (int i = 0; i < 2048; ++i)
        ASSERT_EQ (output.getSample (1, i), output.getSample (0, i)) << i;

    EXPECT_EQ (processor->inputMeterRight.peak.load(), 0.0f);
    EXPECT_EQ (processor->outputMeterRight.peak.load(), processor->outputMeterLeft.peak.load());
    EXPECT_EQ (processor->outputMeterRight.sampleCount.load(), processor->outputMeterLeft.sampleCount.load());

    // A host with one output channel takes the mono road whatever the routing.
    auto mono = makeProcessor (1);
    EXPECT_EQ (mono->getRouting(), 2);
    EXPECT_GT (run (*mono, sine (1, 2048)).getMagnitude (0, 0, 2048), 0.01f);
}

TEST (KestruneProfilerAudioProcessor, NonFiniteOutputIsZeroedInEveryChannel)
{
    struct Case
    {
        const char* description;
        float left, right;
        bool zeroed;
    };

    const Case cases[] = {
        { "NaN in the first channel, infinity in the second", std::numeric_limits<float>::quiet_NaN(),
          std::numeric_limits<float>::infinity(), true },
        { "finite samples whose float sum overflows", 3.0e38f, 3.0e38f, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.description);

        // A capture host that passes its input on, so that what the guard sees is known. A fresh processor
        // for each case: the reset a tripped guard asks for runs on another thread, in its own time.
        auto processor = makeProcessor (2);
        processor->getCaptureHost().setProcessingMode (Sorvik::ProcessingMode::Bypass);
        const auto latency = (int) processor->getCaptureHost().getBypassLatency();
        run (*processor, sine (2, 1024));
        ASSERT_GT (processor->outputMeterLeft.peak.load(), 0.0f);

        juce::AudioBuffer<float> input (2, 512);
        input.clear();
        for (int i = 100; i < 102; ++i)
        {
            input.setSample (0, i, c.left);
            input.setSample (1, i + 50, c.right);
        }

        const auto output = run (*processor, input);

        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < 512; ++i)
                ASSERT_TRUE (std::isfinite (output.getSample (channel, i))) << channel << " " << i;

        EXPECT_EQ (output.getSample (0, 100 + latency), c.zeroed ? 0.0f : c.left);
        EXPECT_EQ (output.getSample (1, 150 + latency), c.zeroed ? 0.0f : c.right);
        EXPECT_EQ (processor->outputMeterLeft.peak.load(), 0.0f) << "the meters are reset";
        EXPECT_EQ (processor->inputMeterRight.sampleCount.load(), 0);
    }
}

TEST (KestruneProfilerAudioProcessor, BypassDelaysByTheCaptureHostLatency)
{
    for (const double rate : { 44100.0, 48000.0, 96000.0 })
    {
        auto processor = makeProcessor (2, rate);
        const auto latency = processor->getLatencySamples();
        EXPECT_EQ (latency, (int) processor->getCaptureHostLatency()) << rate;
        ASSERT_GT (latency, 0);

        juce::AudioBuffer<float> buffer (2, latency + 64);
        buffer.clear();
        buffer.setSample (0, 3, 1.0f);
        buffer.setSample (1, 5, -0.5f);
        juce::MidiBuffer midi;
        processor->processBlockBypassed (buffer, midi);

        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            ASSERT_EQ (buffer.getSample (0, i), i == latency + 3 ? 1.0f : 0.0f) << i;
            ASSERT_EQ (buffer.getSample (1, i), i == latency + 5 ? -0.5f : 0.0f) << i;
        }
    }
}

// A validator asks for rates no session runs at. Within the served range (1 kHz to 800 kHz) the chain is prepared,
// however odd the rate; beyond it, and for rates that are no rate at all, nothing is prepared, the latency is 0
// and the audio passes through bit for bit, without a heap operation, until a served rate comes back.
TEST (KestruneProfilerAudioProcessor, RatesTheChainDoesNotServePassTheAudioThrough)
{
    const auto input = sine (2, 512);
    juce::MidiBuffer midi;
    auto processor = makeProcessor (2, 48000.0, 512);
    const auto latencyAt48k = processor->getLatencySamples();

    for (const double rate : { 0.0, -48000.0, std::nan (""), 999.0, 800001.0, 1234567.8, 1.0e12 })
    {
        SCOPED_TRACE (rate);
        EXPECT_FALSE (KestruneProfilerAudioProcessor::servesSampleRate (rate));
        processor->prepareToPlay (rate, 512);
        EXPECT_EQ (processor->getLatencySamples(), 0);

        // The first block of a thread registers its timing place; the count is of the blocks after it.
        auto buffer = input;
        processor->processBlock (buffer, midi);
        buffer = input;
        {
            const kestrune::test::AllocationCounter allocations;
            processor->processBlock (buffer, midi);
            EXPECT_EQ (allocations.total(), 0u);
        }

        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < 512; ++i)
                ASSERT_EQ (buffer.getSample (channel, i), input.getSample (channel, i)) << channel << ", " << i;

        processor->prepareToPlay (48000.0, 512);
        EXPECT_EQ (processor->getLatencySamples(), latencyAt48k);
    }

    for (const double rate : { 1000.0, 1234.57, 123456.78, 800000.0 })
    {
        SCOPED_TRACE (rate);
        EXPECT_TRUE (KestruneProfilerAudioProcessor::servesSampleRate (rate));
        processor->prepareToPlay (rate, 512);
        EXPECT_GT (processor->getLatencySamples(), 0);

        auto buffer = input;
        processor->processBlock (buffer, midi);
        EXPECT_TRUE (std::isfinite (buffer.getMagnitude (0, 512)));
        EXPECT_NE (buffer.getSample (0, 511), input.getSample (0, 511));
    }
}

TEST (KestruneProfilerAudioProcessor, ReportsALatencyChangeWhenItHappens)
{
    auto processor = makeProcessor (2);
    const auto prepared = processor->getLatencySamples();
    ASSERT_GT (prepared, 0);

    // The capture host switched to bypass reports its bypass latency; the host hears of it at once from the
    // message thread, and the bypass rings follow at the next bypassed block.
    processor->getCaptureHost().setProcessingMode (Sorvik::ProcessingMode::Bypass);
    processor->updateReportedLatency();
    const auto bypassLatency = (int) processor->getCaptureHost().getBypassLatency();
    ASSERT_NE (bypassLatency, prepared);
    EXPECT_EQ (processor->getLatencySamples(), bypassLatency);

    juce::AudioBuffer<float> buffer (2, bypassLatency + 8);
    buffer.clear();
    buffer.setSample (0, 0, 1.0f);
    juce::MidiBuffer midi;
    processor->processBlockBypassed (buffer, midi);
    EXPECT_EQ (buffer.getSample (0, bypassLatency), 1.0f);
}

TEST (KestruneProfilerAudioProcessor, CountsEveryProcessedBlockInTheTimingRegistry)
{
    auto processor = makeProcessor (2);
    juce::AudioBuffer<float> buffer (2, 64);
    buffer.clear();
    juce::MidiBuffer midi;

    processor->processBlock (buffer, midi);
    const auto& entry = Sorvik::findThreadEntry ("total_onProcessBlock");
    const auto before = entry.count.load();

    for (int i = 0; i < 3; ++i)
        processor->processBlock (buffer, midi);
    processor->processBlockBypassed (buffer, midi);

    EXPECT_EQ (entry.count.load(), before + 3);
}

//==============================================================================
TEST (KestruneProfilerAudioProcessor, ChecksAttributesAndSessionValues)
{
    auto processor = makeProcessor (2);

    const std::pair<nlohmann::json, bool> references[] = {
        { "", false }, { "abc", false }, { "a|b", true }, { "a|b|c", false }, { 3, false },
    };
    for (const auto& [value, accepted] : references)
    {
        const auto result = processor->setProgramAttribute ("ProfileReference", value);
        EXPECT_EQ (result.succeeded, accepted) << value.dump();
        EXPECT_EQ (result.message, accepted ? "OK" : "ProfileReference is not valid") << value.dump();
    }
    EXPECT_EQ (processor->getProgramAttribute ("ProfileReference"), "a|b");

    const auto refused = processor->setSessionMetadata ("Profile", "anything");
    EXPECT_FALSE (refused.succeeded);
    EXPECT_EQ (refused.message, "We no longer want to save this field");
    EXPECT_TRUE (processor->getSessionMetadata ("Profile").is_null());
    EXPECT_TRUE (processor->setSessionMetadata ("ShowSpectrum", false).succeeded);
    EXPECT_EQ (processor->getSessionMetadata ("ShowSpectrum"), false);
    EXPECT_EQ (processor->getSessionMetadata ("VexmoorViewInListMode"), true);
    EXPECT_EQ (processor->getSessionMetadata ("LockControlsGate"), false);

    EXPECT_THROW ((void) processor->getProgramAttribute ("NoSuchAttribute"), std::out_of_range);
}

// The pack browser starts on the first pack whose files are installed, whatever state reading it left it in.
TEST (KestruneProfilerAudioProcessor, ThePackBrowserStartsOnTheFirstInstalledPack)
{
    const auto profiles = KestruneProfilesManager::getInstance();
    ASSERT_EQ (profiles->getProducts().size(), 1u) << "only the default product";
    EXPECT_EQ (makeProcessor (2)->getSessionMetadata ("PackBrowserActivePack"), "");

    profiles->addProduct (std::make_unique<ProgramBankReference> ("Not Installed", "n"));
    EXPECT_EQ (makeProcessor (2)->getSessionMetadata ("PackBrowserActivePack"), "");

    profiles->addProduct (std::make_unique<ProgramBankReference> ("Broken", "b"))
        .setLoadState (ProgramBankReference::failed);
    profiles->addProduct (std::make_unique<ProgramBankReference> ("Loaded", "l")).setLoaded (nullptr);
    EXPECT_EQ (makeProcessor (2)->getSessionMetadata ("PackBrowserActivePack"), "Broken");
}

TEST (KestruneProfilerAudioProcessor, CaptureDescriptionsReachTheCaptureHostOnlyForCapturedModels)
{
    auto processor = makeProcessor (2);
    auto& host = processor->getCaptureHost();
    const auto before = host.getMetadataValue ("CaptraCompressorDescription");

    processor->setProgramAttribute ("CompressorModel", "SSL");
    processor->setProgramAttribute ("CaptraCompressorDescription", "Raw|AACAPw==|AAAAAA==|AACAPw==|AAAAAA==|AACAPw==");
    EXPECT_EQ (host.getMetadataValue ("CaptraCompressorDescription"), before);

    // A reference to a capture the store does not hold resolves to the default trace.
    processor->setProgramAttribute ("CompressorModel", "Ref|Bank|Missing");
    EXPECT_EQ (host.getMetadataValue ("CaptraCompressorDescription"),
               "Raw|AACAPw==|AAAAAA==|AACAPw==|AAAAAA==|AAAAAA==");

    // A reference to a stored capture resolves to its fitted values.
    const auto fitted = "Raw|AACAPg==|AAAAAA==|AACAPw==|AAAAAA==|AAAAPw==";
    Sorvik::Program capture ("Glue", KestrunePrototypeProgram::get());
    capture.setMetadataValue ("CaptraPresetType", "CompressorPreset");
    capture.setMetadataValue ("CaptraCompressorDescription", fitted);
    ProgramBankManagerStore::getInstance()
        ->getFamily (ProgramBankManagerStore::compressorPresets)
        .addProgram ("Bank", "Glue", capture);
    processor->setProgramAttribute ("Compressor2Model", "Ref|Bank|Glue");
    EXPECT_EQ (host.getMetadataValue ("CaptraCompressor2Description"), fitted);

    // The capture's own fit passes only while the model is "Captra".
    processor->setProgramAttribute ("CompressorModel", "Captra");
    processor->setProgramAttribute ("CaptraCompressorDescription", fitted);
    EXPECT_EQ (host.getMetadataValue ("CaptraCompressorDescription"), fitted);

    processor->setProgramAttribute ("SaturationModel", "Ref|Bank|Name|");
    EXPECT_EQ (host.getMetadataValue ("CaptraSaturationDescription"), "");

    processor->setProgramAttribute ("ModulePositionGate", 10);
    EXPECT_EQ (host.getMetadataValue ("ModulePositionGate"), 10);
}

TEST (KestruneProfilerAudioProcessor, StateRoundTripsAndDamagedStatesNeverThrow)
{
    auto processor = makeProcessor (2);
    setParameter (*processor, 124, 0.25f);
    processor->setProgramAttribute ("ReverbModel", "Heaven/Chamber 1/Short.wav");
    processor->setSessionMetadata ("GUIScalingFactor", 1.25);
    const auto state = processor->writeState();
    ASSERT_EQ (state.back(), '\0');

    auto restored = makeProcessor (2);
    restored->setStateInformation (state.data(), (int) state.size());
    EXPECT_EQ (restored->getHostParameter (124)->getValue(), 0.25f);
    EXPECT_EQ (restored->getSessionMetadata ("GUIScalingFactor"), 1.25);
    EXPECT_EQ (restored->writeState(), state);

    // Truncated chunks keep the value when it was saved whole before the cut, random ones give the default
    // program; never an exception.
    std::mt19937 random (7);
    for (int i = 0; i < 20; ++i)
    {
        auto damaged = i % 2 == 0 ? state.substr (0, random() % state.size()) : std::string (random() % 300, '\0');
        if (i % 2 == 1)
            for (auto& byte : damaged)
                byte = (char) random();

        const bool kept = damaged.find ("{\"Output Level\":0.25}") != std::string::npos;
        restored->setStateInformation (damaged.data(), (int) damaged.size());
        EXPECT_EQ (restored->getHostParameter (124)->getValue(), kept ? 0.25f : 0.5f) << i;
    }

    restored->setStateInformation (nullptr, 0);
    EXPECT_EQ (restored->getCurrentProgramObject().getName(), "Default");
}

TEST (KestruneProfilerAudioProcessor, UndoesAttributeStepsUntilTheProgramIsReloaded)
{
    auto processor = makeProcessor (2);
    auto& undo = processor->getUndoHandler();

    EXPECT_TRUE (processor->setProgramAttributeWithUndo ("ModulePositionGate", 10).succeeded);
    EXPECT_FALSE (processor->setProgramAttributeWithUndo ("ProfileReference", "no separator").succeeded);
    EXPECT_EQ (undo.getNumSteps(), 1) << "a refused change is no step";

    EXPECT_TRUE (undo.undo());
    EXPECT_EQ (processor->getProgramAttribute ("ModulePositionGate"), 0);
    EXPECT_EQ (processor->getCaptureHost().getMetadataValue ("ModulePositionGate"), 0);
    EXPECT_TRUE (undo.redo());
    EXPECT_EQ (processor->getProgramAttribute ("ModulePositionGate"), 10);

    processor->reloadCurrentProgram();
    EXPECT_FALSE (undo.canUndo());
}

TEST (KestruneProfilerAudioProcessor, RaisesOlderProgramsToTheCurrentVersion)
{
    auto processor = makeProcessor (2);
    auto state = nlohmann::json::parse (processor->writeState().c_str());

    for (const auto& [version, expected] :
         { std::pair { nlohmann::json (3200), 3300 }, { 3301, 3301 }, { 3200.5, 3300 } })
    {
        state["Attributes"]["Version"] = version;
        const auto text = state.dump();
        processor->setStateInformation (text.data(), (int) text.size());
        EXPECT_EQ (processor->getCurrentProgramObject().getVersion(), expected) << version.dump();
    }
}

//==============================================================================
/** Every module in the chain and switched on. */
void switchEverythingOn (Processor& processor)
{
    const auto registry = ModuleDescriptions::getInstance();

    for (int type = 0; type < ModuleDescriptions::numModuleTypes; ++type)
    {
        const auto& row = registry->descriptions.at (type);
        processor.setProgramAttribute (row.mPositionKey, type + 1);
        setParameter (processor, row.mStatusParameterIndex, 1.0f);
    }
}

// The editor's waveform view gets the source its session values pick, from the block just processed; the
// spectrum view every channel of it. Nothing is fed while the editor is closed.
TEST (KestruneProfilerAudioProcessor, FeedsTheEditorsViewsFromTheProcessedBlock)
{
    using Kind = WaveformColumn::Kind;
    const struct
    {
        const char* name;
        bool limiterView, clipperView, gateView, clipperPlaced;
        Kind kind;
        bool outputAsBoth;
    } cases[] = {
        { "limiter", true, false, false, false, Kind::limiter, false },
        { "gate", false, false, true, false, Kind::gate, false },
        { "clipper placed and on", false, true, false, true, Kind::waveform, false },
        { "clipper not placed: the output", false, true, false, false, Kind::waveform, true },
        { "two sources: the output", true, false, true, false, Kind::waveform, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto processor = makeProcessor (2, 48000.0, 512);
        if (c.clipperPlaced)
        {
            processor->setProgramAttribute ("ModulePositionClipper", 1);
            setParameter (*processor, KestrunePrototypeProgram::clipperStatus, 1.0f);
        }
        processor->setSessionMetadata ("WaveformViewIsLimiter", c.limiterView);
        processor->setSessionMetadata ("WaveformViewIsClipper", c.clipperView);
        processor->setSessionMetadata ("WaveformViewIsGate", c.gateView);

        auto& waveform = processor->getWaveformFeed();
        waveform.setSamplesPerColumn (512);
        waveform.setColumnCount (256);
        waveform.setShowing (true);
        auto& spectrum = processor->getSpectrumFeed();
        spectrum.setShowing (true);

        juce::MidiBuffer midi;
        // Silence before the clipper's block, so that its quiet first half shows; the others fill the latency.
        auto closed = sine (2, 512);
        if (c.clipperPlaced)
            closed.clear();
        processor->processBlock (closed, midi);
        EXPECT_EQ (waveform.getNumReady(), 0);
        EXPECT_EQ (spectrum.getWriteIndex(), 0);

        processor->editorOpen.store (true);
        auto output = sine (2, 512);
        output.applyGain (0, 256, 0.4f); // louder in the second half of the block
        processor->processBlock (output, midi);
        WaveformColumn column[1];
        ASSERT_EQ (waveform.readColumns (column, 1), 1);
        EXPECT_EQ (column[0].isLimiterColumn, c.kind == Kind::limiter);
        EXPECT_EQ (column[0].isGateColumn, c.kind == Kind::gate);
        EXPECT_EQ (column[0].isWaveformColumn, c.kind == Kind::waveform);

        for (int channel = 0; channel < 2; ++channel)
        {
            const auto range = output.findMinMax (channel, 0, 512);
            const auto peak = std::max (-range.getStart(), range.getEnd());

            if (c.kind == Kind::limiter)
            {
                ASSERT_GT (peak, 0.01f);
                EXPECT_NEAR (column[0].levelDb[channel].maximum, 20.0f * std::log10 (peak), 1.0e-4f);
            }

            if (c.outputAsBoth)
            {
                EXPECT_EQ (column[0].inputRange[channel].minimum, std::min (0.0f, range.getStart()));
                EXPECT_EQ (column[0].inputRange[channel].maximum, std::max (0.0f, range.getEnd()));
                EXPECT_EQ (column[0].inputRange[channel], column[0].outputRange[channel]);
            }
        }

        // The clipper's dry signal, taken at every second sample of the oversampled chain, spans the whole block,
        // its louder second half included.
        if (c.clipperPlaced)
        {
            EXPECT_GT (column[0].inputRange[0].maximum, 0.2f); // the quiet half alone peaks at 0.1
        }

        // The spectrum ring holds the processed block; the next block publishes it (ring 2048, period 512).
        auto next = sine (2, 512);
        processor->processBlock (next, midi);
        ASSERT_TRUE (spectrum.isSnapshotReady());
        EXPECT_EQ (spectrum.getChannelCount(), 2u);
        for (int channel = 0; channel < 2; ++channel)
            EXPECT_TRUE (std::equal (output.getReadPointer (channel), output.getReadPointer (channel) + 512,
                                     spectrum.getSnapshot (channel) + 2048 - 512));
    }
}

// The capture host's reset runs on another thread while blocks go on: the feeds read the modules' buffers only
// while the block is inside the capture host, never while the reset clears them (ThreadSanitizer shows it).
TEST (KestruneProfilerAudioProcessor, FeedsReadTheModulesOnlyWhileTheBlockHoldsTheCaptureHost)
{
    auto processor = makeProcessor (2, 48000.0, 512);
    switchEverythingOn (*processor);
    processor->editorOpen.store (true);
    auto& waveform = processor->getWaveformFeed();
    waveform.setSamplesPerColumn (64);
    waveform.setColumnCount (256);
    waveform.setShowing (true);
    std::atomic<bool> done { false };
    std::atomic<int> resetsAsked { 0 };

    // One reset per block, racing it.
    std::thread resets (
        [&]
        {
            for (int served = 0; ! done.load();)
                if (resetsAsked.load() > served)
                {
                    ++served;
                    processor->resetAudio();
                }
        });

    juce::MidiBuffer midi;
    const char* const sources[] = { "WaveformViewIsLimiter", "WaveformViewIsGate", "WaveformViewIsClipper" };
    std::vector<WaveformColumn> columns (WaveformFeed::ringCapacity);
    float largest = 0.0f;

    for (int block = 0; block < 60; ++block)
    {
        for (int source = 0; source < 3; ++source)
            processor->setSessionMetadata (sources[source], source == block % 3);
        auto buffer = sine (2, 512);
        resetsAsked.fetch_add (1);
        processor->processBlock (buffer, midi);
        waveform.readColumns (columns.data(), (int) columns.size());
        largest = std::max (largest, buffer.getMagnitude (0, 512));
    }

    done.store (true);
    resets.join();
    EXPECT_TRUE (std::isfinite (largest));
}

TEST (KestruneProfilerAudioProcessor, AudioThreadNeitherAllocatesNorLocksWhileAnotherThreadAutomates)
{
    for (const auto* routing : { "Stereo", "Mono/Stereo", "Mono" })
    {
        SCOPED_TRACE (routing);
        auto processor = makeProcessor (2, 48000.0, 512);
        kestrune::test::UsageReportLog log (ExtendedReportHandler::peekInstance());
        switchEverythingOn (*processor);
        processor->setProgramAttribute ("Routing", routing);

        auto buffer = sine (2, 512);
        juce::MidiBuffer midi;
        processor->processBlock (buffer, midi); // first look-ups of this thread's timing record
        processor->processBlockBypassed (buffer, midi);

        // The editor's feeds on, with short columns that fill the ring and the longest spectrum ring.
        processor->editorOpen.store (true);
        auto& waveform = processor->getWaveformFeed();
        waveform.setSamplesPerColumn (16);
        waveform.setColumnCount (256);
        waveform.setShowing (true);
        auto& spectrum = processor->getSpectrumFeed();
        spectrum.setRingLength (SpectrumFeed::ringCapacity);
        spectrum.setShowing (true);
        const char* const sources[] = { "WaveformViewIsLimiter", "WaveformViewIsGate", "WaveformViewIsClipper" };

        std::atomic<bool> done { false };
        std::thread automation (
            [&]
            {
                std::mt19937 random (11);
                const char* const reverbs[] = { "Heaven/Chamber 1/Short.wav", "Default/Reflection/Studio Tape.wav" };
                for (int change = 0; ! done.load(); ++change)
                {
                    const auto index = (int) (random() % 233);
                    processor->getHostParameter (index)->setValueNotifyingHost ((float) (random() % 1000) / 1000.0f);

                    // Attributes as the editor sets them: chain order and the gate's place.
                    if (change % 50 == 0)
                        processor->setProgramAttribute ("ModulePositionGate", (int) (random() % 16));
                    if (change % 400 == 0)
                        processor->setProgramAttribute ("ReverbModel", reverbs[change / 400 % 2]);
                    // A new entity list for the usage report, handed to the audio thread.
                    if (change % 100 == 0)
                        processor->setProgramAttribute ("ProfileName", change % 200 == 0 ? "Kit 1" : "Kit 2");
                }
            });

        std::size_t allocations = 0, locks = 0;
        int snapshots = 0;
        for (int block = 0; block < 200; ++block)
        {
            for (int channel = 0; channel < 2; ++channel)
                for (int i = 0; i < 512; ++i)
                    buffer.setSample (channel, i, 0.25f * std::sin (0.01f * (float) (block * 512 + i)));

            // The view's source as the editor picks it: limiter, gate, clipper in turn (the clipper is placed).
            for (int source = 0; source < 3; ++source)
                processor->setSessionMetadata (sources[source], source == block / 2 % 3);
            snapshots += spectrum.isSnapshotReady() ? 1 : 0;
            spectrum.releaseSnapshot();

            const kestrune::test::AllocationCounter allocationCounter;
            const kestrune::test::MutexLockCounter lockCounter;
            // Automation as the VST3 wrapper delivers it, on the audio thread, before the block.
            processor->getHostParameter (block % 233)->setValue (0.5f);
            if (block % 2 == 0)
                processor->processBlock (buffer, midi);
            else
                processor->processBlockBypassed (buffer, midi);
            allocations += allocationCounter.total();
            locks += lockCounter.locks();
        }

        done.store (true);
        automation.join();
        EXPECT_EQ (allocations, 0u);
        EXPECT_EQ (locks, 0u);
        EXPECT_EQ (waveform.getNumReady(), WaveformFeed::ringCapacity - 1);
        EXPECT_EQ (snapshots, 100 - 1); // one per processed block but the first, whose 512 samples fill no period

        // The usage report was on: one report per processed block, none for the bypassed ones.
        auto handler = ExtendedReportHandler::peekInstance();
        ASSERT_NE (handler, nullptr);
        EXPECT_EQ (log.take (processor->getUsageReporter().getInstanceNumber()).size(), 101u);
        EXPECT_EQ (handler->getDroppedRecords(), 0u);
    }
}
} // namespace

namespace
{
/** One damaged copy of a chunk: random bytes, a truncation, flipped bits, or one member of the program given a
    value of another JSON type (the damage a text editor or another program leaves). */
std::string damage (const std::string& chunk, std::mt19937& random)
{
    switch (random() % 4)
    {
        case 0:
        {
            std::string noise (random() % 600, '\0');
            for (auto& byte : noise)
                byte = (char) random();
            return noise;
        }
        case 1:
            return chunk.substr (0, random() % chunk.size());
        case 2:
        {
            auto flipped = chunk;
            for (auto flips = 1 + random() % 8; flips > 0; --flips)
                flipped[random() % flipped.size()] ^= (char) (1u << (random() % 8));
            return flipped;
        }
        default:
        {
            auto program = nlohmann::json::parse (chunk.c_str());
            const nlohmann::json wrongTypes[] = { "text",
                                                  -3,
                                                  1.0e300,
                                                  true,
                                                  nullptr,
                                                  nlohmann::json::array ({ 1, "a" }),
                                                  nlohmann::json::object ({ { "x", 1 } }),
                                                  "|",
                                                  "Zm9v|!!!" };
            const auto& wrong = wrongTypes[random() % std::size (wrongTypes)];
            const char* sections[] = { "Metadata", "Session Metadata", "Attributes" };
            auto& section = program[sections[random() % 3]];

            if (random() % 8 == 0 || ! section.is_object() || section.empty())
                program[std::vector<std::string> { "Name", "Parameters", "Metadata", "Favourited" }[random() % 4]] =
                    wrong;
            else
            {
                auto member = section.begin();
                std::advance (member, (long) (random() % section.size()));
                member.value() = wrong;
            }

            return program.dump();
        }
    }
}
} // namespace

// Projects and presets damaged in every way a file can be: the processor never throws into the host, always holds
// a program it can write and read back, and keeps processing finite audio.
TEST (KestruneProfilerAudioProcessor, RestoresTwoThousandDamagedStatesAndPresetsWithoutFault)
{
    auto processor = makeProcessor (2, 48000.0, 64);
    switchEverythingOn (*processor);
    processor->setProgramAttribute ("Routing", "Mono/Stereo");
    processor->setSessionMetadata ("PackBrowserActivePack", "Drums");
    const auto state = processor->writeState();

    // A preset is a program without session values, naming the pack it came from.
    auto preset = nlohmann::json::parse (state.c_str());
    preset.erase ("Session Metadata");
    preset["Metadata"]["CaptraPresetType"] = "SignalChainPreset";
    preset["Metadata"]["ProfileReference"] = "RHJ1bXM=|S2l0IDE="; // pack "Drums", preset "Kit 1"
    const auto presetText = preset.dump();

    std::mt19937 random (20251216);
    auto block = sine (2, 64);
    juce::MidiBuffer midi;

    for (int attempt = 0; attempt < 2000; ++attempt)
    {
        const auto damaged = damage (attempt % 2 == 0 ? state : presetText, random);
        ASSERT_NO_THROW (processor->setStateInformation (damaged.data(), (int) damaged.size())) << attempt;

        const auto written = processor->writeState();
        ASSERT_TRUE (nlohmann::json::accept (written.c_str())) << attempt;

        if (attempt % 100 == 0)
        {
            processor->processBlock (block, midi);
            for (int channel = 0; channel < 2; ++channel)
                for (int i = 0; i < 64; ++i)
                    ASSERT_TRUE (std::isfinite (block.getSample (channel, i))) << attempt;
        }
    }

    // Still a working program: what it writes restores to itself.
    const auto last = processor->writeState();
    processor->setStateInformation (last.data(), (int) last.size());
    EXPECT_EQ (processor->writeState(), last);
}

namespace
{
/** A matching-EQ curve as programs store it: Base64 of the rate and the samples, 32-bit little-endian floats. */
std::string curveText (std::vector<float> rateAndSamples)
{
    return juce::Base64::toBase64 (rateAndSamples.data(), rateAndSamples.size() * sizeof (float)).toStdString();
}

const std::string kitCurve = curveText ({ 48000.0f, 1.0f, 0.5f, 0.25f });
const std::string ownCurve = curveText ({ 44100.0f, 1.0f, 0.75f });

/** A loaded pack "Drums" holding the preset "Kit 1" of the capture application's layout: compressor parameters
    at 0.9, a pre-limiter output level of 0.8, its own matching curve, and a chain of EQ 1, compressor, reverb. */
void addDrumsPack (KestruneProfilesManager& manager)
{
    if (manager.findProductIndex ("Drums") >= 0)
        return;

    static const PrototypeProfileBinder layout;
    auto bank = std::make_shared<Sorvik::ProgramBank> ("Drums", layout.getPrototype(),
                                                       *Sorvik::PluginProperties::getInstance());
    auto preset = std::make_unique<Sorvik::Program> ("Kit 1", layout.getPrototype());
    preset->setBank ("Drums");

    for (int index = 37; index <= 48; ++index)
        preset->setValue (index, 0.9f);
    preset->setValue (98, 0.8f);
    preset->setMetadataValue ("MatchingEq", kitCurve);

    for (const auto& [type, row] : ModuleDescriptions::getInstance()->descriptions)
        preset->setMetadataValue (row.mPositionKey, 0);
    preset->setMetadataValue ("ModulePositionEq1", 1);
    preset->setMetadataValue ("ModulePositionCompressor", 2);
    preset->setMetadataValue ("ModulePositionReverb", 3);

    bank->getPrograms().add (preset.release());
    manager.addProduct (std::make_unique<ProgramBankReference> ("Drums", "drums")).setLoaded (bank);
}

std::map<std::string, int> chainOf (const Processor& processor)
{
    std::map<std::string, int> chain;
    for (const auto& [type, row] : ModuleDescriptions::getInstance()->descriptions)
        if (const auto position = processor.getProgramAttribute (row.mPositionKey).get<int>(); position != 0)
            chain[row.mPositionKey] = position;
    return chain;
}
} // namespace

// A pack preset: values through the name binding, locked modules left alone and kept in place, the rest of the
// chain renumbered around them, and where the program came from recorded.
TEST (KestruneProfilerAudioProcessor, LoadsPackPresetsKeepingLockedModules)
{
    auto processor = makeProcessor (2);
    addDrumsPack (processor->getProfilesManager());
    const auto compressorAttack = 42; // processor index of the compressor's first control

    struct Case
    {
        bool lockCompressor;
        float compressorValue;
        std::map<std::string, int> chain;
    };
    const Case cases[] = {
        // Unlocked: the preset's chain as it is.
        { false,
          0.9f,
          { { "ModulePositionEq1", 1 }, { "ModulePositionCompressor", 2 }, { "ModulePositionReverb", 3 } } },
        // Locked at its place 4 of the default chain: kept there, the others close up to 1, 2, 3 around it.
        { true,
          0.3f,
          { { "ModulePositionEq1", 1 }, { "ModulePositionReverb", 2 }, { "ModulePositionCompressor", 3 } } },
    };

    for (const auto& [lockCompressor, compressorValue, chain] : cases)
    {
        processor->resetToDefaultProgram();
        setParameter (*processor, compressorAttack, 0.3f);
        processor->setSessionMetadata ("LockControlsCompressor", lockCompressor);

        const auto result = processor->loadPresetFromPack ("Drums", "Kit 1", true);
        ASSERT_TRUE (result.succeeded) << result.message;
        EXPECT_EQ (result.message, "OK");
        EXPECT_FLOAT_EQ (processor->getHostParameter (compressorAttack)->getValue(), compressorValue) << lockCompressor;
        EXPECT_EQ (chainOf (*processor), chain) << lockCompressor;
        EXPECT_EQ (processor->getProgramAttribute ("CaptraPresetType"), "UserPreset");
        EXPECT_EQ (processor->getProgramAttribute ("ProfileReference"), "RHJ1bXM=|S2l0IDE=");
        EXPECT_EQ (processor->getProgramAttribute ("ProfilePack"), "Drums");
        EXPECT_EQ (processor->getProgramAttribute ("ProfileName"), "Kit 1");
        EXPECT_EQ (processor->getCaptureHost().getMetadataValue ("MatchingEq"), kitCurve);
        EXPECT_FLOAT_EQ (processor->getCaptureHost().getParameterValue (107), 0.8f);
    }
    processor->setSessionMetadata ("LockControlsCompressor", false);

    // Refusals change nothing.
    const auto before = processor->writeState();
    for (const auto& [pack, preset, text] : { std::tuple { "Strings", "Kit 1", "Pack not found" },
                                              { "Drums", "Kit 2", "Preset not found in selected Pack" } })
    {
        const auto result = processor->loadPresetFromPack (pack, preset, true);
        EXPECT_FALSE (result.succeeded);
        EXPECT_EQ (result.message, text);
    }
    EXPECT_EQ (processor->writeState(), before);

    // Only the capture host's own values: no host parameter, no undo step.
    processor->resetToDefaultProgram();
    ASSERT_TRUE (processor->loadPresetFromPack ("Drums", "Kit 1", false).succeeded);
    EXPECT_FLOAT_EQ (processor->getHostParameter (compressorAttack)->getValue(),
                     KestrunePrototypeProgram::get().getParameter (compressorAttack)->defaultValue);
    EXPECT_FALSE (processor->getUndoHandler().canUndo());
    EXPECT_FLOAT_EQ (processor->getCaptureHost().getParameterValue (107), 0.8f);
}

// A reload starts the capture host's preset-only values from neutral, then plays the referenced pack preset's
// again; a "Default" reference of a signal chain gives the program's own matching curve instead.
TEST (KestruneProfilerAudioProcessor, ReloadPlaysTheReferencedPresetAgain)
{
    auto processor = makeProcessor (2);
    addDrumsPack (processor->getProfilesManager());

    struct Case
    {
        const char* reference;
        const char* presetType;
        std::string matchingEq;
        float preLimiterLevel;
    };
    const Case cases[] = {
        { "RHJ1bXM=|S2l0IDE=", "UserPreset", kitCurve, 0.8f },
        { "RGVmYXVsdA==|RGVmYXVsdA==", "SignalChainPreset", ownCurve, 0.5f },
        { "RGVmYXVsdA==|RGVmYXVsdA==", "UserPreset", "", 0.5f },
        { "RHJ1bXM=|S2l0IDI=", "UserPreset", "", 0.5f },         // a preset the pack no longer has
        { "not Base64!|", "SignalChainPreset", ownCurve, 0.5f }, // only a damaged state holds this
    };

    for (const auto& [reference, presetType, matchingEq, preLimiterLevel] : cases)
    {
        auto program = nlohmann::json::parse (processor->writeState().c_str());
        program["Metadata"]["ProfileReference"] = reference;
        program["Metadata"]["CaptraPresetType"] = presetType;
        program["Metadata"]["MatchingEq"] = ownCurve;
        const auto text = program.dump();
        processor->setStateInformation (text.data(), (int) text.size());

        EXPECT_EQ (processor->getCaptureHost().getMetadataValue ("MatchingEq"), matchingEq) << reference;
        EXPECT_FLOAT_EQ (processor->getCaptureHost().getParameterValue (107), preLimiterLevel) << reference;
    }
}

namespace
{
juce::AudioBuffer<float> sineAt (double rate, float frequency, float rmsDecibels, int numSamples)
{
    juce::AudioBuffer<float> buffer (2, numSamples);
    const auto amplitude = std::sqrt (2.0f) * juce::Decibels::decibelsToGain (rmsDecibels);

    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < numSamples; ++i)
            buffer.setSample (channel, i,
                              amplitude * (float) std::sin (juce::MathConstants<double>::twoPi * frequency * i / rate));

    return buffer;
}

/** Pink noise (Paul Kellet's filter on white noise), scaled to the RMS level. */
juce::AudioBuffer<float> pinkNoiseAt (float rmsDecibels, int numSamples)
{
    juce::AudioBuffer<float> buffer (2, numSamples);
    std::mt19937 random (1);
    std::uniform_real_distribution<float> white (-1.0f, 1.0f);

    for (int channel = 0; channel < 2; ++channel)
    {
        float b0 = 0, b1 = 0, b2 = 0, b3 = 0, b4 = 0, b5 = 0, b6 = 0;

        for (int i = 0; i < numSamples; ++i)
        {
            const auto w = white (random);
            b0 = 0.99886f * b0 + w * 0.0555179f;
            b1 = 0.99332f * b1 + w * 0.0750759f;
            b2 = 0.96900f * b2 + w * 0.1538520f;
            b3 = 0.86650f * b3 + w * 0.3104856f;
            b4 = 0.55000f * b4 + w * 0.5329522f;
            b5 = -0.7616f * b5 - w * 0.0168980f;
            buffer.setSample (channel, i, b0 + b1 + b2 + b3 + b4 + b5 + b6 + w * 0.5362f);
            b6 = w * 0.115926f;
        }

        buffer.applyGain (channel, 0, numSamples,
                          juce::Decibels::decibelsToGain (rmsDecibels) / buffer.getRMSLevel (channel, 0, numSamples));
    }

    return buffer;
}
} // namespace

// A plug-in inserted with its default program leaves a track's level where it was. What remains is the
// preamp's colour (+0.7 dB on the sine) and the EQs' 20 Hz high-pass and 22 kHz low-pass taking the pink
// noise's extremes (-1.3 dB); it was -22 dB and -10 dB with the second EQ's high-pass at 2.2 kHz, the
// limiter's threshold and ceiling half-way and the compressor's threshold at -20 dB.
TEST (KestruneProfilerAudioProcessor, TheDefaultProgramIsCloseToTransparentInLevel)
{
    constexpr double rate = 48000.0;
    constexpr int length = 96000, settled = 24000;

    struct Case
    {
        const char* description;
        juce::AudioBuffer<float> input;
    };

    const Case cases[] = {
        { "a 440 Hz sine at -9 dBFS RMS", sineAt (rate, 440.0f, -9.0f, length) },
        { "pink noise at -18 dBFS RMS", pinkNoiseAt (-18.0f, length) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.description);
        auto processor = makeProcessor (2, rate);
        const auto output = run (*processor, c.input);

        for (int channel = 0; channel < 2; ++channel)
        {
            const auto in = c.input.getRMSLevel (channel, settled, length - settled);
            const auto out = output.getRMSLevel (channel, settled, length - settled);
            const auto change = juce::Decibels::gainToDecibels (out / in);
            EXPECT_LT (std::abs (change), 1.5f) << "channel " << channel;
        }
    }
}

// One lost byte (the final brace) made a saved state restore as the default program, and the host's next save
// wrote that over the user's work. A damaged state now gives back every value that still reads.
TEST (KestruneProfilerAudioProcessor, ADamagedStateRestoresEveryValueThatStillReads)
{
    auto processor = makeProcessor (2);
    std::mt19937 random (10);

    for (int index = 0; index < KestrunePrototypeProgram::numSlots; ++index)
        if (processor->getHostParameter (index)->isAutomatable())
            setParameter (*processor, index, (float) (random() % 1001) / 1000.0f);

    processor->setProgramAttribute ("ModulePositionEq3", 10);
    const auto state = processor->writeState();
    const auto text = state.substr (0, state.size() - 1);

    const auto inputLevel = "{\"Input Level\":";
    auto locallyDamaged = text;
    locallyDamaged[text.find (inputLevel) + 2] = '\x01';

    struct Case
    {
        const char* description;
        std::string damaged;
        std::vector<int> lost; // slots back at their default
    };

    const Case cases[] = {
        { "the final brace missing", text.substr (0, text.size() - 1), {} },
        { "the first parameter's name damaged", locallyDamaged, { 0 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.description);
        auto restored = makeProcessor (2);
        testing::internal::CaptureStderr();
        restored->setStateInformation (c.damaged.data(), (int) c.damaged.size());
        const auto printed = testing::internal::GetCapturedStderr();

        EXPECT_EQ (std::count (printed.begin(), printed.end(), '\n'), 1) << printed;
        EXPECT_NE (printed.find ("damaged"), std::string::npos) << printed;
        EXPECT_EQ (restored->getProgramAttribute ("ModulePositionEq3"), 10);

        for (int index = 0; index < KestrunePrototypeProgram::numSlots; ++index)
        {
            const bool lost = std::find (c.lost.begin(), c.lost.end(), index) != c.lost.end();
            const auto* parameter = processor->getHostParameter (index);
            EXPECT_EQ (restored->getHostParameter (index)->getValue(),
                       lost ? parameter->getDefaultValue() : parameter->getValue())
                << index;
        }
    }

    // Nothing readable (noise, or a document nested 100,000 levels deep): the default program, quietly.
    for (const auto& unreadable : { std::string (200, '\x7f'), std::string (100000, '[') + std::string (100000, ']') })
    {
        auto restored = makeProcessor (2);
        restored->setProgramAttribute ("ModulePositionEq3", 10);
        testing::internal::CaptureStderr();
        restored->setStateInformation (unreadable.data(), (int) unreadable.size());
        EXPECT_EQ (testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ (restored->getProgramAttribute ("ModulePositionEq3"), 0);
    }
}
