/*
 * Keeps one family of presets in a map guarded by a mutex and mirrors it to a folder tree.
 * readFolders builds a new map from disk without the lock, swaps it in, clears the pending flag
 * and wakes the waiters; lookups and writers pass waitForFirstRead before they touch the map.
 * Stored programs are shared and const, so a change is made on a copy that then takes the old
 * one's place. Once expectFirstRead has been called, readFolders must follow, or those operations
 * block for good.
 */
#include "ProgramBankManager.h"

#include "program/KestrunePrototypeProgram.h"

#include <simdjson.h>

#include <iostream>

namespace
{
const std::string writeFailure =
    "Error while writing the preset.\nPlease check your user permissions for the folder:\n";

/** The program in the file, or null with the reason. */
std::unique_ptr<Sorvik::Program> readProgramFile (const juce::File& file, std::string& reason)
{
    // A file that cannot be opened reads as empty text, so it too is reported as "not JSON".
    const auto text = file.loadFileAsString().toStdString();
    // The parsed element points into the parser's memory, so the parser must outlive the fromJson
    // call below.
    simdjson::dom::parser parser;
    simdjson::dom::element root;

    if (parser.parse (text).get (root) != simdjson::SUCCESS)
    {
        reason = "not JSON";
        return {};
    }

    auto program = std::make_unique<Sorvik::Program> ("Default", KestrunePrototypeProgram::get());

    if (const auto result = program->fromJson (root, nullptr); ! result.succeeded)
    {
        reason = result.message;
        return {};
    }

    return program;
}

/** Writes beside the target and renames over it. */
bool writeAtomically (const juce::File& target, const std::string& text)
{
    // The temporary sits in the target's own folder, which keeps the rename on one volume, and its
    // destructor deletes it on the early returns.
    juce::TemporaryFile temporary (target);

    {
        // The inner scope closes the stream before the rename; Windows, for one, can refuse to
        // replace a file through an open handle.
        juce::FileOutputStream stream (temporary.getFile());

        if (stream.failedToOpen() || ! stream.write (text.data(), text.size()))
            return false;

        // The stream buffers its output, so a full disk may show only after the flush. The status
        // is checked here, while the old target is still untouched.
        stream.flush();

        if (stream.getStatus().failed())
            return false;
    }

    return temporary.overwriteTargetFileWithTemporary();
}
} // namespace

ProgramBankManager::ProgramBankManager (std::string acceptedType)
    : acceptedPresetType (std::move (acceptedType))
{
}

ProgramBankManager::ProgramBankManager (std::string acceptedType, juce::File rootFolder)
    : acceptedPresetType (std::move (acceptedType))
    , root (std::move (rootFolder))
{
}

bool ProgramBankManager::acceptsPresetType (const Sorvik::Program& program) const
{
    // The string test has to come before get_ref, which throws on another JSON type. A number or
    // null under this key simply means the program is not accepted.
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

    // Copied before the lock is taken, so other threads do not wait while the program is
    // duplicated.
    auto copy = std::make_shared<const Sorvik::Program> (program);
    // The first read replaces the whole map: what is added before it lands would be lost.
    waitForFirstRead();
    const std::lock_guard lock (mutex);
    folders[bankName][presetName] = std::move (copy);
    return true;
}

// Returns at once unless a first read is pending. Call it before locking the mutex: the mutex is
// not recursive, so calling it with the lock held would deadlock.
void ProgramBankManager::waitForFirstRead() const
{
    std::unique_lock lock (mutex);
    // The predicate covers both a spurious wake-up and a read that finished before this thread
    // began to wait.
    firstReadDone.wait (lock, [this] { return ! firstReadPending; });
}

ProgramBankManager::ProgramPointer ProgramBankManager::findProgram (const std::string& bankName,
                                                                    const std::string& presetName) const
{
    waitForFirstRead();
    const std::lock_guard lock (mutex);
    const auto bank = folders.find (bankName);

    if (bank == folders.end())
        return {};

    const auto preset = bank->second.find (presetName);
    return preset == bank->second.end() ? ProgramPointer() : preset->second;
}

