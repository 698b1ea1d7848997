// The trace browser and its filter pane in the editor's real window on the X display (Xvfb with a window
// manager) while the processor plays on its own thread: the four kind modes and the message, the filter pane
// opened with the X pointer, a multi-selection made with clicks and a Control-click that narrows the table, a
// filter column dragged to a new place, out of the band and back, a width dragged, and the header menu. Shots at
// the smallest, default and largest editor size go to build/browser-screenshots and are checked for size and
// drawn pixels; the audio thread meanwhile takes no lock and allocates nothing. Skipped without a display.

#include "BrowserWindowSupport.h"
#include "editor/browsers/TraceBrowserComponent.h"

namespace
{
using namespace kestrune::test;

juce::Point<int> onScreen (juce::Component& component, juce::Point<int> local)
{
    return component.localPointToGlobal (local);
}

/** The centre of a list's row on the screen. */
juce::Point<int> rowCentre (BrowserFilterListComponent& list, const juce::String& value)
{
    const auto& values = list.getValues();
    const auto row = (int) (std::find (values.begin(), values.end(), value) - values.begin());
    return onScreen (list.listBox, list.listBox.getRowPosition (row, true).getCentre());
}

std::vector<int> paneOrder (const BrowserFilterComponent& pane)
{
    std::vector<int> ids;
    for (const auto* list : pane.lists)
        ids.push_back (list->columnId);
    return ids;
}

TEST (TraceBrowserWindow, ModesFiltersAndThePaneDrivenWithThePointerWhileAudioRuns)
{
    forEachBrowserWindowSize (
        [&] (const char*, int editorWidth, const juce::String& suffix)
        {
            BrowserFixture f;
            AudioThreadWitness audio (*f.processor, 512);
            auto& store = f.processor->getProgramBankStore();
            const auto save = [&] (ProgramBankManagerStore::PresetType kind, const std::string& folder,
                                   const std::string& name, const char* colour, const char* dynamics)
            {
                auto& bank = store.getFamily (kind);
                Sorvik::Program program ("Anything", KestrunePrototypeProgram::get());
                program.setMetadataValue ("CaptraPresetType", bank.getAcceptedPresetType());
                program.setMetadataValue ("TraceCategory", "Rock");
                program.setMetadataValue ("TracePreamp", colour);
                program.setMetadataValue ("TraceCompressor", dynamics);
                program.setMetadataValue ("TraceNotes", "Captured at home");
                program.setUserName ("Ada");
                ASSERT_EQ (bank.savePreset (program, folder, name, false, false, true), "");
            };

            EditorWindow window (*f.editor, editorWidth);

            const char* const rigs[] = { "Bass rigs", "Drum rigs", "Guitar rigs" };
            for (int i = 0; i < 9; ++i)
                save (ProgramBankManagerStore::signalChainPresets, rigs[i % 3], "Chain " + std::to_string (i + 1),
                      i % 2 == 0 ? "Tube, Tape" : "Clean", "Opto");
            for (int i = 0; i < 4; ++i)
                save (ProgramBankManagerStore::modelPresets, "Amps", "Model " + std::to_string (i + 1), "Crunch", "");
            pump (200);

            auto& browser = f.editor->traceBrowser;
            const auto showMode = [&] (int mode)
            {
                browser.traceTypeMode = mode;
                browser.applyFilters (BrowserTableComponent::refreshLastClicked
                                      | BrowserTableComponent::dropSelections);
                browser.setVisible (true);
                browser.refreshState();
            };

            // No compressor yet: mode 2 shows the message.
            showMode (2);
            pump (400);
            ASSERT_TRUE (browser.isShowing());
            auto image = shoot (browser, "traces-mode2-message" + suffix);
            ASSERT_EQ (image.getWidth(), browser.getWidth());
            ASSERT_EQ (image.getHeight(), browser.getHeight());
            EXPECT_TRUE (browser.messageLabel.isShowing());
            EXPECT_FALSE (browser.table.isShowing());
            EXPECT_GT (drawnPixels (image, browser.messageLabel.getBounds()), 100) << "the message's text";

            for (int i = 0; i < 3; ++i)
                save (ProgramBankManagerStore::compressorPresets, "Comps", "Comp " + std::to_string (i + 1), "", "VCA");
            pump (200);

            for (const auto& [mode, rows] :
                 { std::pair { 0, 16 }, std::pair { 1, 9 }, std::pair { 2, 3 }, std::pair { 3, 4 } })
            {
                showMode (mode);
                image = shoot (browser, "traces-mode" + juce::String (mode) + suffix);
                EXPECT_TRUE (browser.table.isShowing()) << mode;
                EXPECT_EQ (browser.getNumRows(), rows) << mode;
                EXPECT_GT (drawnPixels (image, browser.table.getBounds()), browser.table.getWidth() * 10) << mode;
            }
            showMode (0);

            // The filter toggle clicked with the pointer opens the pane.
            const auto toggle =
                onScreen (browser.showFilterButton, browser.showFilterButton.getLocalBounds().getCentre());
            XDisplayAccess::clickPointer (toggle.x, toggle.y);
            pumpUntil ([&] { return browser.filterViewport.isShowing(); });
            ASSERT_TRUE (browser.filterViewport.isShowing());
            auto& pane = browser.filterComponent;
            image = shoot (browser, "traces-filter-pane" + suffix);
            for (auto* list : pane.lists)
                if (list->isShowing())
                {
                    const auto header = browser.getLocalArea (&list->getHeader(), list->getHeader().getLocalBounds());
                    if (header.getRight() <= browser.getWidth())
                    {
                        EXPECT_GT (drawnPixels (image, header), 20) << "the title of " << list->columnId;
                    }
                }

            // A click and a Control-click in the Type list: compressors and models remain.
            auto& types = *pane.findList (4);
            auto at = rowCentre (types, "Compressor");
            XDisplayAccess::clickPointer (at.x, at.y);
            pumpUntil ([&] { return browser.getNumRows() == 3; });
            EXPECT_EQ (browser.getNumRows(), 3);
            at = rowCentre (types, "Individual Model");
            XDisplayAccess::setControlKey (true);
            XDisplayAccess::clickPointer (at.x, at.y);
            XDisplayAccess::setControlKey (false);
            pumpUntil ([&] { return browser.getNumRows() == 7; });
            EXPECT_EQ (types.selectedValues, juce::StringArray ({ "Compressor", "Individual Model" }));
            EXPECT_EQ (browser.getNumRows(), 7);
            EXPECT_TRUE (browser.resetFilterButton.isShowing());
            EXPECT_EQ (pane.findList (2)->getValues(), (std::vector<juce::String> { "Amps", "Comps" }))
                << "the other lists narrow to the rows left";
            image = shoot (browser, "traces-multi-selection" + suffix);
            EXPECT_GT (drawnPixels (image, browser.getLocalArea (&types, types.getLocalBounds())), 200);

            // A filter column dragged with the pointer: "User" over "Type", 60 px below the pane (back it goes), then
            // in again and released over the third place.
            auto& user = pane.findList (3)->getHeader();
            const auto from = onScreen (user, { user.getWidth() / 2, 10 });
            XDisplayAccess::setButton (from.x, from.y, true);
            pump (50);
            for (int step = 1; step <= 6; ++step)
            {
                XDisplayAccess::movePointer (from.x + step * 25, from.y);
                pump (30);
            }
            pumpUntil ([&] { return pane.findList (3) == pane.lists[2]; });
            EXPECT_EQ (pane.draggedListId, 3);
            EXPECT_EQ (paneOrder (pane), (std::vector<int> { 2, 4, 3, 5, 6, 7, 8, 9 }));
            image = shoot (browser, "traces-column-drag" + suffix);
            XDisplayAccess::movePointer (from.x + 150, from.y - 10 + pane.getHeight() + 60);
            pumpUntil ([&] { return pane.draggedListId == 0; });
            EXPECT_EQ (pane.draggedListId, 0) << "out of the band";
            EXPECT_EQ (paneOrder (pane), (std::vector<int> { 2, 3, 4, 5, 6, 7, 8, 9 }));
            XDisplayAccess::movePointer (from.x + 150, from.y + 20);
            pumpUntil ([&] { return pane.draggedListId == 3 && pane.findList (3) == pane.lists[2]; });
            EXPECT_EQ (pane.draggedListId, 3) << "picked up again";
            XDisplayAccess::setButton (from.x + 150, from.y + 20, false);
            pumpUntil ([&] { return pane.draggedListId == 0; });
            EXPECT_EQ (pane.draggedListId, 0);
            EXPECT_EQ (paneOrder (pane), (std::vector<int> { 2, 4, 3, 5, 6, 7, 8, 9 }));
            EXPECT_TRUE (pane.findList (3)->isVisible());

            // The Folder column's right edge dragged 60 px wider.
            auto& folder = pane.findList (2)->getHeader();
            const auto edge = onScreen (folder, { folder.getWidth() - 2, 10 });
            XDisplayAccess::dragPointer (edge.x, edge.y, edge.x + 60, edge.y);
            pumpUntil ([&] { return pane.findList (2)->columnWidth == 260; });
            EXPECT_EQ (pane.findList (2)->columnWidth, 260);
            EXPECT_EQ (pane.findList (4)->getX(), 260);
            image = shoot (browser, "traces-width-drag" + suffix);

            // The header menu, opened with the right button.
            const auto desktopBefore = juce::Desktop::getInstance().getNumComponents();
            const auto onType = onScreen (pane.findList (4)->getHeader(), { 40, 10 });
            XDisplayAccess::setButton (onType.x, onType.y, true, 3);
            XDisplayAccess::setButton (onType.x, onType.y, false, 3);
            pumpUntil ([&] { return juce::Desktop::getInstance().getNumComponents() > desktopBefore; });
            pump (200);
            ASSERT_GT (juce::Desktop::getInstance().getNumComponents(), desktopBefore) << "the menu's window";
            auto* menu =
                juce::Desktop::getInstance().getComponent (juce::Desktop::getInstance().getNumComponents() - 1);
            image = shoot (browser, "traces-header-menu" + suffix,
                           browser.getScreenBounds().getUnion (menu->getScreenBounds()));
            const auto menuArea =
                menu->getScreenBounds() - browser.getScreenBounds().getUnion (menu->getScreenBounds()).getPosition();
            EXPECT_GT (drawnPixels (image, menuArea), 300) << "the menu's items";
            juce::PopupMenu::dismissAllActiveMenus();
            pump (200);

            audio.stop();
            EXPECT_GT (audio.blocks(), 10);
            EXPECT_EQ (audio.locks, 0u) << "locks on the audio thread";
            EXPECT_EQ (audio.allocations, 0u) << "heap operations on the audio thread";
        });
}
} // namespace
