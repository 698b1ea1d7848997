// The artist packs' search index as the pack reader fills it: one entry per program of each pack read, its
// search text made of the pack's name, the program's name, its six capture descriptions and the pack's tags.

#include "ContentPackFiles.h"
#include "presets/KestruneProfilesManager.h"
#include "program/KestrunePrototypeProgram.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace
{
using namespace kestrune::test;
using State = ProgramBankReference::LoadState;

// Collects one pack's entries in index order. They are copied inside the callback, so the result
// stays usable once the read has returned.
std::vector<PresetSearchEntry> entriesOf (const ArtistPackSearchIndex& index, const std::string& group)
{
    return index.read (
        [&] (const std::vector<PresetSearchEntry>& entries)
        {
            std::vector<PresetSearchEntry> found;
            for (const auto& entry : entries)
                if (entry.groupName == group)
                    found.push_back (entry);
            return found;
        });
}
} // namespace

TEST (ArtistPackSearchIndex, TheReaderAppendsEveryProgramOfAPackItReads)
{
    // The process id keeps test processes running at the same time out of each other's folder, and
    // a name already taken gets a number appended.
    const auto scratch = juce::File::getSpecialLocation (juce::File::tempDirectory)
                             .getNonexistentChildFile ("kestrune-search-index-" + juce::String (::getpid()), {}, false);
    const auto content = scratch.getChildFile ("Content");
    KestruneProfilesManager profiles;
    profiles.setContentFolder (content);

    PackFiles files;
    files.presets = { "Warm Keys", "Odd One" };
    files.describe = [] (Sorvik::Program& preset)
    {
        if (preset.getName() == "Warm Keys")
        {
            preset.setMetadataValue ("TraceCategory", "Keys");
            preset.setMetadataValue ("TracePreamp", "Tube");
            preset.setMetadataValue ("TraceCompressor", "Opto");
            preset.setMetadataValue ("TraceMasterEq", "Tilt");
            preset.setMetadataValue ("TraceEffect", "Plate");
            preset.setMetadataValue ("TraceNotes", "Shimmering PADS");
        }
        else
        {
            // A number where a text belongs is searched as an empty text.
            preset.setMetadataValue ("TraceNotes", 42);
        }
    };
    installPack (content, "Rhodes", files);
    // This pack is installed but not unpacked, and it serves as the counterexample at the end:
    // being installed is not enough to be indexed.
    installPack (content, "Unread", { .unpacked = false });
    // The pack's description carries its tags.
    content.getChildFile ("Rhodes.json")
        .replaceWithText (
            nlohmann::json { { "version", 3 }, { "id", "usage-Rhodes" }, { "tags", "Vintage EP" } }.dump());

    // The files, including the replaced description with the tags, have to be in place before the
    // packs are loaded.
    profiles.loadInstalledPacks();
    const auto index = profiles.findProductIndex ("Rhodes");
    // Also guards the cast below, which would turn a negative index into a huge one.
    ASSERT_GT (index, 0);
    // The entries are looked at only once the pack reports that it is loaded.
    ASSERT_EQ (profiles.getProducts()[(std::size_t) index]->waitUntilLoaded(), State::loaded);

    const auto entries = entriesOf (profiles.getArtistPackSearchIndex(), "Rhodes");
    ASSERT_EQ (entries.size(), 2u);
    EXPECT_EQ (entries[0].itemName, "Warm Keys");
    EXPECT_EQ (entries[0].nameKey, "warm keys");
    // The parts are lower-cased and joined by single blanks in a fixed order: pack, program,
    // category, preamp, compressor, master EQ, effect, notes, tags. "keys" appears twice because
    // it ends the program's name and is also its category.
    EXPECT_EQ (entries[0].searchText, "rhodes warm keys keys tube opto tilt plate shimmering pads vintage ep");
    EXPECT_EQ (entries[1].itemName, "Odd One");
    EXPECT_TRUE (entries[1].searchText.starts_with ("rhodes odd one ")) << entries[1].searchText;
    // The empty notes still get their separator, hence two blanks before the tags. Had 42 been
    // turned into text, it would stand between them.
    EXPECT_TRUE (entries[1].searchText.ends_with ("  vintage ep")) << "an empty notes text, then the tags";

    EXPECT_TRUE (entriesOf (profiles.getArtistPackSearchIndex(), "Unread").empty()) << "a pack not read adds nothing";
    scratch.deleteRecursively();
}
