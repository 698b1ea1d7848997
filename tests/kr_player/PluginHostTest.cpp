// The built bundle loaded by JUCE's own VST3 host, as a DAW would load it:
// what the host sees, audio through it, state saved and restored.

#include "HostStateEditing.h"
#include "models/chain/KestruneCaptra.h"
#include "program/KestrunePrototypeProgram.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <nlohmann/json.hpp>
#include <pluginterfaces/base/ipluginbase.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <numeric>
#include <random>
#include <sstream>
#include <thread>

// The sanitizers bring allocators of their own, which glibc's heap figures do not see. Clang tells of them only
// through __has_feature.
#if defined(__has_feature)
#if __has_feature(thread_sanitizer) || __has_feature(address_sanitizer)
#define KESTRUNE_SANITIZER_OWNS_MALLOC 1
#endif
#endif
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
#define KESTRUNE_SANITIZER_OWNS_MALLOC 1
#endif

#include <dirent.h>
#include <dlfcn.h>
#include <malloc.h>
#include <unistd.h>

namespace
{
using kestrune::test::processorStateOf;
using kestrune::test::withProcessorState;

juce::AudioBuffer<float> makeSineAndNoise (int numChannels, double sampleRate, int numSamples)
{
    juce::AudioBuffer<float> buffer (numChannels, numSamples);
    juce::Random random (0x4b52);

    for (int channel = 0; channel < numChannels; ++channel)
    {
        const auto phaseStep = juce::MathConstants<double>::twoPi * 440.0 * (channel + 1) / sampleRate;

        for (int i = 0; i < numSamples; ++i)
            buffer.setSample (channel, i,
                              0.4f * (float) std::sin (phaseStep * i) + 0.1f * (2.0f * random.nextFloat() - 1.0f));
    }

    return buffer;
}

/** Feeds the input through in blocks, as a host's render loop does. */
juce::AudioBuffer<float> render (juce::AudioPluginInstance& plugin, const juce::AudioBuffer<float>& input,
                                 double sampleRate, int blockSize)
{
    const auto numChannels = input.getNumChannels();
    const auto numSamples = input.getNumSamples();
    juce::AudioBuffer<float> output (numChannels, numSamples);
    juce::AudioBuffer<float> block (numChannels, blockSize);
    juce::MidiBuffer midi;

    plugin.prepareToPlay (sampleRate, blockSize);

    for (int start = 0; start < numSamples; start += blockSize)
    {
        const auto length = juce::jmin (blockSize, numSamples - start);
        block.setSize (numChannels, length, false, false, true);

        for (int channel = 0; channel < numChannels; ++channel)
            block.copyFrom (channel, 0, input, channel, start, length);

        midi.clear();
        plugin.processBlock (block, midi);

        for (int channel = 0; channel < numChannels; ++channel)
            output.copyFrom (channel, start, block, channel, 0, length);
    }

    plugin.releaseResources();
    return output;
}

/** "" when both hold the same samples bit for bit, otherwise where they first differ. */
std::string firstDifference (const juce::AudioBuffer<float>& expected, const juce::AudioBuffer<float>& actual)
{
    if (expected.getNumChannels() != actual.getNumChannels() || expected.getNumSamples() != actual.getNumSamples())
        return "shape differs";

    for (int channel = 0; channel < expected.getNumChannels(); ++channel)
        for (int i = 0; i < expected.getNumSamples(); ++i)
            if (expected.getSample (channel, i) != actual.getSample (channel, i))
                return "channel " + std::to_string (channel) + ", sample " + std::to_string (i) + ": expected "
                       + std::to_string (expected.getSample (channel, i)) + ", got "
                       + std::to_string (actual.getSample (channel, i));

    return {};
}

/** How many of this process's open files have a path ending in the suffix. */
int openFilesEndingWith (const std::string& suffix)
{
    int count = 0;
    if (DIR* folder = ::opendir ("/proc/self/fd"))
    {
        while (const auto* entry = ::readdir (folder))
        {
            char target[4096];
            const auto length =
                ::readlink (("/proc/self/fd/" + std::string (entry->d_name)).c_str(), target, sizeof (target));
            const std::string path (target, length > 0 ? (size_t) length : 0u);
            count +=
                path.size() >= suffix.size() && path.compare (path.size() - suffix.size(), suffix.size(), suffix) == 0;
        }
        ::closedir (folder);
    }
    return count;
}

/** How many of this process's threads carry the name. */
int threadsNamed (const juce::String& name)
{
    int count = 0;
    for (const auto& task :
         juce::RangedDirectoryIterator (juce::File ("/proc/self/task"), false, "*", juce::File::findDirectories))
        count += task.getFile().getChildFile ("comm").loadFileAsString().trim() == name ? 1 : 0;
    return count;
}

/** The bytes the heap holds in use. */
std::size_t heapBytesInUse()
{
    return mallinfo2().uordblks;
}

/** Whether a file inside the folder is mapped into the process (a loaded shared object). */
bool mapsFileIn (const juce::File& folder)
{
    const auto prefix = folder.getFullPathName().toStdString() + "/";
    std::ifstream maps ("/proc/self/maps");
    for (std::string line; std::getline (maps, line);)
        if (line.find (prefix) != std::string::npos)
            return true;
    return false;
}

class PluginHost : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        juceInitialiser = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
    }

    static void TearDownTestSuite()
    {
        juceInitialiser.reset();
    }

    void SetUp() override
    {
        format.findAllTypesForFile (types, bundle.getFullPathName());
        ASSERT_EQ (types.size(), 1) << "scanning " << bundle.getFullPathName();
    }

    std::unique_ptr<juce::AudioPluginInstance> instantiate (double sampleRate, int blockSize, int numChannels)
    {
        juce::String error;
        auto plugin = format.createInstanceFromDescription (*types.getFirst(), sampleRate, blockSize, error);

        if (plugin == nullptr)
        {
            ADD_FAILURE() << "could not instantiate: " << error;
            return nullptr;
        }

        const auto channels = juce::AudioChannelSet::canonicalChannelSet (numChannels);
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (channels);
        layout.outputBuses.add (channels);

        if (! plugin->setBusesLayout (layout))
        {
            ADD_FAILURE() << "layout refused: " << numChannels << " channels in and out";
            return nullptr;
        }

        return plugin;
    }

    static std::unique_ptr<juce::ScopedJuceInitialiser_GUI> juceInitialiser;

    const juce::File bundle { KESTRUNE_VST3_BUNDLE_PATH };
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
};

