/*
 * Writes small archives into a private resources folder, asks the shared loader for their entries
 * and images, and compares the answers with what was written. A global environment prepares the
 * folder before the first test and all tests share it, so an archive stays until another test
 * overwrites it. A loader keeps what it has opened, so an archive must be on disk before it is
 * first asked for. Tests that use a loader let go of it at their end, which gives the next test a
 * new one.
 */
#include "models/resources/ParallelResourceLoader.h"
#include "ArchiveFixtures.h"
#include "extensions/juce/PluginProperties.h"
#include "models/resources/ZipEntryReading.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <future>

namespace
{
using namespace ArchiveFixtures;
using Sorvik::ParallelResourceLoader;

/**
    The loader reads from the resources folder, which a process computes once. So, for this whole test
    program and before any test asks, the folder is made one of our own (through XDG_DATA_HOME), and the
    program runs from a folder of our own, so that a build tree's archives are never picked up.
*/
class OwnResourcesFolder : public ::testing::Environment
{
public:
    void SetUp() override
    {
        // The folder has to exist before the variable and the working directory can point into it,
        // and both must be in place before anything asks for the resources folder.
        root = std::make_unique<TemporaryFolder>();
        ::setenv ("XDG_DATA_HOME", root->get().getChildFile ("data").getFullPathName().toRawUTF8(), 1);
        root->get().setAsCurrentWorkingDirectory();
    }

    void TearDown() override
    {
        // The process steps out to the parent first, so that its working directory is not the
        // folder about to be deleted.
        root->get().getParentDirectory().setAsCurrentWorkingDirectory();
        root.reset();
    }

