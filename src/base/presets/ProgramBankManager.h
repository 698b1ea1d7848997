#pragma once

#include "core/programs/Program.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

/**
    One family of the user's stored presets (user presets, signal-chain captures, captured compressors or
    captured models): per bank (folder) name, the programs of that bank by preset name. A program joins
    the family only when its "CaptraPresetType" names the family.

    On disk (when the family has a root folder): one sub-folder per bank, one program JSON file per preset,
    named after the preset with the extension ".ph". Files are written under a temporary name and renamed,
    so a crash never leaves half a preset. Every change of folders or programs announces "Presets Tree Has
    Been Updated" (delivered on the message thread).

    Shared by every plug-in instance of the process, so every operation locks; lookups hand out shared,
    immutable programs that stay valid after the family changes. Lookups wait for the first read of the
    folders when one is under way.
*/
class ProgramBankManager : public juce::ActionBroadcaster
{
public:
    using ProgramPointer = std::shared_ptr<const Sorvik::Program>;
    using Programs = std::map<std::string, ProgramPointer>;
    using Folders = std::map<std::string, Programs>;

    static constexpr const char* fileExtension = ".ph";
    static constexpr const char* treeUpdatedMessage = "Presets Tree Has Been Updated";

    /** A family held in memory only. */
    explicit ProgramBankManager (std::string acceptedPresetType);
    /** A family stored under root; call readFolders to read it. */
    ProgramBankManager (std::string acceptedPresetType, juce::File root);

    /** True when the program's "CaptraPresetType" is this family's type; false without that attribute. */
    bool acceptsPresetType (const Sorvik::Program& program) const;

    /** Stores the program under bank and preset name in memory, replacing one of the same names; refused
        (false) when the family does not accept it. Writes no file. Waits for the first read, like lookups. */
    bool addProgram (const std::string& bankName, const std::string& presetName, const Sorvik::Program& program);

    /** The stored program, or null. */
    ProgramPointer findProgram (const std::string& bankName, const std::string& presetName) const;

    /** The folder map holds the program's bank with a program of its name, and the family accepts it. */
    bool containsProgram (const Sorvik::Program& program) const;

    bool isEmpty() const;
    Folders getFolders() const;

    /** A copy of one folder's programs, or none when the family has no folder of that name. */
    std::optional<Programs> findFolder (const std::string& folder) const;

    /** Every folder name with the number of programs it holds, in folder-map order. */
    std::map<std::string, std::size_t> getFolderSizes() const;

    const std::string& getAcceptedPresetType() const noexcept
    {
        return acceptedPresetType;
    }

    const juce::File& getRootFolder() const noexcept
    {
        return root;
    }

    //==============================================================================
    /** Replaces the folder map with what the root folder holds. A file that is not a program of this family
        is skipped with one line on standard error. */
    void readFolders();

    /** Marks a first read as under way: lookups wait until readFolders has run once. */
    void expectFirstRead();

    /** The text made legal as a file name, trailing dots trimmed; may be empty. */
    static std::string makeLegalName (const std::string& text);

    /** The preset's file; with an empty preset the folder's directory; with both empty the root folder. */
    juce::File getProgramFile (const std::string& folder, const std::string& preset) const;

    /** Creates the folder's directory and map entry (after the first read); an error text, empty on success. */
    std::string createFolder (const std::string& folder);

    /** Stores a copy of the program under folder and name and writes its file. An existing preset of that
        name is written over only when both overwrite and replace are set; createMissingFolder creates a
        folder that does not exist. An error text, empty on success. A new preset announces the tree
        change; writing over one does not. */
    std::string savePreset (const Sorvik::Program& program, const std::string& folder, const std::string& name,
                            bool overwrite, bool replace, bool createMissingFolder);

    /** Sets the stored program's favourite flag and saves its file again; false when the folder or the
        program is missing. */
    bool setFavourite (const std::string& folder, const std::string& name, bool favourite);

private:
    void waitForFirstRead() const;

    const std::string acceptedPresetType;
    const juce::File root;
    mutable std::mutex mutex;
    mutable std::condition_variable firstReadDone;
    bool firstReadPending = false;
    Folders folders;
};
