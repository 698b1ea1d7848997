// The folder and preset operations on scratch store roots, as one table: each row opens a dialog (or acts), reads the
// name it proposes, types an answer, confirms, and compares the files after and the "Error" alert. Then "Save
// current preset" in both cases, and the settings clipboard shared by two processors of one process.

#include "editor/user_presets/UserPresetOperations.h"
#include "UserPresetsTreeTestSupport.h"

#include <functional>

namespace
{
using namespace kestrune::test;

// The way these tests reach an open dialog, be it a question or an "Error" alert. It gives null
// when nothing is modal and also when the modal component is not an alert window.
juce::AlertWindow* modalAlert()
{
    return dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent());
}

/** The store kind a one-letter tag names: U user presets, S signal chains, C compressors, M models. */
PresetType kindOf (char tag)
{
    // 'U' has no case of its own: it and any unknown tag take the default, the user presets.
    switch (tag)
    {
        case 'S':
            return SignalChainPresetType;
        case 'C':
            return CompressorPresetType;
        case 'M':
            return ModelPresetType;
        default:
            return UserPresetType;
    }
}

// Indexed by the numeric value of PresetType in listing(), so the order must follow that enum and
// agree with kindOf().
const char tags[] = { 'U', 'S', 'C', 'M' };

/** Everything under the four roots, one line each: "U:Rock/" for a folder, "U:Rock/Lead" for a preset file. */
std::vector<std::string> listing (const ScratchStores& stores)
{
    std::vector<std::string> lines;
    for (int kind = 0; kind < 4; ++kind)
    {
        const auto root = stores.store ((PresetType) kind).getRootFolder();
        std::vector<std::string> ofKind;
        for (const auto& file : root.findChildFiles (juce::File::findFilesAndDirectories, true))
        {
            auto path = file.getRelativePathFrom (root);
            // Only the preset extension is cut off. A name without ".ph" comes back whole, so
            // "notes.txt" stays recognisable in the expected lists.
            path = file.isDirectory() ? path + "/" : path.upToLastOccurrenceOf (".ph", false, false);
            ofKind.push_back (std::string (1, tags[kind]) + ":" + path.toStdString());
        }
        // The order of a directory search is not guaranteed, so each store's lines are sorted; the
        // stores themselves stay in the order of the tags. The sort goes by character, which puts
        // "U:New Folder(2)/" before "U:New Folder/", as '(' comes before '/'.
        std::sort (ofKind.begin(), ofKind.end());
        lines.insert (lines.end(), ofKind.begin(), ofKind.end());
    }
    return lines;
}

/** Makes the folders ("U:Rock/") and presets ("U:Rock/Lead") of the lines through the stores; "X:Pop/notes.txt"
    writes a file under the user presets root behind the store's back. */
void make (const ScratchStores& stores, const std::vector<std::string>& lines)
{
    // Each line is cut at its first slash: "U:Rock/Lead" gives folder "Rock" and preset "Lead",
    // while "U:Rock/" leaves the preset empty and makes just the folder. A failed assertion in
    // here ends this function only, not the test that called it.
    for (const auto& line : lines)
    {
        if (line[0] == 'X')
        {
            // Written straight to the disk, so the store's folder map does not know the directory.
            // That is how a rename can pass the check for taken names and still fail on the disk.
            const auto file = stores.userPresets().getRootFolder().getChildFile (juce::String (line.substr (2)));
            file.getParentDirectory().createDirectory();
            file.replaceWithText ("not a preset");
            continue;
        }

        const auto kind = kindOf (line[0]);
        const auto path = juce::String (line.substr (2));
        const auto folder = path.upToFirstOccurrenceOf ("/", false, false).toStdString();
        const auto preset = path.fromFirstOccurrenceOf ("/", false, false).toStdString();
        if (preset.empty())
            ASSERT_EQ (stores.store (kind).createFolder (folder), "");
        else if (kind == UserPresetType)
            stores.saveUserPreset (folder, preset);
        else
            stores.saveCapture (kind, folder, preset);
    }
}