    // Owns the folder for the whole run; resetting it deletes the folder and the archives inside.
    std::unique_ptr<TemporaryFolder> root;
};

// Registered while static objects are initialised, thus before main can start the tests.
// GoogleTest takes ownership of the environment, so nothing here deletes it; the variable exists
// only to make the call happen.
[[maybe_unused]] auto* const ownResourcesFolder = ::testing::AddGlobalTestEnvironment (new OwnResourcesFolder);

// Takes the name as the loader does, without folder or extension. Must not be called before the
// environment is set up, because it settles the resources folder for the process.
juce::File archiveFile (const std::string& name)
{
    return Sorvik::PluginProperties::getResourcesFolder().getChildFile (name + ".rsc");
}

// Linux lists the number of threads of a process, including the calling one, in this file.
int threadCount()
{
    const auto status = juce::File ("/proc/self/status").loadFileAsString();
    return status.fromFirstOccurrenceOf ("Threads:", false, false).trim().getIntValue();
}

// Sizes grow by 37 bytes, from 100 for entry 0 to 11163 for entry 299, and the index seeds the
// content, so a mix-up between entries shows. Even entries are compressed and odd ones stored,
// which covers both ways of reading.
std::vector<Entry> manyEntries (int count)
{
    std::vector<Entry> entries;

    for (int i = 0; i < count; ++i)
        entries.push_back ({ "Entry " + std::to_string (i) + ".bin",
                             patternBytes (static_cast<std::size_t> (100 + 37 * i), static_cast<std::uint32_t> (i)),
                             i % 2 == 0 ? 9 : 0 });

    return entries;
}

TEST (ParallelResourceLoader, LooksInTheFolderOfThisTestProgram)
{
    EXPECT_EQ (Sorvik::PluginProperties::getResourcesFolder(),
               juce::File (std::getenv ("XDG_DATA_HOME")).getChildFile ("ORV/Kestrune/Resources"));
}

TEST (ParallelResourceLoader, SharesTheLiveLoaderAndBuildsANewOneAfterTheLastHolder)
{
    writeZip (archiveFile ("Kestrune"), { { "Version.txt", bytesOf ("first") } });

    auto first = ParallelResourceLoader::getInstance();
    auto second = ParallelResourceLoader::getInstance();

    // Compares the pointers: both holders share one loader object.
    EXPECT_EQ (first, second);
    EXPECT_EQ (first->getImpl().getArchiveEntry ("Kestrune", "Version.txt"), bytesOf ("first"));

    // Both holders must let go. With either one left, getInstance would return the live loader,
    // which still has the first version of the entry.
    first.reset();
    second.reset();
    writeZip (archiveFile ("Kestrune"), { { "Version.txt", bytesOf ("second") } });

    const auto third = ParallelResourceLoader::getInstance();

    EXPECT_EQ (third->getImpl().getArchiveEntry ("Kestrune", "Version.txt"), bytesOf ("second"));
}

TEST (ParallelResourceLoader, HandsOutWholeEntriesAndTheEmptyBlockForMissingOnes)
{
    // Covers an entry without bytes, compressed and stored data, sizes from a few bytes to 300000,
    // and a name with a folder in it.
    const std::vector<Entry> entries {
        { "Empty.bin", {}, 9 },
        { "Small.txt", bytesOf ("hello"), 9 },
        { "Stored.bin", patternBytes (1000, 1), 0 },
        { "Large.bin", patternBytes (300000, 2), 9 },
        { "Folder/Nested.bin", patternBytes (70000, 3), 0 },
    };
    writeZip (archiveFile ("Kestrune"), entries);
    const auto loader = ParallelResourceLoader::getInstance();
    auto& impl = loader->getImpl();

    for (const auto& entry : entries)
    {
        SCOPED_TRACE (entry.name);
        EXPECT_EQ (impl.getArchiveEntry ("Kestrune", entry.name), entry.bytes);
    }

    const auto& missing = impl.getArchiveEntry ("Kestrune", "Absent.bin");
    EXPECT_EQ (missing.getSize(), 0u);
    EXPECT_EQ (missing.getData(), nullptr);
    // Comparing addresses shows that one shared empty block stands for anything missing. The
    // lower-case name counts as missing too, so entry names are case-sensitive.
    EXPECT_EQ (&impl.getArchiveEntry ("Kestrune", "small.txt"), &missing);
    EXPECT_EQ (&impl.getArchiveEntry ("Nowhere", "Small.txt"), &missing);
}

TEST (ParallelResourceLoader, AMissingArchiveHasNoEntriesAndStaysTheSameArchive)
{
    writeZip (archiveFile ("Kestrune"), {});
    const auto loader = ParallelResourceLoader::getInstance();
    auto& impl = loader->getImpl();

    auto& first = impl.getArchive ("Nowhere");

    EXPECT_TRUE (first.entries.empty());
    // The same address again means that a failed lookup is remembered and a reference to it stays
    // usable.
    EXPECT_EQ (&impl.getArchive ("Nowhere"), &first);
}

TEST (ParallelResourceLoader, ArchiveNamesCannotLeadOutOfTheResourcesFolder)
{
    const auto resources = Sorvik::PluginProperties::getResourcesFolder();
    const auto outside = resources.getSiblingFile ("Outside.rsc");
    const std::vector<Entry> secret { { "Secret.txt", bytesOf ("not for the loader") } };
    // Real archives are placed where the names below would lead. An empty answer then means that
    // the name was refused, not that no file was there.
    writeZip (outside, secret);
    writeZip (resources.getChildFile ("sub/Inner.rsc"), secret);
    writeZip (archiveFile ("Plain"), secret);
    writeZip (archiveFile ("Kestrune"), {});

    const auto loader = ParallelResourceLoader::getInstance();
    auto& impl = loader->getImpl();
    // Covers a step up, a subfolder, a subfolder behind a dot, a detour that ends outside, and an
    // absolute path. The last one drops its extension because archive names are given without it.
    const std::string names[] = { "../Outside", "sub/Inner", "./sub/Inner", "sub/../../Outside",
                                  outside.withFileExtension ("").getFullPathName().toStdString() };

    for (const auto& name : names)
    {
        SCOPED_TRACE (name);
        EXPECT_TRUE (impl.getArchive (name).entries.empty());
        EXPECT_EQ (impl.getArchiveEntry (name, "Secret.txt").getSize(), 0u);
    }

    // The counterpart: the same content under a plain name is delivered, so the empty answers
    // above are not due to the archive itself.
    EXPECT_EQ (impl.getArchiveEntry ("Plain", "Secret.txt"), bytesOf ("not for the loader"));
}

TEST (ParallelResourceLoader, DamagedArchivesHaveNoEntriesAndNothingThrows)
{
    writeZip (archiveFile ("Kestrune"), {});
    const auto goodZip = writeZip (archiveFile ("Good"), manyEntries (3));
    const auto loader = ParallelResourceLoader::getInstance();
    auto& impl = loader->getImpl();
    int number = 0;

    for (const auto& form : damagedForms (goodZip))
    {
        SCOPED_TRACE (form.description);
        // Each form gets a name of its own, because the loader would answer a repeated name from
        // the archive it already holds.
        const auto name = "Damaged " + std::to_string (number++);
        writeBytes (archiveFile (name), form.bytes);

        EXPECT_NO_THROW ({
            EXPECT_TRUE (impl.getArchive (name).entries.empty());
            EXPECT_EQ (impl.getArchiveEntry (name, "Entry 0.bin").getSize(), 0u);
        });
    }
}

TEST (ParallelResourceLoader, AnEntryThatCannotBeReadInFullReadsAsTheEmptyBlock)
{
    writeZip (archiveFile ("Kestrune"), {});
    const auto content = patternBytes (5000, 9);
    auto zip = writeZip (archiveFile ("Art"), { { "Header.bin", content, 0 }, { "Good.bin", content, 0 } });
    // Spoils the first byte of the entry's local header signature. The directory at the end of the
    // zip is untouched, so the archive still lists both entries and the damage appears only when
    // this one is read.
    zip[(size_t) findLocalHeader (zip, "Header.bin")] = 'X';
    writeBytes (archiveFile ("Art"), zip);

    const auto loader = ParallelResourceLoader::getInstance();
    auto& impl = loader->getImpl();

    EXPECT_EQ (impl.getArchive ("Art").entries.size(), 2u);
    EXPECT_EQ (impl.getArchiveEntry ("Art", "Header.bin").getSize(), 0u);
    // Damage to one entry must not spread to its neighbour in the same archive.
    EXPECT_EQ (impl.getArchiveEntry ("Art", "Good.bin"), content);
}

// A loader released while it reads a long entry stops that read at its next chunk instead of finishing it.
TEST (ParallelResourceLoader, AReadAbandonedOnTheWayGivesNothing)
{
    const auto content = patternBytes (300000, 4);
    writeZip (archiveFile ("Long"), { { "Long.bin", content, 9 } });
    juce::ZipFile zip (archiveFile ("Long"));
    // Set before the read begins, so the outcome does not depend on timing.
    std::atomic<bool> abandon { true };

    EXPECT_FALSE (Sorvik::ZipEntryReading::readWholeEntry (zip, 0, &abandon).has_value());

    // The same zip object is read again, which shows that an abandoned read leaves it usable.
    abandon = false;
    const auto whole = Sorvik::ZipEntryReading::readWholeEntry (zip, 0, &abandon);
    ASSERT_TRUE (whole.has_value());
    EXPECT_EQ (*whole, content);
}

TEST (ParallelResourceLoader, DecodesImagesInTheBackgroundAndHandsThemOut)
{
    writeZip (archiveFile ("Kestrune"), { { "Knob.png", makePng (3, 2, juce::Colours::red) },
                                          { "Icons/Upper.PNG", makePng (1, 1, juce::Colours::blue) },
                                          { "Broken.png", bytesOf ("not a picture") },
                                          { "Notes.txt", bytesOf ("text") } });
    writeZip (archiveFile ("Art"), { { "Icon.png", makePng (4, 4, juce::Colours::green) } });

    const auto loader = ParallelResourceLoader::getInstance();
    auto& impl = loader->getImpl();

    // Images of this archive are available without a preload request, unlike the one from the
    // other archive further down.
    const auto knob = impl.getImage ("Kestrune", "Knob.png");
    ASSERT_TRUE (knob.isValid());
    EXPECT_EQ (knob.getWidth(), 3);
    EXPECT_EQ (knob.getHeight(), 2);
    // The last pixel of a 3 by 2 picture, so the whole image must have been decoded.
    EXPECT_EQ (knob.getPixelAt (2, 1), juce::Colours::red);
    EXPECT_EQ (impl.getImage ("Kestrune", "Icons/Upper.PNG").getPixelAt (0, 0), juce::Colours::blue);
    EXPECT_FALSE (impl.getImage ("Kestrune", "Broken.png").isValid());

    impl.preloadImage ("Kestrune", "Missing.png");
    // An image that was requested but does not exist must come back invalid instead of leaving the
    // caller waiting.
    EXPECT_FALSE (impl.getImage ("Kestrune", "Missing.png").isValid());
    EXPECT_FALSE (impl.getImage ("Nowhere", "Knob.png").isValid());

    // Another archive's image, on request; preloading it again keeps the first slot and its image.
    impl.preloadImage ("Art", "Icon.png");
    const auto icon = impl.getImage ("Art", "Icon.png");
    impl.preloadImage ("Art", "Icon.png");
    EXPECT_EQ (icon.getPixelAt (3, 3), juce::Colours::green);
    // Images compare equal only when they share the same pixel data, so this fails if the second
    // preload decoded the picture anew.
    EXPECT_TRUE (impl.getImage ("Art", "Icon.png") == icon);
    EXPECT_TRUE (impl.getImage ("Kestrune", "Knob.png") == knob);
}

TEST (ParallelResourceLoader, OpeningAnArchiveStartsNoThreadPerEntry)
{
    writeZip (archiveFile ("Kestrune"), {});
    const auto entries = manyEntries (300);
    writeZip (archiveFile ("Many"), entries);

    const auto loader = ParallelResourceLoader::getInstance();
    auto& impl = loader->getImpl();
    // Counted once the loader exists, so that its own threads are part of both counts.
    const auto threadsBefore = threadCount();

    EXPECT_EQ (impl.getArchive ("Many").entries.size(), entries.size());
    EXPECT_EQ (threadCount(), threadsBefore);

    // Reading all entries afterwards shows that the work is still done without extra threads.
    for (const auto& entry : entries)
        ASSERT_EQ (impl.getArchiveEntry ("Many", entry.name), entry.bytes) << entry.name;
}

TEST (ParallelResourceLoader, ConcurrentRequestsShareOneCollectedEntry)
{
    writeZip (archiveFile ("Kestrune"), {});
    const auto entries = manyEntries (40);
    writeZip (archiveFile ("Many"), entries);
    const auto loader = ParallelResourceLoader::getInstance();
    auto& impl = loader->getImpl();

    // Collects addresses rather than contents, so that a second copy of an entry would be noticed
    // even with equal bytes.
    const auto collectAll = [&impl, &entries]
    {
        std::vector<const juce::MemoryBlock*> blocks;

        for (const auto& entry : entries)
            blocks.push_back (&impl.getArchiveEntry ("Many", entry.name));

        return blocks;
    };

    std::vector<std::future<std::vector<const juce::MemoryBlock*>>> requests;

    // The async policy gives each request its own thread. With the call on the main thread below,
    // nine collectors compete for the same entries.
    for (int i = 0; i < 8; ++i)
        requests.push_back (std::async (std::launch::async, collectAll));

    const auto reference = collectAll();

    // get waits for the thread and passes on anything it threw. The pointers stay valid because
    // this test still holds the loader.
    for (auto& request : requests)
        EXPECT_EQ (request.get(), reference);

    for (std::size_t i = 0; i < entries.size(); ++i)
        EXPECT_EQ (*reference[i], entries[i].bytes);
}

TEST (ParallelResourceLoader, ReleasingTheLoaderWithWorkStillQueuedWaitsForIt)
{
    writeZip (archiveFile ("Kestrune"), { { "Knob.png", makePng (64, 64, juce::Colours::red) } });
    writeZip (archiveFile ("Many"), manyEntries (300));

    auto loader = ParallelResourceLoader::getInstance();
    // Called only to open the archive, which gives the loader 300 entries to work on; nothing
    // waits for them.
    loader->getImpl().getArchive ("Many");
    // Drops the last holder straight away. Work still running must be over before the loader is
    // gone, or it would use destroyed state.
    loader.reset();

    // The next loader starts from scratch and works.
    EXPECT_TRUE (ParallelResourceLoader::getInstance()->getImpl().getImage ("Kestrune", "Knob.png").isValid());
}
} // namespace
