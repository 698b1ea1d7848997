/*
 * Stores programs by bank and preset name for one preset type, which each program must name in its
 * metadata. A program is checked, copied outside the lock and then put into the nested map, while
 * readers get shared pointers to constant programs. The mutex guards the folders; the accepted
 * type is constant and needs no lock.
 */
#include "ProgramBankManager.h"

ProgramBankManager::ProgramBankManager (std::string acceptedType)
    : acceptedPresetType (std::move (acceptedType))
{
}

bool ProgramBankManager::acceptsPresetType (const Sorvik::Program& program) const
{
    const auto& metadata = program.getMetadataMap();
    const auto entry = metadata.find ("CaptraPresetType");
    return entry != metadata.end() && entry->second.value.is_string()
           && entry->second.value.get_ref<const std::string&>() == acceptedPresetType;
}

bool ProgramBankManager::addProgram (const std::string& bankName, const std::string& presetName,
                                     const Sorvik::Program& program)
{
    if (! acceptsPresetType (program))
        return false;

    auto copy = std::make_shared<const Sorvik::Program> (program);
    const std::lock_guard lock (mutex);
    // The first program of a bank creates the bank's inner map, so a refused program leaves no
    // empty bank behind.
    folders[bankName][presetName] = std::move (copy);
    return true;
}

ProgramBankManager::ProgramPointer ProgramBankManager::findProgram (const std::string& bankName,
                                                                    const std::string& presetName) const
{
    const std::lock_guard lock (mutex);
    const auto bank = folders.find (bankName);

    if (bank == folders.end())
        return {};

    const auto preset = bank->second.find (presetName);
    return preset == bank->second.end() ? ProgramPointer() : preset->second;
}

bool ProgramBankManager::isEmpty() const
{
    const std::lock_guard lock (mutex);
    return folders.empty();
}

ProgramBankManager::Folders ProgramBankManager::getFolders() const
{
    const std::lock_guard lock (mutex);
    return folders;
}
