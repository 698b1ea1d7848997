/*
 * Carries out the user's actions on preset folders and files, and keeps the clipboard for copied
 * settings. Most actions come in two halves: one shows a dialog and returns at once, and its OK
 * callback calls a worker that makes the change and returns an error text, empty on success, for
 * showErrorIfAny. Folder workers go through every store in turn, while preset workers pick one
 * store by the name of its root folder. The stores answer lookups from what they last read, so a
 * worker that changes files directly calls readFolders afterwards.
 */
#include "UserPresetOperations.h"

#include "PluginProcessor.h"
#include "editor/capture/CaptraComponent.h"
#include "extensions/juce/PluginProperties.h"
#include "extensions/juce/modules/sorvik_gui_basics/looks/PopupAlertsLookAndFeel.h"
#include "extensions/juce/modules/sorvik_gui_basics/widgets/AlertManager.h"
#include "presets/PresetType.h"
#include "presets/ProgramBankManager.h"

#include <algorithm>
#include <memory>

namespace
{
/** The program "Copy Settings" filled, for every page of every instance; made by the first copy and kept until
    the process ends. Message thread only, so it needs no lock. */
std::unique_ptr<Sorvik::Program> settingsClipboard;

/** The alert caps its height a little below its parent's, and then lays its buttons over its last fields; in a
    short plug-in window the fields move closer together (each label stays above its box) until they clear the
    buttons. */
void fitFieldsAboveButtons (juce::AlertWindow& window)
{
    constexpr int labelHeight = 14, minimumGap = 2, buttonGap = 8;
    std::vector<juce::Component*> fields;
    // Starts at the window's height, so a window without buttons is limited by its lower edge.
    int buttonsTop = window.getHeight();

    for (int i = 0; i < window.getNumChildComponents(); ++i)
    {
        auto* child = window.getChildComponent (i);
        if (dynamic_cast<juce::Button*> (child) != nullptr)
            buttonsTop = std::min (buttonsTop, child->getY());
        else if (dynamic_cast<juce::TextEditor*> (child) != nullptr || dynamic_cast<juce::ComboBox*> (child) != nullptr)
            fields.push_back (child);
    }

    if (fields.empty() || fields.back()->getBottom() + buttonGap <= buttonsTop)
        return;

    std::sort (fields.begin(), fields.end(), [] (auto* a, auto* b) { return a->getY() < b->getY(); });
    const auto top = fields.front()->getY() - labelHeight;
    const auto count = static_cast<int> (fields.size());
    // The fields share the height between the first label and the buttons. With the buttons at
    // 300, the first label at 60 and four fields, the step is (300 − 8 − 60) / 4 = 58. The lower
    // limit of label, field and gap, 38 for a field 22 high, keeps neighbouring rows from running
    // into each other.
    const auto step =
        std::max ((buttonsTop - buttonGap - top) / count, labelHeight + fields.front()->getHeight() + minimumGap);

    for (int i = 0; i < count; ++i)
        fields[(std::size_t) i]->setTopLeftPosition (fields[(std::size_t) i]->getX(), top + i * step + labelHeight);
}

// The std::string texts here are UTF-8. They need fromUTF8, because a juce::String built straight
// from a char pointer expects plain ASCII.
juce::String fromUtf8 (const std::string& text)
{
    return juce::String::fromUTF8 (text.c_str());
}

std::string toUtf8 (const juce::String& text)
{
    return text.toStdString();
}
} // namespace

UserPresetOperations::UserPresetOperations (KestruneProfilerAudioProcessor& processorToUse, juce::Component& parent,
                                            std::vector<ProgramBankManager*> storesToUse)
    : processor (processorToUse)
    , dialogParent (parent)
    , stores (std::move (storesToUse))
{
    // getBankManagerForRoot falls back on the first store and addBank reads its folder, so an
    // empty list has no valid use. The stores are plain pointers that this class does not own, and
    // they have to outlive it.
    jassert (! stores.empty());
}

UserPresetOperations::~UserPresetOperations() = default;

