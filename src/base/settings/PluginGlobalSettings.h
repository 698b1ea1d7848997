#pragma once

#include "core/containers/OwnedPointersArray.h"

#include <juce_core/juce_core.h>

#include <memory>
#include <unordered_map>

class PluginGlobalSettings;

/** One section of a settings file: a named array of records. */
class PluginGlobalSettingsSubSettings
{
public:
    explicit PluginGlobalSettingsSubSettings (PluginGlobalSettings& owner)
        : owner (owner)
    {
    }
    virtual ~PluginGlobalSettingsSubSettings() = default;

    virtual juce::String getName() const = 0;
    /** Replaces the records with the array's; an invalid array leaves them as they were. */
    virtual juce::Result fromVar (const juce::var& value) = 0;
    /** Appends every record to value (made an empty array first when it is not one). */
    virtual juce::Result toVar (juce::var& value) const = 0;

protected:
    PluginGlobalSettings& owner;
};

/**
    A JSON settings file shared by every instance and process of the plug-in on this machine: one root
    object whose properties are sections, each an array of records. Sections are registered by id, read
    from the file once when the object is made, and written back one at a time: each save merges its own
    section into what the file holds at that moment, so sections other instances or processes saved
    survive, and properties it does not know stay as they were.

    Saves run on the message thread. Across processes, each save's read-modify-write happens under one
    inter-process lock and the new text replaces the file by rename, so a reader never sees half a file.
    A file that does not parse, or whose root is not an object, is never rewritten.
*/
class PluginGlobalSettings : public Sorvik::OwnedPointersArray<PluginGlobalSettingsSubSettings>
{
public:
    using SubSettings = PluginGlobalSettingsSubSettings;

    explicit PluginGlobalSettings (const juce::File& file);
    ~PluginGlobalSettings() override;

    SubSettings* getSubSettings (int id) const;
    void addSubSettings (int id, std::unique_ptr<SubSettings> section);

    /** Merges one section into the file. */
    juce::Result saveSubSettings (const SubSettings& section);

    const juce::File& getFile() const noexcept
    {
        return file;
    }

    /** How long a save waits for another process's save before it gives up. */
    static constexpr int interProcessLockTimeoutMs = 5000;
    static constexpr const char* interProcessLockName = "Kestrune Settings";

protected:
    /** Reads every registered section from the file, each even after an earlier one failed; when any
        failed, saves every section so a missing, empty or incomplete file becomes whole. */
    juce::Result load();

private:
    std::unordered_map<int, SubSettings*> sectionsById;
    juce::File file;
};
