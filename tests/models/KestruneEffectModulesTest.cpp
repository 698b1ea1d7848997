#include "core/containers/ResourceKeeper.h"
#include "models/resources/SampleRateConversion.h"
#include "models/time/ImpulseResponseReference.h"
#include "models/time/KestruneConvolutionReverbProcessor.h"
#include "models/time/KestruneDelayProcessor.h"

#include "AllocationCounter.h"
#include "ModuleBlockChecks.h"
#include "resources/ArchiveFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

namespace
{
using Reverb = Sorvik::KestruneConvolutionReverbProcessor;
using Delay = Sorvik::KestruneDelayProcessor;

juce::MemoryBlock floatWav (const std::vector<std::vector<float>>& channels, std::uint32_t rate)
{
    juce::MemoryOutputStream bytes;

    for (std::size_t i = 0; i < channels.front().size(); ++i)
        for (const auto& channel : channels)
            bytes.writeFloat (channel[i]);

    return ArchiveFixtures::makeWav (3, 32, static_cast<int> (channels.size()), rate, bytes.getMemoryBlock());
}

std::vector<float> decaying (std::size_t length, float start, float factor)
{
    std::vector<float> samples (length);
    auto value = start;

    for (auto& sample : samples)
    {
        sample = value;
        value *= factor;
    }

    return samples;
}

/** An archive of a few responses, the way "Reverb.rsc" and "Delay.rsc" hold theirs. */
class EffectArchive
{
public:
    EffectArchive()
    {
        const auto file = folder.get().getChildFile ("Effects.rsc");
        ArchiveFixtures::writeZip (
            file, { { "Heaven/Chamber 1/Medium.wav",
                      floatWav ({ decaying (400, 0.5f, 0.99f), decaying (400, -0.4f, 0.98f) }, 44100) },
                    { "Heaven/Chamber 1/Short.wav", floatWav ({ decaying (100, 0.9f, 0.9f) }, 44100) },
                    { "Default/Reflection/Studio Tape.wav",
                      floatWav ({ decaying (200, 0.3f, 0.97f), decaying (200, 0.2f, 0.97f) }, 44100) },
                    { "Default/Reflection/Slow.wav", floatWav ({ std::vector<float> (64, 0.5f) }, 22050) },
                    { "Broken/Entry/Bytes.wav", ArchiveFixtures::bytesOf ("not a wav file") } });

        reverbIndex = std::make_shared<Reverb::ReverbIRDescriptor> (file);
        delayIndex = std::make_shared<Delay::DelayIRDescriptor> (file);
    }

    ArchiveFixtures::TemporaryFolder folder;
    std::shared_ptr<Reverb::ReverbIRDescriptor> reverbIndex;
    std::shared_ptr<Delay::DelayIRDescriptor> delayIndex;
};

struct Parameter
{
    std::string name;
    float defaultValue;
    float min = 0.0f;
    float max = 1.0f;