//==============================================================================
std::string UserPresetOperations::getRootName (const ProgramBankManager& store)
{
    // Only the last part of the path identifies a store, so two stores whose root folders share a
    // name could not be told apart.
    return lastPathComponent (store.getRootFolder().getFullPathName().toStdString());
}

// The first store with a matching root name wins. An unknown root stops a debug build at the
// assertion; a release build goes on with the first store.
ProgramBankManager& UserPresetOperations::getBankManagerForRoot (const std::string& root) const
{
    for (auto* store : stores)
        if (getRootName (*store) == root)
            return *store;

    jassertfalse;
    return *stores.front();
}

// An empty leaveOut excludes nothing. The order of the names matters to addPreset, which turns the
// chosen index back into a folder through the same list.
juce::StringArray UserPresetOperations::getFolderNames (const std::string& root, const std::string& leaveOut) const
{
    juce::StringArray names;

    for (const auto& [name, size] : getBankManagerForRoot (root).getFolderSizes())
        if (leaveOut.empty() || name != leaveOut)
            names.add (fromUtf8 (name));

    return names;
}

// Decides in addNewPreset between saving over the stored preset and asking for a new name, and in
// editPresetInfo whether the loaded program may need the new values too.
bool UserPresetOperations::holdsCurrentProgram (const ProgramBankManager& store) const
{
    return store.containsProgram (processor.getCurrentProgramObject());
}

//==============================================================================
juce::AlertWindow* UserPresetOperations::createDialog (const juce::String& title, const juce::String& message)
{
    return AlertManager::createAlertWindow (juce::MessageBoxIconType::NoIcon, title, message, &dialogParent,
                                            &Sorvik::juce_ext::PopupAlertsLookAndFeel::getInstance());
}

// Takes a dialog that already has its fields, adds the two buttons and shows it without waiting.
// onOk runs later and only for result 1, so it must hold copies of what it needs; a reference to a
// caller's local would be dead by then.
void UserPresetOperations::showDialog (juce::AlertWindow* dialog, std::function<void (juce::AlertWindow&)> onOk,
                                       const char* nameField)
{
    dialog->addButton ("OK", 1, juce::KeyPress (juce::KeyPress::returnKey));
    dialog->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));

    // The window lives until its callbacks have run; the operations may have gone with their page by then.
    AlertManager::showAlert (
        dialog,
        juce::ModalCallbackFunction::create (
            [self = juce::WeakReference<UserPresetOperations> (this),
             window = juce::Component::SafePointer<juce::AlertWindow> (dialog), onOk = std::move (onOk)] (int result)
            {
                // The callers' onOk functions hold a plain this pointer, and this test of the weak
                // reference is what lets them use it. Cancel and the escape key give 0 and change
                // nothing.
                if (result == 1 && self != nullptr && window != nullptr)
                    onOk (*window);
            }),
        false, nullptr, 8);

    // Done after the alert is shown, since a component can take the keyboard focus only while it
    // is on screen.
    if (nameField != nullptr)
        if (auto* field = dialog->getTextEditor (nameField))
            field->grabKeyboardFocus();
}

