#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <string>
#include <vector>

class KestruneProfilerAudioProcessor;
class ProgramBankManager;

namespace Sorvik
{
class Program;
}

/**
    What a user presets page does to folders and presets on disk: create, rename and delete folders in every
    store of the page (the capture stores keep parallel folders), save the current program as a new preset or
    over its stored one, rename, move and delete presets. Each dialog asks through a modal alert over the dialog
    parent and acts only on OK; every failure ends in one "Error" alert.

    Every typed name is made a legal file name first, so nothing typed reaches outside its store's root folder.
    Operations over several stores stop at the first store that fails; the stores handled before keep their
    change. After a rename, move or delete a store reads its folders again, so its folder map is what the disk
    holds; the stores announce every change, on which the page's tree rebuilds.

    The settings clipboard ("Copy Settings", "Paste Settings") is one program for the whole process, shared by
    every page of every plug-in instance. Message thread only.
*/
class UserPresetOperations
{
public:
    /** The stores in the page's order (not empty); the processor and the dialog parent outlive this object. */
    UserPresetOperations (KestruneProfilerAudioProcessor& processor, juce::Component& dialogParent,
                          std::vector<ProgramBankManager*> stores);
    ~UserPresetOperations();

    //==============================================================================
    /** "Create New Folder", proposing "New Folder" (bracket-numbered when taken) in the first store's root. */
    void addBank();

    /** "Add new preset": saves the current program under the typed name in the chosen folder of the root's
        store and makes the new preset the current program. */
    void addPreset (std::string root, std::string folder, std::string name);

    /** Writes the current program over its stored preset when the root's store holds it, else asks as
        addPreset with "New Preset" in the folder. */
    void addNewPreset (const std::string& root, const std::string& folder);

    void renameBank (std::string folder);
    void renamePreset (std::string root, std::string folder, std::string preset);
    void deleteBank (std::string folder);
    void deletePreset (std::string root, std::string folder, std::string preset);

    /** The move action of one "Move Preset To..." entry; it asks nothing. */
    void movePreset (const std::string& root, const std::string& folder, const std::string& preset,
                     const std::string& targetFolder);

    /** "Edit Preset Info" for a stored capture: the kind is a signal chain when root is firstRoot (the captures
        page's first store), else a compressor or a model by the capture folders' names; its fields come from the
        stored capture. "Save" writes them over the file (when the capture is still there), sets them on the
        current program too when it is this capture, then runs onChanged. */
    void editPresetInfo (const std::string& root, const std::string& folder, const std::string& preset,
                         const std::string& firstRoot, std::function<void()> onChanged);

    /** The "Error" alert, when the text is not empty. */
    void showErrorIfAny (const juce::String& text);

    //==============================================================================
    // The work behind the dialogs, on the names as typed: an error text, empty on success.

    std::string createFolder (const std::string& typedName);
    std::string renameFolder (const std::string& folder, const std::string& typedName);
    std::string deleteFolder (const std::string& folder);
    std::string saveCurrentAsNewPreset (const std::string& root, const std::string& folder,
                                        const std::string& typedName);
    std::string saveCurrentOverStoredPreset (const std::string& root);
    std::string renamePresetTo (const std::string& root, const std::string& folder, const std::string& preset,
                                const std::string& typedName);
    std::string movePresetTo (const std::string& root, const std::string& folder, const std::string& preset,
                              const std::string& targetFolder);
    std::string deletePresetFile (const std::string& root, const std::string& folder, const std::string& preset);

    //==============================================================================
    /** The first store whose root name is root; the first store (with a debug assertion) when none is. */
    ProgramBankManager& getBankManagerForRoot (const std::string& root) const;

    /** The store's folder names in folder-map order, without leaveOut (an empty text leaves none out). */
    juce::StringArray getFolderNames (const std::string& root, const std::string& leaveOut) const;

    /** The store has the current program's folder, a program of its name there, and takes its type. */
    bool holdsCurrentProgram (const ProgramBankManager& store) const;

    /** The part of the store's root folder after its last "/". */
    static std::string getRootName (const ProgramBankManager& store);

    const std::vector<ProgramBankManager*>& getStores() const noexcept
    {
        return stores;
    }

    //==============================================================================
    /** "Copy Settings": the first copy makes the clipboard program, later ones copy the current values into it. */
    void copySettings();

    /** "Paste Settings": the clipboard's values into the current program, handed to the processor as one load;
        nothing while the clipboard is empty. */
    void pasteSettings();

    /** Some page of the process has used "Copy Settings". */
    static bool hasClipboardProgram();

    /** The clipboard program, or null. */
    static const Sorvik::Program* getClipboardProgram();

private:
    juce::AlertWindow* createDialog (const juce::String& title, const juce::String& message);
    void showDialog (juce::AlertWindow* dialog, std::function<void (juce::AlertWindow&)> onOk, const char* nameField);

    KestruneProfilerAudioProcessor& processor;
    juce::Component& dialogParent;
    const std::vector<ProgramBankManager*> stores;

    JUCE_DECLARE_WEAK_REFERENCEABLE (UserPresetOperations)
};
