/*
 * Owns the four preset families and fills them from disk on a background thread. The constructor
 * that takes roots first marks every family as waiting for its read, then starts the reader, which
 * works through them in order; a lookup blocks only until its own family is done. getInstance
 * shares one store among its holders and settles the roots at the moment a new store is made.
 */
#include "ProgramBankManagerStore.h"

#include "extensions/juce/PluginProperties.h"
#include "models/resources/SharedResource.h"

// The position in the array must match the PresetType values, since getFamily uses the type as the
// index.
ProgramBankManagerStore::ProgramBankManagerStore()
    : families { std::make_unique<ProgramBankManager> ("UserPreset"),
                 std::make_unique<ProgramBankManager> ("SignalChainPreset"),
                 std::make_unique<ProgramBankManager> ("CompressorPreset"),
                 std::make_unique<ProgramBankManager> ("ModelPreset") }
{
}

ProgramBankManagerStore::ProgramBankManagerStore (const std::array<juce::File, numPresetTypes>& roots)
    : families { std::make_unique<ProgramBankManager> ("UserPreset", roots[0]),
                 std::make_unique<ProgramBankManager> ("SignalChainPreset", roots[1]),
                 std::make_unique<ProgramBankManager> ("CompressorPreset", roots[2]),
                 std::make_unique<ProgramBankManager> ("ModelPreset", roots[3]) }
{
    // All flags go up before the thread starts. Otherwise an early lookup could find a family
    // empty, or a flag raised after its read would never come down.
    for (auto& family : families)
        family->expectFirstRead();

    // Off the constructing thread: an instance opens at once, and whoever looks something up waits for it.
    reader = std::thread (
        [this]
        {
            for (auto& family : families)
                family->readFolders();
        });
}

ProgramBankManagerStore::~ProgramBankManagerStore()
{
    // The reader uses this object's families, so destruction waits until all folders are read. The
    // memory-only constructor starts no thread, and joining then would throw.
    if (reader.joinable())
        reader.join();
}

namespace
{
juce::SpinLock rootsOverrideLock;
std::optional<std::array<juce::File, ProgramBankManagerStore::numPresetTypes>> rootsOverride;
} // namespace

void ProgramBankManagerStore::setRootsForNewInstances (std::optional<std::array<juce::File, numPresetTypes>> roots)
{
    const juce::SpinLock::ScopedLockType lock (rootsOverrideLock);
    rootsOverride = std::move (roots);
}

std::shared_ptr<ProgramBankManagerStore> ProgramBankManagerStore::getInstance()
{
    static Sorvik::SharedResource<ProgramBankManagerStore> shared;
    return shared.acquire (
        []
        {
            using Properties = Sorvik::PluginProperties;
            auto roots = std::array<juce::File, numPresetTypes> { Properties::getUserPresetsFolder(),
                                                                  Properties::getUserTracesFolder(),
                                                                  Properties::getCaptraCompressorsFolder(),
                                                                  Properties::getCaptraModelsFolder() };

            {
                // The override replaces all four roots together and is looked up for each new
                // store, so a store already alive is unaffected.
                const juce::SpinLock::ScopedLockType lock (rootsOverrideLock);
                if (rootsOverride.has_value())
                    roots = *rootsOverride;
            }

            return std::make_shared<ProgramBankManagerStore> (roots);
        });
}

ProgramBankManager* ProgramBankManagerStore::findFamilyFor (const Sorvik::Program& program)
{
    // The four type names differ, so at most one family can accept a program.
    for (auto& family : families)
        if (family->acceptsPresetType (program))
            return family.get();

    return nullptr;
}