// Supplies the two steps that follow an opened dialog: answer() fills it in and confirms,
// takeError() then collects the complaint, if there is one.
class UserPresetOperationsTest : public TreeSuite
{
protected:
    /** Confirms the open dialog with the typed text in its name field (null keeps what it proposes). */
    static void answer (const char* field, const char* typed)
    {
        // Returns void because ASSERT_NE needs that; a missing dialog ends this function and the
        // test goes on to its own checks.
        auto* dialog = modalAlert();
        ASSERT_NE (dialog, nullptr);
        // Delete questions have no name field, so both pointers are tested before an editor is
        // looked up.
        if (typed != nullptr && field != nullptr)
            dialog->getTextEditor (field)->setText (juce::String::fromUTF8 (typed));
        pump(); // the combo box's asynchronous selection
        // Result 1 stands for the confirming button, as 0 stands for cancelling elsewhere in these
        // tests.
        dialog->exitModalState (1);
        // Modal callbacks are delivered asynchronously, so the operation itself, and any "Error"
        // alert it opens, happens during this pump.
        pump();
    }

    /** The message of the "Error" alert that is open, after closing it; empty when none is open. */
    static std::string takeError()
    {
        // No alert is a normal outcome and gives an empty text, which is what rows without a
        // complaint expect.
        auto* alert = modalAlert();
        if (alert == nullptr)
            return {};
        EXPECT_EQ (alert->getName(), "Error");
        // Copied before the alert is closed, since the window may be gone once the messages have
        // run.
        const auto text = alert->getDescription().toStdString();
        alert->exitModalState (0);
        pump();
        return text;
    }

    juce::Component parent;
};