std::unique_ptr<juce::ScopedJuceInitialiser_GUI> PluginHost::juceInitialiser;

TEST_F (PluginHost, SeesTheProductItsVendorAndVersion)
{
    const auto& description = *types.getFirst();

    EXPECT_EQ (description.name, "Kestrune");
    EXPECT_EQ (description.manufacturerName, "Orvanta");
    EXPECT_EQ (description.version, "3.1.1");
    EXPECT_EQ (description.category, "Fx|Generator");
    EXPECT_EQ (description.pluginFormatName, "VST3");
    EXPECT_FALSE (description.isInstrument);
    EXPECT_EQ (description.numInputChannels, 2);
    EXPECT_EQ (description.numOutputChannels, 2);
}

TEST_F (PluginHost, ShowsTheProgramLayoutAsHostParametersIndexForIndex)
{
    const auto plugin = instantiate (48000.0, 512, 2);
    ASSERT_NE (plugin, nullptr);

    EXPECT_EQ (plugin->getTailLengthSeconds(), 0.0);
    EXPECT_TRUE (plugin->hasEditor());
    EXPECT_FALSE (plugin->acceptsMidi());
    EXPECT_FALSE (plugin->producesMidi());
    // JUCE's wrapper publishes a program list only for more than one program,
    // so a VST3 host sees none for our single "Default".
    EXPECT_EQ (plugin->getNumPrograms(), 0);

    // The prototype's 233 slots, then the bypass switch every VST3 host adds.
    const auto& parameters = plugin->getParameters();
    ASSERT_EQ (parameters.size(), KestrunePrototypeProgram::numSlots + 1);
    EXPECT_EQ (parameters.getLast(), plugin->getBypassParameter());

    const auto& prototype = KestrunePrototypeProgram::get();

    for (const auto& slot : KestrunePrototypeProgram::getSlots())
    {
        SCOPED_TRACE (slot.index);
        auto* parameter = parameters[slot.index];
        EXPECT_EQ (parameter->getParameterIndex(), slot.index);
        EXPECT_EQ (parameter->isAutomatable(), slot.name != nullptr);
        EXPECT_FLOAT_EQ (parameter->getDefaultValue(), prototype.getParameter (slot.index)->defaultValue);

        if (slot.name != nullptr)
        {
            EXPECT_EQ (parameter->getName (128), slot.name);
        }
    }

    EXPECT_EQ (parameters[125]->getText (1.0f, 16), "On");
    EXPECT_EQ (parameters[19]->getText (parameters[19]->getDefaultValue(), 16), "200 Hz");
}

TEST_F (PluginHost, AcceptsMonoOrStereoInAndOut)
{
    struct Case
    {
        juce::AudioChannelSet input, output;
        bool accepted;
    };

    const std::array cases {
        Case { juce::AudioChannelSet::mono(), juce::AudioChannelSet::mono(), true },
        Case { juce::AudioChannelSet::stereo(), juce::AudioChannelSet::stereo(), true },
        Case { juce::AudioChannelSet::mono(), juce::AudioChannelSet::stereo(), true },
        Case { juce::AudioChannelSet::stereo(), juce::AudioChannelSet::mono(), true },
        Case { juce::AudioChannelSet::createLCR(), juce::AudioChannelSet::createLCR(), false },
    };

    for (const auto& testCase : cases)
    {
        SCOPED_TRACE (
            (testCase.input.getDescription() + " in, " + testCase.output.getDescription() + " out").toStdString());

        juce::String error;
        const auto plugin = format.createInstanceFromDescription (*types.getFirst(), 48000.0, 512, error);
        ASSERT_NE (plugin, nullptr) << error;

        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (testCase.input);
        layout.outputBuses.add (testCase.output);

        EXPECT_EQ (plugin->setBusesLayout (layout), testCase.accepted);
    }
}

