#include "models/chain/KestruneCore.h"

#include "AllocationCounter.h"
#include "ModelDocuments.h"
#include "MutexLockCounter.h"
#include "core/codecs/Base64.h"
#include "extensions/juce/PluginProperties.h"
#include "../resources/ArchiveFixtures.h"

#include <gtest/gtest.h>
#include <simdjson.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace
{
using nlohmann::json;
using Sorvik::KestruneChainOrder;
using Sorvik::KestruneCore;
using Sorvik::KestruneCoreLayout;

constexpr float hostRate = 48000.0f;
constexpr int blockSize = 256;

juce::File resourceFile (const std::string& name)
{
    return Sorvik::PluginProperties::getResourcesFolder().getChildFile (name);
}

std::vector<std::vector<std::int16_t>> decayingNoise (int length, unsigned seed)
{
    std::mt19937 random (seed);
    std::uniform_int_distribution<int> sample (-20000, 20000);
    std::vector<std::vector<std::int16_t>> channels (2);

    for (auto& channel : channels)
        for (int i = 0; i < length; ++i)
            channel.push_back (static_cast<std::int16_t> (sample (random) * std::exp (-0.01 * i)));

    return channels;
}

/** A "MatchingEq" text: one curve of decaying noise at the given rate, 32-bit little-endian floats in Base64. */
std::string randomCurve (std::mt19937& random, float rate)
{
    std::normal_distribution<float> noise (0.0f, 0.3f);
    std::vector<float> floats { rate, 1.0f };
    const int length = 8 + static_cast<int> (random() % 500);

    for (int i = 1; i < length; ++i)
        floats.push_back (noise (random) * std::exp (-0.02f * static_cast<float> (i)));

    std::string bytes (floats.size() * sizeof (float), '\0');

    for (std::size_t i = 0; i < floats.size(); ++i)
    {
        std::uint32_t bits;
        std::memcpy (&bits, &floats[i], sizeof bits);

        for (std::size_t b = 0; b < 4; ++b)
            bytes[4 * i + b] = static_cast<char> ((bits >> (8 * b)) & 0xffu);
    }

    return Sorvik::Base64::encode (reinterpret_cast<const unsigned char*> (bytes.data()), bytes.size());
}

/** Seconds of audio the stress test plays: KESTRUNE_STRESS_SECONDS (the sanitizer script asks for 30), else 2. */
double stressSeconds()
{
    if (const char* text = std::getenv ("KESTRUNE_STRESS_SECONDS"))
        if (const auto seconds = std::atof (text); seconds > 0.0)
            return seconds;

    return 2.0;
}

std::size_t countNonFinite (const std::vector<double>& samples)
{
    std::size_t count = 0;

    for (const auto sample : samples)
        count += std::isfinite (sample) ? 0 : 1;

    return count;
}

class KestruneCoreStress : public ::testing::Test
{
public:
    static void SetUpTestSuite()
    {
        using ArchiveFixtures::makeWav16;
        using ArchiveFixtures::writeZip;

        resourceFile ("").createDirectory();
        writeZip (resourceFile ("Kestrune.rsc"),
                  { { "AmpexTape_Stereo96kHz.wav", makeWav16 (decayingNoise (960, 1), 96000) } });
        writeZip (resourceFile ("Reverb.rsc"),
                  { { "Heaven/Chamber 1/Short.wav", makeWav16 (decayingNoise (480, 2), 44100) },
                    { "Heaven/Chamber 1/Medium.wav", makeWav16 (decayingNoise (2000, 3), 48000) } });
        writeZip (resourceFile ("Delay.rsc"),
                  { { "Default/Reflection/Studio Tape.wav", makeWav16 (decayingNoise (64, 4), 44100) },
                    { "Default/Reflection/Clean.wav", makeWav16 (decayingNoise (16, 5), 96000) } });
    }

    static void TearDownTestSuite()
    {
        for (const auto* name : { "Kestrune.rsc", "Reverb.rsc", "Delay.rsc" })
            resourceFile (name).deleteFile();
    }

    /** Every module placed, in their own order. */
    void SetUp() override
    {
        core.setSampleRate (hostRate);
        core.setMaximumBlockSize (blockSize);

        for (int module = 0; module < KestruneChainOrder::numModules; ++module)
            core.setMetadataValue (KestruneCoreLayout::positionKey (module), module + 1);
    }

    /** Plays block number `block` of sine plus noise at about -6 dBFS; the count of non-finite output samples. */
    std::size_t playBlock (long block)
    {
        std::uniform_real_distribution<double> noise (-0.1, 0.1);

        for (int i = 0; i < blockSize; ++i)
        {
            const auto n = static_cast<double> (block * blockSize + i);
            inL[(std::size_t) i] = 0.4 * std::sin (2.0 * M_PI * 220.0 * n / hostRate) + noise (noiseSource);
            inR[(std::size_t) i] = 0.4 * std::sin (2.0 * M_PI * 330.0 * n / hostRate) + noise (noiseSource);
        }

        core.runStereo (inL.data(), inR.data(), outL.data(), outR.data(), blockSize);
        return countNonFinite (outL) + countNonFinite (outR);
    }

    KestruneCore core;
    std::mt19937 noiseSource { 7 };
    std::vector<double> inL = std::vector<double> (blockSize), inR = inL, outL = inL, outR = inL;
};

//==============================================================================
// One thread plays blocks while another changes, every few blocks, whatever a user or a host can change: random
// parameter values, module positions, the reverb's and the delay's impulse responses, matching curves, captured
// models and the model selections. Every output sample must stay finite; under ThreadSanitizer (the sanitizer
// script plays 30 s) every hand-over is checked for races.
TEST_F (KestruneCoreStress, ChangesFromAnotherThreadKeepEveryOutputSampleFinite)
{
    const auto example = kestrune::test::exampleConfig();
    const auto tiny = kestrune::test::tinyConfig();
    auto given = kestrune::test::makeDocument (example, kestrune::test::seededWeights (example, 3), 48000.0);
    given["delay_compensation"] = 12.0;
    const json models[] = {
        json (given.dump()),
        json (kestrune::test::makeDocument (tiny, kestrune::test::seededWeights (tiny, 5), 44100.0).dump()),
        json (""),
    };
    const char* const reverbs[] = { "Heaven/Chamber 1/Short.wav", "Heaven/Chamber 1/Medium.wav" };
    const char* const delays[] = { "Default/Reflection/Studio Tape.wav", "Default/Reflection/Clean.wav" };

    const long totalBlocks = std::lround (stressSeconds() * hostRate / blockSize);
    std::atomic<long> blocksPlayed { 0 };
    std::atomic<long> blockOfLastChange { 0 };
    std::atomic<bool> playing { true };
    long changes = 0;

    std::thread changer (
        [&]
        {
            std::mt19937 random (2026);
            std::uniform_real_distribution<float> unit (0.0f, 1.0f);

            while (playing.load (std::memory_order_acquire))
            {
                // A change every one to three blocks: wait for the audio thread rather than for a clock.
                // Counted from the last change, which the audio thread never runs more than 4 blocks ahead of.
                const auto due =
                    blockOfLastChange.load (std::memory_order_acquire) + 1 + static_cast<long> (random() % 3);

                while (playing.load (std::memory_order_acquire) && blocksPlayed.load (std::memory_order_acquire) < due)
                    std::this_thread::yield();

                switch (random() % 16)
                {
                    case 0:
                        core.setMetadataValue (
                            KestruneCoreLayout::positionKey ((int) (random() % KestruneChainOrder::numModules)),
                            (int) (random() % (KestruneChainOrder::numModules + 1)));
                        break;
                    case 1:
                        core.setMetadataValue ("ReverbModel", reverbs[random() % 2]);
                        break;
                    case 2:
                        core.setMetadataValue ("DelayModel", delays[random() % 2]);
                        break;
                    case 3:
                        core.setMetadataValue ("MatchingEq",
                                               random() % 4 == 0
                                                   ? std::string()
                                                   : randomCurve (random, random() % 2 == 0 ? 48000.0f : 96000.0f));
                        break;
                    case 4:
                        if (random() % 8 == 0)
                            core.setMetadataValue ("CaptraSaturationDescription", models[random() % 3]);
                        break;
                    case 5:
                        core.selectedPreampModel = (std::int32_t) (random() % 3);
                        core.selectedCompressorModel = (std::int32_t) (random() % 4);
                        core.selectedCompressor2Model = (std::int32_t) (random() % 4);
                        break;
                    default:
                        for (int i = 0; i < 4; ++i)
                            core.setParameterValue ((int) (random() % KestruneCoreLayout::numParameters),
                                                    unit (random));
                        break;
                }

                ++changes;
                blockOfLastChange.store (blocksPlayed.load (std::memory_order_acquire), std::memory_order_release);
            }
        });

    std::size_t nonFinite = 0;

    for (long block = 0; block < totalBlocks; ++block)
    {
        // Keeps the two threads in step: a slow change (a model load) holds the blocks back a little rather than
        // letting the whole run pass before the changes start.
        while (block - blockOfLastChange.load (std::memory_order_acquire) > 4)
            std::this_thread::yield();

        nonFinite += playBlock (block);
        blocksPlayed.store (block + 1, std::memory_order_release);
    }

    playing.store (false, std::memory_order_release);
    changer.join();

    EXPECT_EQ (nonFinite, 0u);
    EXPECT_GT (changes, totalBlocks / 6);
}

//==============================================================================
// A preset holding values outside 0..1 (a band gain of 100, a threshold of 1e4, 1e39 read as infinity) was stored
// as it was and drove the chain to NaN. Read as a program, it now loads and plays.
TEST_F (KestruneCoreStress, ADamagedProgramLoadsAndPlaysFinite)
{
    for (const double value : { 100.0, 1.0e4, 1.0e39, -1.0e39, -7.0 })
    {
        SCOPED_TRACE (value);

        // Every stored value, whatever it was, replaced by the damaged one.
        auto document = core.getCurrentProgram().toJson();

        for (auto& parameter : document["Parameters"])
            for (auto& [name, stored] : parameter.items())
                stored = value;

        simdjson::dom::parser parser;
        auto program = core.getCurrentProgram();
        ASSERT_TRUE (program.fromJson (parser.parse (document.dump()).value(), nullptr).succeeded);
        core.loadProgram (program, true);

        std::size_t nonFinite = 0;

        for (long block = 0; block < 200; ++block)
            nonFinite += playBlock (block);

        EXPECT_EQ (nonFinite, 0u);
    }
}
} // namespace