// Shows the descriptive texts of a stored preset for editing and writes them back on Save. The
// root decides which fields are offered, and when the edited preset is also the loaded one, the
// processor's program gets the same values.
void UserPresetOperations::editPresetInfo (const std::string& root, const std::string& folder,
                                           const std::string& preset, const std::string& firstRoot,
                                           std::function<void()> onChanged)
{
    enum class Kind
    {
        chain,
        compressor,
        model
    };
    const auto folderName = [] (const juce::File& f) { return f.getFileName().toStdString(); };
    // The first root is treated as a chain even if its folder name matches one of the two others.
    // Any root that matches neither is a chain as well.
    auto kind = Kind::chain;
    if (root != firstRoot && root == folderName (Sorvik::PluginProperties::getCaptraCompressorsFolder()))
        kind = Kind::compressor;
    else if (root != firstRoot && root == folderName (Sorvik::PluginProperties::getCaptraModelsFolder()))
        kind = Kind::model;

    const auto stored = getBankManagerForRoot (root).findProgram (folder, preset);
    if (stored == nullptr)
        return;

    // A missing key and a value that is not a string both read as an empty text, so the dialog can
    // open for programs without this metadata.
    const auto valueOf = [&stored] (const char* key)
    {
        const auto& metadata = stored->getMetadataMap();
        const auto entry = metadata.find (key);
        return entry != metadata.end() && entry->second.value.is_string()
                   ? fromUtf8 (entry->second.value.get_ref<const std::string&>())
                   : juce::String();
    };

    auto* dialog = createDialog ("Edit Preset Info", {});
    dialog->addTextEditor ("PresetName", fromUtf8 (preset), "Preset Name: ");
    // The name is shown for orientation only; the callback saves under the name it captured, and
    // changing it is left to renamePreset.
    dialog->getTextEditor ("PresetName")->setReadOnly (true);

    struct Field
    {
        const char* key;
        const char* label;
    };
    // The list is used twice: it creates the text editors here, and a copy goes into the callback
    // to read them back by the same keys. A chain gets five text fields, a compressor
    // TraceCompressor and TraceNotes, a model TracePreamp and TraceNotes.
    std::vector<Field> fields;
    if (kind == Kind::chain)
    {
        // The box shows categoryNames while the program stores categoryValues, so the same index
        // has to mean the same category in both lists.
        dialog->addComboBox ("TraceCategory", CaptraComponent::categoryNames(), "Category: ");
        // The alert selects a box's first entry itself: a category it does not know shows no choice instead.
        const auto index = CaptraComponent::categoryValues().indexOf (valueOf ("TraceCategory"));
        auto* category = dialog->getComboBoxComponent ("TraceCategory");
        if (index >= 0)
            category->setSelectedItemIndex (index, juce::sendNotificationAsync);
        else
            category->setSelectedId (0, juce::sendNotificationAsync);
    }
    if (kind != Kind::compressor)
        fields.push_back ({ "TracePreamp", "Color: " });
    if (kind != Kind::model)
        fields.push_back ({ "TraceCompressor", kind == Kind::chain ? "Dynamics: " : "Compression: " });
    if (kind == Kind::chain)
    {
        fields.push_back ({ "TraceMasterEq", "Master EQ: " });
        fields.push_back ({ "TraceEffect", "Effects: " });
    }
    // The notes must stay the last field, because the callback takes the last collected value as
    // the notes text.
    fields.push_back ({ "TraceNotes", "Notes: " });
    for (const auto& field : fields)
        dialog->addTextEditor (field.key, valueOf (field.key), field.label);

    dialog->addButton ("Save", 1, juce::KeyPress (juce::KeyPress::returnKey));
    dialog->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));

    const auto isChain = kind == Kind::chain;
    AlertManager::showAlert (
        dialog,
        juce::ModalCallbackFunction::create (
            [self = juce::WeakReference<UserPresetOperations> (this),
             window = juce::Component::SafePointer<juce::AlertWindow> (dialog), root, folder, preset, fields, isChain,
             onChanged = std::move (onChanged)] (int result)
            {
                if (result != 1 || self == nullptr || window == nullptr)
                    return;

                // The program is looked up again rather than captured, so the edit applies to what
                // the store holds at the time of saving and not to what it held when the dialog
                // opened.
                auto& store = self->getBankManagerForRoot (root);
                const auto still = store.findProgram (folder, preset);
                if (still == nullptr)
                    return; // gone since the dialog opened

                std::vector<std::pair<std::string, std::string>> values;
                if (isChain)
                {
                    const auto index = window->getComboBoxComponent ("TraceCategory")->getSelectedItemIndex();
                    values.emplace_back ("TraceCategory", index >= 0 ? toUtf8 (CaptraComponent::categoryValues()[index])
                                                                     : std::string());
                }
                for (const auto& field : fields)
                    values.emplace_back (field.key, toUtf8 (window->getTextEditorContents (field.key)));

                // The edit goes into a copy; the store's own program is not changed in place but
                // through savePreset.
                Sorvik::Program copy (*still);
                for (const auto& [key, value] : values)
                    copy.setMetadataValue (key, value);
                self->showErrorIfAny (fromUtf8 (store.savePreset (copy, folder, preset, true, true, true)));

                auto& processor = self->processor;
                const auto& current = processor.getCurrentProgramObject();
                // current refers to the processor's own program, so the modified mark has to be
                // read before loadProgram below clears it.
                const auto wasModified = current.isModified();
                // The store, the folder and the name must all match; a preset of the same name in
                // another folder does not touch the loaded program.
                if (self->holdsCurrentProgram (store) && current.getBank() == folder && current.getName() == preset)
                {
                    // Starts from the loaded program and not from the stored one, so parameter
                    // changes the user has not saved yet survive the edit of the texts.
                    Sorvik::Program updated (current);
                    for (const auto& [key, value] : values)
                        updated.setMetadataValue (key, value);
                    processor.loadProgram (updated);

                    // The load clears the modified mark; two undoable notes writes put it back.
                    if (wasModified)
                    {
                        processor.setProgramAttributeWithUndo ("TraceNotes", std::string());
                        // The second write leaves the notes as they were just saved, since
                        // values.back() is the TraceNotes text.
                        processor.setProgramAttributeWithUndo ("TraceNotes", values.back().second);
                    }
                }

                if (onChanged)
                    onChanged();
            }),
        false, nullptr, isChain ? 6 : 1);
    // Has to follow the adding of the buttons, because their upper edge is what the fields are
    // fitted to.
    fitFieldsAboveButtons (*dialog);
}

