#include "ProgramBankManagerStore.h"

#include "extensions/juce/PluginProperties.h"
#include "models/resources/SharedResource.h"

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
    if (reader.joinable())
        reader.join();
}

std::shared_ptr<ProgramBankManagerStore> ProgramBankManagerStore::getInstance()
{
    static Sorvik::SharedResource<ProgramBankManagerStore> shared;
    return shared.acquire (
        []
        {
            using Properties = Sorvik::PluginProperties;
            return std::make_shared<ProgramBankManagerStore> (std::array<juce::File, numPresetTypes> {
                Properties::getUserPresetsFolder(), Properties::getUserTracesFolder(),
                Properties::getCaptraCompressorsFolder(), Properties::getCaptraModelsFolder() });
        });
}

ProgramBankManager* ProgramBankManagerStore::findFamilyFor (const Sorvik::Program& program)
{
    for (auto& family : families)
        if (family->acceptsPresetType (program))
            return family.get();

    return nullptr;
}