TEST_F (PluginHost, ProcessesAtEachRateWithTheCaptureHostsLatency)
{
    struct Case
    {
        int numChannels;
        double sampleRate;
        int blockSize;
        int numSamples;
    };

    // Lengths that leave a short last block, as hosts send at the end of a render.
    constexpr std::array cases {
        Case { 2, 44100.0, 37, 22050 },
        Case { 2, 48000.0, 256, 24000 },
        Case { 1, 96000.0, 512, 20000 },
    };

    for (const auto& testCase : cases)
    {
        SCOPED_TRACE (std::to_string (testCase.numChannels) + " channels at "
                      + std::to_string ((int) testCase.sampleRate) + " Hz in blocks of "
                      + std::to_string (testCase.blockSize));

        const auto plugin = instantiate (testCase.sampleRate, testCase.blockSize, testCase.numChannels);
        ASSERT_NE (plugin, nullptr);

        const auto input = makeSineAndNoise (testCase.numChannels, testCase.sampleRate, testCase.numSamples);
        testing::internal::CaptureStdout();
        const auto output = render (*plugin, input, testCase.sampleRate, testCase.blockSize);
        const auto printed = testing::internal::GetCapturedStdout();

        const auto line = "Prepare to play with " + juce::String (testCase.sampleRate) + ", "
                          + juce::String (testCase.blockSize) + " took: ";
        EXPECT_TRUE (juce::String (printed).contains (line)) << printed;

        // The capture host alone, prepared the same way, reports the latency the host sees.
        Sorvik::KestruneCaptra captureHost;
        captureHost.setMaximumBlockSize (testCase.blockSize);
        captureHost.setSampleRate ((float) testCase.sampleRate);
        plugin->prepareToPlay (testCase.sampleRate, testCase.blockSize);
        EXPECT_EQ (plugin->getLatencySamples(), (int) captureHost.getLatency());
        EXPECT_GT (plugin->getLatencySamples(), 0);
        plugin->releaseResources();

        for (int channel = 0; channel < testCase.numChannels; ++channel)
        {
            EXPECT_GT (output.getRMSLevel (channel, 0, testCase.numSamples), 0.01f);
            for (int i = 0; i < testCase.numSamples; ++i)
                ASSERT_TRUE (std::isfinite (output.getSample (channel, i)));
        }

        EXPECT_NE (firstDifference (input, output), "") << "the chain processes";
    }
}

/** Where an impulse comes out of the plug-in bypassed by the host, prepared as it is: the bypass delay. */
int bypassDelayOf (juce::AudioPluginInstance& plugin, int latencyBound, int blockSize)
{
    plugin.getBypassParameter()->setValueNotifyingHost (1.0f);
    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;

    for (int start = 0; start < latencyBound; start += blockSize)
    {
        block.clear();
        if (start == 0)
            for (int channel = 0; channel < 2; ++channel)
                block.setSample (channel, 0, 1.0f);

        plugin.processBlock (block, midi);

        for (int i = 0; i < blockSize; ++i)
            if (block.getSample (0, i) > 0.5f && block.getSample (1, i) > 0.5f)
                return start + i;
    }

    return -1;
}

// The bypassed plug-in against the latency the host was told, at every rate with the limiter on and off, in
// two orders: prepared on the message thread; and prepared twice on the host's own thread while automation
// makes the processor read its latency again and again and the message thread delivers those reports (a busy
// machine, where a report could read a half-prepared capture host and hand its reading to the bypass after
// the preparation had told the host the prepared one). Prints the table.
TEST_F (PluginHost, BypassLinesUpWithTheReportedLatencyAtEveryRate)
{
    constexpr int blockSize = 256;
    constexpr int limiterStatus = 12;
    constexpr int limiterRelease = 109;
    std::ostringstream table;
    table << "rate     limiter  order      reported  bypass  capture host\n";

    for (const double rate : { 44100.0, 48000.0, 88200.0, 96000.0, 192000.0 })
    {
        Sorvik::KestruneCaptra captureHost;
        testing::internal::CaptureStdout();
        captureHost.setMaximumBlockSize (blockSize);
        captureHost.setSampleRate ((float) rate);
        const auto expected = (int) captureHost.getLatency();

        for (const bool limiterOn : { true, false })
            for (const bool racing : { false, true })
            {
                SCOPED_TRACE (juce::String (rate) + " Hz, limiter " + (limiterOn ? "on" : "off")
                              + (racing ? ", reports racing the preparation" : ""));
                const auto plugin = instantiate (48000.0, blockSize, 2);
                ASSERT_NE (plugin, nullptr);
                auto& parameters = plugin->getParameters();
                parameters[limiterStatus]->setValueNotifyingHost (limiterOn ? 1.0f : 0.0f);

                if (! racing)
                    plugin->prepareToPlay (rate, blockSize);
                else
                {
                    std::atomic<bool> preparing { true };
                    std::thread hostThread (
                        [&]
                        {
                            plugin->prepareToPlay (rate == 96000.0 ? 44100.0 : 96000.0, blockSize);
                            plugin->prepareToPlay (rate, blockSize);
                            preparing.store (false);
                        });
                    std::thread automation (
                        [&]
                        {
                            for (int change = 0; preparing.load(); ++change)
                                parameters[limiterRelease]->setValueNotifyingHost ((float) (change % 100) / 100.0f);
                        });

                    while (preparing.load())
                        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);

                    hostThread.join();
                    automation.join();
                }

                // Reports still on their way arrive before the bypass is heard; a busy machine delivers them late,
                // and one that never comes shows as a wrong latency after five seconds.
                for (const auto start = juce::Time::getMillisecondCounter();
                     plugin->getLatencySamples() != expected && juce::Time::getMillisecondCounter() - start < 5000;)
                    juce::MessageManager::getInstance()->runDispatchLoopUntil (1);

                const auto reported = plugin->getLatencySamples();
                const auto delay = bypassDelayOf (*plugin, 4 * expected, blockSize);
                plugin->releaseResources();

                table << juce::String (rate).paddedRight (' ', 9) << (limiterOn ? "on       " : "off      ")
                      << (racing ? "racing     " : "prepared   ") << juce::String (reported).paddedRight (' ', 10)
                      << juce::String (delay).paddedRight (' ', 8) << expected << "\n";
                EXPECT_EQ (delay, reported);
                EXPECT_EQ (reported, expected);
            }

        testing::internal::GetCapturedStdout();
    }

    std::cout << table.str();
}

