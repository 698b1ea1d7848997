// The folder tree of a captures page in a real window on the X display (Xvfb with a window manager) while the
// processor plays on its own thread: three capture stores on disk, the current capture's folder opened and marked,
// two more folders opened with the X pointer, a row of one table selected (the other tables let go of theirs), a
// heart clicked (the file written again, the change announced once), the dots and the empty area right-clicked.
// Shots at the smallest, default and largest scale go to build/user-presets-screenshots and are checked for size
// and drawn pixels; the audio thread meanwhile takes no lock and allocates nothing. Skipped without a display.

#include "UserPresetsTreeTestSupport.h"
#include "WindowTestSupport.h"

#include "extensions/juce/modules/sorvik_gui_basics/looks/FontsLookAndFeel.h"
#include "graphics/FavouriteColumnComponent.h"

namespace
{
using namespace kestrune::test;

const std::pair<const char*, float> treeScales[] = { { "smallest", 0.5f }, { "default", 0.75f }, { "largest", 1.0f } };

juce::Image shoot (juce::Component& component, const juce::String& name)
{
    component.repaint();
    if (auto* peer = component.getPeer())
        peer->performAnyPendingRepaintsNow();
    pump (200);
    auto image = grab (component.getScreenBounds());
    auto folder =
        juce::File (KESTRUNE_RESOURCE_ARCHIVES_DIR).getParentDirectory().getChildFile ("user-presets-screenshots");
    folder.createDirectory();
    const auto file = folder.getChildFile (name + ".png");
    file.deleteFile();
    juce::FileOutputStream out (file);
    EXPECT_TRUE (out.openedOk() && juce::PNGImageFormat().writeImageToStream (image, out)) << name;
    return image;
}

/** Waits, pumping, for what the X server delivers. */
bool waitFor (const std::function<bool()>& done)
{
    for (int waited = 0; waited < 4000; waited += 20)
    {
        if (done())
            return true;
        pump (20);
    }
    return done();
}

/** The captures page's tree in a window of its own, at the scale, with the editor's look. */
struct TreeWindow
{
    TreeWindow (KestruneProfilerAudioProcessor& processor, const ScratchStores& stores, float scale)
        : host (&processor, stores.capturesPage(), (int) (1400 * scale), (int) (860 * scale))
    {
        window.setLookAndFeel (&look);
        window.setOpaque (true);
        window.setBounds (0, 0, host.getWidth() + 40, host.getHeight() + 40);
        window.addAndMakeVisible (host);
        host.setTopLeftPosition (20, 20);
        host.tree.setItemHeight ((int) (51 * scale));
        host.tree.getViewport()->setScrollBarThickness ((int) (10 * scale));
        window.addToDesktop (0);
        window.setVisible (true);
    }

    ~TreeWindow()
    {
        window.removeChildComponent (&host);
        window.removeFromDesktop();
        window.setLookAndFeel (nullptr);
    }

    /** The centre of a folder's row on the screen, or of its dots. */
    juce::Point<int> onRow (const std::string& name, bool dots = false)
    {
        auto* item = host.folder (name);
        const auto row = item->getItemPosition (true);
        const auto local = dots ? item->getOptionsArea().getCentre().toInt() + row.getPosition()
                                : juce::Point<int> (row.getX() + row.getWidth() / 3, row.getCentreY());
        return host.tree.localPointToGlobal (local);
    }

    struct Background final : juce::Component
    {
        void paint (juce::Graphics& g) override
        {
            g.fillAll (juce::Colour (0xff161618));
        }
    };