// Where an operation covers several stores, it goes through them in turn and stops at the first
// failure without undoing earlier steps. With "C:Live/" already present, adding "Live" makes
// "S:Live/", fails at C and never reaches M, and the expected files say exactly that.
TEST_F (UserPresetOperationsTest, DialogsProposeCheckAndChangeTheFilesOrSayWhy)
{
    if (! hasDisplay())
        GTEST_SKIP() << "alert windows lay out against a display";
    using Open = std::function<void (UserPresetOperations&)>;
    // One row is a whole scenario: files before, the call, what the dialog shows, the answer, then
    // the files and the alert after. An alert ending in a line break is compared as a beginning
    // only; any other must match in full.
    struct Row
    {
        const char* name;
        // Chooses the page: true works on the three capture stores together, false on the user
        // presets alone.
        bool captures;
        std::vector<std::string> before;
        // Kept as a function because the operations object it needs is built anew for each row.
        Open open;
        const char* title;    // null: the operation asks nothing
        const char* field;    // the name field, null for a question
        const char* proposed; // what the field holds when it opens
        const char* typed;    // null keeps the proposal
        std::vector<std::string> after;
        std::string alert;
    };

    const std::string userRoot = findPresetTypeFolder (UserPresetType).value();
    const Open addBank = [] (UserPresetOperations& o) { o.addBank(); };
    // These helpers turn arguments into a call made later. The inner lambda copies the pointers,
    // which stay valid because the rows pass string literals.
    const auto renameBank = [] (const char* folder)
    { return Open ([=] (UserPresetOperations& o) { o.renameBank (folder); }); };
    const auto deleteBank = [] (const char* folder)
    { return Open ([=] (UserPresetOperations& o) { o.deleteBank (folder); }); };
    const auto renamePreset = [userRoot] (const char* folder, const char* preset)
    { return Open ([=] (UserPresetOperations& o) { o.renamePreset (userRoot, folder, preset); }); };
    const auto deletePreset = [userRoot] (const char* folder, const char* preset)
    { return Open ([=] (UserPresetOperations& o) { o.deletePreset (userRoot, folder, preset); }); };
    // The one operation here that opens no question, hence the null title, field, proposal and
    // answer in its rows.
    const auto movePreset = [userRoot] (const char* folder, const char* preset, const char* target)
    { return Open ([=] (UserPresetOperations& o) { o.movePreset (userRoot, folder, preset, target); }); };
    const auto addPreset = [userRoot] (const char* folder, const char* name)
    { return Open ([=] (UserPresetOperations& o) { o.addPreset (userRoot, folder, name); }); };

    // clang-format off
    const Row rows[] = {
        { "new folder in an empty root", false, {}, addBank, "Create New Folder", "BankName", "New Folder", "Rock",
          { "U:Rock/" }, "" },
        { "new folder when one is taken", false, { "U:New Folder/" }, addBank, "Create New Folder", "BankName",
          "New Folder(2)", nullptr, { "U:New Folder(2)/", "U:New Folder/" }, "" },
        { "illegal characters and trailing dots go", false, {}, addBank, "Create New Folder", "BankName",
          "New Folder", "Fo:lk?/*..", { "U:Folk/" }, "" },
        { "a parent reference cleans to nothing", false, {}, addBank, "Create New Folder", "BankName", "New Folder",
          "..", {}, "Folder name cannot be empty" },
        { "a slash cleans to nothing", false, {}, addBank, "Create New Folder", "BankName", "New Folder", "/", {},
          "Folder name cannot be empty" },
        { "a taken folder", false, { "U:Rock/" }, addBank, "Create New Folder", "BankName", "New Folder", "Rock",
          { "U:Rock/" },
          "A folder named 'Rock' already exists, please remove it and try again or choose another name." },
        { "three stores: the first has it, the others are not touched", true, { "S:Live/" }, addBank,
          "Create New Folder", "BankName", "New Folder", "Live", { "S:Live/" },
          "A folder named 'Live' already exists, please remove it and try again or choose another name." },
        { "three stores: the second has it, the first keeps its new folder", true, { "C:Live/" }, addBank,
          "Create New Folder", "BankName", "New Folder", "Live", { "S:Live/", "C:Live/" },
          "A folder named 'Live' already exists, please remove it and try again or choose another name." },
        { "three stores: made in each", true, {}, addBank, "Create New Folder", "BankName", "New Folder", "Live",
          { "S:Live/", "C:Live/", "M:Live/" }, "" },

        { "folder renamed with its presets", false, { "U:Rock/Lead", "U:Rock/Solo" }, renameBank ("Rock"),
          "Rename Folder", "BankName", "Rock", "Jazz/..", { "U:Jazz/", "U:Jazz/Lead", "U:Jazz/Solo" }, "" },
        { "folder renamed to its own name", false, { "U:Rock/Lead" }, renameBank ("Rock"), "Rename Folder",
          "BankName", "Rock", "Rock", { "U:Rock/", "U:Rock/Lead" }, "" },
        { "folder renamed to a taken name", false, { "U:Rock/Lead", "U:Pop/" }, renameBank ("Rock"), "Rename Folder",
          "BankName", "Rock", "Pop", { "U:Pop/", "U:Rock/", "U:Rock/Lead" },
          "A folder named 'Pop' already exists.\nPlease remove it and try again or choose another name." },
        { "folder renamed onto a directory the store has not read", false, { "U:Rock/Lead", "X:Pop/notes.txt" },
          renameBank ("Rock"), "Rename Folder", "BankName", "Rock", "Pop",
          { "U:Pop/", "U:Pop/notes.txt", "U:Rock/", "U:Rock/Lead" }, "Error renaming folder" },
        { "folder renamed to nothing", false, { "U:Rock/" }, renameBank ("Rock"), "Rename Folder", "BankName",
          "Rock", "..", { "U:Rock/" }, "Folder name cannot be empty" },
        { "three stores: renamed until one lacks the folder", true, { "S:Live/A", "M:Live/" }, renameBank ("Live"),
          "Rename Folder", "BankName", "Live", "Stage", { "S:Stage/", "S:Stage/A", "M:Live/" },
          "Error renaming the folder - folder does not exist.\nLive" },

        { "folder deleted", false, { "U:Rock/Lead", "U:Pop/" }, deleteBank ("Rock"), "Delete Folder", nullptr,
          nullptr, nullptr, { "U:Pop/" }, "" },
        { "three stores: deleted until one lacks the folder", true, { "S:Live/A", "C:Live/" }, deleteBank ("Live"),
          "Delete Folder", nullptr, nullptr, nullptr, {}, "Error deleting the folder - bank does not exist.\n" },

        { "preset renamed, illegal characters gone", false, { "U:Rock/Lead" }, renamePreset ("Rock", "Lead"),
          "Rename Preset", "PresetName", "Lead", "So:lo.", { "U:Rock/", "U:Rock/Solo" }, "" },
        { "preset renamed to its own name", false, { "U:Rock/Lead" }, renamePreset ("Rock", "Lead"), "Rename Preset",
          "PresetName", "Lead", "Lead", { "U:Rock/", "U:Rock/Lead" }, "" },
        { "preset renamed to a taken name", false, { "U:Rock/Lead", "U:Rock/Solo" }, renamePreset ("Rock", "Lead"),
          "Rename Preset", "PresetName", "Lead", "Solo", { "U:Rock/", "U:Rock/Lead", "U:Rock/Solo" },
          "A preset named 'Solo' already exists in the destination folder.\nPlease rename it and try again." },
        { "preset renamed to nothing", false, { "U:Rock/Lead" }, renamePreset ("Rock", "Lead"), "Rename Preset",
          "PresetName", "Lead", "../", { "U:Rock/", "U:Rock/Lead" }, "Preset name cannot be empty" },
        { "preset gone before the rename", false, { "U:Rock/" }, renamePreset ("Rock", "Lead"), "Rename Preset",
          "PresetName", "Lead", "Solo", { "U:Rock/" },
          "The preset you are trying to rename does not exist.\nLead" },

        { "preset deleted under the folder's title", false, { "U:Rock/Lead", "U:Rock/Solo" },
          deletePreset ("Rock", "Lead"), "Delete Folder", nullptr, nullptr, nullptr, { "U:Rock/", "U:Rock/Solo" },
          "" },
        { "preset deleted from a missing folder", false, {}, deletePreset ("Rock", "Lead"), "Delete Folder", nullptr,
          nullptr, nullptr, {}, "Error deleting the program - bank does not exist.\nRock" },
        { "missing preset deleted", false, { "U:Rock/" }, deletePreset ("Rock", "Lead"), "Delete Folder", nullptr,
          nullptr, nullptr, { "U:Rock/" }, "Error deleting the program - program does not exist.\nLead" },

        { "preset moved", false, { "U:Rock/Lead", "U:Pop/" }, movePreset ("Rock", "Lead", "Pop"), nullptr, nullptr,
          nullptr, nullptr, { "U:Pop/", "U:Pop/Lead", "U:Rock/" }, "" },
        { "preset moved onto its own folder", false, { "U:Rock/Lead" }, movePreset ("Rock", "Lead", "Rock"), nullptr,
          nullptr, nullptr, nullptr, { "U:Rock/", "U:Rock/Lead" }, "" },
        { "preset moved onto a taken name", false, { "U:Rock/Lead", "U:Pop/Lead" }, movePreset ("Rock", "Lead", "Pop"),
          nullptr, nullptr, nullptr, nullptr, { "U:Pop/", "U:Pop/Lead", "U:Rock/", "U:Rock/Lead" },
          "A preset named 'Lead' already exists in the destination folder.\nPlease rename it and try again." },
        { "missing preset moved", false, { "U:Rock/", "U:Pop/" }, movePreset ("Rock", "Lead", "Pop"), nullptr,
          nullptr, nullptr, nullptr, { "U:Pop/", "U:Rock/" },
          "The preset you are trying to move does not exist.\nLead" },

        { "new preset in a folder without one", false, { "U:Rock/" }, addPreset ("Rock", ""), "Add new preset",
          "PresetName", "New Preset", nullptr, { "U:Rock/", "U:Rock/New Preset" }, "" },
        { "new preset, the proposal numbered", false, { "U:Rock/Lead" }, addPreset ("Rock", "Lead"),
          "Add new preset", "PresetName", "Lead(2)", nullptr, { "U:Rock/", "U:Rock/Lead", "U:Rock/Lead(2)" }, "" },
        { "new preset into a taken name", false, { "U:Rock/Lead" }, addPreset ("Rock", "Lead"), "Add new preset",
          "PresetName", "Lead(2)", "Lead", { "U:Rock/", "U:Rock/Lead" },
          "A preset named 'Lead' already exists in the destination folder.\nPlease rename it and try again." },
        { "new preset, an unknown folder proposes the first", false, { "U:Pop/", "U:Rock/" }, addPreset ("Jazz", "x"),
          "Add new preset", "PresetName", "x", nullptr, { "U:Pop/", "U:Pop/x", "U:Rock/" }, "" },
        { "new preset without any folder", false, {}, addPreset ("", "x"), "Add new preset", "PresetName", "x", nullptr,
          {}, "Folder name cannot be empty" },
    };
    // clang-format on

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        // New stores for each row, so no files carry over from one scenario to the next.
        ScratchStores scratch;
        // The files are made and their messages delivered before the operations object exists, so
        // it starts from a settled state.
        make (scratch, row.before);
        pump();
        UserPresetOperations operations (*processor, parent,
                                         row.captures ? scratch.capturesPage() : scratch.presetsPage());

        row.open (operations);
        // Taken right after the call, without a pump, so the question has to open synchronously.
        auto* dialog = modalAlert();
        if (row.title == nullptr)
        {
            // Without a question the operation has already run: either nothing is open, or its
            // "Error" alert is, and takeError() reads that below.
            EXPECT_TRUE (dialog == nullptr || dialog->getName() == "Error");
        }
        else
        {
            ASSERT_NE (dialog, nullptr);
            EXPECT_EQ (dialog->getName(), row.title);
            if (row.field != nullptr)
            {
                // Read before answering, since typing replaces the proposal. This is where
                // numbering such as "Lead(2)" is checked.
                EXPECT_EQ (dialog->getTextEditorContents (row.field), juce::String::fromUTF8 (row.proposed));
            }
            answer (row.field, row.typed);
        }

        const auto error = takeError();
        // The rest of such a message is a path that differs from run to run. An empty expectation
        // does not end in a line break, so it takes the exact comparison and any unexpected error
        // fails the row.
        if (row.alert.ends_with ("\n"))
            EXPECT_TRUE (error.starts_with (row.alert)) << error; // followed by a scratch path
        else
            EXPECT_EQ (error, row.alert);
        // One alert at most may follow; a second one would still be open here.
        EXPECT_EQ (modalAlert(), nullptr);
        EXPECT_EQ (listing (scratch), row.after);

        // The folder maps follow the disk: a fresh read finds what the stores hold (files written behind a
        // store's back aside).
        const bool behindTheStoresBack =
            std::any_of (row.before.begin(), row.before.end(), [] (const auto& line) { return line[0] == 'X'; });
        // A row with an "X:" line gets an empty list and skips the comparison, because its store
        // cannot know a directory made without it.
        for (auto* store : behindTheStoresBack ? std::vector<ProgramBankManager*>() : operations.getStores())
        {
            // A second manager on the same root knows only what it reads from the disk. If an
            // operation changed the files but not the map, or the reverse, the folder sizes
            // differ.
            ProgramBankManager fresh (store->getAcceptedPresetType(), store->getRootFolder());
            fresh.readFolders();
            EXPECT_EQ (fresh.getFolderSizes(), store->getFolderSizes()) << store->getAcceptedPresetType();
        }
        // The processor is shared by all rows, and a new preset can become its current program, so
        // the default program is restored before the next row.
        processor->resetToDefaultProgram();
        pump();
    }
}