// Empty text means success, so a worker's result can be passed in directly without a test at each
// call.
void UserPresetOperations::showErrorIfAny (const juce::String& text)
{
    if (text.isEmpty())
        return;

    auto* alert = createDialog ("Error", text);
    alert->addButton ("OK", 0, juce::KeyPress (juce::KeyPress::escapeKey), juce::KeyPress (juce::KeyPress::returnKey));
    AlertManager::showAlert (alert, nullptr, false, nullptr, 8);
}

//==============================================================================
void UserPresetOperations::addBank()
{
    auto* dialog = createDialog ("Create New Folder", "Enter the new folder name:");
    // The proposal is free in the first store only; createFolder checks every store once the user
    // has confirmed a name.
    const auto proposed = stores.front()->getRootFolder().getNonexistentChildFile ("New Folder", {}, true);
    dialog->addTextEditor ("BankName", proposed.getFileName(), {});
    showDialog (
        dialog,
        [this] (juce::AlertWindow& window)
        { showErrorIfAny (fromUtf8 (createFolder (toUtf8 (window.getTextEditorContents ("BankName"))))); },
        "BankName");
}

// Creates the folder in every store, which keeps their folder lists alike. The typed name is made
// legal first, so the check for an existing folder and the creation work with the same name. The
// first error ends the loop and is returned.
std::string UserPresetOperations::createFolder (const std::string& typedName)
{
    const auto name = ProgramBankManager::makeLegalName (typedName);

    for (auto* store : stores)
    {
        const auto error =
            store->findFolder (name).has_value()
                ? "A folder named '" + name + "' already exists, please remove it and try again or choose another name."
                : store->createFolder (name);

        if (! error.empty())
            return error;
    }

    return {};
}