namespace
{
/** Plays blocks of uniform noise of the amplitude in blocks of the size; the count of non-finite output samples. */
std::size_t playNoise (KestruneCore& core, std::mt19937& random, double amplitude, int blocks, int size)
{
    std::uniform_real_distribution<double> noise (-amplitude, amplitude);
    std::vector<double> inL ((std::size_t) size), inR = inL, outL = inL, outR = inL;
    std::size_t nonFinite = 0;

    for (int block = 0; block < blocks; ++block)
    {
        for (int i = 0; i < size; ++i)
        {
            inL[(std::size_t) i] = noise (random);
            inR[(std::size_t) i] = noise (random);
        }

        core.runStereo (inL.data(), inR.data(), outL.data(), outR.data(), size);
        nonFinite += countNonFinite (outL) + countNonFinite (outR);
    }

    return nonFinite;
}

void setByName (KestruneCore& core, const char* name, float value)
{
    const auto index = core.getCurrentProgram().indexOf (name);
    ASSERT_GE (index, 0) << name;
    core.setParameterValue (index, value);
}

} // namespace

// A hot preamp into a transient designer at full attack raised its gain without bound (1e52 from ±37 in), the
// first float stage made that infinite, and the compressor's detector and the EQs' filters kept the NaN: every
// later block was NaN, even with the settings back at their defaults.
TEST_F (KestruneCoreStress, AFullAttackOnAHotPreampStaysFiniteAndLeavesNoStateBehind)
{
    std::mt19937 random (9);
    setByName (core, "TransientDesigner Status", 1.0f);
    setByName (core, "TransientDesigner Attack", 1.0f);
    setByName (core, "Preamp Drive", 1.0f);
    setByName (core, "Preamp Level", 1.0f);
    setByName (core, "LoFi Status", 0.0f);
    setByName (core, "Cassette Status", 0.0f);

    EXPECT_EQ (playNoise (core, random, 0.5, 1500, 64), 0u);

    for (const auto* name : { "TransientDesigner Status", "TransientDesigner Attack", "Preamp Drive", "Preamp Level",
                              "LoFi Status", "Cassette Status" })
        setByName (core, name,
                   core.getCurrentProgram().getParameter (core.getCurrentProgram().indexOf (name))->defaultValue);

    EXPECT_EQ (playNoise (core, random, 0.5, 200, 64), 0u);
}

