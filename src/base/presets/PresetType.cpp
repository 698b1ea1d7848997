/*
 * Translates between preset kind, folder name and display name through one table of four entries,
 * built from the plug-in's folder settings. The lookups go through findFirst, which asks for the
 * table and so triggers the fill on first use. After the fill the table never changes, so lookups
 * need no lock, and a folder setting changed later is not picked up.
 */
#include "PresetType.h"

#include "extensions/juce/PluginProperties.h"

namespace
{
PresetTypeTable fillTable()
{
    using Sorvik::PluginProperties;
    // Two kinds whose folders end in the same component would share a folder name, and the lookup
    // by folder would then find only the lower kind.
    const auto folder = [] (const juce::File& file)
    { return lastPathComponent (file.getFullPathName().toStdString()); };

    return {
        PresetTypeEntry { UserPresetType, folder (PluginProperties::getUserPresetsFolder()), "User Preset" },
        PresetTypeEntry { SignalChainPresetType, folder (PluginProperties::getUserTracesFolder()),
                          "Complete Signal Chain" },
        PresetTypeEntry { CompressorPresetType, folder (PluginProperties::getCaptraCompressorsFolder()), "Compressor" },
        PresetTypeEntry { ModelPresetType, folder (PluginProperties::getCaptraModelsFolder()), "Individual Model" }
    };
}

// The first match in table order wins. It is handed out as a copy, so callers hold no reference
// into the table.
template <typename Matches>
std::optional<PresetTypeEntry> findFirst (Matches matches)
{
    for (const auto& entry : ensurePresetTypeTable())
        if (matches (entry))
            return entry;

    return std::nullopt;
}
} // namespace

std::string lastPathComponent (const std::string& path)
{
    // "a/b" has its last slash at 1 and gives "b"; a trailing slash, as in "a/b/", gives an empty
    // string.
    const auto slash = path.rfind ('/');
    return slash == std::string::npos ? path : path.substr (slash + 1);
}

const PresetTypeTable& ensurePresetTypeTable()
{
    // A guarded local static: one fill, even with several first callers; a throw leaves it unfilled.
    static const PresetTypeTable table = fillTable();
    return table;
}

std::optional<PresetTypeEntry> findPresetTypeEntry (PresetType kind)
{
    return findFirst ([kind] (const PresetTypeEntry& e) { return e.kind == kind; });
}

std::optional<std::string> findPresetTypeFolder (PresetType kind)
{
    if (const auto entry = findPresetTypeEntry (kind))
        return entry->folderName;

    return std::nullopt;
}

std::optional<PresetTypeEntry> findPresetTypeByFolder (const std::string& folderName)
{
    return findFirst ([&] (const PresetTypeEntry& e) { return e.folderName == folderName; });
}

std::optional<std::string> findPresetTypeDisplayName (const std::string& folderName)
{
    if (const auto entry = findPresetTypeByFolder (folderName))
        return entry->displayName;

    return std::nullopt;
}

std::optional<std::string> findPresetTypeFolderForDisplayName (const std::string& displayName)
{
    if (const auto entry = findFirst ([&] (const PresetTypeEntry& e) { return e.displayName == displayName; }))
        return entry->folderName;

    return std::nullopt;
}

std::optional<PresetType> findPresetTypeKindForDisplayName (const std::string& displayName)
{
    if (const auto entry = findFirst ([&] (const PresetTypeEntry& e) { return e.displayName == displayName; }))
        return entry->kind;

    return std::nullopt;
}