/** Rounds of the eight-instance session cycle: one per second of KESTRUNE_STRESS_SECONDS (the sanitizer script
    sets 30: some minutes under AddressSanitizer), else two. */
int sessionRounds()
{
    if (const char* text = std::getenv ("KESTRUNE_STRESS_SECONDS"))
        if (const auto seconds = std::atof (text); seconds > 0.0)
            return std::max (2, (int) seconds);

    return 2;
}

// A session of eight instances as a host keeps it, round after round: opened together and given the states saved
// the round before, played on the host's audio thread while automation comes from another thread and the message
// thread delivers what the instances post, saved, and closed in a changing order. Under AddressSanitizer (the
// sanitizer script runs it) every free, copy and hand-over of the instances and of what they share is checked.
TEST_F (PluginHost, EightInstancesOpenPlaySaveAndCloseRoundAfterRound)
{
    constexpr int numInstances = 8;
    constexpr int blockSize = 512;
    constexpr int blocksPerRound = 120;
    std::vector<juce::MemoryBlock> session (numInstances);
    std::mt19937 random (8);

    for (int round = 0, rounds = sessionRounds(); round < rounds; ++round)
    {
        SCOPED_TRACE ("round " + std::to_string (round));
        testing::internal::CaptureStdout();
        std::vector<std::unique_ptr<juce::AudioPluginInstance>> plugins;

        for (auto& saved : session)
        {
            plugins.push_back (instantiate (48000.0, blockSize, 2));
            ASSERT_NE (plugins.back(), nullptr);

            if (saved.getSize() > 0)
                plugins.back()->setStateInformation (saved.getData(), (int) saved.getSize());

            plugins.back()->prepareToPlay (48000.0, blockSize);
        }

        std::atomic<bool> playing { true };
        std::atomic<bool> finite { true };
        std::thread automation (
            [&, seed = (unsigned) round]
            {
                std::mt19937 moves (seed);

                while (playing.load())
                {
                    auto& parameters = plugins[moves() % numInstances]->getParameters();
                    auto* parameter = parameters[(int) (moves() % KestrunePrototypeProgram::numSlots)];

                    if (parameter->isAutomatable())
                        parameter->setValueNotifyingHost ((float) (moves() % 1001) / 1000.0f);
                }
            });
        std::thread audio (
            [&]
            {
                auto block = makeSineAndNoise (2, 48000.0, blockSize);
                juce::MidiBuffer midi;

                for (int n = 0; n < blocksPerRound; ++n)
                    for (auto& plugin : plugins)
                    {
                        plugin->processBlock (block, midi);

                        for (int channel = 0; channel < 2; ++channel)
                            for (int i = 0; i < blockSize; ++i)
                                if (! std::isfinite (block.getSample (channel, i)))
                                    finite.store (false);

                        block = makeSineAndNoise (2, 48000.0, blockSize);
                    }

                playing.store (false);
            });

        while (playing.load())
            juce::MessageManager::getInstance()->runDispatchLoopUntil (1);

        audio.join();
        automation.join();
        EXPECT_TRUE (finite.load());

        for (int i = 0; i < numInstances; ++i)
        {
            plugins[(size_t) i]->releaseResources();
            plugins[(size_t) i]->getStateInformation (session[(size_t) i]);
            EXPECT_GT (session[(size_t) i].getSize(), 0u);
        }

        std::shuffle (plugins.begin(), plugins.end(), random);

        while (! plugins.empty())
            plugins.pop_back();

        testing::internal::GetCapturedStdout();
    }
}