// Asks for a name and a folder, then saves the current program as a new preset there. The root is
// fixed by the caller; the folder passed in is only the first choice in the box.
void UserPresetOperations::addPreset (std::string root, std::string folder, std::string name)
{
    if (name.empty())
        name = "New Preset";

    auto& store = getBankManagerForRoot (root);
    auto proposed = fromUtf8 (name);

    // A free file name can be looked for only in a folder the store knows; otherwise the name is
    // proposed as it is. getProgramFile with an empty preset name gives the folder's directory.
    if (store.findFolder (folder).has_value())
        proposed = store.getProgramFile (folder, {})
                       .getNonexistentChildFile (proposed, ProgramBankManager::fileExtension, true)
                       .getFileNameWithoutExtension();

    auto* dialog = createDialog ("Add new preset", "Enter the new preset name:");
    dialog->addTextEditor ("PresetName", proposed, {});
    const auto folders = getFolderNames (root, {});
    dialog->addComboBox ("BankName", folders, {});
    auto* choice = dialog->getComboBoxComponent ("BankName");
    // indexOf gives −1 for a folder that is not listed, and the max turns that into the first
    // entry.
    choice->setSelectedItemIndex (std::max (0, folders.indexOf (fromUtf8 (folder))), juce::sendNotificationAsync);

    showDialog (
        dialog,
        [this, root, folders] (juce::AlertWindow& window)
        {
            const auto index = window.getComboBoxComponent ("BankName")->getSelectedItemIndex();
            const auto target = folders[index]; // an empty text when nothing is chosen
            showErrorIfAny (fromUtf8 (
                saveCurrentAsNewPreset (root, toUtf8 (target), toUtf8 (window.getTextEditorContents ("PresetName")))));
        },
        "PresetName");
}

// Saves the current program under the typed name and, if that worked, loads the stored program
// back, which makes the new preset the current one. On an error the current program stays as it
// was.
std::string UserPresetOperations::saveCurrentAsNewPreset (const std::string& root, const std::string& folder,
                                                          const std::string& typedName)
{
    auto& store = getBankManagerForRoot (root);
    const auto name = ProgramBankManager::makeLegalName (typedName);
    const auto error = store.savePreset (processor.getCurrentProgramObject(), folder, name, false, false, true);

    if (error.empty())
        if (const auto stored = store.findProgram (folder, name))
            processor.loadProgram (*stored);

    return error;
}

// A current program that already belongs to this store is saved over its preset without a
// question, and the folder argument is then not used. Any other program goes through the dialog.
void UserPresetOperations::addNewPreset (const std::string& root, const std::string& folder)
{
    if (holdsCurrentProgram (getBankManagerForRoot (root)))
        showErrorIfAny (fromUtf8 (saveCurrentOverStoredPreset (root)));
    else
        addPreset (root, folder, "New Preset");
}

std::string UserPresetOperations::saveCurrentOverStoredPreset (const std::string& root)
{
    auto& store = getBankManagerForRoot (root);
    // Copied first: the load below replaces the current program's name and bank with themselves.
    const Sorvik::Program current (processor.getCurrentProgramObject());
    // Bank and name come from the program itself, so the save goes to the preset it was loaded
    // from.
    const auto error = store.savePreset (current, current.getBank(), current.getName(), true, true, true);

    if (error.empty())
        if (const auto stored = store.findProgram (current.getBank(), current.getName()))
            processor.loadProgram (*stored);

    return error;
}

//==============================================================================
void UserPresetOperations::renameBank (std::string folder)
{
    auto* dialog = createDialog ("Rename Folder", "Enter the new folder name:");
    dialog->addTextEditor ("BankName", fromUtf8 (folder), {});
    showDialog (
        dialog,
        [this, folder] (juce::AlertWindow& window)
        { showErrorIfAny (fromUtf8 (renameFolder (folder, toUtf8 (window.getTextEditorContents ("BankName"))))); },
        "BankName");
}

