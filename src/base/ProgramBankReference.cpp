#include "ProgramBankReference.h"

#include <juce_core/juce_core.h>

ProgramBankReference::ProgramBankReference (std::string packId, std::string usageDescriptorId)
    : id (std::move (packId))
    , usageId (std::move (usageDescriptorId))
{
}

ProgramBankReference::LoadState ProgramBankReference::waitUntilLoaded() const
{
    // The loader may still be listing the pack's files; polling keeps the pack free of any waiting list.
    auto state = loadState.load();

    while (state == notLoaded || state == loading)
    {
        juce::Thread::sleep (20);
        state = loadState.load();
    }

    return state;
}

std::shared_ptr<const Sorvik::ProgramBank> ProgramBankReference::getProgramBank() const
{
    // The bank is written once, before the state becomes "loaded" (release); reading it after seeing that
    // state (acquire) needs no lock.
    return loadState.load() == loaded ? programBank : nullptr;
}

void ProgramBankReference::setLoaded (std::shared_ptr<const Sorvik::ProgramBank> bank)
{
    programBank = std::move (bank);
    loadState.store (loaded);
}
