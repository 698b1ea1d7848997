// The four preset kinds with their folder and display names.

#include "EditorFixture.h"

#include "presets/PresetType.h"

#include <thread>

namespace
{
// The kind doubles as the row index, so reordering the table breaks lookups that index by kind.
// The lookups below go from folder to display name, and from display name to kind or folder.
TEST (PresetType, TheTablePairsEachKindWithItsFolderAndDisplayName)
{
    const auto& table = ensurePresetTypeTable();
    const char* const folders[] = { "User Presets", "User Traces", "Captra Compressors", "Captra Models" };
    const char* const names[] = { "User Preset", "Complete Signal Chain", "Compressor", "Individual Model" };

    for (int kind = 0; kind < 4; ++kind)
    {
        EXPECT_EQ (table[(std::size_t) kind].kind, kind);
        EXPECT_EQ (table[(std::size_t) kind].folderName, folders[kind]);
        EXPECT_EQ (table[(std::size_t) kind].displayName, names[kind]);
    }

    EXPECT_EQ (findPresetTypeDisplayName ("User Presets"), "User Preset");
    EXPECT_EQ (findPresetTypeDisplayName ("Captra Models"), "Individual Model");
    EXPECT_EQ (findPresetTypeKindForDisplayName ("Compressor"), CompressorPresetType);
    EXPECT_EQ (findPresetTypeFolderForDisplayName ("Compressor"), "Captra Compressors");
    EXPECT_EQ (findPresetTypeFolder (SignalChainPresetType), "User Traces");

    // Folder names must match in full, including case: a lower-case name, a trailing slash and an
    // empty name find no entry.
    for (const auto* folder : { "user presets", "User Presets/", "" })
        EXPECT_FALSE (findPresetTypeByFolder (folder).has_value()) << folder;

    EXPECT_EQ (lastPathComponent ("/a/b/User Traces"), "User Traces");
    EXPECT_EQ (lastPathComponent ("Plain"), "Plain");
}

TEST (PresetType, FirstReadersOnSeveralThreadsSeeOneFilledTable)
{
    std::vector<const PresetTypeTable*> seen (8);
    std::vector<std::thread> readers;

    // The vector has its full size before any thread starts, so each thread writes its own slot
    // without a lock and no slot moves.
    for (auto& slot : seen)
        readers.emplace_back ([&slot] { slot = &ensurePresetTypeTable(); });

    // Joining first makes the slots' plain pointers readable here without a data race.
    for (auto& reader : readers)
        reader.join();

    for (const auto* table : seen)
    {
        EXPECT_EQ (table, seen.front());
        EXPECT_EQ ((*table)[3].folderName, "Captra Models");
    }
}
} // namespace
