#pragma once

// Content packs written as the exchange's downloads install them, for the suites that read them: a description
// "<id>.json" in the content folder and, once unpacked, the folder "<id>" beside it with "metadata.json", the bank
// document and the cover the metadata names. Each field can spoil one thing a reader checks.

#include "extensions/juce/PluginProperties.h"
#include "presets/ContentPackReader.h"
#include "program/KestrunePrototypeProgram.h"

#include <juce_core/juce_core.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <string>
#include <vector>

namespace kestrune::test
{
/** What a generated pack's files say. */
struct PackFiles
{
    std::vector<std::string> presets { "Warm Keys", "Bright Bus", "Air Vox" };
    std::string applicationName = Sorvik::PluginProperties::getInstance()->getDisplayName();
    std::string minimumApiVersion = "3.3.0";
    std::function<void (nlohmann::json& metadata, std::string& bankText)> spoil {};
    bool unpacked = true;
    /** Sets a preset's own metadata; without it a preset's category is its name followed by " category". */
    std::function<void (Sorvik::Program& preset)> describe {};
};

inline std::string makeBankText (const PackFiles& pack)
{
    auto programs = nlohmann::json::array();

    for (const auto& name : pack.presets)
    {
        Sorvik::Program program (name, KestrunePrototypeProgram::get());
        if (pack.describe)
            pack.describe (program);
        else
            program.setMetadataValue ("TraceCategory", name + " category");
        programs.push_back (program.toJson());
    }

    return nlohmann::json {
        { "Name", "Bank Title" },
        { "Application", { { "Name", pack.applicationName } } },
        { "Attributes", { { "Version", 3300 } } },
        { "Programs", programs }
    }.dump();
}

/** Writes the description "<id>.json" and, when unpacked, the pack's folder as its archive unpacks. */
inline void installPack (const juce::File& content, const std::string& id, const PackFiles& pack = {})
{
    content.createDirectory();
    content.getChildFile (id + ".json")
        .replaceWithText (nlohmann::json { { "version", 3 }, { "id", "usage-" + id } }.dump (4));

    if (! pack.unpacked)
        return;

    auto bankText = makeBankText (pack);
    nlohmann::json metadata { { "minimum_api_version", pack.minimumApiVersion },
                              { "files", { "bank.json", "cover.png" } },
                              { "bank_file", "bank.json" },
                              { "checksum", ContentPackReader::sha256Hex (bankText) },
                              { "image_file", "cover.png" },
                              { "release_date", "2026-11-02" },
                              { "version", 4 } };
    if (pack.spoil)
        pack.spoil (metadata, bankText);

    const auto folder = content.getChildFile (id);
    folder.createDirectory();
    folder.getChildFile ("bank.json").replaceWithText (bankText);
    folder.getChildFile ("cover.png").replaceWithText ("PNG");
    folder.getChildFile ("metadata.json").replaceWithText (metadata.dump (4));
}
} // namespace kestrune::test