TEST_F (PluginHost, RoundTripsItsState)
{
    const auto plugin = instantiate (48000.0, 256, 2);
    ASSERT_NE (plugin, nullptr);

    plugin->getParameters()[124]->setValueNotifyingHost (0.25f);
    plugin->getParameters()[226]->setValueNotifyingHost (1.0f);

    juce::MemoryBlock saved;
    plugin->getStateInformation (saved);
    ASSERT_FALSE (saved.isEmpty());

    const auto other = instantiate (48000.0, 256, 2);
    ASSERT_NE (other, nullptr);
    other->setStateInformation (saved.getData(), (int) saved.getSize());
    EXPECT_FLOAT_EQ (other->getParameters()[124]->getValue(), 0.25f);
    EXPECT_FLOAT_EQ (other->getParameters()[226]->getValue(), 1.0f);

    juce::MemoryBlock savedAgain;
    other->getStateInformation (savedAgain);
    EXPECT_EQ (savedAgain, saved);
}

// A session closed and opened again: every parameter, attribute and session
// value is back, and the reopened instance plays the same samples. The random
// modulation sources (cassette and lo-fi) take a fixed seed so that two
// instances can be compared at all.
TEST_F (PluginHost, ReopensASessionExactlyAsItWasSaved)
{
    ASSERT_EQ (setenv ("KESTRUNE_RANDOM_SEED", "20251216", 1), 0);
    const auto input = makeSineAndNoise (2, 48000.0, 48000 / 4);
    const auto& parameters = KestrunePrototypeProgram::getSlots();

    juce::MemoryBlock saved;
    std::vector<float> values;
    juce::AudioBuffer<float> playedBefore;
    {
        const auto plugin = instantiate (48000.0, 256, 2);
        ASSERT_NE (plugin, nullptr);

        std::mt19937 random (1216);
        for (int index = 0; index < (int) parameters.size(); ++index)
            plugin->getParameters()[index]->setValueNotifyingHost ((float) (random() % 1001) / 1000.0f);

        // Attributes and session values reach a plug-in only through its state: edit the saved program.
        juce::MemoryBlock state;
        plugin->getStateInformation (state);
        auto program = nlohmann::json::parse (processorStateOf (state));
        auto& attributes = program["Metadata"];
        const auto& positions = kestrune::test::modulePositionKeys;
        int order[15];
        std::iota (std::begin (order), std::end (order), 1);
        std::shuffle (std::begin (order), std::end (order), random);
        for (int i = 0; i < 15; ++i)
            attributes[positions[i]] = order[i];
        attributes["Routing"] = "Mono/Stereo";
        attributes["LinkThresholdCeiling"] = -4.5;
        attributes["CompressorModel"] = "SSL";
        program["Session Metadata"]["GUIScalingFactor"] = 1.25;
        program["Session Metadata"]["WaveformViewIsGate"] = true;
        program["Session Metadata"]["PackBrowserActivePack"] = "Drums";
        const auto edited = withProcessorState (state, program.dump() + std::string (1, '\0'));
        plugin->setStateInformation (edited.getData(), (int) edited.getSize());

        plugin->getStateInformation (saved);
        const auto reread = nlohmann::json::parse (processorStateOf (saved));
        ASSERT_EQ (reread["Metadata"], attributes);
        ASSERT_EQ (reread["Session Metadata"]["PackBrowserActivePack"], "Drums");

        for (int index = 0; index < (int) parameters.size(); ++index)
            values.push_back (plugin->getParameters()[index]->getValue());

        playedBefore = render (*plugin, input, 48000.0, 256);
    } // the session is closed

    const auto reopened = instantiate (48000.0, 256, 2);
    ASSERT_NE (reopened, nullptr);
    reopened->setStateInformation (saved.getData(), (int) saved.getSize());

    for (int index = 0; index < (int) parameters.size(); ++index)
        EXPECT_EQ (reopened->getParameters()[index]->getValue(), values[(size_t) index]) << "parameter " << index;

    juce::MemoryBlock savedAgain;
    reopened->getStateInformation (savedAgain);
    EXPECT_EQ (nlohmann::json::parse (processorStateOf (savedAgain)), nlohmann::json::parse (processorStateOf (saved)))
        << "attributes, session values and the program's fields";

    EXPECT_EQ (firstDifference (playedBefore, render (*reopened, input, 48000.0, 256)), "");
    unsetenv ("KESTRUNE_RANDOM_SEED");
}

