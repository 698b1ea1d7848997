// The archives the build generates (tools/kestrune_resources): their content, where the loader finds them
// (the build tree and an installed resources folder), and that the generator writes the same bytes on
// every run.

#include "ArchiveFixtures.h"
#include "extensions/juce/PluginProperties.h"
#include "models/resources/ParallelResourceLoader.h"
#include "models/resources/ResourceIndex.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <iostream>

namespace
{
using ArchiveFixtures::TemporaryFolder;
using Sorvik::AudioFile;
using Sorvik::ResourceIndex;
using Names = ResourceIndex::Names;
using NameMap = std::map<std::string, Names>;

// The path is fixed at compile time, so these tests read the archives of the very build they
// belong to.
const juce::File buildArchives (KESTRUNE_RESOURCE_ARCHIVES_DIR);
const char* const archiveNames[] = { "Reverb.rsc", "Delay.rsc", "Kestrune.rsc" };

//==============================================================================
double decibels (double power)
{
    // The tiny offset turns a power of zero into -300 dB instead of minus infinity, so differences
    // between two levels stay finite. The factor is 10, not 20, because the input is already
    // squared.
    return 10.0 * std::log10 (power + 1.0e-30);
}

/** Mean power of a channel between two fractions of its length. */
double power (const std::vector<float>& samples, double from, double to)
{
    // Both bounds are truncated to whole samples and the end is exclusive: 0.25 to 0.5 of 1000
    // samples covers 250 to 499. The fractions must lie in 0 to 1 with from not above to, because
    // the lengths are unsigned.
    const auto begin = static_cast<std::size_t> (from * (double) samples.size());
    const auto end = static_cast<std::size_t> (to * (double) samples.size());
    double sum = 0.0;

    for (auto i = begin; i < end; ++i)
        sum += (double) samples[i] * samples[i];

    // An empty range divides by 1 and yields 0 rather than NaN.
    return sum / (double) std::max<std::size_t> (1, end - begin);
}

/** Power of the first difference relative to the signal's power: rises with the share of high frequencies. */
double brightness (const std::vector<float>& samples, double from, double to)
{
    const auto begin = static_cast<std::size_t> (from * (double) samples.size());
    const auto end = static_cast<std::size_t> (to * (double) samples.size());
    std::vector<float> difference;

    // Starts at 1 at the earliest, because each step needs the sample before it.
    for (auto i = std::max<std::size_t> (begin, 1); i < end; ++i)
        difference.push_back (samples[i] - samples[i - 1]);

    const std::vector<float> part (samples.begin() + (long) begin, samples.begin() + (long) end);
    // Subtracting the two levels cancels the loudness, so a quiet tail can be compared with a loud
    // start. A signal alternating between 1 and -1 has steps of size 2, hence four times the power
    // and about +6 dB; a slowly changing one comes out far below 0 dB.
    return decibels (power (difference, 0.0, 1.0)) - decibels (power (part, 0.0, 1.0));
}

// Normalised to the range -1 to 1: identical channels give 1, inverted ones -1 and unrelated ones
// about 0. The mean is not removed. b must be at least as long as a, since a's length bounds the
// loop.
double correlation (const std::vector<float>& a, const std::vector<float>& b, double from)
{
    double ab = 0.0, aa = 0.0, bb = 0.0;

    for (auto i = static_cast<std::size_t> (from * (double) a.size()); i < a.size(); ++i)
    {
        ab += (double) a[i] * b[i];
        aa += (double) a[i] * a[i];
        bb += (double) b[i] * b[i];
    }

    // If either channel is silent this is 0 / 0, and the NaN makes the callers' less-than checks
    // fail, so silence cannot pass as decorrelation.
    return ab / std::sqrt (aa * bb);
}

// Taken over all channels together, so one loud channel is enough to set it; 0 when there are no
// samples.
float peak (const AudioFile& file)
{
    float result = 0.0f;

    for (const auto& channel : file.samples)
        for (const auto sample : channel)
            result = std::max (result, std::abs (sample));

    return result;
}

// The result of the load is not checked: a file that cannot be read comes back as an empty block.
// Two missing files would therefore compare equal, so callers need separate proof that there is
// content.
juce::MemoryBlock contentOf (const juce::File& file)
{
    juce::MemoryBlock block;
    file.loadFileAsData (block);
    return block;
}

// The single quotes keep a path with spaces together as one shell argument.
std::string quoted (const juce::File& file)
{
    return "'" + file.getFullPathName().toStdString() + "'";
}

//==============================================================================
struct ImpulseCase
{
    const char* path;
    std::uint32_t sampleRate;
    // Multiplied by the sample rate this gives the expected length per channel: 0.7 s at 48000 Hz
    // is 33600 samples.
    double seconds;
};

// Has to list the whole content of Reverb.rsc, because the test also compares the number of rows
// with the number of entries in the archive.
const ImpulseCase reverbImpulses[] = {
    { "Heaven/Chamber 1/Short.wav", 48000, 0.7 }, { "Heaven/Chamber 1/Medium.wav", 48000, 1.6 },
    { "Heaven/Chamber 1/Long.wav", 48000, 3.0 },  { "Heaven/Hall 1/Medium.wav", 48000, 2.6 },
    { "Heaven/Hall 1/Long.wav", 48000, 5.5 },     { "Earth/Room 1/Short.wav", 96000, 0.4 },
    { "Earth/Room 1/Medium.wav", 44100, 1.0 },    { "Earth/Plate 1/Medium.wav", 44100, 2.4 },
};

// The order matters: the test takes the first three rows as going from bright to dull.
const ImpulseCase delayColours[] = {
    { "Default/Reflection/Clean.wav", 48000, 0.02 },     { "Default/Reflection/Studio Tape.wav", 48000, 0.04 },
    { "Default/Reflection/Worn Tape.wav", 48000, 0.05 }, { "Default/Echo/Bucket Brigade.wav", 44100, 0.04 },
    { "Default/Echo/Lo-Fi.wav", 44100, 0.03 },
};

// Checks what the impulses of both archives have in common and hands the decoded file back for the
// checks specific to each.
AudioFile expectImpulse (const ResourceIndex& index, const ImpulseCase& c)
{
    const auto wav = index.readWav (c.path);

    if (! wav)
    {
        ADD_FAILURE() << c.path << " does not decode";
        // A default AudioFile has one empty channel, which is why callers ask for two channels
        // before they index the second.
        return {};
    }

    EXPECT_EQ (wav->getNumChannels(), 2);
    EXPECT_EQ (wav->sampleRate, c.sampleRate);
    EXPECT_EQ (wav->bitDepth, 24);
    // Rounded, because a product such as 0.7 * 48000 need not come out as a whole number in
    // floating point.
    EXPECT_EQ (wav->getNumSamplesPerChannel(), (int) std::lround (c.seconds * c.sampleRate));
    // 10^(-1/20) is about 0.891.
    EXPECT_NEAR (peak (*wav), 0.891f, 0.001f); // -1 dBFS
    return *wav;
}

TEST (GeneratedArchives, ReverbHoldsDecayingDecorrelatedImpulses)
{
    const ResourceIndex index (buildArchives.getChildFile ("Reverb.rsc"));

    EXPECT_EQ (index.categories, (Names { "Earth", "Heaven" }));
    EXPECT_EQ (index.namesByCategory,
               (NameMap { { "Earth", { "Plate 1", "Room 1" } }, { "Heaven", { "Chamber 1", "Hall 1" } } }));
    // The keys join category and name with a slash, since the same name could occur in two
    // categories.
    EXPECT_EQ (index.variantsByName, (NameMap { { "Earth/Plate 1", { "Medium" } },
                                                { "Earth/Room 1", { "Medium", "Short" } },
                                                { "Heaven/Chamber 1", { "Long", "Medium", "Short" } },
                                                { "Heaven/Hall 1", { "Long", "Medium" } } }));
    // Together with the loop, which decodes each listed path, the equal count rules out extra
    // entries.
    EXPECT_EQ (index.entriesByPath.size(), std::size (reverbImpulses));

    for (const auto& c : reverbImpulses)
    {
        SCOPED_TRACE (c.path);
        const auto wav = expectImpulse (index, c);

        for (const auto& channel : wav.samples)
        {
            // Dies away by at least 40 dB over the file, and the highs die first.
            EXPECT_LT (decibels (power (channel, 0.8, 0.9)) - decibels (power (channel, 0.0, 0.1)), -40.0);
            // The late part must be at least 3 dB less bright than the early part. As brightness
            // is relative to level, the overall decay checked above does not help to meet this.
            EXPECT_LT (brightness (channel, 0.5, 0.7), brightness (channel, 0.05, 0.2) - 3.0);
        }

        if (wav.getNumChannels() == 2)
        {
            // Skips the first tenth, so only the tail is judged. The absolute value also rejects a
            // second channel that is merely the first one inverted.
            EXPECT_LT (std::abs (correlation (wav.samples[0], wav.samples[1], 0.1)), 0.5);
        }
    }
}

TEST (GeneratedArchives, DelayHoldsShortColoursThatDullTheRepeats)
{
    const ResourceIndex index (buildArchives.getChildFile ("Delay.rsc"));

    EXPECT_EQ (index.categories, Names { "Default" });
    EXPECT_EQ (index.namesByCategory, (NameMap { { "Default", { "Echo", "Reflection" } } }));
    EXPECT_EQ (index.variantsByName, (NameMap { { "Default/Echo", { "Bucket Brigade", "Lo-Fi" } },
                                                { "Default/Reflection", { "Clean", "Studio Tape", "Worn Tape" } } }));

    // Takes one value per file, from the first channel, in the order of delayColours.
    std::vector<double> brightnessInOrder;

    for (const auto& c : delayColours)
    {
        SCOPED_TRACE (c.path);
        const auto wav = expectImpulse (index, c);

        for (const auto& channel : wav.samples)
        {
            // The repeat stays where it is: nearly all of the response is in its first 5 ms.
            const auto firstFiveMs = 0.005 / c.seconds;
            // power is a mean, so it is multiplied by the window's share of the length to become a
            // share of the whole. In a 0.02 s file 5 ms is a quarter: if everything lies there,
            // the window's mean is four times the overall mean, and a quarter of that equals it.
            EXPECT_GT (power (channel, 0.0, firstFiveMs) * firstFiveMs, 0.9 * power (channel, 0.0, 1.0));
        }

        if (wav.getNumChannels() == 2)
            brightnessInOrder.push_back (brightness (wav.samples[0], 0.0, 1.0));
    }

    // Clean, then Studio Tape, then Worn Tape: each duller than the one before.
    ASSERT_GE (brightnessInOrder.size(), 3u);
    // Indexes 0 to 2 are the Reflection colours only as long as these come first in the table. The
    // Echo colours take no part in the ordering.
    EXPECT_GT (brightnessInOrder[0], brightnessInOrder[1]);
    EXPECT_GT (brightnessInOrder[1], brightnessInOrder[2]);
}

TEST (GeneratedArchives, MainArchiveHoldsALoopableStereoTapeHissAt96kHz)
{
    // The archive also holds the editor's pictures; the hiss is found by its name.
    juce::ZipFile zip (buildArchives.getChildFile ("Kestrune.rsc"));
    // The index is -1 when the name is absent, so the assertion has to come before a stream is
    // requested for it.
    const auto index = zip.getIndexOfFileName ("AmpexTape_Stereo96kHz.wav");
    ASSERT_GE (index, 0);

    juce::MemoryBlock bytes;
    // The caller owns the stream that the zip creates; the temporary pointer frees it at the end
    // of this statement.
    std::unique_ptr<juce::InputStream> (zip.createStreamForEntry (index))->readIntoMemoryBlock (bytes);
    AudioFile hiss;
    ASSERT_TRUE (hiss.loadFromMemory (bytes.getData(), bytes.getSize()).succeeded);

    EXPECT_EQ (hiss.getNumChannels(), 2);
    EXPECT_EQ (hiss.sampleRate, 96000u);
    // Three seconds at least, counted per channel: 288000 samples.
    EXPECT_GE (hiss.getNumSamplesPerChannel(), 3 * 96000);

    for (const auto& channel : hiss.samples)
    {
        EXPECT_NEAR (decibels (power (channel, 0.0, 1.0)), -30.0, 0.5);

        // Played in a loop: the step from the last sample to the first is an ordinary one.
        std::vector<float> steps;

        for (std::size_t i = 1; i < channel.size(); ++i)
            steps.push_back (channel[i] - channel[i - 1]);

        // The root of the mean squared step is the typical distance between neighbours. A jump at
        // the loop point of up to four times that does not stand out, while a larger one could be
        // heard as a click on each pass.
        EXPECT_LT (std::abs (channel.front() - channel.back()), 4.0 * std::sqrt (power (steps, 0.0, 1.0)));
    }

    // Measured over the full length, where independent noise averages out to nearly 0. A mono hiss
    // copied to both channels would give 1.
    EXPECT_LT (std::abs (correlation (hiss.samples[0], hiss.samples[1], 0.0)), 0.05);
}

TEST (GeneratedArchives, TheGeneratorWritesIdenticalBytesOnEveryRun)
{
    const TemporaryFolder first, second;

    // The adjacent literals and the quoted folder form one command, '<tool>' '<folder>', with the
    // output folder as its only argument. A nonzero exit status ends the test, as there would be
    // nothing to compare.
    for (const auto* folder : { &first, &second })
        ASSERT_EQ (std::system (("'" KESTRUNE_RESOURCES_TOOL "' " + quoted (folder->get())).c_str()), 0);

    for (const auto* name : archiveNames)
    {
        SCOPED_TRACE (name);
        const auto built = contentOf (buildArchives.getChildFile (name));

        // Needed because a missing file reads as an empty block, and three missing files would
        // otherwise count as identical.
        EXPECT_GT (built.getSize(), 0u);
        EXPECT_TRUE (contentOf (first.get().getChildFile (name)) == built);
        EXPECT_TRUE (contentOf (second.get().getChildFile (name)) == built);
    }
}

//==============================================================================
/** The resources folder is computed once per process, so each way of finding the archives runs in a
    process of its own: a death test in the "threadsafe" style runs this program again for just that
    statement. */
/** In the child: the parent shows only what the child wrote to its standard error. */
[[noreturn]] void reportFailuresAndExit()
{
    // The child runs the same test up to the death test statement, so failures raised by the body
    // are recorded in this result.
    const auto& result = *::testing::UnitTest::GetInstance()->current_test_info()->result();

    for (int i = 0; i < result.total_part_count(); ++i)
        if (const auto& part = result.GetTestPartResult (i); part.failed())
            std::cerr << part.file_name() << ":" << part.line_number() << ": " << part.message() << "\n";

    // The exit code carries the verdict to the parent, which accepts only 0. Automatic objects are
    // not destroyed by std::exit, so the body must have returned by now for its temporary folder
    // to be deleted.
    std::exit (result.Failed() ? 1 : 0);
}

// A failed ASSERT in the body only returns from the body; the report that follows still turns it
// into a nonzero exit. The body must therefore return void.
template <typename Body>
void expectInFreshProcess (Body body)
{
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    // The empty pattern matches whatever the child prints, so only the exit code decides.
    EXPECT_EXIT (
        {
            body();
            reportFailuresAndExit();
        },
        ::testing::ExitedWithCode (0), "");
}

/** What the core asks of the archives when it is built: the default impulses and the tape hiss. */
void expectTheCoreFindsItsResources (const juce::File& folder)
{
    // The index reads from the folder it is given, whereas the loader below finds its folder by
    // itself. Both routes must lead to the same archives.
    const ResourceIndex reverb (folder.getChildFile ("Reverb.rsc"));
    const ResourceIndex delay (folder.getChildFile ("Delay.rsc"));

    EXPECT_TRUE (reverb.readWav ("Heaven/Chamber 1/Medium.wav").has_value());
    EXPECT_TRUE (reverb.readWav ("Heaven/Chamber 1/Short.wav").has_value());
    EXPECT_TRUE (delay.readWav ("Default/Reflection/Studio Tape.wav").has_value());

    const auto loader = Sorvik::ParallelResourceLoader::getInstance();
    // The block belongs to the loader, so the loader has to stay alive while this reference is
    // used.
    const auto& hissBytes = loader->getImpl().getArchiveEntry ("Kestrune", "AmpexTape_Stereo96kHz.wav");
    AudioFile hiss;

    EXPECT_TRUE (hiss.loadFromMemory (hissBytes.getData(), hissBytes.getSize()).succeeded);
    EXPECT_EQ (hiss.sampleRate, 96000u);
    EXPECT_EQ (hiss.getNumChannels(), 2);
}

TEST (GeneratedArchives, FoundInTheBuildTree)
{
    expectInFreshProcess (
        []
        {
            // A folder named "build" whose "ResourceArchives" is the build's own, whatever the build folder's name.
            const TemporaryFolder scratch;
            const auto build = scratch.get().getChildFile ("build");
            const auto link = build.getChildFile ("ResourceArchives");
            build.createDirectory();
            ASSERT_TRUE (buildArchives.createSymbolicLink (link, false));
            // Must come before the first call of getResourcesFolder, since the folder is settled
            // for the process at that call.
            build.setAsCurrentWorkingDirectory();

            // Wraps the first call alone, because the line is expected while the folder is being
            // computed.
            testing::internal::CaptureStdout();
            const auto folder = Sorvik::PluginProperties::getResourcesFolder();
            const auto output = testing::internal::GetCapturedStdout();

            EXPECT_EQ (folder, build.getChildFile ("ResourceArchives"));
            EXPECT_EQ (output,
                       "Using temporary resource archives directory: " + folder.getFullPathName().toStdString() + "\n");
            expectTheCoreFindsItsResources (folder);

            // Only the link goes: the archives it points at are the build's.
            scratch.get().setAsCurrentWorkingDirectory();
            // Removes the link itself without following it, and has to run before scratch deletes
            // its folder with everything in it.
            std::filesystem::remove (link.getFullPathName().toStdString());
        });
}

TEST (GeneratedArchives, InstalledIntoTheResourcesFolderAndFoundThere)
{
    expectInFreshProcess (
        []
        {
            const TemporaryFolder scratch;
            // The variable is set before both the installation, which inherits the environment,
            // and the first call of getResourcesFolder, so both arrive at the same place.
            const auto dataHome = scratch.get().getChildFile ("data");
            ::setenv ("XDG_DATA_HOME", dataHome.getFullPathName().toRawUTF8(), 1);

            // Installs just the one component from the existing build folder. Its progress output
            // is dropped, while errors still reach standard error.
            const auto install = "'" KESTRUNE_CMAKE_COMMAND "' --install '" KESTRUNE_BINARY_DIR
                                 "' --component KestruneResources > /dev/null";
            ASSERT_EQ (std::system (install), 0);

            const auto folder = Sorvik::PluginProperties::getResourcesFolder();
            EXPECT_EQ (folder, dataHome.getChildFile ("ORV/Kestrune/Resources"));

            for (const auto* name : archiveNames)
                EXPECT_TRUE (contentOf (folder.getChildFile (name)) == contentOf (buildArchives.getChildFile (name)))
                    << name;

            // Also shows that the files are really there, which equal contents alone would not if
            // both sides were empty.
            expectTheCoreFindsItsResources (folder);
        });
}
} // namespace
