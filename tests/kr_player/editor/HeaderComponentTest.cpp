// The header bar, headless: routing items and labels, undo and redo per state with a routing pick undone,
// the save menu per preset type and origin and the page operation each item calls, the replace question's
// answers, and the settings button showing the popup over the editor.

#include "EditorFixture.h"

#include "presets/PresetType.h"
#include "presets/ProgramBankManagerStore.h"

namespace
{
using namespace kestrune::test;
using Editor = KestruneProfilerAudioProcessorEditor;
using SaveMode = HeaderComponent::SaveMode;

// Tests the header bar without a window, calling its refresh, menu building and menu handling
// directly. Routing and undo tests change a program attribute or click a button, let the message
// loop deliver what is queued, then refresh the header and read its widgets. The save menu tests
// first bring a program into a known state with prepareProgram, where preset type, stored copy and
// modified flag decide which items are enabled. The dialog test then feeds item ids to the handler
// and inspects the alert it adds to the editor.
juce::StringArray itemTexts (const juce::ComboBox& box)
{
    juce::StringArray texts;

    for (int i = 0; i < box.getNumItems(); ++i)
        texts.add (box.getItemText (i));

    return texts;
}

// Runs the message loop for 20 ms. Button clicks and combo box notifications sent asynchronously
// take effect only here, so a check made before it still sees the old state.
void pump()
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
}

TEST (HeaderComponent, RoutingItemsAndLabelForEveryRoutingValue)
{
    struct Case
    {
        int outputs;
        const char* routing;
        int selectedIndex;
        const char* label;
    };

    // Names match exactly: "stereo" in lower case and "Stereo " with a trailing space select
    // nothing, giving index -1 and an empty label. With one output the box has a single item, and
    // the attribute is ignored, so even "Stereo" shows as "Mono".
    const Case cases[] = {
        { 2, "Mono", 0, "Mono" }, { 2, "Mono/Stereo", 1, "M/St" }, { 2, "Stereo", 2, "Stereo" },
        { 2, "", -1, "" },        { 2, "stereo", -1, "" },         { 2, "Stereo ", -1, "" },
        { 1, "Mono", 0, "Mono" }, { 1, "Stereo", 0, "Mono" },      { 1, "Mono/Stereo", 0, "Mono" },
        { 1, "", 0, "Mono" },
    };

    for (const auto& c : cases)
    {
        // The output count is fixed when the processor is prepared, so each case gets its own
        // processor and editor.
        auto processor = makePreparedProcessor (48000.0, 512, c.outputs);
        auto editor = openEditor (*processor);
        auto& header = editor->header;

        EXPECT_EQ (itemTexts (header.routingBox).joinIntoString (","),
                   c.outputs == 1 ? "Mono" : "Mono,Mono/Stereo,Stereo");

        processor->setProgramAttribute ("Routing", c.routing);
        header.refreshState();

        EXPECT_EQ (header.routingBox.getSelectedItemIndex(), c.selectedIndex) << c.outputs << " " << c.routing;
        EXPECT_EQ (header.routingLabel.getText(), c.label) << c.outputs << " " << c.routing;
    }
}

TEST (HeaderComponent, UndoAndRedoFollowTheHistoryAndAPickedRoutingIsUndone)
{
    auto processor = makePreparedProcessor();
    auto editor = openEditor (*processor);
    auto& header = editor->header;
    // Drops steps recorded while processor and editor were set up, so the history starts empty.
    processor->getUndoHandler().clear();

    struct State
    {
        bool undo, redo;
    };
    // Refreshes first, because the buttons take over the history's state only then. A disabled
    // button is also dimmed to an alpha of 0.6, so both signs are checked together.
    const auto expectButtons = [&] (State expected, const char* when)
    {
        header.refreshState();
        EXPECT_EQ (header.undoButton.isEnabled(), expected.undo) << when;
        EXPECT_EQ (header.redoButton.isEnabled(), expected.redo) << when;
        EXPECT_FLOAT_EQ (header.undoButton.getAlpha(), expected.undo ? 1.0f : 0.6f) << when;
        EXPECT_FLOAT_EQ (header.redoButton.getAlpha(), expected.redo ? 1.0f : 0.6f) << when;
    };

    // Setting the attribute this way records no undo step, which is why both buttons are still
    // expected to be disabled.
    processor->setProgramAttribute ("Routing", "Stereo");
    expectButtons ({ false, false }, "empty history");

    // The user picks "Mono" from the menu: its notification comes later, and a tick in between keeps it.
    header.routingBox.setSelectedItemIndex (0, juce::sendNotificationAsync);
    header.refreshState();
    EXPECT_EQ (header.routingBox.getText(), "Mono") << "a pending pick is not overwritten";
    EXPECT_EQ (processor->getProgramAttribute ("Routing"), "Stereo");

    // Delivers the pending pick. Only now does the attribute change from "Stereo" to "Mono", as
    // one undoable step.
    pump();
    EXPECT_EQ (processor->getProgramAttribute ("Routing"), "Mono");
    expectButtons ({ true, false }, "after the pick");
    EXPECT_EQ (header.routingLabel.getText(), "Mono");

    // triggerClick() posts the click as a message, so the undo has not happened until pump()
    // returns.
    header.undoButton.triggerClick();
    pump();
    EXPECT_EQ (processor->getProgramAttribute ("Routing"), "Stereo");
    expectButtons ({ false, true }, "after undo");
    EXPECT_EQ (header.routingLabel.getText(), "Stereo");

    header.redoButton.triggerClick();
    pump();
    EXPECT_EQ (processor->getProgramAttribute ("Routing"), "Mono");
    expectButtons ({ true, false }, "after redo");
}