// Opens each question in turn and dismisses it with result 0. The files are compared once at the
// end, which is enough because nothing may have changed at any step.
TEST_F (UserPresetOperationsTest, TheQuestionsNameWhatTheyDeleteAndCancelKeepsEverything)
{
    if (! hasDisplay())
        GTEST_SKIP() << "alert windows lay out against a display";
    stores.saveUserPreset ("Rock", "Lead");
    UserPresetOperations operations (*processor, parent, stores.presetsPage());
    const auto userRoot = findPresetTypeFolder (UserPresetType).value();

    operations.deletePreset (userRoot, "Rock", "Lead");
    ASSERT_NE (modalAlert(), nullptr);
    EXPECT_EQ (modalAlert()->getDescription(), "Are you sure you want to delete 'Lead'?");
    // Two buttons, so the question can be refused as well as confirmed.
    EXPECT_EQ (modalAlert()->getNumButtons(), 2);
    modalAlert()->exitModalState (0);
    pump();

    operations.deleteBank ("Rock");
    EXPECT_EQ (modalAlert()->getDescription(), "Are you sure you want to delete 'Rock'?");
    modalAlert()->exitModalState (0);
    pump();

    operations.renameBank ("Rock");
    // A different name is typed before cancelling, to prove that the text is dropped and not
    // merely left unchanged.
    modalAlert()->getTextEditor ("BankName")->setText ("Other");
    modalAlert()->exitModalState (0);
    pump();

    EXPECT_EQ (modalAlert(), nullptr);
    EXPECT_EQ (listing (stores), (std::vector<std::string> { "U:Rock/", "U:Rock/Lead" }));
}