// JUCE's wrapper stores the processor's state behind a VST 2 bank header, so
// that a session saved with a VST 2 build would load; our platform header
// gives that layout. Inside the bank's chunk the processor's own bytes come
// first, then a trailer the wrapper adds for its bypass state.
TEST_F (PluginHost, ComponentStateIsAVst2BankAroundOurState)
{
    const auto plugin = instantiate (48000.0, 256, 2);
    ASSERT_NE (plugin, nullptr);

    juce::MemoryBlock hostState;
    plugin->getStateInformation (hostState);

    const auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());
    ASSERT_NE (xml, nullptr);
    const auto* componentState = xml->getChildByName ("IComponent");
    ASSERT_NE (componentState, nullptr);

    juce::MemoryBlock component;
    ASSERT_TRUE (component.fromBase64Encoding (componentState->getAllSubText()));

    constexpr size_t headersSize = 16 + 160;
    ASSERT_GT (component.getSize(), headersSize);
    const auto chunkSize = (uint32_t) (component.getSize() - headersSize);

    std::vector<uint8_t> expected;
    expected.reserve (headersSize);
    const auto addTag = [&expected] (const char (&tag)[5]) { expected.insert (expected.end(), tag, tag + 4); };
    const auto addInt = [&expected] (uint32_t value)
    {
        for (int shift = 24; shift >= 0; shift -= 8)
            expected.push_back ((uint8_t) (value >> shift));
    };

    addTag ("VstW");                         // wrapper header
    addInt (8);                              // its size
    addInt (1);                              // its version
    addInt (0);                              // not bypassed
    addTag ("CcnK");                         // bank
    addInt (160 - 8 + chunkSize);            // bank size after this field
    addTag ("FBCh");                         // opaque chunk bank
    addInt (2);                              // bank format version
    addTag ("KRZQ");                         // plug-in code
    addInt (0x030101);                       // version 3.1.1
    addInt (0);                              // programs
    addInt (0);                              // current program
    expected.resize (expected.size() + 124); // reserved
    addInt (chunkSize);                      // chunk size

    const auto* bytes = static_cast<const uint8_t*> (component.getData());
    ASSERT_EQ (expected.size(), headersSize);
    EXPECT_EQ (std::vector<uint8_t> (bytes, bytes + headersSize), expected);

    // Inside the chunk: our state (program JSON ending in a NUL), then the
    // wrapper's trailer: eight zero bytes, its data, its size as a
    // little-endian int64, then its tag.
    const juce::String tag ("JUCEPrivateData");
    const auto* chunk = bytes + headersSize;
    const auto tagSize = (uint32_t) tag.length();
    ASSERT_GT (chunkSize, 8 + 8 + tagSize);

    EXPECT_EQ (juce::String::fromUTF8 (reinterpret_cast<const char*> (chunk + chunkSize - tagSize), (int) tagSize),
               tag);
    const auto trailerData = (uint32_t) juce::ByteOrder::littleEndianInt64 (chunk + chunkSize - tagSize - 8);
    ASSERT_LT (trailerData + 8 + 8 + tagSize, chunkSize);
    const auto ourSize = chunkSize - tagSize - 8 - trailerData - 8;
    EXPECT_EQ (juce::ByteOrder::littleEndianInt64 (chunk + ourSize), 0u);
    EXPECT_EQ (chunk[0], '{');
    EXPECT_EQ (chunk[ourSize - 1], 0);
    EXPECT_TRUE (juce::JSON::parse (juce::String::fromUTF8 (reinterpret_cast<const char*> (chunk), (int) ourSize - 1))
                     .hasProperty ("Session Metadata"));
}
} // namespace

namespace
{
// A host that automates from its own thread while it renders, and restores
// whatever a damaged project hands it: never a crash, and a chunk that cannot
// be read gives the default program.
TEST_F (PluginHost, SurvivesAutomationFromAnotherThreadAndDamagedStates)
{
    const auto plugin = instantiate (48000.0, 512, 2);
    ASSERT_NE (plugin, nullptr);
    plugin->prepareToPlay (48000.0, 512);

    juce::MemoryBlock saved;
    plugin->getStateInformation (saved);

    std::atomic<bool> automating { true };
    std::thread automation (
        [&]
        {
            std::mt19937 random (23);
            const auto& parameters = plugin->getParameters();

            for (int change = 0; change < 10000; ++change)
                parameters[(int) (random() % KestrunePrototypeProgram::numSlots)]->setValueNotifyingHost (
                    (float) (random() % 1001) / 1000.0f);

            automating.store (false);
        });

    auto block = makeSineAndNoise (2, 48000.0, 512);
    juce::MidiBuffer midi;
    int blocks = 0;

    while (automating.load() || blocks < 10)
    {
        plugin->processBlock (block, midi);
        ++blocks;

        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < 512; ++i)
                ASSERT_TRUE (std::isfinite (block.getSample (channel, i)));

        block = makeSineAndNoise (2, 48000.0, 512);
    }

    automation.join();
    plugin->releaseResources();

    // Our part of the host's chunk, saved while automation ran, then damaged.
    plugin->getStateInformation (saved);

    juce::MemoryBlock component;
    {
        auto xml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());
        ASSERT_NE (xml, nullptr);
        component.fromBase64Encoding (xml->getChildByName ("IComponent")->getAllSubText());
    }
    const auto* chunk = static_cast<const char*> (component.getData()) + 16 + 160;
    const std::string ours (chunk); // the JSON up to its NUL

    std::mt19937 random (5);

    for (int attempt = 0; attempt < 40; ++attempt)
    {
        std::string damaged;

        if (attempt % 2 == 0)
            damaged = ours.substr (0, random() % ours.size()); // truncated
        else
            for (auto length = random() % 2000; length > 0; --length)
                damaged.push_back ((char) random()); // noise

        const auto state = withProcessorState (saved, damaged);
        plugin->setStateInformation (state.getData(), (int) state.getSize());
    }

    // Noise is not a state: the default program.
    const auto noise = withProcessorState (saved, std::string (64, '\x7f'));
    plugin->setStateInformation (noise.getData(), (int) noise.getSize());
    const auto& prototype = KestrunePrototypeProgram::get();

    for (const int index : { 0, 124, 125, 226 })
        EXPECT_FLOAT_EQ (plugin->getParameters()[index]->getValue(), prototype.getParameter (index)->defaultValue);

    plugin->prepareToPlay (48000.0, 512);
    plugin->processBlock (block, midi);
    plugin->releaseResources();
}