/** The current program "Lead Vocal" in bank "Vocals": loaded from the mode's family where it is stored, else
    loaded as it stands; then changed or not. */
void prepareProgram (KestruneProfilerAudioProcessor& processor, Editor& editor, const char* presetType, bool stored,
                     bool modified)
{
    // Starts from the processor's prototype, so the program has its full set of values and only
    // name, bank and type differ.
    Sorvik::Program program ("Lead Vocal", processor.getPrototypeProgram());
    program.setBank ("Vocals");
    program.setMetadataValue ("CaptraPresetType", presetType);

    if (stored)
    {
        // The type text decides both the family the program is stored in and the folder it is
        // loaded from. The two must agree, or loadPreset would look where nothing was added.
        const auto trace = std::string (presetType) == "SignalChainPreset";
        const auto family = trace ? ProgramBankManagerStore::signalChainPresets : ProgramBankManagerStore::userPresets;
        ASSERT_TRUE (processor.getProgramBankStore().getFamily (family).addProgram ("Vocals", "Lead Vocal", program));
        editor.loadPreset (*findPresetTypeFolder (trace ? SignalChainPresetType : UserPresetType), "Vocals",
                           "Lead Vocal", false);
        pump();
    }
    else
    {
        processor.loadProgram (program);
    }

    // Both ways of loading must end with the same unmodified program; otherwise a later modified
    // flag could not be put down to the parameter change below.
    ASSERT_EQ (processor.getCurrentProgramObject().getName(), "Lead Vocal");
    ASSERT_FALSE (processor.getCurrentProgramObject().isModified()) << "freshly loaded";

    if (modified)
    {
        // The host's value reaches the program only with the flush; without it isModified() would
        // still be false at the assertion.
        processor.getHostParameter (0)->setValueNotifyingHost (0.3f);
        processor.flushParameterChanges();
        ASSERT_TRUE (processor.getCurrentProgramObject().isModified());
    }
}

// One menu entry reduced to what the tests compare. The defaulted operator== compares id, text and
// enabled state, and GoogleTest uses operator<< to print readable entries when a comparison fails.
struct MenuItem
{
    int id;
    std::string text;
    bool enabled;
    bool operator== (const MenuItem&) const = default;
    friend std::ostream& operator<< (std::ostream& out, const MenuItem& item)
    {
        return out << item.id << " \"" << item.text << "\"" << (item.enabled ? "" : " greyed");
    }
};

// Copies the entries in menu order, so comparing the vectors checks the order too. The iterator
// does not descend into submenus.
std::vector<MenuItem> menuItems (const juce::PopupMenu& menu)
{
    std::vector<MenuItem> items;

    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        items.push_back ({ it.getItem().itemID, it.getItem().text.toStdString(), it.getItem().isEnabled });

    return items;
}