// Follows one parameter value from the processor into a preset file and through a folder rename,
// calling the operations directly so that no dialog, and no display, is needed.
TEST_F (UserPresetOperationsTest, ANewPresetBecomesTheCurrentProgramAndARenamedFolderKeepsItsPresetsValues)
{
    const auto userRoot = findPresetTypeFolder (UserPresetType).value();
    stores.userPresets().createFolder ("Rock");
    UserPresetOperations operations (*processor, parent, stores.presetsPage());

    // Changed before saving so the preset holds a value that can be recognised later. 0.125 is
    // exact in binary, so storing it as a float loses nothing.
    processor->setParameterValue (3, 0.125f);
    // An empty text means success; a failure would return the message to show.
    EXPECT_EQ (operations.saveCurrentAsNewPreset (userRoot, "Rock", "Lead"), "");
    EXPECT_EQ (processor->getCurrentProgramObject().getName(), "Lead");
    EXPECT_EQ (processor->getCurrentProgramObject().getBank(), "Rock");
    // After the save the processor's program and the stored one agree, so the change made above no
    // longer counts as a modification.
    EXPECT_FALSE (processor->getCurrentProgramObject().isModified());

    EXPECT_EQ (operations.renameFolder ("Rock", "Jazz"), "");
    // Reads the renamed folder from the disk, so the value found has been through the file and is
    // not the object still held in memory.
    ProgramBankManager fresh (stores.userPresets().getAcceptedPresetType(), stores.userPresets().getRootFolder());
    fresh.readFolders();
    const auto reread = fresh.findProgram ("Jazz", "Lead");
    ASSERT_NE (reread, nullptr);
    EXPECT_FLOAT_EQ (reread->getParameter (3)->value, 0.125f);
    // The other half of the check: the store's own object must carry the new bank name too,
    // without being read again.
    EXPECT_EQ (stores.userPresets().findProgram ("Jazz", "Lead")->getBank(), "Jazz");
}

