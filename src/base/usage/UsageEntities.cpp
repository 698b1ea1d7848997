/*
 * Works out which usage entities a program counts towards, in two stages. makeUsageEntitySnapshot
 * reads the program's text attributes, settles the product and signal-chain entities from the
 * product list, and keeps the model references as plain text beside a handle to the preset store.
 * resolveUsageEntities later copies those settled entities and looks the kept references up
 * through resolveModelReference. The snapshot is shared as const, so the second stage changes
 * nothing in it.
 */
#include "UsageEntities.h"

#include "core/programs/Program.h"
#include "presets/KestruneProfilesManager.h"
#include "presets/ProgramBankManagerStore.h"
#include "program/KestrunePrototypeProgram.h"

#include <algorithm>

namespace
{
/** The attribute's text; its default's when the program holds another JSON type or lacks it. */
std::string textAttribute (const Sorvik::Program& program, const std::string& key)
{
    // The program comes first, so the prototype's value counts only when the program has no text
    // under this key.
    for (const auto* source : { &program, &KestrunePrototypeProgram::get() })
    {
        const auto& metadata = source->getMetadataMap();

        if (const auto entry = metadata.find (key); entry != metadata.end() && entry->second.value.is_string())
            return entry->second.value.get<std::string>();
    }

    return {};
}
} // namespace

std::string resolveModelReference (const std::string& text, const ProgramBankManager& family)
{
    // The count includes the "|" of "Ref|", so two mean exactly one more separator, and the find
    // below cannot fail. "Ref|Amps|Clean" has it at 8, giving folder "Amps" (4 characters from 4)
    // and preset "Clean".
    if (text.rfind ("Ref|", 0) != 0 || std::count (text.begin(), text.end(), '|') != 2)
        return {};

    const auto folderEnd = text.find ('|', 4);
    const auto folder = text.substr (4, folderEnd - 4);
    const auto preset = text.substr (folderEnd + 1);

    if (const auto program = family.findProgram (folder, preset))
        return program->getIdFromVX();

    return {};
}

std::shared_ptr<const UsageEntitySnapshot> makeUsageEntitySnapshot (const Sorvik::Program& program,
                                                                    const KestruneProfilesManager& products,
                                                                    std::shared_ptr<ProgramBankManagerStore> store)
{
    auto snapshot = std::make_shared<UsageEntitySnapshot>();
    auto& entities = snapshot->programEntities;
    entities.reserve (2);

    const auto pack = textAttribute (program, "ProfilePack");
    // "Default" skips the lookup and shares the negative index of an unknown pack.
    const auto index = pack == "Default" ? -1 : products.findProductIndex (pack);

    if (index < 0)
        entities.push_back ({ products.getDefaultProduct().getUsageId(), false, false, false });
    else
        entities.push_back ({ products.getProducts()[(std::size_t) index]->getUsageId() + '\x1f'
                                  + textAttribute (program, "ProfileName"),
                              false, true, false });

    // A product entity has been added by now, so front() is valid. The signal chain is main just
    // when the product is not, which keeps the list to one main entity at most.
    if (textAttribute (program, "CaptraPresetType") == "SignalChainPreset" && ! program.getIdFromVX().empty())
        entities.push_back ({ program.getIdFromVX(), false, ! entities.front().mIsMainEntity, true });

    snapshot->compressorModel = textAttribute (program, "CompressorModel");
    snapshot->compressor2Model = textAttribute (program, "Compressor2Model");
    snapshot->saturationModel = textAttribute (program, "SaturationModel");
    snapshot->store = std::move (store);
    return snapshot;
}

std::vector<UsageEntity> resolveUsageEntities (const UsageEntitySnapshot& snapshot)
{
    std::vector<UsageEntity> entities;
    // Two program entities at most, plus three models.
    entities.reserve (5);
    entities = snapshot.programEntities;

    if (snapshot.store == nullptr)
        return entities;

    // The order here is the order in the report. The pointers refer into the snapshot, which
    // outlives this call.
    const std::pair<const std::string*, ProgramBankManagerStore::PresetType> models[] = {
        { &snapshot.compressorModel, ProgramBankManagerStore::compressorPresets },
        { &snapshot.compressor2Model, ProgramBankManagerStore::compressorPresets },
        { &snapshot.saturationModel, ProgramBankManagerStore::modelPresets },
    };

    // References that give no id are skipped. Two compressors naming the same preset add it twice,
    // as nothing here removes duplicates.
    for (const auto& [text, family] : models)
        if (auto id = resolveModelReference (*text, snapshot.store->getFamily (family)); ! id.empty())
            entities.push_back ({ std::move (id), false, false, true });

    return entities;
}
