#pragma once

#include "ProgramBankManager.h"

#include <array>
#include <memory>

/** The process-wide store of the user's presets and captures: four families, in the order of the preset
    types 0 to 3. Held in memory; whoever reads the preset folders fills it. */
class ProgramBankManagerStore
{
public:
    enum PresetType
    {
        userPresets = 0,
        signalChainPresets = 1,
        compressorPresets = 2,
        modelPresets = 3,
        numPresetTypes = 4
    };

    ProgramBankManagerStore();

    /** The live store, or a new, empty one when no holder keeps one alive. */
    static std::shared_ptr<ProgramBankManagerStore> getInstance();

    ProgramBankManager& getFamily (PresetType type)
    {
        return *families[static_cast<std::size_t> (type)];
    }

    /** The family that accepts the program, or null. */
    ProgramBankManager* findFamilyFor (const Sorvik::Program& program);

private:
    std::array<std::unique_ptr<ProgramBankManager>, numPresetTypes> families;
};