// The choice depends on whether the store holds the current program. If so, its preset is
// overwritten silently; if not, the save becomes a new preset and a dialog asks for the name.
TEST_F (UserPresetOperationsTest, SaveCurrentPresetWritesOverTheStoredOneOrAsksForANewName)
{
    if (! hasDisplay())
        GTEST_SKIP() << "alert windows lay out against a display";
    const auto userRoot = findPresetTypeFolder (UserPresetType).value();
    stores.saveUserPreset ("Rock", "Lead");
    UserPresetOperations operations (*processor, parent, stores.presetsPage());

    // Held by the store: written over without a question, and the current program is the saved one again.
    processor->loadProgram (*stores.userPresets().findProgram ("Rock", "Lead"));
    processor->setParameterValue (3, 0.75f);
    // Makes sure the change registered; otherwise the unmodified state checked after the save
    // would prove nothing.
    ASSERT_TRUE (processor->getCurrentProgramObject().isModified());
    operations.addNewPreset (userRoot, "Rock");
    EXPECT_EQ (modalAlert(), nullptr);
    // Looked up again by name, to show that the stored preset took the new value and not just the
    // processor's copy.
    EXPECT_FLOAT_EQ (stores.userPresets().findProgram ("Rock", "Lead")->getParameter (3)->value, 0.75f);
    EXPECT_FALSE (processor->getCurrentProgramObject().isModified());

    // Not held (a pack's or the exchange's program): "Add new preset" with "New Preset" in the folder given.
    makeCurrent ("Some Pack", "Anthem");
    operations.addNewPreset (userRoot, "Rock");
    ASSERT_NE (modalAlert(), nullptr);
    EXPECT_EQ (modalAlert()->getName(), "Add new preset");
    EXPECT_EQ (modalAlert()->getTextEditorContents ("PresetName"), "New Preset");
    // The combo box takes its selection asynchronously, so its text is read only after the
    // messages have run; the name field above needs no such wait.
    pump();
    EXPECT_EQ (modalAlert()->getComboBoxComponent ("BankName")->getText(), "Rock");
    modalAlert()->exitModalState (0);
    pump();
}

