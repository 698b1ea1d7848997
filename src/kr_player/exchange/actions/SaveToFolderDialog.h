#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

/**
    The "Download Trace" dialog of an exchange item: "Save in folder: " offers "Create new" (id 1) and the folders
    of the item's type (ids 2, 3, ...), and the folder name field "BankName" holds the proposed name while
    "Create new" is chosen, or the chosen folder's name, read-only. "Save" answers 1 (Return), "Cancel" 0
    (Escape). The dialog is a hidden child of the editor, in the shared popup look; its owner shows it modally.
    Message thread.
*/
class SaveToFolderDialog
{
public:
    SaveToFolderDialog() = delete;

    static constexpr const char* title = "Download Trace";
    static constexpr const char* choiceName = "BankNameChoice";
    static constexpr const char* nameFieldName = "BankName";
    static constexpr int createNewId = 1;

    /** The dialog inside editor; the folder choice's first change notification arrives asynchronously. */
    static std::unique_ptr<juce::AlertWindow> create (juce::Component& editor, const juce::StringArray& folders,
                                                      const juce::String& proposedName);

    /** The folder name field's text, empty when the field is missing. */
    static juce::String getTypedName (juce::AlertWindow& dialog);

    /** Centres the dialog on its parent at its size and runs it modally with the callback (kept, not deleted,
        when dismissed); the name field takes the keyboard focus. */
    static void showModal (juce::AlertWindow& dialog, juce::ModalComponentManager::Callback* callback);
};