/** The bundle's one plug-in, made by the format for 48 kHz in blocks of 512. */
void loadTheOnePlugin (juce::VST3PluginFormat& format, const juce::File& bundle,
                       std::unique_ptr<juce::AudioPluginInstance>& plugin)
{
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, bundle.getFullPathName());
    ASSERT_EQ (types.size(), 1);
    juce::String error;
    plugin = format.createInstanceFromDescription (*types.getFirst(), 48000.0, 512, error);
    ASSERT_NE (plugin, nullptr) << error;
}

// What the plug-in keeps for the whole process (timing records, shared FFT tables, the database library's
// ciphers) goes back as the host unloads it: a host that loads, plays and unloads it again and again stays
// the size it was. JUCE's host unloads a bundle when JUCE shuts down, so every round is one JUCE life.
TEST (PluginUnload, LoadingPlayingAndUnloadingRoundAfterRoundKeepsNothing)
{
    const juce::File bundle { KESTRUNE_VST3_BUNDLE_PATH };
    const auto input = makeSineAndNoise (2, 48000.0, 4096);

    const auto round = [&]
    {
        {
            const juce::ScopedJuceInitialiser_GUI juce;
            juce::VST3PluginFormat format;
            std::unique_ptr<juce::AudioPluginInstance> plugin;
            ASSERT_NO_FATAL_FAILURE (loadTheOnePlugin (format, bundle, plugin));
            ASSERT_TRUE (mapsFileIn (bundle));

            testing::internal::CaptureStdout();
            render (*plugin, input, 48000.0, 512);
            plugin.reset();
            testing::internal::GetCapturedStdout();
        }

        ASSERT_FALSE (mapsFileIn (bundle)) << "the host unloaded the plug-in";
    };

    // The first rounds leave what the host and the C library keep for good (JUCE's lazily made tables, the C
    // library's heaps for new threads): a few kilobytes a round at first, none after about twenty. While the
    // plug-in kept its records, tables and ciphers at the unload, every round lost some eight kilobytes for good.
    for (int i = 0; i < 8; ++i)
        round();

    const auto before = heapBytesInUse();
    constexpr int rounds = 8;

    for (int i = 0; i < rounds; ++i)
        round();

#if defined(KESTRUNE_SANITIZER_OWNS_MALLOC)
    // Here the heap is the sanitizer's, and AddressSanitizer keeps an exit entry of its own for every one the plug-in
    // registers, which no unload frees: its leak check at exit judges these rounds instead.
    (void) before;
#else
    const auto growth = (std::int64_t) heapBytesInUse() - (std::int64_t) before;
    EXPECT_LT (growth, rounds * 2048) << "bytes kept after " << rounds << " rounds";
#endif
}

// Two copies of the plug-in in one process (a host that finds it in two folders) keep apart what each holds for the
// process: unloading one gives back its own only, and the other, open through it all, plays and restores on.
TEST (PluginUnload, UnloadingOneCopyLeavesTheOtherPlaying)
{
    const juce::File bundle { KESTRUNE_VST3_BUNDLE_PATH };
    const auto folder = juce::File::createTempFile ("-second-copy");
    const auto secondCopy = folder.getChildFile (bundle.getFileName());
    ASSERT_TRUE (bundle.copyDirectoryTo (secondCopy));

    const juce::ScopedJuceInitialiser_GUI juce;
    juce::VST3PluginFormat format;
    std::unique_ptr<juce::AudioPluginInstance> plugin;
    ASSERT_NO_FATAL_FAILURE (loadTheOnePlugin (format, bundle, plugin));

    testing::internal::CaptureStdout();
    const auto input = makeSineAndNoise (2, 48000.0, 4096);
    render (*plugin, input, 48000.0, 512);

    // The second copy as a host without JUCE loads it: entry, one processor made and released, exit, unload.
    {
        using namespace Steinberg;
        const auto sharedObject = secondCopy.getChildFile ("Contents")
                                      .findChildFiles (juce::File::findFiles, true, "*.so")
                                      .getFirst()
                                      .getFullPathName();
        void* module = dlopen (sharedObject.toRawUTF8(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE (module, nullptr) << dlerror();
        ASSERT_TRUE (reinterpret_cast<bool (*) (void*)> (dlsym (module, "ModuleEntry")) (module));
        auto* factory = reinterpret_cast<IPluginFactory*(PLUGIN_API*) ()> (dlsym (module, "GetPluginFactory"))();
        ASSERT_NE (factory, nullptr);

        for (int32 i = 0; i < factory->countClasses(); ++i)
        {
            PClassInfo info {};
            ASSERT_EQ (factory->getClassInfo (i, &info), kResultOk);

            if (std::string (info.category) == "Audio Module Class")
            {
                FUnknown* component = nullptr;
                ASSERT_EQ (factory->createInstance (info.cid, FUnknown_iid, reinterpret_cast<void**> (&component)),
                           kResultOk);
                component->release();
            }
        }

        factory->release();
        reinterpret_cast<bool (*)()> (dlsym (module, "ModuleExit"))();
        ASSERT_EQ (dlclose (module), 0);
        ASSERT_FALSE (mapsFileIn (secondCopy)) << "the second copy was unloaded";
    }

    const auto output = render (*plugin, input, 48000.0, 512);
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < output.getNumSamples(); ++i)
            ASSERT_TRUE (std::isfinite (output.getSample (channel, i))) << "channel " << channel << ", sample " << i;

    juce::MemoryBlock state;
    plugin->getStateInformation (state);
    plugin->setStateInformation (state.getData(), (int) state.getSize());
    plugin.reset();
    testing::internal::GetCapturedStdout();
    folder.deleteRecursively();
}
} // namespace