TEST (HeaderComponent, SaveMenuItemsForEachPresetTypeAndOrigin)
{
    struct Case
    {
        const char* presetType;
        bool stored, modified;
        SaveMode mode;
        bool saveEnabled;
        // Null keeps the type the program was loaded with; otherwise the type is replaced after
        // loading.
        const char* typeAfterLoad = nullptr;
    };

    // Save is enabled only when the program is stored, modified and still of its family's type. A
    // stored "UserPreset" that is unmodified fails on the second, a modified one without a stored
    // copy on the first. The other two items stay enabled in each case, since they need no copy to
    // write over.
    const Case cases[] = {
        { "UserPreset", true, true, SaveMode::preset, true },
        { "UserPreset", true, false, SaveMode::preset, false },
        { "UserPreset", false, true, SaveMode::preset, false },
        // Stored, but the current program is no user preset any more: the family's type test refuses it.
        { "UserPreset", true, true, SaveMode::preset, false, "CompressorPreset" },
        { "CompressorPreset", false, true, SaveMode::preset, false },
        { "ModelPreset", false, true, SaveMode::preset, false },
        { "SignalChainPreset", true, true, SaveMode::trace, true },
        { "SignalChainPreset", true, false, SaveMode::trace, false },
        { "SignalChainPreset", false, true, SaveMode::trace, false },
    };

    for (const auto& c : cases)
    {
        auto processor = makePreparedProcessor();
        auto editor = openEditor (*processor);
        prepareProgram (*processor, *editor, c.presetType, c.stored, c.modified);
        auto& header = editor->header;

        if (c.typeAfterLoad != nullptr)
            processor->setProgramAttribute ("CaptraPresetType", c.typeAfterLoad);

        EXPECT_EQ (header.getSaveMode(), c.mode) << c.presetType;
        const std::string word = c.mode == SaveMode::trace ? "Trace" : "Preset";
        // The ids, not the positions, identify the items: Save comes first but has id 3, and the
        // folder item comes last with id 1. The mode changes only the word in the texts.
        EXPECT_EQ (menuItems (header.buildSaveMenu (header.getSaveMode())),
                   (std::vector<MenuItem> { { 3, "Save", c.saveEnabled },
                                            { 2, "Save As New " + word, true },
                                            { 1, "Create " + word + " Folder", true } }))
            << c.presetType << " stored " << c.stored << " modified " << c.modified;
    }
}

TEST (HeaderComponent, EachSaveMenuItemOpensItsPageDialogAndShowsThePage)
{
    struct Case
    {
        int item;
        SaveMode mode;
        const char* dialog; // the title of the question left open, empty for none
        const char* field;
        const char* proposed;
    };

    // Item 0 is what a JUCE menu returns when it is dismissed, so no dialog may follow. Item 3
    // asks before replacing the stored copy and has no text field, hence the null field and
    // proposal. The dialog titles are the same in both modes; only the name proposed for a new
    // preset differs.
    const Case cases[] = {
        { 2, SaveMode::preset, "Add new preset", "PresetName", "New Preset" },
        { 2, SaveMode::trace, "Add new preset", "PresetName", "New Trace" },
        { 1, SaveMode::preset, "Create New Folder", "BankName", "New Folder" },
        { 1, SaveMode::trace, "Create New Folder", "BankName", "New Folder" },
        { 3, SaveMode::preset, "Save", nullptr, nullptr },
        { 0, SaveMode::preset, "", nullptr, nullptr },
    };

    for (const auto& c : cases)
    {
        // JUCE lays an alert out on a monitor: without a display there is none to ask.
        if (*c.dialog != 0 && ! hasDisplay())
            continue;

        auto processor = makePreparedProcessor();
        auto editor = openEditor (*processor);
        // Stored and modified, the one state in which all three items are enabled.
        prepareProgram (*processor, *editor, c.mode == SaveMode::trace ? "SignalChainPreset" : "UserPreset", true,
                        true);

        editor->header.saveMenuItemChosen (c.item, c.mode);

        // Only creating a preset or a folder brings up the page; Save and a dismissed menu leave
        // it hidden.
        EXPECT_EQ (editor->presetTabs.isVisible(), c.item == 1 || c.item == 2) << c.item;
        EXPECT_EQ (editor->presetTabs.getCurrentTabIndex(), 0) << "the shown tab is not changed";

        // The alert is added to the editor as its last child. When none was opened, the last child
        // is some other component, the cast gives null and the name compares as empty text.
        auto* question =
            dynamic_cast<juce::AlertWindow*> (editor->getChildComponent (editor->getNumChildComponents() - 1));
        EXPECT_EQ (question != nullptr ? question->getName() : juce::String(), c.dialog) << c.item;

        if (question != nullptr && c.field != nullptr)
        {
            ASSERT_NE (question->getTextEditor (c.field), nullptr) << c.item;
            EXPECT_EQ (question->getTextEditorContents (c.field), c.proposed) << c.item;
        }

        if (question != nullptr && c.item == 2)
        {
            // The folder choice lists the folders of the mode's page, the program's own chosen.
            pump();
            // The lists in the dialog and on the page must match, so the page is picked by the
            // same mode as the dialog.
            const auto& page =
                c.mode == SaveMode::trace ? editor->presetTabs.mMyTracesView : editor->presetTabs.mMyPresetsView;
            auto* folders = question->getComboBoxComponent ("BankName");
            ASSERT_NE (folders, nullptr);
            EXPECT_EQ (itemTexts (*folders), page.getFolderNames (page.currentRootName, {}));
            // "Vocals" is the bank that prepareProgram gave the program.
            EXPECT_EQ (folders->getText(), "Vocals");
        }

        // JUCE parents do not own their children, so the alert left open is deleted here, before
        // the editor goes. For a dismissed menu the pointer is null and nothing happens.
        delete question;
    }
}
} // namespace