// Renames the folder in every store: the directory is moved first, then each preset file is
// written again with the new bank name, and finally the store reads its folders anew. The checks
// come before the move, so a refused name leaves that store's directory untouched.
std::string UserPresetOperations::renameFolder (const std::string& folder, const std::string& typedName)
{
    const auto name = ProgramBankManager::makeLegalName (typedName);

    for (auto* store : stores)
    {
        // Compared after the name was made legal, so a typed name that differs only in removed
        // characters counts as unchanged and gives no error.
        if (name == folder)
            continue;

        const auto programs = store->findFolder (folder);

        if (! programs.has_value())
            return "Error renaming the folder - folder does not exist.\n" + folder;

        if (name.empty())
            return "Folder name cannot be empty";

        if (store->findFolder (name).has_value())
            return "A folder named '" + name
                   + "' already exists.\nPlease remove it and try again or choose another name.";

        const auto oldDirectory = store->getProgramFile (folder, {});

        // A folder the store knows may have no directory on disk; it is created so that the move
        // below has something to move.
        if (! oldDirectory.exists())
            oldDirectory.createDirectory();

        if (! oldDirectory.moveFileTo (oldDirectory.getSiblingFile (fromUtf8 (name))))
            return "Error renaming folder";

        // A failed write is remembered instead of returned at once, so the remaining presets are
        // still written and the store is still read again. With several failures the last one is
        // reported.
        std::string error;

        for (const auto& [presetName, stored] : *programs)
        {
            // The stored programs are what their files hold, never edited in place; resetting one to its
            // parameter defaults could only replace saved values with older ones.
            Sorvik::Program program (*stored);
            // A program carries the name of its bank, so moving the directory alone would not be
            // enough.
            program.setBank (name);
            program.setModified (false);
            const auto file = store->getProgramFile (name, presetName);

            // Written as UTF-8 without a byte order mark.
            if (! file.replaceWithText (fromUtf8 (program.toJson().dump()), false, false, nullptr))
                error = "Error while saving the preset.\nPlease check your user permissions for the folder:\n"
                        + file.getFullPathName().toStdString();
        }

        // The map is read again from the disk rather than patched, so it holds exactly what the move and the
        // writes left (a failed write included); the read announces the tree change.
        store->readFolders();

        if (! error.empty())
            return error;
    }

    return {};
}

void UserPresetOperations::renamePreset (std::string root, std::string folder, std::string preset)
{
    auto* dialog = createDialog ("Rename Preset", "Enter the new preset name:");
    dialog->addTextEditor ("PresetName", fromUtf8 (preset), {});
    showDialog (
        dialog,
        [this, root, folder, preset] (juce::AlertWindow& window)
        {
            showErrorIfAny (
                fromUtf8 (renamePresetTo (root, folder, preset, toUtf8 (window.getTextEditorContents ("PresetName")))));
        },
        "PresetName");
}

// Renames by saving under the new name and then deleting the old file. Renaming "Lead" to "Solo"
// first saves "Solo" and only then removes "Lead", so a failed save leaves the old preset in
// place.
std::string UserPresetOperations::renamePresetTo (const std::string& root, const std::string& folder,
                                                  const std::string& preset, const std::string& typedName)
{
    const auto name = ProgramBankManager::makeLegalName (typedName);

    // An unchanged name has to end here: going on would save the preset onto itself and then
    // delete that same file.
    if (name == preset)
        return {};

    auto& store = getBankManagerForRoot (root);
    const auto stored = store.findProgram (folder, preset);

    if (stored == nullptr)
        return "The preset you are trying to rename does not exist.\n" + preset;

    const auto error = store.savePreset (*stored, folder, name, false, false, true);

    if (error.empty())
    {
        store.getProgramFile (folder, preset).deleteFile();
        // The old file was deleted behind the store's back, and without this read the old name
        // would still be found.
        store.readFolders();
    }

    return error;
}

void UserPresetOperations::movePreset (const std::string& root, const std::string& folder, const std::string& preset,
                                       const std::string& targetFolder)
{
    showErrorIfAny (fromUtf8 (movePresetTo (root, folder, preset, targetFolder)));
}

// Works like renamePresetTo, with the folder changing in place of the name. Source and target are
// looked up in the same store, so a preset cannot move to another root this way.
std::string UserPresetOperations::movePresetTo (const std::string& root, const std::string& folder,
                                                const std::string& preset, const std::string& targetFolder)
{
    // Dropping a preset on its own folder counts as success; going on would delete the file that
    // was just saved.
    if (targetFolder == folder)
        return {};

    auto& store = getBankManagerForRoot (root);
    const auto stored = store.findProgram (folder, preset);

    if (stored == nullptr)
        return "The preset you are trying to move does not exist.\n" + preset;

    const auto error = store.savePreset (*stored, targetFolder, preset, false, false, true);

    if (error.empty())
    {
        store.getProgramFile (folder, preset).deleteFile();
        store.readFolders();
    }

    return error;
}

