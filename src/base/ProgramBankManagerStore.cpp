/*
 * Holds one program family per preset type and finds the family a program belongs to by asking
 * each in turn.
 */
#include "ProgramBankManagerStore.h"

#include "models/orvanta/Kestrune/SharedResource.h"

// The order must match PresetType, since getFamily() indexes the array with it: compressorPresets
// is 2 and gives the third family.
ProgramBankManagerStore::ProgramBankManagerStore()
    : families { std::make_unique<ProgramBankManager> ("UserPreset"),
                 std::make_unique<ProgramBankManager> ("SignalChainPreset"),
                 std::make_unique<ProgramBankManager> ("CompressorPreset"),
                 std::make_unique<ProgramBankManager> ("ModelPreset") }
{
}

std::shared_ptr<ProgramBankManagerStore> ProgramBankManagerStore::getInstance()
{
    static Sorvik::SharedResource<ProgramBankManagerStore> shared;
    return shared.acquire ([] { return std::make_shared<ProgramBankManagerStore>(); });
}

ProgramBankManager* ProgramBankManagerStore::findFamilyFor (const Sorvik::Program& program)
{
    for (auto& family : families)
        if (family->acceptsPresetType (program))
            return family.get();

    return nullptr;
}
