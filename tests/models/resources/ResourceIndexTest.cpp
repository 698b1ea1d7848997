/*
 * Checks how a zip archive of impulse responses becomes menus of categories, names and variants,
 * and how one entry is read back as decoded audio. The tests write small archives into temporary
 * folders, build a ResourceIndex from each file, then compare its public containers with expected
 * values or call readWav. The cases run from well-formed archives through misshapen names and
 * unusable audio to damaged files and parallel reads. Bad input has to show up as empty containers
 * or an empty optional, not as an exception.
 */
#include "models/resources/ResourceIndex.h"
#include "ArchiveFixtures.h"

#include <gtest/gtest.h>

#include <future>

namespace
{
using namespace ArchiveFixtures;
using Sorvik::ResourceIndex;
using Names = ResourceIndex::Names;
using NameMap = std::map<std::string, Names>;

// The paths keep the iteration order of entriesByPath, so comparing the result with a vector
// checks the order as well as the contents.
std::vector<std::string> pathsOf (const ResourceIndex& index)
{
    std::vector<std::string> paths;

    for (const auto& [path, entry] : index.entriesByPath)
        paths.push_back (path);

    return paths;
}

// One archive and the index it must give. namesByCategory is keyed by the category alone,
// variantsByName by category and name joined with a slash, as in "Heaven/Chamber 1", so equal
// names in two categories keep separate variants.
struct IndexCase
{
    const char* description;
    // Names in the order they are written to the archive, which differs from the expected order in
    // several cases: Short is written before Medium but must come out after it.
    std::vector<std::string> entryNames;
    Names categories;
    NameMap namesByCategory;
    NameMap variantsByName;
    std::vector<std::string> entryPaths;
};

TEST (ResourceIndex, SortsWavEntriesIntoCategoriesNamesAndVariants)
{
    // Order follows unsigned byte values: "B" (0x42) comes before "a" (0x61), and a variant
    // starting with 0xc3 comes after the ASCII letters. Only the final ".wav" is cut off, so
    // "Take.2.wav" gives the variant "Take.2".
    const IndexCase cases[] = {
        { "one impulse with two variants",
          { "Heaven/Chamber 1/Short.wav", "Heaven/Chamber 1/Medium.wav" },
          { "Heaven" },
          { { "Heaven", { "Chamber 1" } } },
          { { "Heaven/Chamber 1", { "Medium", "Short" } } },
          { "Heaven/Chamber 1/Medium.wav", "Heaven/Chamber 1/Short.wav" } },
        { "only lower-case .wav files count",
          { "Earth/Room 1/Short.wav", "readme.txt", "Heaven/Chamber 1/Long.WAV", "Heaven/Hall 1/Long.wav.bak",
            "Heaven/", "Heaven/Hall 1/Cover.png" },
          { "Earth" },
          { { "Earth", { "Room 1" } } },
          { { "Earth/Room 1", { "Short" } } },
          { "Earth/Room 1/Short.wav" } },
        { "byte-wise order, dots inside a variant",
          { "b/x/1.wav", "B/x/1.wav", "a/x/Z.wav", "a/x/a.wav", "a/x/\xc3\x84.wav", "a/y/Take.2.wav" },
          { "B", "a", "b" },
          { { "B", { "x" } }, { "a", { "x", "y" } }, { "b", { "x" } } },
          { { "B/x", { "1" } }, { "a/x", { "Z", "a", "\xc3\x84" } }, { "a/y", { "Take.2" } }, { "b/x", { "1" } } },
          { "B/x/1.wav", "a/x/Z.wav", "a/x/a.wav", "a/x/\xc3\x84.wav", "a/y/Take.2.wav", "b/x/1.wav" } },
        { "a name that appears twice is indexed once",
          { "Default/Reflection/Studio Tape.wav", "Default/Reflection/Studio Tape.wav" },
          { "Default" },
          { { "Default", { "Reflection" } } },
          { { "Default/Reflection", { "Studio Tape" } } },
          { "Default/Reflection/Studio Tape.wav" } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.description);
        const TemporaryFolder folder;
        const auto file = folder.get().getChildFile ("Reverb.rsc");
        std::vector<Entry> entries;

        // The contents are plain text, not audio, so these expectations hold only if the index is
        // built from the entry names without decoding anything.
        for (const auto& name : c.entryNames)
            entries.push_back ({ name, bytesOf ("contents of " + name) });

        writeZip (file, entries);
        const ResourceIndex index (file);

        EXPECT_EQ (index.categories, c.categories);
        EXPECT_EQ (index.namesByCategory, c.namesByCategory);
        EXPECT_EQ (index.variantsByName, c.variantsByName);
        EXPECT_EQ (pathsOf (index), c.entryPaths);
    }
}

// Walks the three levels as a menu would and rebuilds a path from each choice. The loops prove
// that no choice leads nowhere; the final count proves that no entry is left out of the menus.
// Here that is 2 + 1 + 1 = 4 combinations.
TEST (ResourceIndex, EveryIndexedCombinationRebuildsAnIndexedPath)
{
    const TemporaryFolder folder;
    const auto file = folder.get().getChildFile ("Delay.rsc");
    // "Echo" with "Lo-Fi" stands in two categories, so a lookup that ignored the category would
    // mix them up.
    writeZip (file, { { "Default/Reflection/Studio Tape.wav", {} },
                      { "Default/Reflection/Worn Tape.wav", {} },
                      { "Default/Echo/Lo-Fi.wav", {} },
                      { "Extra/Echo/Lo-Fi.wav", {} } });
    const ResourceIndex index (file);
    std::size_t combinations = 0;

    for (const auto& category : index.categories)
        for (const auto& name : index.findGroup (category))
            for (const auto& variant : index.lookupVariants (category, name))
            {
                EXPECT_EQ (index.entriesByPath.count (ResourceIndex::makeEntryPath (category, name, variant)), 1u);
                ++combinations;
            }

    EXPECT_EQ (combinations, index.entriesByPath.size());
    EXPECT_EQ (ResourceIndex::makeEntryPath ("Default", "Reflection", "Studio Tape"),
               "Default/Reflection/Studio Tape.wav");
}

TEST (ResourceIndex, UnknownCategoriesAndNamesGiveTheSharedEmptySet)
{
    const TemporaryFolder folder;
    const auto file = folder.get().getChildFile ("Reverb.rsc");
    writeZip (file, { { "Heaven/Chamber 1/Short.wav", {} } });
    const ResourceIndex index (file);
    const ResourceIndex empty (folder.get().getChildFile ("Missing.rsc"));

    EXPECT_TRUE (index.findGroup ("Earth").empty());
    EXPECT_TRUE (index.lookupVariants ("Heaven", "Hall 1").empty());
    // Joined with a slash this asks for "Heaven/Chamber/1", which must not match the stored key
    // "Heaven/Chamber 1".
    EXPECT_TRUE (index.lookupVariants ("Heaven/Chamber", "1").empty());
    // Comparing addresses across two indexes and two methods shows that the empty result belongs
    // to neither object.
    EXPECT_EQ (&index.findGroup ("Earth"), &empty.lookupVariants ("Heaven", "Chamber 1"));
}

// An accepted path has exactly three parts, none of them empty, "." or "..". The suffix is cut off
// before the last part is judged: "Heaven/Chamber 1/.wav" leaves an empty variant and
// "Heaven/Chamber 1/..wav" leaves ".".
TEST (ResourceIndex, UnsafeOrMisshapenEntryNamesAreNotIndexed)
{
    // None of these may show up in a menu or be loaded by name: each either climbs out of the
    // category tree, starts at the root, uses another separator, or has no place in it.
    const std::string names[] = {
        "../Heaven/Chamber 1/Short.wav",
        "/Heaven/Chamber 1/Short.wav",
        "Heaven/../Short.wav",
        "Heaven/./Short.wav",
        "../../Short.wav",
        "Heaven/Chamber 1/../Short.wav",
        "Heaven\\Chamber 1\\Short.wav",
        "Heaven/Chamber\\1/Short.wav",
        "Heaven//Short.wav",
        "Heaven/Chamber 1/.wav",
        "Short.wav",
        "a/b/c/d.wav",
        "Heaven/Chamber 1/",
        "Heaven/Chamber 1/..wav",
    };
    // Valid audio, so that a failed read can only come from the entry's name and not from its
    // contents.
    const auto wav = makeWav16 ({ { 1, 2, 3 } }, 48000);

    for (const auto& name : names)
    {
        SCOPED_TRACE (name);
        const TemporaryFolder folder;
        const auto file = folder.get().getChildFile ("Reverb.rsc");
        // The good entry beside each bad one shows that a refused name drops out alone and does
        // not cost the rest of the archive.
        writeZip (file, { { name, wav }, { "Heaven/Chamber 1/Medium.wav", wav } });

        const ResourceIndex index (file);

        EXPECT_EQ (pathsOf (index), std::vector<std::string> { "Heaven/Chamber 1/Medium.wav" });
        EXPECT_EQ (index.categories, Names { "Heaven" });
        EXPECT_EQ (index.variantsByName, (NameMap { { "Heaven/Chamber 1", { "Medium" } } }));
        EXPECT_FALSE (index.readWav (name).has_value());
    }
}

TEST (ResourceIndex, ReadsAndDecodesOneEntry)
{
    // Sixteen-bit values are divided by 32768: 16384 becomes 0.5 and -32768 becomes -1, while
    // 32767 stays just below 1. These quotients are exact in a float, so the samples can be
    // compared for equality.
    const std::vector<std::vector<std::int16_t>> samples { { 0, 16384, -32768, 8192 }, { -16384, 32767, 4, -4 } };
    const std::vector<std::vector<float>> expected {
        { 0.0f, 0.5f, -1.0f, 0.25f }, { -0.5f, 32767.0f / 32768.0f, 4.0f / 32768.0f, -4.0f / 32768.0f }
    };

    // Level 0 and level 9 cover entries with and without compression.
    for (const auto compression : { 0, 9 })
    {
        SCOPED_TRACE (compression);
        const TemporaryFolder folder;
        const auto file = folder.get().getChildFile ("Reverb.rsc");
        // Medium.wav is written twice with different contents, and the first must win: the 48000
        // Hz recording, not the single sample at 96000 Hz. Short.wav differs too, so reading the
        // wrong entry would show.
        writeZip (file, { { "Heaven/Chamber 1/Short.wav", makeWav16 ({ { 7 } }, 44100), compression },
                          { "Heaven/Chamber 1/Medium.wav", makeWav16 (samples, 48000), compression },
                          { "Heaven/Chamber 1/Medium.wav", makeWav16 ({ { 9 } }, 96000), compression } });
        const ResourceIndex index (file);

        const auto wav = index.readWav ("Heaven/Chamber 1/Medium.wav");

        ASSERT_TRUE (wav.has_value());
        EXPECT_EQ (wav->samples, expected);
        EXPECT_EQ (wav->sampleRate, 48000u);
        EXPECT_EQ (wav->bitDepth, 16);
    }
}

TEST (ResourceIndex, EntriesThatAreNotUsableImpulsesReadAsNothing)
{
    const TemporaryFolder folder;
    const auto file = folder.get().getChildFile ("Reverb.rsc");
    writeZip (file, { { "A/B/Text.wav", bytesOf ("not a sound") },
                      { "A/B/Silent.wav", makeWav16 ({ {}, {} }, 48000) },
                      { "A/B/Good.wav", makeWav16 ({ { 1 } }, 48000) },
                      // Taken to a host rate, a response declaring 1 Hz would ask for gigabytes.
                      { "A/B/OneHertz.wav", makeWav16 ({ { 1, 2 } }, 1) } });
    const ResourceIndex index (file);

    // The last three are not entries at all: an absent file, an empty path and a bare folder
    // prefix.
    for (const auto* path : { "A/B/Text.wav", "A/B/Silent.wav", "A/B/OneHertz.wav", "A/B/Missing.wav", "", "A/B" })
    {
        SCOPED_TRACE (path);
        EXPECT_FALSE (index.readWav (path).has_value());
    }

    // Shows that the archive itself is readable, so the refusals above are due to the single
    // entries.
    EXPECT_TRUE (index.readWav ("A/B/Good.wav").has_value());
}

TEST (ResourceIndex, AMissingOrDamagedArchiveGivesAnEmptyIndex)
{
    const TemporaryFolder folder;
    const auto goodZip = writeZip (folder.get().getChildFile ("Good.rsc"),
                                   { { "Heaven/Chamber 1/Short.wav", makeWav16 ({ { 1, 2 } }, 48000) },
                                     { "Heaven/Chamber 1/Medium.wav", makeWav16 ({ { 3, 4 } }, 48000) } });

    std::vector<DamagedArchive> forms = damagedForms (goodZip);
    // This form has no bytes; its description selects the createDirectory branch below, so the two
    // strings must stay equal.
    forms.push_back ({ "a folder", {} });

    for (const auto& form : forms)
    {
        SCOPED_TRACE (form.description);
        // Picks a name not yet in use, so no form overwrites or inherits the file of an earlier
        // one.
        const auto file = folder.get().getNonexistentChildFile ("Damaged", ".rsc");

        if (std::string (form.description) == "a folder")
            file.createDirectory();
        else
            writeBytes (file, form.bytes);

        std::unique_ptr<ResourceIndex> index;
        ASSERT_NO_THROW (index = std::make_unique<ResourceIndex> (file));

        EXPECT_TRUE (index->entriesByPath.empty());
        EXPECT_TRUE (index->categories.empty());
        EXPECT_TRUE (index->namesByCategory.empty());
        EXPECT_TRUE (index->variantsByName.empty());
        EXPECT_FALSE (index->readWav ("Heaven/Chamber 1/Short.wav").has_value());
    }

    const ResourceIndex missing (folder.get().getChildFile ("Missing.rsc"));
    EXPECT_TRUE (missing.entriesByPath.empty());
}

TEST (ResourceIndex, AnEntryWithDamagedDataIsIndexedButReadsAsNothing)
{
    const TemporaryFolder folder;
    const auto file = folder.get().getChildFile ("Reverb.rsc");
    const auto wav = makeWav16 ({ std::vector<std::int16_t> (4000, 1000) }, 48000);
    auto zip =
        writeZip (file, { { "A/B/Header.wav", wav, 9 }, { "A/B/Deflate.wav", wav, 9 }, { "A/B/Good.wav", wav, 9 } });

    // One entry loses the signature of its local header, the other's compressed data becomes an
    // invalid deflate block; the directory at the end still lists both.
    const auto header = findLocalHeader (zip, "A/B/Header.wav");
    const auto deflate = findLocalHeader (zip, "A/B/Deflate.wav");
    // A negative result would wrap to a huge offset in the casts below.
    ASSERT_GE (header, 0);
    ASSERT_GE (deflate, 0);
    zip[(size_t) header] = 'X';
    // A zip local header has 30 fixed bytes followed by the name, here 15 characters, so the data
    // starts 45 bytes after the header when there is no extra field.
    const auto deflateData = (size_t) deflate + 30 + std::string ("A/B/Deflate.wav").size();
    // With all bits set, the block type reads as 3, which deflate reserves as invalid.
    std::memset (static_cast<char*> (zip.getData()) + deflateData, 0xff, 16);
    writeBytes (file, zip);

    const ResourceIndex index (file);

    EXPECT_EQ (pathsOf (index), (std::vector<std::string> { "A/B/Deflate.wav", "A/B/Good.wav", "A/B/Header.wav" }));
    EXPECT_FALSE (index.readWav ("A/B/Header.wav").has_value());
    EXPECT_FALSE (index.readWav ("A/B/Deflate.wav").has_value());
    EXPECT_TRUE (index.readWav ("A/B/Good.wav").has_value());
}

TEST (ResourceIndex, ServesSeveralReadersAtOnce)
{
    const TemporaryFolder folder;
    const auto file = folder.get().getChildFile ("Reverb.rsc");
    std::vector<std::int16_t> ramp (20000);

    // The ramp ends at 19999, within the 16-bit range, and no value repeats, so samples read from
    // a wrong position would differ from the reference.
    for (size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = static_cast<std::int16_t> (i);

    writeZip (file, { { "A/B/Ramp.wav", makeWav16 ({ ramp, ramp }, 48000) } });
    const ResourceIndex index (file);
    const auto reference = index.readWav ("A/B/Ramp.wav");
    ASSERT_TRUE (reference.has_value());

    std::vector<std::future<std::optional<Sorvik::AudioFile>>> readers;

    // Without the async policy the library may defer the calls until get(), which would run them
    // one after another and test nothing in parallel.
    for (int i = 0; i < 8; ++i)
        readers.push_back (std::async (std::launch::async, [&index] { return index.readWav ("A/B/Ramp.wav"); }));

    for (auto& reader : readers)
    {
        const auto wav = reader.get();
        ASSERT_TRUE (wav.has_value());
        EXPECT_EQ (wav->samples, reference->samples);
    }
}
} // namespace