// A validator's restore test: every automatable parameter moved to a random
// value, then the saved state restored, many rounds, while other threads keep
// every core busy so that the parameter-forwarding thread runs late. The
// restore must win over every change published before it.
TEST_F (PluginHost, ARestoreWinsOverEveryValueSetBeforeIt)
{
    const auto plugin = instantiate (48000.0, 512, 2);
    ASSERT_NE (plugin, nullptr);

    juce::MemoryBlock saved;
    plugin->getStateInformation (saved);
    const auto& parameters = plugin->getParameters();
    std::vector<float> savedValues;

    for (int index = 0; index < KestrunePrototypeProgram::numSlots; ++index)
        savedValues.push_back (parameters[index]->getValue());

    std::atomic<bool> loading { true };
    std::vector<std::thread> load;

    for (auto n = 4 * std::max (2u, std::thread::hardware_concurrency()); n > 0; --n)
        load.emplace_back (
            [&loading]
            {
                while (loading.load (std::memory_order_relaxed))
                {
                }
            });

    std::mt19937 random (52);
    int kept = 0;

    for (int round = 0; round < 300 && kept == 0; ++round)
    {
        for (int index = 0; index < KestrunePrototypeProgram::numSlots; ++index)
            if (parameters[index]->isAutomatable())
                parameters[index]->setValue ((float) (random() % 1001) / 1000.0f);

        testing::internal::CaptureStdout();
        plugin->setStateInformation (saved.getData(), (int) saved.getSize());
        testing::internal::GetCapturedStdout();

        juce::String which;

        for (int index = 0; index < KestrunePrototypeProgram::numSlots; ++index)
            if (parameters[index]->getValue() != savedValues[(size_t) index])
            {
                which << index << " ";
                ++kept;
            }

        EXPECT_EQ (kept, 0) << "round " << round << ": parameters that kept the value set before: " << which;
    }

    loading.store (false);

    for (auto& thread : load)
        thread.join();

    juce::MemoryBlock savedAgain;
    plugin->getStateInformation (savedAgain);
    EXPECT_EQ (processorStateOf (savedAgain), processorStateOf (saved));
}

TEST_F (PluginHost, AScanAndAPlayingInstanceLoadNoBlas)
{
    // Only the training multiplies matrices: OpenBLAS, whose load starts a spinning thread per core, is loaded
    // when it first does, not with the bundle.
    const auto mapsOpenBlas = []
    { return juce::File ("/proc/self/maps").loadFileAsString().contains ("libopenblas"); };
    EXPECT_FALSE (mapsOpenBlas()) << "after the scan";

    auto plugin = instantiate (48000.0, 512, 2);
    ASSERT_NE (plugin, nullptr);
    plugin->prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    buffer.clear();
    plugin->processBlock (buffer, midi);
    EXPECT_FALSE (mapsOpenBlas()) << "after an instance played";
}

TEST_F (PluginHost, InstancesShareTheOnlineServicesAndClosingTheLastReleasesThem)
{
    // The shared services run one job pool (JUCE names its threads "Pool") and keep one connection to the
    // local database, which the settings open in the background when an instance starts.
    // Scanning the bundle made an instance too: what it held goes once the message thread has run.
    const auto pump = [] { juce::MessageManager::getInstance()->runDispatchLoopUntil (20); };
    while (openFilesEndingWith ("/.dbvx") != 0)
        pump();
    const auto poolsBefore = threadsNamed ("Pool");

    auto first = instantiate (48000.0, 512, 2);
    auto second = instantiate (48000.0, 512, 2);
    ASSERT_NE (first, nullptr);
    ASSERT_NE (second, nullptr);

    while (openFilesEndingWith ("/.dbvx") == 0)
        pump();
    EXPECT_EQ (openFilesEndingWith ("/.dbvx"), 1) << "one database for both instances";
    // A thread that a pool job starts carries the pool's name until it names itself: such a thread may be seen
    // for a moment while the instances start. What stays is the one pool.
    for (int i = 0; i < 100 && threadsNamed ("Pool") - poolsBefore > 1; ++i)
        pump();
    EXPECT_EQ (threadsNamed ("Pool") - poolsBefore, 1) << "one automatic sign-in for both instances";

    first.reset();
    pump();
    EXPECT_EQ (openFilesEndingWith ("/.dbvx"), 1) << "the second instance still holds them";
    EXPECT_EQ (threadsNamed ("Pool") - poolsBefore, 1);

    second.reset();
    while (openFilesEndingWith ("/.dbvx") != 0 || threadsNamed ("Pool") != poolsBefore)
        pump();
}