// Every parameter alone at either end of its range, on input well above full scale.
TEST_F (KestruneCoreStress, EveryParameterAtEitherEndStaysFiniteOnHotInput)
{
    std::mt19937 random (10);

    for (int index = 0; index < KestruneCoreLayout::numParameters; ++index)
        for (const float value : { 0.0f, 1.0f })
        {
            core.setParameterValue (index, value);
            EXPECT_EQ (playNoise (core, random, 4.0, 12, 64), 0u)
                << core.getCurrentProgram().getParameter (index)->name << " at " << value;
            core.setParameterValue (index, core.getCurrentProgram().getParameter (index)->defaultValue);
        }
}

// Random settings of many parameters at once, on one thread so that every combination met is the audio's own:
// long enough to meet the combinations that drove the chain to NaN within seconds.
TEST_F (KestruneCoreStress, RandomSettingsOnHotInputStayFinite)
{
    std::mt19937 random (11);
    std::uniform_real_distribution<float> unit (0.0f, 1.0f);
    const auto blocks = std::lround (4.0 * stressSeconds() * hostRate / 64);
    std::size_t nonFinite = 0;

    // A solo or listen switch left on stops the chain before most of its modules, so those stay off.
    std::vector<int> changed;

    for (int index = 0; index < KestruneCoreLayout::numParameters; ++index)
        if (const auto& name = core.getCurrentProgram().getParameter (index)->name;
            name.find ("Solo") == std::string::npos && name.find ("Listen") == std::string::npos && name != "Status")
            changed.push_back (index);

    for (long block = 0; block < blocks; block += 8)
    {
        for (int change = 0; change < 6; ++change)
            core.setParameterValue (changed[random() % changed.size()],
                                    random() % 4 == 0 ? (float) (random() % 2) : unit (random));

        nonFinite += playNoise (core, random, 2.0, 8, 64);
    }

    EXPECT_EQ (nonFinite, 0u);
}