    bool operator== (const Parameter&) const = default;
};

std::ostream& operator<< (std::ostream& stream, const Parameter& p)
{
    return stream << "{\"" << p.name << "\", " << p.defaultValue << ", " << p.min << ".." << p.max << "}";
}

template <typename Module>
std::vector<Parameter> parametersOf (Module& module)
{
    std::vector<Parameter> list;

    for (int i = 0; i < module.getNumParameters(); ++i)
    {
        const auto& range = module.getParameterRange (i);
        list.push_back ({ module.getParameter (i).name, module.getParameterDefault (i), range.min, range.max });
    }

    return list;
}

double absoluteSum (const std::vector<float>& samples)
{
    return std::accumulate (samples.begin(), samples.end(), 0.0,
                            [] (double sum, float x) { return sum + std::abs (x); });
}

//==============================================================================
TEST (KestruneEffectModules, ReverbIsBuiltAsTheChainExpects)
{
    const EffectArchive archive;
    Reverb reverb (archive.reverbIndex);

    EXPECT_EQ (reverb.getComponentName(), "Kestrune Convolution Reverb");
    EXPECT_EQ (reverb.getSampleRate(), 44100.0f);
    EXPECT_EQ (reverb.getMaximumBlockSize(), 128);
    EXPECT_EQ (reverb.getMetadataValue ("IRName"), nlohmann::json ("Heaven/Chamber 1/Medium.wav"));
    EXPECT_EQ (reverb.getMetadata().size(), 1u);

    const std::vector<Parameter> expected {
        { "Parameter 0", 0.5f },
        { "Input Level", 0.5f, -18.0f, 18.0f },
        { "Pre Delay", 0.0f, 0.0f, 500.0f },
        { "Early Reflections", 1.0f },
        { "Decay", 0.5f },
        { "Shimmer Factor", 0.0f },
        { "Shimmer Delay", 0.25f, 0.0f, 2000.0f },
        { "Shimmer Mode", 0.0f },
        { "Modulation Factor", 0.0f },
        { "Modulation Rate", 0.25f, 0.01f, 5.0f },
        { "HPF", 0.0f, 10.0f, 5000.0f },
        { "LPF", 1.0f, 500.0f, 22000.0f },
        { "Dry", 1.0f },
        { "Wet", 0.5f },
        { "Output level", 0.5f, -18.0f, 18.0f },
    };
    EXPECT_EQ (parametersOf (reverb), expected);
    EXPECT_EQ (reverb.getProcessingMode(), Sorvik::ProcessingMode::Process);
    EXPECT_EQ (reverb.getLatency(), 0.0f);
}

TEST (KestruneEffectModules, DelayIsBuiltAsTheChainExpects)
{
    const EffectArchive archive;
    Delay delay (archive.delayIndex);

    EXPECT_EQ (delay.getComponentName(), "Kestrune Delay");
    EXPECT_EQ (delay.getSampleRate(), 44100.0f);
    EXPECT_EQ (delay.getMaximumBlockSize(), 128);
    EXPECT_EQ (delay.getMetadataValue ("Model"), nlohmann::json ("Default/Reflection/Studio Tape.wav"));
    EXPECT_EQ (delay.getMetadata().size(), 1u);

    const std::vector<Parameter> expected {
        { "Status", 1.0f },           { "Delay Time", 0.5f },      { "Delay Tempo", 0.5f }, { "Bpm Sync", 0.0f },
        { "Feedback", 0.5f },         { "Dry Level", 0.5f },       { "Wet Level", 0.5f },   { "Tail Spillover", 0.0f },
        { "HPF Frequency", 0.0f },    { "LPF Frequency", 1.0f },   { "Ping Pong", 0.0f },   { "Modulation Rate", 0.5f },
        { "Modulation Depth", 0.0f }, { "Modulation Type", 0.0f },
    };
    EXPECT_EQ (parametersOf (delay), expected);
    EXPECT_EQ (delay.getLatency(), 0.0f);

    // The effect makes repeats only, over its widened time range; the module keeps the mix.
    auto& effect = delay.getEffect();
    EXPECT_EQ (effect.getComponentName(), "Filtered Ping Pong Delay");
    EXPECT_EQ (effect.getNumParameters(), 14);
    EXPECT_EQ (effect.getParameter (3).name, "BPM Sync");
    EXPECT_EQ (effect.getParameterValue (5), 0.0f);
    EXPECT_EQ (effect.getParameterValue (6), 1.0f);
    EXPECT_EQ (effect.getParameterRange (1).min, 1.0f);
    EXPECT_EQ (effect.getParameterRange (1).max, 2000.0f);

    EXPECT_EQ (delay.getRightOffsetLine().getDelay(), 1279);
}

TEST (KestruneEffectModules, DelayHandsItsParametersToTheEffectAndKeepsTheMix)
{
    const EffectArchive archive;
    Delay delay (archive.delayIndex);

    for (const int index : { 1, 2, 3, 4, 7, 8, 9, 10, 11, 12, 13 })
    {
        delay.setParameterValue (index, 0.3f);
        EXPECT_EQ (delay.getEffect().getParameterValue (index), 0.3f) << index;
    }

    delay.setParameterValue (5, 0.2f);
    delay.setParameterValue (6, 0.7f);
    EXPECT_EQ (delay.getDryLevel(), 0.2f);
    EXPECT_EQ (delay.getWetLevel(), 0.7f);
    EXPECT_EQ (delay.getEffect().getParameterValue (5), 0.0f);
    EXPECT_EQ (delay.getEffect().getParameterValue (6), 1.0f);

    delay.setParameterValue (0, 0.2f);
    EXPECT_EQ (delay.getProcessingMode(), Sorvik::ProcessingMode::Bypass);
}

TEST (KestruneEffectModules, DelayFollowsTheTempoOnlyWhenItChanges)
{
    const EffectArchive archive;
    Delay delay (archive.delayIndex);

    delay.setTempo (90.0f);
    EXPECT_EQ (delay.getEffect().getTempo(), 90.0f);
    delay.setTempo (90.0f);
    EXPECT_EQ (delay.getEffect().getTempo(), 90.0f);
}

TEST (KestruneEffectModules, RightOffsetKeepsTwentyNineMillisecondsAcrossRates)
{
    const EffectArchive archive;
    Delay delay (archive.delayIndex);

    delay.setSampleRate (48000.0f);
    EXPECT_EQ (delay.getRightOffsetLine().getDelay(), 1392);
}

TEST (KestruneEffectModules, ImpulseResponseReferencesAreValidatedWithTheSystemsTexts)
{
    const EffectArchive archive;
    Reverb reverb (archive.reverbIndex);
    Delay delay (archive.delayIndex);

    struct Case
    {
        std::string key;
        nlohmann::json value;
        bool accepted;
        std::string text;
    };

    auto casesFor = [] (const std::string& key, const std::string& validPath)
    {
        return std::vector<Case> {
            { key, validPath, true, "OK" },
            { key, "Heaven/Chamber 1/Missing.wav", false, "Unknown IR reference: Heaven/Chamber 1/Missing.wav" },
            { key, 5, false, "IR reference not valid: 5" },
            { key, "", false, "IR reference not valid: \"\"" },
            { key, nullptr, false, "IR reference not valid: null" },
            { key, true, false, "IR reference not valid: true" },
            { key, nlohmann::json::parse (R"({"path":"Heaven/Chamber 1/Medium.wav"})"), false,
              "IR reference not valid: {\"path\":\"Heaven/Chamber 1/Medium.wav\"}" },
            { key, nlohmann::json::array ({ 1, 2 }), false, "IR reference not valid: [1,2]" },
            { "irname", validPath, false, "Unknown Metadata key: irname" },
            { "MODEL", validPath, false, "Unknown Metadata key: MODEL" },
            { "ReverbModel", validPath, false, "Unknown Metadata key: ReverbModel" },
        };
    };

    auto check = [] (Sorvik::ProgrammableComponent& module, const std::string& key, const std::vector<Case>& cases)
    {
        for (const auto& c : cases)
        {
            SCOPED_TRACE (module.getComponentName() + " " + c.key + " = " + c.value.dump());
            const auto verdict = module.validateMetadataChange (c.key, c.value);
            EXPECT_EQ (verdict.succeeded, c.accepted);
            EXPECT_EQ (verdict.message, c.text);

            // Through the setter (for the module's own key; the framework refuses keys it does not hold before
            // asking the module): a refused value is not stored.
            if (c.key == key)
            {
                const auto before = module.getMetadataValue (key);
                const auto result = module.setMetadataValue (c.key, c.value);

                EXPECT_EQ (result.succeeded, c.accepted);
                EXPECT_EQ (result.message, c.text);
                EXPECT_EQ (module.getMetadataValue (key), c.accepted ? c.value : before);
            }
        }
    };

    check (reverb, "IRName", casesFor ("IRName", "Heaven/Chamber 1/Short.wav"));
    check (delay, "Model", casesFor ("Model", "Default/Reflection/Slow.wav"));
}

TEST (KestruneEffectModules, AnEntryThatCannotBeDecodedIsAcceptedByNameButLoadsNothing)
{
    const EffectArchive archive;
    Reverb reverb (archive.reverbIndex);

    // Its name is in the index, so validation passes; reading it fails and the playing response stays.
    const auto result = reverb.setMetadataValue ("IRName", "Broken/Entry/Bytes.wav");
    EXPECT_TRUE (result.succeeded);

    std::vector<float> left, right;
    EXPECT_FALSE (
        Sorvik::ImpulseResponseReference::read (*archive.reverbIndex, "Broken/Entry/Bytes.wav", 44100.0f, left, right));
    EXPECT_TRUE (left.empty());
}

//==============================================================================
TEST (KestruneEffectModules, ReverbNormaliserWorkedExamples)
{
    struct Case
    {
        const char* label;
        int leftLength, leftNonZero, rightLength, rightNonZero;
        float rate;
        double expectedSum; // of each non-silent channel
    };

    // Below one second: each channel to a sum of 1. Beyond, +1.25 dB per second of the longer channel, counted
    // to its last non-zero sample.
    const Case cases[] = {
        { "half a second", 24000, 24000, 24000, 24000, 48000.0f, 1.0 },
        { "exactly one second", 48000, 48000, 48000, 48000, 48000.0f, 1.0 },
        { "three seconds", 144000, 144000, 144000, 144000, 48000.0f, std::pow (10.0, 0.1875) },
        { "trailing zeros do not count", 144000, 24000, 144000, 96000, 48000.0f, std::pow (10.0, 0.125) },
        { "the longer channel decides", 48000, 48000, 200000, 132300, 44100.0f, std::pow (10.0, 0.0625 * 3.0) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        auto left = decaying ((std::size_t) c.leftLength, 0.8f, 0.99999f);
        auto right = decaying ((std::size_t) c.rightLength, -0.3f, 0.99998f);
        std::fill (left.begin() + c.leftNonZero, left.end(), 0.0f);
        std::fill (right.begin() + c.rightNonZero, right.end(), 0.0f);

        Reverb::KernelNormalizer normalizer;
        normalizer.normalize (left.data(), c.leftLength, right.data(), c.rightLength, c.rate);

        EXPECT_NEAR (absoluteSum (left), c.expectedSum, 1.0e-4 * c.expectedSum);
        EXPECT_NEAR (absoluteSum (right), c.expectedSum, 1.0e-4 * c.expectedSum);
    }
}

TEST (KestruneEffectModules, NormalisersLeaveSilentChannelsSilent)
{
    std::vector<float> silent (1000, 0.0f);
    auto loud = decaying (1000, 1.0f, 0.99f);

    Reverb::KernelNormalizer reverbNormalizer;
    reverbNormalizer.normalize (silent.data(), 1000, loud.data(), 1000, 44100.0f);
    EXPECT_EQ (silent, std::vector<float> (1000, 0.0f));
    EXPECT_NEAR (absoluteSum (loud), 1.0, 1.0e-5);

    Delay::KernelNormalizer delayNormalizer;
    delayNormalizer.normalize (silent.data(), 1000, loud.data(), 1000, 44100.0f);
    EXPECT_EQ (silent, std::vector<float> (1000, 0.0f));
    EXPECT_NEAR (absoluteSum (loud), 0.05, 1.0e-6);
}

TEST (KestruneEffectModules, DelayNormaliserScalesEachChannelToAFixedSum)
{
    auto left = decaying (5000, 0.9f, 0.999f);
    auto right = decaying (88200 * 3, -0.2f, 0.99999f);

    Delay::KernelNormalizer normalizer;
    normalizer.normalize (left.data(), (int) left.size(), right.data(), (int) right.size(), 44100.0f);

    // No boost for length: a colour, however long, sums to 0.05.
    EXPECT_NEAR (absoluteSum (left), 0.05, 1.0e-6);
    EXPECT_NEAR (absoluteSum (right), 0.05, 1.0e-6);
    EXPECT_GT (left[0], 0.0f);
    EXPECT_LT (right[0], 0.0f);
}

//==============================================================================
TEST (KestruneEffectModules, ResponsesAreReadAtTheModulesRate)
{
    const EffectArchive archive;
    std::vector<float> left, right;

    // At the file's own rate both channels come as they are.
    ASSERT_TRUE (Sorvik::ImpulseResponseReference::read (*archive.reverbIndex, "Heaven/Chamber 1/Medium.wav", 44100.0f,
                                                         left, right));
    EXPECT_EQ (left, decaying (400, 0.5f, 0.99f));
    EXPECT_EQ (right, decaying (400, -0.4f, 0.98f));

    // A mono file feeds both sides.
    ASSERT_TRUE (Sorvik::ImpulseResponseReference::read (*archive.reverbIndex, "Heaven/Chamber 1/Short.wav", 44100.0f,
                                                         left, right));
    EXPECT_EQ (left, decaying (100, 0.9f, 0.9f));
    EXPECT_EQ (right, left);

    // At twice the file's rate: twice as long, and every sample halved so the level stays.
    ASSERT_TRUE (Sorvik::ImpulseResponseReference::read (*archive.delayIndex, "Default/Reflection/Slow.wav", 44100.0f,
                                                         left, right));
    ASSERT_EQ (left.size(), 128u);
    EXPECT_EQ (right, left);

    for (std::size_t i = 40; i < 88; ++i)
        EXPECT_NEAR (left[i], 0.25f, 0.01f) << i;

    EXPECT_FALSE (
        Sorvik::ImpulseResponseReference::read (*archive.delayIndex, "Missing/Entry/Here.wav", 44100.0f, left, right));
}

TEST (KestruneEffectModules, RecordingsKeepTheirDurationAndLevelAcrossRates)
{
    struct Case
    {
        int count;
        double from, to;
        int expectedCount;
    };

    const Case cases[] = { { 1000, 44100.0, 48000.0, 1089 },
                           { 1000, 48000.0, 44100.0, 919 },
                           { 441, 44100.0, 96000.0, 960 },
                           { 100, 96000.0, 96000.0, 100 } };

    for (const auto& c : cases)
    {
        // A slow sine, well below both Nyquist frequencies, keeps its amplitude and its timing.
        std::vector<float> input ((std::size_t) c.count);
        for (int i = 0; i < c.count; ++i)
            input[(std::size_t) i] = (float) std::sin (2.0 * 3.14159265358979 * 500.0 * i / c.from);

        const auto output = Sorvik::resampleRecording (input.data(), c.count, c.from, c.to);
        ASSERT_EQ ((int) output.size(), c.expectedCount) << c.from << " to " << c.to;

        for (std::size_t i = output.size() / 4; i < 3 * output.size() / 4; ++i)
            ASSERT_NEAR (output[i], std::sin (2.0 * 3.14159265358979 * 500.0 * (double) i / c.to), 2.0e-3) << i;
    }

    EXPECT_TRUE (Sorvik::resampleRecording (nullptr, 10, 44100.0, 48000.0).empty());
    EXPECT_TRUE (Sorvik::resampleRecording (std::vector<float> (10).data(), 10, 0.0, 48000.0).empty());
}

//==============================================================================
TEST (KestruneEffectModules, DelayWithoutWetGivesTheDrySignalExactly)
{
    const EffectArchive archive;
    Delay delay (archive.delayIndex);
    delay.setMaximumBlockSize (128);
    delay.setParameterValue (5, 1.0f);
    delay.setParameterValue (6, 0.0f);

    std::vector<float> left (128), right (128);
    for (int i = 0; i < 128; ++i)
    {
        left[(std::size_t) i] = std::sin (0.05f * (float) i);
        right[(std::size_t) i] = std::cos (0.03f * (float) i);
    }

    const auto dryLeft = left, dryRight = right;

    for (int block = 0; block < 4; ++block)
    {
        auto l = dryLeft, r = dryRight;
        delay.runStereo (l.data(), r.data(), l.data(), r.data(), 128);
        EXPECT_EQ (l, dryLeft);
        EXPECT_EQ (r, dryRight);
    }
}

TEST (KestruneEffectModules, ProcessingAllocatesNothingAcrossAResponseChange)
{
    const EffectArchive archive;
    Reverb reverb (archive.reverbIndex);
    Delay delay (archive.delayIndex);

    for (auto* module :
         { static_cast<Sorvik::AudioProcessor*> (&reverb), static_cast<Sorvik::AudioProcessor*> (&delay) })
    {
        module->setSampleRate (48000.0f);
        module->setMaximumBlockSize (128);
    }

    std::vector<float> left (128, 0.1f), right (128, -0.1f), mono (128, 0.2f);

    auto run = [&]
    {
        const kestrune::test::AllocationCounter counter;

        for (int block = 0; block < 16; ++block)
        {
            reverb.runStereo (left.data(), right.data(), left.data(), right.data(), 128);
            reverb.runMonoToStereo (mono.data(), left.data(), right.data(), 128);
            reverb.runMono (mono.data(), mono.data(), 128);
            delay.runStereo (left.data(), right.data(), left.data(), right.data(), 128);
            delay.runMonoToStereo (mono.data(), left.data(), right.data(), 128);
            delay.runMono (mono.data(), mono.data(), 128);
        }

        return counter.total();
    };

    EXPECT_EQ (run(), 0u);

    ASSERT_TRUE (reverb.setMetadataValue ("IRName", "Heaven/Chamber 1/Short.wav").succeeded);
    ASSERT_TRUE (delay.setMetadataValue ("Model", "Default/Reflection/Slow.wav").succeeded);
    EXPECT_EQ (run(), 0u);
}

TEST (KestruneEffectModules, TheArchiveIndexesAreSharedWhileAModuleHoldsThem)
{
    const auto first = Reverb::ReverbIRDescriptor::getShared();
    const auto second = Reverb::ReverbIRDescriptor::getShared();
    EXPECT_EQ (first, second);

    const auto delayFirst = Delay::DelayIRDescriptor::getShared();
    EXPECT_EQ (delayFirst, Delay::DelayIRDescriptor::getShared());

    std::weak_ptr<Reverb::ReverbIRDescriptor> watcher;
    {
        Reverb reverb;
        EXPECT_EQ (reverb.getDescriptor(), first);
        watcher = reverb.getDescriptor();
    }
    EXPECT_FALSE (watcher.expired());
}
//==============================================================================
// Parameters, the tempo and the response change on another thread while the module plays: the engines' filters,
// delays and oscillators are only touched by the audio thread, the output stays finite and the audio thread
// neither allocates nor locks. Under ThreadSanitizer this shows there is no unsynchronised field.
TEST (KestruneEffectModules, ReverbAndDelayTakeChangesFromAnotherThreadWhilePlaying)
{
    const EffectArchive archive;
    const char* const reverbNames[] = { "Heaven/Chamber 1/Medium.wav", "Heaven/Chamber 1/Short.wav" };
    const char* const delayNames[] = { "Default/Reflection/Studio Tape.wav", "Default/Reflection/Slow.wav" };
    std::mt19937 generator (23);
    std::uniform_real_distribution<float> value (0.0f, 1.0f);

    {
        Reverb reverb (archive.reverbIndex);
        reverb.setSampleRate (48000.0f);
        ModuleBlockChecks::expectParameterChangesRaceFree<float> (
            reverb,
            [&] (int i)
            {
                if (i % 200 == 0)
                    reverb.setMetadataValue ("IRName", reverbNames[(i / 200) % 2]);
                else
                    reverb.setParameterValue (1 + i % 14, value (generator));

                return i < 1500;
            });
    }

    {
        Delay delay (archive.delayIndex);
        delay.setSampleRate (48000.0f);
        ModuleBlockChecks::expectParameterChangesRaceFree<float> (
            delay,
            [&] (int i)
            {
                if (i % 200 == 0)
                    delay.setMetadataValue ("Model", delayNames[(i / 200) % 2]);
                else if (i % 7 == 0)
                    delay.setTempo (60.0f + 120.0f * value (generator));
                else
                    delay.setParameterValue (1 + i % 13, value (generator));

                return i < 1500;
            });
    }
}
//==============================================================================
/** The index of the first sample whose magnitude exceeds a threshold, or -1. */
int firstAbove (const std::vector<float>& samples, float threshold = 1.0e-6f)
{
    for (std::size_t i = 0; i < samples.size(); ++i)
        if (std::abs (samples[i]) > threshold)
            return static_cast<int> (i);

    return -1;
}

// The delay's worked values: synchronised times (a division of 3 at 120 beats per minute is 6000 ms, beyond the free
// range; "Delay Tempo" 0.5 is a quarter note, 500 ms), the skewed filter curve (1009 Hz and 2650 Hz at 0.5), and the
// right copies of a mono source arriving 29 ms after the left ones (1392 samples at 48000 Hz after a change from
// 44100 Hz), measured with an impulse.
TEST (KestruneEffectModules, DelayWorkedValues)
{
    const EffectArchive archive;
    Delay delay (archive.delayIndex);
    delay.setSampleRate (48000.0f);
    delay.setTempo (120.0f);
    delay.setParameterValue (3, 1.0f); // "Bpm Sync"

    struct Case
    {
        float tempoValue;
        double milliseconds;
    };

    for (const auto& c : { Case { 1.0f, 6000.0 }, Case { 0.5f, 500.0 }, Case { 0.0f, 60000.0 / 120.0 * 4.0 / 48.0 } })
    {
        delay.setParameterValue (2, c.tempoValue);
        EXPECT_EQ (delay.getEffect().getDelaySamples(), static_cast<int> (std::lround (c.milliseconds * 48.0)))
            << c.tempoValue;
    }

    delay.setParameterValue (3, 0.0f);
    delay.setParameterValue (1, 0.25f);
    EXPECT_EQ (delay.getEffect().getDelaySamples(), static_cast<int> (std::lround ((1.0 + 1999.0 * 0.25) * 48.0)));

    delay.setParameterValue (8, 0.5f);
    delay.setParameterValue (9, 0.5f);
    EXPECT_NEAR (delay.getEffect().getHighPassDesign (0).frequency, 10.0 + 9990.0 * 0.5 / 5.0, 0.01);
    EXPECT_NEAR (delay.getEffect().getHighPassDesign (0).frequency, 1009.0, 0.01);
    EXPECT_NEAR (delay.getEffect().getLowPassDesign (1).frequency, 2650.0, 0.01);

    // Mono to stereo, no feedback, fully wet: the first repeat comes at the delay on the left and 29 ms later on
    // the right.
    Delay widening (archive.delayIndex);
    widening.setSampleRate (48000.0f);
    widening.setMaximumBlockSize (256);
    widening.setParameterValue (4, 0.0f); // "Feedback"
    widening.setParameterValue (1, 0.0f); // 1 ms
    widening.setParameterValue (5, 0.0f);
    widening.setParameterValue (6, 1.0f);
    std::vector<float> left (4096, 0.0f), right (4096, 0.0f);
    left[0] = 1.0f;

    for (int start = 0; start < 4096; start += 256)
        widening.runMonoToStereo (left.data() + start, left.data() + start, right.data() + start, 256);

    // The colour stage's own wet path adds a short delay of its own to both sides alike.
    EXPECT_GE (firstAbove (left), 48);
    EXPECT_EQ (firstAbove (right) - firstAbove (left), 1392);
}

// The reverb's pre-delay in samples: 500 ms at 48000 Hz sets the lines to 24000 samples, 50 ms to 2400; 0 switches
// them off. The lines' interpolated tap reads that distance counted after the write, so the wet signal moves by the
// setting less one sample. The impulse comes once the pre-delay's 10 ms fade to the new time is over.
TEST (KestruneEffectModules, ReverbPreDelayInSamples)
{
    const EffectArchive archive;
    constexpr int settle = 2000, length = 30000;

    auto onset = [&] (float preDelay)
    {
        Reverb reverb (archive.reverbIndex);
        reverb.setSampleRate (48000.0f);
        reverb.setMaximumBlockSize (512);
        reverb.setParameterValue (12, 0.0f); // "Dry"
        reverb.setParameterValue (13, 1.0f); // "Wet"
        reverb.setParameterValue (2, preDelay);
        std::vector<float> left (length, 0.0f), right (length, 0.0f);
        left[settle] = right[settle] = 1.0f;

        for (int start = 0; start < length; start += 500)
            reverb.runStereo (left.data() + start, right.data() + start, left.data() + start, right.data() + start,
                              500);

        return firstAbove (left) - settle;
    };

    const auto undelayed = onset (0.0f);
    ASSERT_GE (undelayed, 0);
    EXPECT_LT (undelayed, 100);
    EXPECT_EQ (onset (1.0f), undelayed + 24000 - 1);
    EXPECT_EQ (onset (0.1f), undelayed + 2400 - 1);
}
// Blocks of 1, 7, 64 and 512 samples give what one long block gives, mono and stereo, without allocating or locking:
// the reverb with its pre-delay, shimmer and modulation on, the delay with ping-pong and modulation. Their single
// precision convolutions and loops sum in an order that depends on the block, so within 1e-5 (-100 dB).
TEST (KestruneEffectModules, ReverbAndDelayGiveTheSameOutputWhateverTheBlockSize)
{
    const EffectArchive archive;
    const auto signal = ModuleBlockChecks::burstSignal (6000, 48000.0);

    ModuleBlockChecks::expectBlockSizeIndependentAndRealTimeSafe (
        [&]
        {
            auto reverb = std::make_unique<Reverb> (archive.reverbIndex);
            reverb->setSampleRate (48000.0f);

            for (const auto& [index, value] : { std::pair { 2, 0.02f }, { 5, 0.2f }, { 8, 1.0f }, { 13, 0.7f } })
                reverb->setParameterValue (index, value);

            return reverb;
        },
        signal, 1.0e-5);

    ModuleBlockChecks::expectBlockSizeIndependentAndRealTimeSafe (
        [&]
        {
            auto delay = std::make_unique<Delay> (archive.delayIndex);
            delay->setSampleRate (48000.0f);

            for (const auto& [index, value] : { std::pair { 1, 0.01f }, { 10, 1.0f }, { 12, 1.0f }, { 6, 0.8f } })
                delay->setParameterValue (index, value);

            return delay;
        },
        signal, 1.0e-5);
}
} // namespace

//==============================================================================
TEST (KestruneEffectModules, ResponsesAreSharedPerEntryAndRateAndFreedWithTheirLastHolder)
{
    using Sorvik::ImpulseResponseReference::acquire;
    const EffectArchive archive;
    const std::string entry = "Heaven/Chamber 1/Medium.wav";

    auto first = acquire (*archive.reverbIndex, entry, 48000.0f);
    ASSERT_NE (first, nullptr);
    EXPECT_EQ (acquire (*archive.reverbIndex, entry, 48000.0f), first);
    EXPECT_NE (acquire (*archive.reverbIndex, entry, 44100.0f), first);
    EXPECT_NE (acquire (*archive.reverbIndex, "Heaven/Chamber 1/Short.wav", 48000.0f), first);

    // Another index, even of the same archive, keeps its own.
    EXPECT_NE (acquire (*archive.delayIndex, entry, 48000.0f), first);

    // Modules hold what they play, what they played before and what they were made with: a second module finds
    // every response the first went through.
    auto reverb = std::make_unique<Reverb> (archive.reverbIndex);
    reverb->setSampleRate (48000.0f);
    const std::weak_ptr<const Sorvik::ImpulseResponseReference::Response> atConstructionRate =
        acquire (*archive.reverbIndex, entry, 44100.0f);
    EXPECT_FALSE (atConstructionRate.expired());
    EXPECT_EQ (acquire (*archive.reverbIndex, entry, 48000.0f), first);

    // Freed with the last holder: the next request decodes again.
    const std::weak_ptr<const Sorvik::ImpulseResponseReference::Response> watched = first;
    first.reset();
    EXPECT_FALSE (watched.expired()); // the module still plays it
    reverb->setSampleRate (96000.0f);
    ASSERT_TRUE (reverb->setMetadataValue ("IRName", "Heaven/Chamber 1/Short.wav").succeeded);
    const std::weak_ptr<const Sorvik::ImpulseResponseReference::Response> atSessionRate =
        acquire (*archive.reverbIndex, "Heaven/Chamber 1/Short.wav", 96000.0f);
    EXPECT_TRUE (watched.expired());
    EXPECT_FALSE (atConstructionRate.expired());

    // Given the same response again (a program reloaded), the module keeps the one it played before.
    const std::weak_ptr<const Sorvik::ImpulseResponseReference::Response> before =
        acquire (*archive.reverbIndex, entry, 96000.0f);
    ASSERT_TRUE (reverb->setMetadataValue ("IRName", "Heaven/Chamber 1/Short.wav").succeeded);
    EXPECT_FALSE (before.expired());
    EXPECT_FALSE (atSessionRate.expired());

    // The module gone, the process's keeper holds what it played for the next instance a while longer; once the
    // keeper lets them go, nothing does.
    reverb.reset();
    EXPECT_FALSE (atConstructionRate.expired());
    EXPECT_FALSE (atSessionRate.expired());
    Sorvik::ResourceKeeper::shared().releaseAll();
    EXPECT_TRUE (atConstructionRate.expired());
    EXPECT_TRUE (atSessionRate.expired());

    EXPECT_EQ (acquire (*archive.reverbIndex, "Missing/Entry/Here.wav", 48000.0f), nullptr);
    EXPECT_EQ (acquire (*archive.reverbIndex, entry, 0.0f), nullptr);
}

//==============================================================================
// Built to read when wanted (as the chain builds them), a reverb or a delay passes the signal as when it is off
// until its first response is in, instead of convolving with the placeholder kernel its engine starts with.
template <typename Module, typename Index>
void checkPassesThroughUntilItsResponseIsIn (const std::shared_ptr<Index>& index)
{
    Module module (index, Sorvik::DeferredResources::Loading::whenWanted);
    module.setSampleRate (48000.0f);
    module.setMaximumBlockSize (256);
    EXPECT_FALSE (module.hasResources());

    const auto input = decaying (256, 0.8f, 0.97f);
    std::vector<float> left (256), right (256);
    module.runStereo (input.data(), input.data(), left.data(), right.data(), 256);
    EXPECT_EQ (left, input);
    EXPECT_EQ (right, input);

    module.wantResources();
    module.waitForResources();
    EXPECT_TRUE (module.hasResources());
    module.runStereo (input.data(), input.data(), left.data(), right.data(), 256);
    EXPECT_NE (left, input);
}

TEST (KestruneEffectModules, ModulesReadingWhenWantedPassTheSignalUntilTheirResponseIsIn)
{
    const EffectArchive archive;
    checkPassesThroughUntilItsResponseIsIn<Reverb> (archive.reverbIndex);
    checkPassesThroughUntilItsResponseIsIn<Delay> (archive.delayIndex);
}