bool ProgramBankManager::containsProgram (const Sorvik::Program& program) const
{
    // Only the type and the two names are compared, so a program with other settings but the same
    // bank and name counts as contained.
    return acceptsPresetType (program) && findProgram (program.getBank(), program.getName()) != nullptr;
}

bool ProgramBankManager::isEmpty() const
{
    waitForFirstRead();
    const std::lock_guard lock (mutex);
    // Counts folders, not programs: a family with one empty folder is not empty.
    return folders.empty();
}

ProgramBankManager::Folders ProgramBankManager::getFolders() const
{
    waitForFirstRead();
    const std::lock_guard lock (mutex);
    // The maps are copied but the programs are shared, so the caller can walk the result without
    // the lock.
    return folders;
}

std::optional<ProgramBankManager::Programs> ProgramBankManager::findFolder (const std::string& folder) const
{
    waitForFirstRead();
    const std::lock_guard lock (mutex);
    const auto found = folders.find (folder);

    if (found == folders.end())
        return std::nullopt;

    return found->second;
}

std::map<std::string, std::size_t> ProgramBankManager::getFolderSizes() const
{
    waitForFirstRead();
    const std::lock_guard lock (mutex);
    std::map<std::string, std::size_t> sizes;

    // The folders come in key order, so the hint at the end makes each insertion constant time.
    for (const auto& [name, programs] : folders)
        sizes.emplace_hint (sizes.end(), name, programs.size());

    return sizes;
}

//==============================================================================
void ProgramBankManager::expectFirstRead()
{
    // Must happen before readFolders can finish on another thread. Set after that, the flag would
    // stay up and every lookup would wait for a read that has already run.
    const std::lock_guard lock (mutex);
    firstReadPending = true;
}

void ProgramBankManager::readFolders()
{
    // Gathered in a local map so that the slow file work runs without the lock.
    Folders read;

    // Without a root directory the map ends up empty, but the swap and the wake-up below still
    // run, so waiters are released.
    if (root.isDirectory())
    {
        for (const auto& folder : root.findChildFiles (juce::File::findDirectories, false))
        {
            // Creates the entry before any file is read, so a folder without a usable preset still
            // appears as an empty bank.
            auto& programs = read[folder.getFileName().toStdString()];

            for (const auto& file :
                 folder.findChildFiles (juce::File::findFiles, false, juce::String ("*") + fileExtension))
            {
                std::string reason;
                auto program = readProgramFile (file, reason);

                // A program that failed to load keeps the reason it already has; only a loaded one
                // is tested for its kind.
                if (program != nullptr && ! acceptsPresetType (*program))
                    reason = "not a preset of this kind";

                if (! reason.empty())
                {
                    std::cerr << "Skipping preset file " << file.getFullPathName() << ": " << reason << std::endl;
                    continue;
                }

                // The names on disk win over those inside the JSON: "Rock/Lead.ph" becomes preset
                // "Lead" in bank "Rock", so renaming a file renames its preset. The modified flag
                // is cleared last, after both names are set.
                const auto name = file.getFileNameWithoutExtension().toStdString();
                program->setBank (folder.getFileName().toStdString());
                program->setName (name);
                program->setModified (false);
                programs[name] = std::shared_ptr<const Sorvik::Program> (std::move (program));
            }
        }
    }

    {
        // Map and flag change under one lock, so a waiter that sees the flag down also sees the
        // complete map.
        const std::lock_guard lock (mutex);
        folders = std::move (read);
        firstReadPending = false;
    }

    firstReadDone.notify_all();
    sendActionMessage (treeUpdatedMessage);
}

std::string ProgramBankManager::makeLegalName (const std::string& text)
{
    auto legal = juce::File::createLegalFileName (juce::String (text));

    // Windows drops trailing dots from file names, which would make the file and the preset name
    // disagree. "Lead.." becomes "Lead", and "..." becomes empty, which savePreset refuses.
    while (legal.endsWithChar ('.'))
        legal = legal.dropLastCharacters (1);

    return legal.toStdString();
}

