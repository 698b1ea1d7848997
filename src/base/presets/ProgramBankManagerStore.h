#pragma once

#include "ProgramBankManager.h"

#include <array>
#include <memory>
#include <optional>
#include <thread>

/** The process-wide store of the user's presets and captures: four families, in the order of the preset
    types 0 to 3, each on disk under its root folder. The folders are read on a thread of the store's own
    when the store is made; lookups wait for that first read. */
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

    /** Four families held in memory only. */
    ProgramBankManagerStore();
    /** Four families on disk under these roots, read on a thread started here. */
    explicit ProgramBankManagerStore (const std::array<juce::File, numPresetTypes>& roots);
    ~ProgramBankManagerStore();

    /** The live store, or a new one on the user's folders when no holder keeps one alive. */
    static std::shared_ptr<ProgramBankManagerStore> getInstance();

    /** Stores made from now on by getInstance keep their families under these roots instead of the user's
        folders (tests and tools); none goes back to the user's folders. A live store keeps its own. */
    static void setRootsForNewInstances (std::optional<std::array<juce::File, numPresetTypes>> roots);

    ProgramBankManager& getFamily (PresetType type)
    {
        return *families[static_cast<std::size_t> (type)];
    }

    /** The family that accepts the program, or null. */
    ProgramBankManager* findFamilyFor (const Sorvik::Program& program);

private:
    std::array<std::unique_ptr<ProgramBankManager>, numPresetTypes> families;
    std::thread reader;
};
