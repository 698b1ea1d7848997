// The user preset browser in the editor's real window on the X display (Xvfb with a window manager) while the
// processor plays on its own thread: the empty browser's message, rows from presets on disk, a search typed as
// key events, a header clicked and a heart clicked with the X pointer. Shots at the smallest, default and
// largest editor size go to build/browser-screenshots and are checked for size and drawn pixels; the audio
// thread meanwhile takes no lock and allocates nothing. Skipped without a display.

#include "BrowserWindowSupport.h"

namespace
{
using namespace kestrune::test;

void typeKeys (juce::Component& focused, const juce::String& text)
{
    for (auto c : text)
    {
        focused.getPeer()->handleKeyPress (juce::KeyPress ((int) c, {}, c));
        pump (20);
    }
}

TEST (UserPresetBrowserWindow, ListsSearchesSortsAndMarksPresetsWhileAudioRuns)
{
    forEachBrowserWindowSize (
        [&] (const char* sizeName, int editorWidth, const juce::String& suffix)
        {
            BrowserFixture f;
            AudioThreadWitness audio (*f.processor, 512);
            addPack (f.processor->getProfilesManager(), "window-pack-" + std::string (sizeName),
                     { { "Crunch", { "Rock", "Tube, Tape", "Opto", "Air", "Plate", "Pushed mids" } },
                       { "Silk", { "Pop", "Clean", "VCA", "Smile", "Hall", "Wide and soft" } } });

            EditorWindow window (*f.editor, editorWidth);
            f.editor->showUserPresetBrowser (true);
            pump (800);

            auto& browser = f.browser();
            ASSERT_TRUE (browser.isShowing());

            // Nothing saved yet: the message stands alone.
            browser.refreshState();
            auto image = shoot (browser, "user-presets-empty" + suffix);
            ASSERT_EQ (image.getWidth(), browser.getWidth());
            ASSERT_EQ (image.getHeight(), browser.getHeight());
            EXPECT_TRUE (browser.messageLabel.isShowing());
            EXPECT_GT (drawnPixels (image, browser.messageLabel.getBounds()), 100) << "the message's text";
            EXPECT_FALSE (browser.table.isShowing());

            const auto pack = juce::String ("window-pack-") + sizeName;
            const char* const folders[] = { "Bass", "Drums", "Guitars", "Vocals" };
            for (int i = 0; i < 24; ++i)
                f.save (folders[i % 4], (juce::String (folders[i % 4]) + " take " + juce::String (i + 1)).toStdString(),
                        pack, i % 3 == 0 ? "Crunch" : "Silk", i % 5 == 0);
            pump (200);
            browser.refreshState();

            image = shoot (browser, "user-presets-rows" + suffix);
            ASSERT_TRUE (browser.table.isShowing());
            EXPECT_GT (drawnPixels (image, browser.table.getBounds()), browser.table.getWidth() * 20) << "rows drawn";
            EXPECT_EQ (browser.getNumRows(), 24);

            // A search typed into the box as key events.
            browser.searchBox.grabKeyboardFocus();
            pump (50);
            typeKeys (browser.searchBox, "drums");
            pump (100);
            EXPECT_EQ (browser.searchText, "drums");
            EXPECT_EQ (browser.getNumRows(), 6);
            for (const auto& name : f.shown())
                EXPECT_TRUE (name.startsWith ("Drums")) << name;
            image = shoot (browser, "user-presets-search" + suffix);
            EXPECT_GT (drawnPixels (image, browser.searchBox.getBounds()), 20) << "the typed text";

            // A header click with the X pointer sorts by name, backwards after the second click.
            auto& header = *browser.header;
            const auto nameColumn = header.getColumnPosition (header.getIndexOfColumnId (1, true));
            const auto onHeader = header.localPointToGlobal (nameColumn.getCentre());
            XDisplayAccess::clickPointer (onHeader.x, onHeader.y);
            pump (300);
            EXPECT_EQ (header.getSortColumnId(), 1);
            EXPECT_TRUE (header.isSortedForwards());
            EXPECT_EQ (f.shown().front(), "Drums take 2");
            XDisplayAccess::clickPointer (onHeader.x + 3, onHeader.y);
            pump (300);
            EXPECT_FALSE (header.isSortedForwards());
            EXPECT_EQ (f.shown().front(), "Drums take 22");

            // The heart of the second row, clicked with the X pointer: the mouse over the row shows it first.
            const auto key = f.shown()[1];
            ASSERT_FALSE (f.userPresets().findProgram ("Drums", key.toStdString())->isFavourited()) << key;
            const auto cell = browser.table.getCellPosition (11, 1, true);
            const auto onHeart = browser.table.localPointToGlobal (cell.getCentre());
            XDisplayAccess::movePointer (onHeart.x - 4, onHeart.y);
            pump (150);
            EXPECT_EQ (browser.hoveredRow, 1);
            XDisplayAccess::clickPointer (onHeart.x, onHeart.y);
            pump (400);
            EXPECT_TRUE (f.userPresets().findProgram ("Drums", key.toStdString())->isFavourited()) << key;
            image = shoot (browser, "user-presets-heart" + suffix);
            const auto heartArea = browser.getLocalArea (&browser.table, cell);
            EXPECT_GT (drawnPixels (image, heartArea), 6) << "the filled heart";

            audio.stop();
            EXPECT_GT (audio.blocks(), 10);
            EXPECT_EQ (audio.locks, 0u) << "locks on the audio thread";
            EXPECT_EQ (audio.allocations, 0u) << "heap operations on the audio thread";
        });
}
} // namespace