    Sorvik::juce_ext::FontsLookAndFeel look;
    Background window;
    TreeHost host;
};

/** Wider than its row at every scale: it ends in an ellipsis before the dots. */
const char* const longFolderName =
    "A folder of models with a name far too long for the row it is shown in, so that it is "
    "cut short with an ellipsis before the three dots at every scale of the tree, however wide the "
    "window is made";

void saveStores (const ScratchStores& stores)
{
    const char* const rigs[] = { "Bass rigs", "Drum rigs", "Guitar rigs" };
    for (int i = 0; i < 9; ++i)
        stores.saveCapture (
            SignalChainPresetType, rigs[i % 3], "Chain " + std::to_string (i + 1),
            { "Rock", i % 2 == 0 ? "Tube, Tape" : "Clean", "Opto", "Smile", "Plate", "Captured at home" },
            i % 4 == 0 ? "" : "Ada", i == 4);
    for (int i = 0; i < 3; ++i)
        stores.saveCapture (CompressorPresetType, "Comps", "Comp " + std::to_string (i + 1),
                            { "Bus", "", "VCA", "", "", "Fast attack" });
    stores.saveCapture (CompressorPresetType, "Guitar rigs", "Comp on guitars", { "Bus", "", "Opto" });
    stores.saveCapture (ModelPresetType, "Amps", "Model 1", { "", "Crunch" });
    stores.saveCapture (ModelPresetType, longFolderName, "Model");
    ASSERT_EQ (stores.store (ModelPresetType).createFolder ("Empty for now"), "");
}

TEST (UserPresetsTreeWindow, FoldersOpenRowsSelectAndHeartsClickWithThePointerWhileAudioRuns)
{
    if (! hasDisplay())
        GTEST_SKIP() << "needs a display";

    auto processor = makePreparedProcessor();
    AudioThreadWitness audio (*processor, 512);
    const juce::Colour accent (0xfffd9536);

    for (const auto& [sizeName, scale] : treeScales)
    {
        SCOPED_TRACE (sizeName);
        const auto suffix = juce::String ("-") + sizeName;
        ScratchStores stores;
        saveStores (stores);
        if (::testing::Test::HasFatalFailure())
            return;

        Sorvik::Program current ("Chain 3", KestrunePrototypeProgram::get());
        current.setBank ("Guitar rigs");
        processor->loadProgram (current);

        TreeWindow shown (*processor, stores, scale);
        auto& host = shown.host;
        auto& tree = host.tree;
        // As the panel does when its sources are set: the current capture's folder and name.
        tree.rebuildTree ("Guitar rigs", "Chain 3");
        ASSERT_TRUE (waitFor ([&] { return host.table ("Guitar rigs") != nullptr && host.isShowing(); }));
        pump (300);

        EXPECT_EQ (host.folderNames(), juce::StringArray ({ longFolderName, "Amps", "Bass rigs", "Comps", "Drum rigs",
                                                            "Empty for now", "Guitar rigs" }));
        EXPECT_TRUE (host.folder ("Guitar rigs")->isCurrent());
        EXPECT_TRUE (host.folder ("Empty for now")->isEmpty());
        EXPECT_EQ (host.table ("Guitar rigs")->getNumRows(), 4) << "three chains and the compressor";

        auto image = shoot (host, "captures-tree-start" + suffix);
        ASSERT_EQ (image.getWidth(), host.getWidth());
        ASSERT_EQ (image.getHeight(), host.getHeight());
        const auto rowArea = [&] (const std::string& name)
        { return host.getLocalArea (&tree, host.folder (name)->getItemPosition (true)); };
        EXPECT_GT (pixelsNear (image, rowArea ("Guitar rigs"), accent, 12), 30) << "the current folder's icon and name";
        EXPECT_GT (drawnPixels (image, rowArea ("Amps")), 100) << "a folder's panel, icon, name and dots";
        {
            // The long name stops a gap before the dots: that gap shows only the panel.
            auto* item = host.folder (longFolderName);
            const auto row = rowArea (longFolderName);
            const auto dotsX = row.getX() + (int) item->getOptionsArea().getX();
            const auto gap = (int) (0.01f * (float) row.getWidth());
            const juce::Rectangle<int> beforeDots (dotsX - gap + 1, row.getY() + row.getHeight() / 4, gap - 2,
                                                   row.getHeight() / 2);
            EXPECT_EQ (pixelsNear (image, beforeDots, juce::Colours::white, 80), 0) << "the name runs under the dots";
            EXPECT_GT (pixelsNear (image, beforeDots.withX (beforeDots.getX() - 3 * gap).withWidth (3 * gap),
                                   juce::Colours::white, 80),
                       2)
                << "the ellipsis";
        }
        const auto guitars =
            host.getLocalArea (host.table ("Guitar rigs"), host.table ("Guitar rigs")->getLocalBounds());
        EXPECT_GT (drawnPixels (image, guitars), guitars.getWidth() * 10) << "the current folder's table";
        EXPECT_GT (pixelsNear (image, guitars, accent, 12), 20) << "the current capture's row";

        // Two folders opened with the X pointer.
        for (const auto* name : { "Bass rigs", "Comps" })
        {
            const auto at = shown.onRow (name);
            XDisplayAccess::clickPointer (at.x, at.y);
            EXPECT_TRUE (waitFor ([&] { return host.folder (name)->isOpen() && host.table (name) != nullptr; }))
                << name;
        }
        pump (300);
        EXPECT_TRUE (host.folder ("Guitar rigs")->isOpen()) << "still open";
        EXPECT_EQ (host.table ("Bass rigs")->getNumRows(), 3);
        image = shoot (host, "captures-tree-opened" + suffix);
        const auto bass = host.getLocalArea (host.table ("Bass rigs"), host.table ("Bass rigs")->getLocalBounds());
        EXPECT_GT (drawnPixels (image, bass), bass.getWidth() * 10) << "the opened folder's table";

        // A row of the Bass rigs table clicked: it is selected, the panel told, every other table let go.
        host.table ("Guitar rigs")->table.selectRow (0);
        pump (200);
        host.calls.clear();
        auto* bassTable = host.table ("Bass rigs");
        const auto rowCell = bassTable->table.getCellPosition (2, 1, true);
        auto at = bassTable->table.localPointToGlobal (rowCell.getCentre());
        XDisplayAccess::clickPointer (at.x, at.y);
        EXPECT_TRUE (waitFor ([&] { return bassTable->table.getSelectedRow() == 1; }));
        EXPECT_TRUE (waitFor ([&] { return host.table ("Guitar rigs")->table.getNumSelectedRows() == 0; }));
        EXPECT_NE (std::find (host.calls.begin(), host.calls.end(),
                              "select " + findPresetTypeFolder (SignalChainPresetType).value() + "|Bass rigs|Chain 4"),
                   host.calls.end());
        image = shoot (host, "captures-tree-selected" + suffix);
        const auto selectedRow = host.getLocalArea (&bassTable->table, bassTable->table.getRowPosition (1, true));
        EXPECT_GT (pixelsNear (image, selectedRow, UserPresetsTreeViewTableComponent::getSelectedRowColour(), 6),
                   selectedRow.getWidth() * 4)
            << "the selected row's colour";

        // The heart of the first Bass rigs row: the mouse over the row shows it, a click marks the capture.
        ASSERT_FALSE (stores.store (SignalChainPresetType).findProgram ("Bass rigs", "Chain 1")->isFavourited());
        host.messages.messages.clear();
        const auto heartCell = bassTable->table.getCellPosition (1, 0, true);
        at = bassTable->table.localPointToGlobal (heartCell.getCentre());
        XDisplayAccess::movePointer (at.x - 3, at.y);
        EXPECT_TRUE (waitFor ([&] { return bassTable->getHoveredRow() == 0; }));
        XDisplayAccess::clickPointer (at.x, at.y);
        EXPECT_TRUE (
            waitFor ([&] { return host.messages.messages.contains ("FavouritePresetsChangedActionMessage"); }));
        pump (200);
        EXPECT_EQ (host.messages.messages.size(), 1) << host.messages.messages.joinIntoString (",");
        ProgramBankManager readBack ("SignalChainPreset", stores.store (SignalChainPresetType).getRootFolder());
        readBack.readFolders();
        EXPECT_TRUE (readBack.findProgram ("Bass rigs", "Chain 1")->isFavourited()) << "the file was written again";
        image = shoot (host, "captures-tree-heart" + suffix);
        EXPECT_GT (drawnPixels (image, host.getLocalArea (&bassTable->table, heartCell)), 6) << "the filled heart";

        // The dots of a folder and the empty area, right-clicked: the menu asked for, nothing opened.
        host.calls.clear();
        at = shown.onRow ("Amps", true);
        XDisplayAccess::clickPointer (at.x, at.y);
        EXPECT_TRUE (waitFor ([&] { return ! host.calls.empty(); }));
        EXPECT_NE (std::find (host.calls.begin(), host.calls.end(),
                              "click " + findPresetTypeFolder (ModelPresetType).value() + "|Amps||options"),
                   host.calls.end());
        EXPECT_FALSE (host.folder ("Amps")->isOpen());

        const auto empty =
            host.tree.localPointToGlobal (juce::Point<int> (host.tree.getWidth() / 2, host.tree.getHeight() - 10));
        tree.closeAllFolders();
        pump (200);
        XDisplayAccess::setButton (empty.x, empty.y, true, 3);
        XDisplayAccess::setButton (empty.x, empty.y, false, 3);
        EXPECT_TRUE (waitFor ([&] { return host.treeMessages.messages.contains ("Launch Background Pop-up"); }));
        image = shoot (host, "captures-tree-closed" + suffix);
        EXPECT_GT (drawnPixels (image, rowArea ("Empty for now")), 50) << "the dimmed empty folder";

        processor->resetToDefaultProgram();
        pump (100);
    }

    audio.stop();
    EXPECT_GT (audio.blocks(), 10);
    EXPECT_EQ (audio.locks, 0u) << "locks on the audio thread";
    EXPECT_EQ (audio.allocations, 0u) << "heap operations on the audio thread";
}
} // namespace