juce::File ProgramBankManager::getProgramFile (const std::string& folder, const std::string& preset) const
{
    if (folder.empty() && preset.empty())
        return root;

    const auto directory = root.getChildFile (juce::String (folder));
    // The extension is appended as text rather than replacing one, so "v1.2" is stored as
    // "v1.2.ph" and readFolders gets "v1.2" back.
    return preset.empty() ? directory : directory.getChildFile (juce::String (preset) + fileExtension);
}

std::string ProgramBankManager::createFolder (const std::string& folder)
{
    if (folder.empty())
        return "Folder name cannot be empty";

    const auto directory = getProgramFile (folder, {});

    // An empty root marks a family held in memory, which skips the disk. A directory that already
    // exists counts as success.
    if (root != juce::File() && ! directory.createDirectory())
        return writeFailure + directory.getFullPathName().toStdString();

    waitForFirstRead();
    {
        const std::lock_guard lock (mutex);
        // Adds an empty bank, or leaves an existing one and its programs as they are.
        folders[folder];
    }

    sendActionMessage (treeUpdatedMessage);
    return {};
}

// Neither name is cleaned here, so free text should pass through makeLegalName first. The steps
// run from checks to directory, file and map, so that a refusal or a failed write leaves the map
// as it was.
std::string ProgramBankManager::savePreset (const Sorvik::Program& program, const std::string& folder,
                                            const std::string& name, bool overwrite, bool replace,
                                            bool createMissingFolder)
{
    if (! acceptsPresetType (program))
        return "Trying to save the wrong preset type";

    if (folder.empty())
        return "Folder name cannot be empty";

    // A name that cleaned to nothing would give a hidden file named after the extension alone.
    if (name.empty())
        return "Preset name cannot be empty";

    waitForFirstRead();
    bool folderKnown = false, presetKnown = false;

    {
        // Both answers are taken under one lock, which is released before the disk work;
        // presetKnown also decides at the end whether the tree change is announced.
        const std::lock_guard lock (mutex);
        const auto bank = folders.find (folder);
        folderKnown = bank != folders.end();
        presetKnown = folderKnown && bank->second.contains (name);
    }

    const auto directory = getProgramFile (folder, {});

    // A folder counts as existing when either the map or the disk has it, so one made by hand
    // since the last read is accepted.
    if (! folderKnown && ! directory.isDirectory())
    {
        if (! createMissingFolder)
            return "The folder '" + folder
                   + "' does not exist.\nPlease create it and try again or choose another folder.";

        if (root != juce::File() && ! directory.createDirectory())
            return writeFailure + directory.getFullPathName().toStdString();
    }

    if (presetKnown && ! (overwrite && replace))
        return "A preset named '" + name
               + "' already exists in the destination folder.\nPlease rename it and try again.";

    // The caller's program stays untouched, and holders of the previously stored pointer keep the
    // old version.
    auto copy = std::make_shared<Sorvik::Program> (program);
    copy->setBank (folder);
    copy->setName (name);
    copy->setModified (false);

    if (root != juce::File() && ! writeAtomically (getProgramFile (folder, name), copy->toJson().dump()))
        return writeFailure + directory.getFullPathName().toStdString();

    {
        const std::lock_guard lock (mutex);
        folders[folder][name] = std::move (copy);
    }

    // Writing over a preset changes no folder or preset name, so the tree still holds.
    if (! presetKnown)
        sendActionMessage (treeUpdatedMessage);

    return {};
}

bool ProgramBankManager::setFavourite (const std::string& folder, const std::string& name, bool favourite)
{
    const auto stored = findProgram (folder, name);

    if (stored == nullptr)
        return false;

    // The stored program is const and may be in use elsewhere, so the flag is set on a copy.
    Sorvik::Program copy (*stored);
    copy.setFavourited (favourite);
    // Overwrite and replace must both be true because the name is already in the map; for the same
    // reason no tree message goes out.
    savePreset (copy, folder, name, true, true, true);
    return true;
}