//==============================================================================
void UserPresetOperations::deleteBank (std::string folder)
{
    auto* dialog = createDialog ("Delete Folder", "Are you sure you want to delete '" + fromUtf8 (folder) + "'?");
    // The question has no text field, so no field name is passed and nothing takes the focus.
    showDialog (
        dialog, [this, folder] (juce::AlertWindow&) { showErrorIfAny (fromUtf8 (deleteFolder (folder))); }, nullptr);
}

std::string UserPresetOperations::deleteFolder (const std::string& folder)
{
    // A store without the folder counts as an error, just as in renameFolder: both expect every
    // store to have the same folders, as createFolder makes them.
    for (auto* store : stores)
    {
        const auto directory = store->getProgramFile (folder, {});
        const auto path = directory.getFullPathName().toStdString();

        if (! store->findFolder (folder).has_value())
            return "Error deleting the folder - bank does not exist.\n" + path;

        // Removes the whole directory with everything in it, including files the store does not
        // list as presets.
        if (! directory.deleteRecursively())
            return "Error deleting the folder.\nPlease check your user permissions for the folder:\n" + path;

        store->readFolders();
    }

    return {};
}

void UserPresetOperations::deletePreset (std::string root, std::string folder, std::string preset)
{
    // The same title as for folders: the question names what goes.
    auto* dialog = createDialog ("Delete Folder", "Are you sure you want to delete '" + fromUtf8 (preset) + "'?");
    showDialog (
        dialog,
        [this, root, folder, preset] (juce::AlertWindow&)
        { showErrorIfAny (fromUtf8 (deletePresetFile (root, folder, preset))); },
        nullptr);
}

// Looks up the folder and the preset separately, so the message can say which of the two is gone,
// for instance when it was removed while the question was still open.
std::string UserPresetOperations::deletePresetFile (const std::string& root, const std::string& folder,
                                                    const std::string& preset)
{
    auto& store = getBankManagerForRoot (root);
    const auto programs = store.findFolder (folder);

    if (! programs.has_value())
        return "Error deleting the program - bank does not exist.\n" + folder;

    if (! programs->contains (preset))
        return "Error deleting the program - program does not exist.\n" + preset;

    const auto file = store.getProgramFile (folder, preset);

    if (! file.deleteFile())
        return "Error deleting the file.\nPlease check your user permissions for the file:\n"
               + file.getFullPathName().toStdString();

    // Reached only after the file is gone; the earlier returns leave both the disk and the store's
    // list as they were.
    store.readFolders();
    return {};
}

//==============================================================================
void UserPresetOperations::copySettings()
{
    const auto& current = processor.getCurrentProgramObject();

    // The first copy clones the whole program, and later ones only refill the same object. A
    // pointer from getClipboardProgram therefore stays valid across copies, but its values change
    // with them.
    if (settingsClipboard != nullptr)
        settingsClipboard->copyValuesFrom (current);
    else
        settingsClipboard = std::make_unique<Sorvik::Program> (current);
}

void UserPresetOperations::pasteSettings()
{
    // Nothing was copied yet, so the current program is left alone.
    if (settingsClipboard == nullptr)
        return;

    // The processor takes a whole program over in one hand-over and reloads it; the audio thread never sees a
    // half-pasted program.
    Sorvik::Program pasted (processor.getCurrentProgramObject());
    // The values go into a copy of the current program, so whatever copyValuesFrom does not
    // transfer stays that of the current program.
    pasted.copyValuesFrom (*settingsClipboard);
    processor.loadProgram (pasted);
}

// Becomes true with the first copy made in any instance of the process and stays true from then
// on.
bool UserPresetOperations::hasClipboardProgram()
{
    return settingsClipboard != nullptr;
}

// Null until the first copy. The clipboard keeps ownership, so the caller must not delete the
// program.
const Sorvik::Program* UserPresetOperations::getClipboardProgram()
{
    return settingsClipboard.get();
}
