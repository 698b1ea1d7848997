#pragma once

#include "core/Program.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>

/**
    One family of the user's stored presets (user presets, signal-chain captures, captured compressors or
    captured models): per bank (folder) name, the programs of that bank by preset name. A program joins
    the family only when its "CaptraPresetType" names the family.

    Shared by every plug-in instance of the process, so every operation locks; lookups hand out shared,
    immutable programs that stay valid after the family changes.
*/
class ProgramBankManager
{
public:
    using ProgramPointer = std::shared_ptr<const Sorvik::Program>;
    using Folders = std::map<std::string, std::map<std::string, ProgramPointer>>;

    explicit ProgramBankManager (std::string acceptedPresetType);

    /** True when the program's "CaptraPresetType" is this family's type; false without that attribute. */
    bool acceptsPresetType (const Sorvik::Program& program) const;

    /** Stores the program under bank and preset name, replacing one of the same names; refused (false)
        when the family does not accept it. */
    bool addProgram (const std::string& bankName, const std::string& presetName, const Sorvik::Program& program);

    /** The stored program, or null. */
    ProgramPointer findProgram (const std::string& bankName, const std::string& presetName) const;

    bool isEmpty() const;
    Folders getFolders() const;

    const std::string& getAcceptedPresetType() const noexcept
    {
        return acceptedPresetType;
    }

private:
    const std::string acceptedPresetType;
    mutable std::mutex mutex;
    Folders folders;
};
