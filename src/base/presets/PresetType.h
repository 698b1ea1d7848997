#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

/** The four kinds of stored preset, in the order of the program-bank store's families. */
enum PresetType : std::int32_t
{
    UserPresetType = 0,
    SignalChainPresetType = 1,
    CompressorPresetType = 2,
    ModelPresetType = 3
};

/** One kind with the name of its folder (the last component of the folder's path) and the name users see. */
struct PresetTypeEntry
{
    PresetType kind;
    std::string folderName;
    std::string displayName;
};

using PresetTypeTable = std::array<PresetTypeEntry, 4>;

/** Fills the process-wide table on the first call, asking for the four folders once; later calls return at
    once. Safe when several threads call it first; a fill that throws is tried again on the next call. */
const PresetTypeTable& ensurePresetTypeTable();

/** Lookups over the table in kind order, comparing byte for byte; absent when no entry matches. */
std::optional<std::string> findPresetTypeFolder (PresetType kind);
std::optional<PresetTypeEntry> findPresetTypeEntry (PresetType kind);
std::optional<PresetTypeEntry> findPresetTypeByFolder (const std::string& folderName);
std::optional<std::string> findPresetTypeDisplayName (const std::string& folderName);
std::optional<std::string> findPresetTypeFolderForDisplayName (const std::string& displayName);
std::optional<PresetType> findPresetTypeKindForDisplayName (const std::string& displayName);

/** The last component of a path: the text after its last '/', or the whole path without one. */
std::string lastPathComponent (const std::string& path);