// Works with two processors whose parameter 3 tells them apart, and moves its value back and forth
// through the static clipboard.
TEST_F (UserPresetOperationsTest, TheSettingsClipboardIsOneProgramForEveryInstance)
{
    // Run first or not, no other case of this program copies settings.
    ASSERT_FALSE (UserPresetOperations::hasClipboardProgram());
    auto other = makePreparedProcessor();
    juce::Component otherParent;
    UserPresetOperations here (*processor, parent, stores.presetsPage());
    // Both objects use the same page of stores but different processors, so only the clipboard can
    // carry a value between them.
    UserPresetOperations there (*other, otherParent, stores.presetsPage());

    makeCurrent ("Rock", "Source");
    processor->setParameterValue (3, 0.25f);
    // With an empty clipboard a paste must leave the target as it is; the value checked next is
    // the one set in the first processor.
    there.pasteSettings(); // nothing to paste yet
    EXPECT_NE (other->getCurrentProgramObject().getParameter (3)->value, 0.25f);

    // Remembered before the paste, to compare afterwards.
    const auto otherName = other->getCurrentProgramObject().getName();
    here.copySettings();
    // The address is kept, not just the contents: after the second copy it must be the same
    // object, filled again and not replaced.
    const auto* clipboard = UserPresetOperations::getClipboardProgram();
    ASSERT_NE (clipboard, nullptr);
    there.pasteSettings();
    EXPECT_FLOAT_EQ (other->getCurrentProgramObject().getParameter (3)->value, 0.25f);
    EXPECT_EQ (other->getCurrentProgramObject().getName(), otherName) << "a paste takes values, not the name";

    // A later copy fills the same program; the processors stay apart.
    processor->setParameterValue (3, 0.5f);
    // At this point the first processor is at 0.5 and the second at 0.25, so the paste into the
    // first must bring it back to 0.25. It would stay at 0.5 if the copy had read the wrong
    // instance.
    there.copySettings(); // from the other instance, still at 0.25
    EXPECT_EQ (UserPresetOperations::getClipboardProgram(), clipboard);
    here.pasteSettings();
    EXPECT_FLOAT_EQ (processor->getCurrentProgramObject().getParameter (3)->value, 0.25f);
    // `there` was built on this processor, so no call through it may follow. The pump then runs
    // messages still waiting while the first processor is alive.
    other.reset();
    pump();
}
} // namespace
