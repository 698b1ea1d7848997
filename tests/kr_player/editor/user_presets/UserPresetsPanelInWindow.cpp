// The user presets page in the editor's real window on the X display (Xvfb with a window manager) while audio runs,
// at the smallest, default and largest editor size: both tabs shown, the "My Traces" tab and the toolbar's add
// folder button clicked with the X pointer, the "Create New Folder" dialog answered with the pointer (the folder
// made in all three capture stores, the tree showing it), and a capture double-clicked in its folder's table
// (loaded, the trace browser shown, the tabs hidden); before that a capture's menu opened with the right button,
// "Rename" picked in it and answered with the pointer, and "Edit Preset Info" opened from it. Shots go to
// build/user-presets-screenshots and are checked for size and drawn pixels; the audio thread meanwhile takes no lock
// and allocates nothing. Skipped without a display.

#include "UserPresetsTreeTestSupport.h"
#include "WindowTestSupport.h"

#include "editor/PluginEditor.h"
#include "editor/user_presets/MyTabBarButton.h"
#include "presets/ProgramBankManagerStore.h"

namespace
{
using namespace kestrune::test;

// The shot is a grab of the component's rectangle on the screen, not a rendering of the component,
// so a dialog or menu lying over it is in the picture too. A failed write is reported but does not
// end the test: the image is returned either way for the pixel checks.
juce::Image shootEditor (juce::Component& component, const juce::String& name)
{
    component.repaint();
    // getPeer is null while the component is in no desktop window. With a peer, pending paints are
    // flushed at once, and the pump after it leaves time for them to reach the screen before the
    // grab.
    if (auto* peer = component.getPeer())
        peer->performAnyPendingRepaintsNow();
    pump (250);
    auto image = grab (component.getScreenBounds());
    auto folder =
        juce::File (KESTRUNE_RESOURCE_ARCHIVES_DIR).getParentDirectory().getChildFile ("user-presets-screenshots");
    folder.createDirectory();
    const auto file = folder.getChildFile (name + ".png");
    // A FileOutputStream on an existing file starts writing at its end, so without this delete a
    // second run would append its PNG to the old one.
    file.deleteFile();
    juce::FileOutputStream out (file);
    EXPECT_TRUE (out.openedOk() && juce::PNGImageFormat().writeImageToStream (image, out)) << name;
    return image;
}

// Checks first and pumps afterwards, so a condition that already holds costs no waiting. After 200
// rounds of 20 it gives up, and the last check still counts what the final pump brought. It
// returns false instead of failing, so the caller decides with ASSERT_TRUE or EXPECT_TRUE.
bool waitUntil (const std::function<bool()>& done)
{
    for (int waited = 0; waited < 4000; waited += 20)
    {
        if (done())
            return true;
        pump (20);
    }
    return done();
}

// Takes screen coordinates, so component positions have to go through getScreenBounds or
// localPointToGlobal first.
void click (juce::Point<int> at)
{
    XDisplayAccess::clickPointer (at.x, at.y);
}

// Null when nothing is modal and also when the modal component is not an AlertWindow. The tests
// use it both to wait for a dialog and to wait for its end.
juce::AlertWindow* modalAlert()
{
    return dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent());
}

// Looks through the window's direct children for an exact match of the button text and gives the
// first one, or null if there is none.
juce::Button* buttonOf (juce::AlertWindow& window, const juce::String& text)
{
    for (int i = 0; i < window.getNumChildComponents(); ++i)
        if (auto* button = dynamic_cast<juce::Button*> (window.getChildComponent (i));
            button != nullptr && button->getButtonText() == text)
            return button;
    return nullptr;
}