// One NaN handed in (a host's damaged buffer) runs into every module's state; the chain plays on, finite and
// audible, once the compensation delay has let it through.
TEST_F (KestruneCoreStress, ANonFiniteInputLeavesNoModulePoisoned)
{
    std::mt19937 random (12);
    ASSERT_EQ (playNoise (core, random, 0.5, 20, 64), 0u);

    std::vector<double> inL (64, 0.1), inR = inL, outL = inL, outR = inL;
    inL[7] = std::numeric_limits<double>::quiet_NaN();
    inR[9] = std::numeric_limits<double>::infinity();
    core.runStereo (inL.data(), inR.data(), outL.data(), outR.data(), 64);

    playNoise (core, random, 0.5, 400, 64);
    EXPECT_EQ (playNoise (core, random, 0.5, 100, 64), 0u);
    std::uniform_real_distribution<double> noise (-0.5, 0.5);

    for (auto* in : { &inL, &inR })
        for (auto& sample : *in)
            sample = noise (random);

    core.runStereo (inL.data(), inR.data(), outL.data(), outR.data(), 64);
    EXPECT_GT (*std::max_element (outL.begin(), outL.end()), 0.001);
}

// Where an entry's block goes non-finite, the audio thread calls the entry's recoverFromNonFinite (its reset; the
// FET compressor clears its detector too). Every entry the chain can hold, with its impulse responses, curve and
// captured model loaded and after playing, for every model the chain can select and with the limiter last or
// not, must recover without a heap operation or a lock, and so must the chain when a NaN is handed in.
TEST_F (KestruneCoreStress, RecoveringFromANonFiniteBlockNeitherAllocatesNorLocks)
{
    const auto example = kestrune::test::exampleConfig();
    std::mt19937 random (13);
    core.setMetadataValue ("ReverbModel", "Heaven/Chamber 1/Medium.wav");
    core.setMetadataValue ("DelayModel", "Default/Reflection/Studio Tape.wav");
    core.setMetadataValue ("MatchingEq", randomCurve (random, hostRate));
    core.setMetadataValue (
        "CaptraSaturationDescription",
        json (kestrune::test::makeDocument (example, kestrune::test::seededWeights (example, 3), 48000.0).dump()));

    for (int index = 0; index < KestruneCoreLayout::numParameters; ++index)
        if (core.getCurrentProgram().getParameter (index)->name.find ("Status") != std::string::npos)
            core.setParameterValue (index, 1.0f);

    for (int model = 0; model < 4; ++model)
        for (const bool limiterLast : { false, true })
        {
            SCOPED_TRACE ("models " + std::to_string (model) + (limiterLast ? ", the limiter last" : ""));
            core.selectedPreampModel = (std::int32_t) (model % 3);
            core.selectedCompressorModel = (std::int32_t) model;
            core.selectedCompressor2Model = (std::int32_t) ((model + 1) % 4);
            core.setMetadataValue (KestruneCoreLayout::positionKey (KestruneChainOrder::limiter),
                                   limiterLast ? 20 : KestruneChainOrder::limiter + 1);

            for (long block = 0; block < 40; ++block)
                ASSERT_EQ (playBlock (block), 0u);

            KestruneCore::Chain chain;
            core.buildChain (chain);

            for (const auto& entry : chain)
            {
                SCOPED_TRACE ("entry " + std::to_string (&entry - chain.data()) + ", " + std::string (entry.label));
                const kestrune::test::AllocationCounter heap;
                const kestrune::test::MutexLockCounter locks;
                entry.processor->recoverFromNonFinite();
                EXPECT_EQ (heap.total(), 0u);
                EXPECT_EQ (locks.locks(), 0u);
            }

            std::fill (inL.begin(), inL.end(), 0.1);
            std::fill (inR.begin(), inR.end(), 0.1);
            inL[7] = std::numeric_limits<double>::quiet_NaN();
            inR[9] = std::numeric_limits<double>::infinity();
            {
                const kestrune::test::AllocationCounter heap;
                const kestrune::test::MutexLockCounter locks;
                core.runStereo (inL.data(), inR.data(), outL.data(), outR.data(), blockSize);
                EXPECT_EQ (heap.total(), 0u);
                EXPECT_EQ (locks.locks(), 0u);
            }
            EXPECT_EQ (countNonFinite (outL) + countNonFinite (outR), 0u);
        }
}