// One processor, its stores and one audio thread last through all three sizes, while each size
// gets a new editor. What a pass changes in the stores is therefore still there in the next one,
// and the end of the loop has to undo whatever the next pass would trip over.
TEST (UserPresetsPanelWindow, TabsToolbarDialogAndADoubleClickWithThePointerWhileAudioRuns)
{
    if (! hasDisplay())
        GTEST_SKIP() << "needs a display";

    const std::pair<const char*, int> sizes[] = { { "smallest", 800 }, { "default", 1200 }, { "largest", 1600 } };
    auto processor = makePreparedProcessor();
    // The witness lives from here to audio.stop after the loop, so its counts cover saving,
    // renaming, loading and the closing and reopening of the editor, not just the playing.
    AudioThreadWitness audio (*processor, 512);
    auto& bankStore = processor->getProgramBankStore();
    auto& chains = bankStore.getFamily (ProgramBankManagerStore::signalChainPresets);
    {
        Sorvik::Program preset ("Lead", KestrunePrototypeProgram::get());
        preset.setMetadataValue ("CaptraPresetType", "UserPreset");
        // savePreset answers with a text, and the test takes an empty one as success, so a failure
        // prints the message itself.
        ASSERT_EQ (bankStore.getFamily (ProgramBankManagerStore::userPresets)
                       .savePreset (preset, "Rock", "Lead", false, false, true),
                   "");
    }
    // One program object is saved under two names, which gives the Rigs table the two rows
    // findTable waits for. It is used once more at the end of each pass to put the first capture
    // back.
    Sorvik::Program capture ("Chain", KestrunePrototypeProgram::get());
    capture.setMetadataValue ("CaptraPresetType", "SignalChainPreset");
    for (const auto* name : { "Clean chain", "Crunch chain" })
        ASSERT_EQ (chains.savePreset (capture, "Rigs", name, false, false, true), "");

    for (const auto& [sizeName, width] : sizes)
    {
        SCOPED_TRACE (sizeName);
        const auto suffix = juce::String ("-") + sizeName;
        auto editor = openEditor (*processor);
        juce::Component window;
        showInOwnWindow (window, *editor);
        // Keeps the proportions of 1600 by 952: width 800 gives height 476 and 1200 gives 714. The
        // multiplication comes first, since 800 / 1600 in integers would be 0.
        editor->setSize (width, width * 952 / 1600);
        ASSERT_TRUE (waitUntil ([&] { return editor->isShowing(); }));

        auto& tabs = editor->presetTabs;
        tabs.setCurrentTabIndex (0);
        tabs.setVisible (true);
        ASSERT_TRUE (waitUntil ([&] { return tabs.mMyPresetsView.isShowing(); }));

        // Both tab texts fit their buttons; the buttons and toolbar icons lie inside the page.
        auto& bar = tabs.getTabbedButtonBar();
        for (int i = 0; i < 2; ++i)
        {
            auto* tab = dynamic_cast<MyTabBarButton*> (bar.getTabButton (i));
            ASSERT_NE (tab, nullptr);
            // The text is measured in the tab font for 0.6 of the button's height, so a button 40
            // pixels high is checked with the font for 24.
            const auto textWidth =
                MyTabBarButton::getTabFont (0.6f * (float) tab->getHeight()).getStringWidthFloat (tab->getButtonText());
            EXPECT_LE (textWidth, (float) tab->getTextArea().getWidth()) << tab->getButtonText();
        }
        auto& presets = tabs.mMyPresetsView;
        for (auto* button :
             { &presets.addFolderButton, &presets.addPresetButton, &presets.saveButton, &presets.infoButton })
            EXPECT_TRUE (tabs.getLocalBounds().contains (tabs.getLocalArea (button, button->getLocalBounds())))
                << button->getName();

        auto image = shootEditor (tabs, "panel-presets" + suffix);
        // The checks below use component coordinates as pixel positions in the shot, which holds
        // only if the image has exactly the size of the tabs.
        ASSERT_EQ (image.getWidth(), tabs.getWidth());
        ASSERT_EQ (image.getHeight(), tabs.getHeight());
        // Converts a component's bounds to the coordinates of the tabs, which are also the pixel
        // coordinates of a shot of the tabs.
        const auto areaOf = [&tabs] (juce::Component& c) { return tabs.getLocalArea (&c, c.getLocalBounds()); };
        EXPECT_GT (countOrange (image, areaOf (*bar.getTabButton (0))), 20) << "the front tab's accent text";
        for (auto* button :
             { &presets.addFolderButton, &presets.addPresetButton, &presets.saveButton, &presets.infoButton })
            EXPECT_GT (pixelsNear (image, areaOf (*button), juce::Colours::white, 90), 4) << button->getName();
        EXPECT_GT (drawnPixels (image, areaOf (presets.treeView)), 200) << "the Rock folder's row";

        // The traces tab, clicked.
        click (bar.getTabButton (1)->getScreenBounds().getCentre());
        ASSERT_TRUE (waitUntil ([&] { return tabs.getCurrentTabIndex() == 1; }));
        auto& traces = tabs.mMyTracesView;
        ASSERT_TRUE (waitUntil ([&] { return traces.isShowing(); }));
        image = shootEditor (tabs, "panel-traces" + suffix);
        EXPECT_GT (countOrange (image, areaOf (*bar.getTabButton (1))), 20) << "now the traces tab is in front";

        // "Create a new folder", clicked, answered with the pointer.
        click (traces.addFolderButton.getScreenBounds().getCentre());
        ASSERT_TRUE (waitUntil ([] { return modalAlert() != nullptr; }));
        auto* dialog = modalAlert();
        EXPECT_EQ (dialog->getName(), "Create New Folder");
        EXPECT_TRUE (editor->getScreenBounds().contains (dialog->getScreenBounds())) << "inside the plug-in's window";
        // The size is part of the name because the folders of earlier passes stay in the stores:
        // "Live smallest", "Live default" and "Live largest" are each new when they are made.
        const auto folderName = juce::String ("Live ") + sizeName;
        dialog->getTextEditor ("BankName")->setText (folderName);
        // The whole editor is shot here, because the dialog is placed against the editor and may
        // reach beyond the tabs.
        image = shootEditor (*editor, "panel-new-folder-dialog" + suffix);
        EXPECT_GT (drawnPixels (image, editor->getLocalArea (dialog, dialog->getLocalBounds())), 500);
        auto* ok = buttonOf (*dialog, "OK");
        ASSERT_NE (ok, nullptr);
        click (ok->getScreenBounds().getCentre());
        ASSERT_TRUE (waitUntil ([] { return modalAlert() == nullptr; }));
        for (auto family : { ProgramBankManagerStore::signalChainPresets, ProgramBankManagerStore::compressorPresets,
                             ProgramBankManagerStore::modelPresets })
            EXPECT_TRUE (bankStore.getFamily (family).getRootFolder().getChildFile (folderName).isDirectory())
                << family;
        ASSERT_TRUE (waitUntil ([&] { return traces.treeView.findItem (folderName.toStdString(), {}) != nullptr; }));

        // The Rigs folder opened with the pointer, a capture double-clicked in its table.
        auto* rigs = traces.treeView.findItem ("Rigs", {});
        ASSERT_NE (rigs, nullptr);
        // With true the row's position is relative to the tree view itself, scrolling included,
        // which is what localPointToGlobal on the tree view expects. The click lands a third of
        // the way across, so a row 300 wide is hit 100 from its left edge.
        const auto rigsRow = rigs->getItemPosition (true);
        click (traces.treeView.localPointToGlobal (
            juce::Point<int> (rigsRow.getX() + rigsRow.getWidth() / 3, rigsRow.getCentreY())));
        ASSERT_TRUE (waitUntil ([&] { return rigs->isOpen(); }));
        // A rebuild of the tree replaces its items and tables: the table is looked up again each time.
        UserPresetsTreeViewTableComponent* table = nullptr;
        // Serves as a waiting condition and sets table as a side effect. The table is the first
        // child of the component belonging to the folder's first sub-item; each step may be null
        // while the folder is closed or being rebuilt, and then table becomes null and the wait
        // goes on.
        const auto findTable = [&]
        {
            auto* item = traces.treeView.findItem ("Rigs", {});
            auto* holder = item != nullptr && item->getNumSubItems() > 0
                               ? traces.treeView.getItemComponent (item->getSubItem (0))
                               : nullptr;
            table = holder != nullptr && holder->getNumChildComponents() > 0
                        ? dynamic_cast<UserPresetsTreeViewTableComponent*> (holder->getChildComponent (0))
                        : nullptr;
            return table != nullptr && table->getNumRows() == 2 && table->isShowing();
        };
        ASSERT_TRUE (waitUntil (findTable));
        pump (200);
        image = shootEditor (tabs, "panel-traces-opened" + suffix);
        EXPECT_GT (drawnPixels (image, tabs.getLocalArea (table, table->getLocalBounds())), 300) << "two rows";

        // The first capture's menu, opened with the right button; "Rename" and "Edit Preset Info" picked in it.
        const auto chainRoot = traces.currentRootName;
        // The right click goes to row 0 whatever preset says; preset only serves to build the list
        // of expected entries, so callers must pass the name standing in the first row. It also
        // reads table, so findTable has to succeed before each call. False means that no menu came
        // up or that it lacks the entry.
        const auto pickFromMenu = [&] (const std::string& preset, const juce::String& entry)
        {
            const auto firstCell =
                table->table.localPointToGlobal (table->table.getCellPosition (2, 0, true).getCentre());
            auto& desktop = juce::Desktop::getInstance();
            // The menu is a desktop window of its own. Windows from this index on were not there
            // before the click, and the last one of them that is showing is taken as the menu.
            const auto before = desktop.getNumComponents();
            XDisplayAccess::setButton (firstCell.x, firstCell.y, true, 3);
            XDisplayAccess::setButton (firstCell.x, firstCell.y, false, 3);
            juce::Component* menu = nullptr;
            waitUntil (
                [&]
                {
                    for (int i = before; i < desktop.getNumComponents(); ++i)
                        if (desktop.getComponent (i)->isShowing())
                            menu = desktop.getComponent (i);
                    return menu != nullptr;
                });
            if (menu == nullptr)
                return false;
            pump (200);

            // The menu's item components stand in the order of its entries.
            const auto expected = traces.createPopupMenuForItem (chainRoot, "Rigs", preset, false, true);
            // Separators count as entries and take a child component too, so in a menu of one
            // entry, a separator and a second entry, the second is found at index 2.
            int index = 0, found = -1, count = 0;
            for (juce::PopupMenu::MenuItemIterator it (expected); it.next(); ++index, ++count)
                if (it.getItem().text == entry)
                    found = index;
            EXPECT_EQ (menu->getNumChildComponents(), count);
            if (found < 0 || found >= menu->getNumChildComponents())
                return false;
            const auto menuImage = grab (editor->getScreenBounds().getUnion (menu->getScreenBounds()));
            EXPECT_GT (drawnPixels (menuImage, menu->getScreenBounds() - editor->getScreenBounds().getPosition()),
                       menu->getWidth() * 4)
                << "the menu's entries";
            // Spaces are dropped and letters lowered for the file name, so "Edit Preset Info"
            // gives "panel-menu-editpresetinfo" and the size.
            shootEditor (*editor, "panel-menu-" + entry.removeCharacters (" ").toLowerCase() + suffix);
            click (menu->getChildComponent (found)->getScreenBounds().getCentre());
            return true;
        };

        ASSERT_TRUE (pickFromMenu ("Clean chain", "Rename"));
        ASSERT_TRUE (waitUntil ([] { return modalAlert() != nullptr; }));
        dialog = modalAlert();
        EXPECT_EQ (dialog->getName(), "Rename Preset");
        EXPECT_EQ (dialog->getTextEditorContents ("PresetName"), "Clean chain");
        // The colon is there on purpose: the preset has to end up as "Clean renamed", without it,
        // in the store.
        dialog->getTextEditor ("PresetName")->setText ("Clean: renamed");
        image = shootEditor (*editor, "panel-rename-dialog" + suffix);
        EXPECT_GT (drawnPixels (image, editor->getLocalArea (dialog, dialog->getLocalBounds())), 500);
        click (buttonOf (*dialog, "OK")->getScreenBounds().getCentre());
        ASSERT_TRUE (waitUntil ([] { return modalAlert() == nullptr; }));
        EXPECT_TRUE (waitUntil ([&] { return chains.findProgram ("Rigs", "Clean renamed") != nullptr; }))
            << "renamed on disk under a legal name";
        // The old name must be gone as well, or the rename would have left a copy behind.
        EXPECT_EQ (chains.findProgram ("Rigs", "Clean chain"), nullptr);
        pump (200);
        ASSERT_TRUE (waitUntil (findTable));

        ASSERT_TRUE (pickFromMenu ("Clean renamed", "Edit Preset Info"));
        ASSERT_TRUE (waitUntil ([] { return modalAlert() != nullptr; }));
        dialog = modalAlert();
        EXPECT_EQ (dialog->getName(), "Edit Preset Info");
        EXPECT_EQ (dialog->getTextEditorContents ("PresetName"), "Clean renamed");
        EXPECT_NE (dialog->getComboBoxComponent ("TraceCategory"), nullptr) << "a complete chain's fields";
        {
            // Every field with its label (drawn 14 pixels above it) clears the next and the buttons.
            std::vector<juce::Rectangle<int>> fields;
            // Starts at the dialog's bottom edge, so the minimum over the buttons gives the top of
            // the highest one.
            int buttonsTop = dialog->getHeight();
            for (int i = 0; i < dialog->getNumChildComponents(); ++i)
            {
                auto* child = dialog->getChildComponent (i);
                if (dynamic_cast<juce::Button*> (child) != nullptr)
                    buttonsTop = std::min (buttonsTop, child->getY());
                else if (dynamic_cast<juce::TextEditor*> (child) != nullptr
                         || dynamic_cast<juce::ComboBox*> (child) != nullptr)
                    fields.push_back (child->getBounds().withTop (child->getY() - 14));
            }
            // Six text fields and the category box. A missing field would otherwise let the
            // spacing checks pass with too little to compare.
            ASSERT_EQ (fields.size(), 7u);
            // The children's order need not be their order on the dialog, and the loop below
            // compares each field with the one beneath it.
            std::sort (fields.begin(), fields.end(), [] (auto a, auto b) { return a.getY() < b.getY(); });
            for (std::size_t i = 0; i < fields.size(); ++i)
            {
                EXPECT_LE (fields[i].getBottom(), i + 1 < fields.size() ? fields[i + 1].getY() : buttonsTop)
                    << "field " << i;
                EXPECT_GE (fields[i].getY(), 0) << "field " << i;
            }
        }
        image = shootEditor (*editor, "panel-edit-info-dialog" + suffix);
        EXPECT_TRUE (editor->getScreenBounds().contains (dialog->getScreenBounds())) << "inside the plug-in's window";
        EXPECT_GT (drawnPixels (image, editor->getLocalArea (dialog, dialog->getLocalBounds())), 1000);
        click (buttonOf (*dialog, "Cancel")->getScreenBounds().getCentre());
        ASSERT_TRUE (waitUntil ([] { return modalAlert() == nullptr; }));
        ASSERT_TRUE (waitUntil (findTable));

        const auto cell = table->table.localPointToGlobal (table->table.getCellPosition (2, 1, true).getCentre());
        // Both clicks go to the same point with no pumping in between, because a pause longer than
        // the double-click time would make them two single clicks.
        click (cell);
        click (cell);
        ASSERT_TRUE (waitUntil ([&] { return ! tabs.isVisible(); })) << "the double-click hides the tabs";
        EXPECT_EQ (processor->getCurrentProgramObject().getName(), "Crunch chain");
        EXPECT_EQ (processor->getCurrentProgramObject().getBank(), "Rigs");
        EXPECT_TRUE (editor->traceBrowser.isVisible());
        EXPECT_FALSE (editor->userPresetBrowser.isVisible());
        image = shootEditor (*editor, "panel-double-clicked" + suffix);
        EXPECT_GT (
            drawnPixels (image, editor->getLocalArea (&editor->traceBrowser, editor->traceBrowser.getLocalBounds())),
            1000)
            << "the trace browser";

        // The window leaves the desktop while the editor in it still exists. The editor is then
        // deleted before the stores are put back, so no page of it is open while captures vanish
        // and return.
        window.removeFromDesktop();
        editor.reset();
        // The next size starts from the same captures.
        chains.getProgramFile ("Rigs", "Clean renamed").deleteFile();
        // Reading the folders again makes the store drop the deleted file. If "Clean renamed"
        // stayed, the next pass would have three rows and findTable would never see its two.
        chains.readFolders();
        ASSERT_EQ (chains.savePreset (capture, "Rigs", "Clean chain", false, false, true), "");
        // Without the reset, "Crunch chain" would still be loaded in the next pass and its check
        // after the double-click could pass on the old program.
        processor->resetToDefaultProgram();
        pump (100);
    }

    // The counters are read after the thread has been stopped. The block count comes first in the
    // checks, since zero locks and allocations would mean nothing if hardly any block had been
    // processed.
    audio.stop();
    EXPECT_GT (audio.blocks(), 10);
    EXPECT_EQ (audio.locks, 0u) << "locks on the audio thread";
    EXPECT_EQ (audio.allocations, 0u) << "heap operations on the audio thread";
}
} // namespace
