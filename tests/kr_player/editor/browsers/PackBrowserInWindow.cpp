// The pack browser in the editor's real window on the X display (Xvfb with a window manager) while the processor
// plays on its own thread: in SinglePack the waiting message, the spinner, the table and the failure message, then
// every pack at once; a heart clicked with the X pointer is read back from synchronised settings made anew from
// the local database. Shots at the smallest, default and largest editor size go to build/browser-screenshots and
// are checked for size and drawn pixels; the audio thread meanwhile takes no lock and allocates nothing. Skipped
// without a display.

#include "BrowserWindowSupport.h"
#include "editor/browsers/PackBrowserComponent.h"

namespace
{
using namespace kestrune::test;

/** The processor, its editor and a user signed in to the synchronised settings. */
struct SignedInBrowserFixture : SignedInSettings, BrowserFixture
{
    // Both bases are complete before the member initialiser runs, so signIn gets a processor that
    // already exists.
    SignedInBrowserFixture()
        : settings (signIn (*processor))
    {
    }

    // A reference to what signIn handed back. The tests read and write favourites through it, so
    // it shows what the browser stored.
    SyncConfigManager& settings;
};

// Cycles through fixed values so that neighbouring rows differ. The values after the name fill the
// columns from Category on. For i = 5 the preset is "Ada tone 6" with categories[1] "Pop",
// colours[2] "Crunch" and "VCA", since 5 % 3 is 2.
std::vector<std::pair<std::string, std::vector<std::string>>> presetsOf (const std::string& artist, int count)
{
    const char* const categories[] = { "Rock", "Pop", "Jazz", "Metal" };
    const char* const colours[] = { "Tube, Tape", "Clean", "Crunch", "Fuzz, Tube" };
    std::vector<std::pair<std::string, std::vector<std::string>>> presets;
    for (int i = 0; i < count; ++i)
        presets.push_back ({ artist + " tone " + std::to_string (i + 1),
                             { categories[i % 4], colours[(i / 2) % 4], i % 3 == 0 ? "Opto" : "VCA", "Air", "Plate",
                               "Played by " + artist } });
    return presets;
}

// Walks one open window through the views in turn, then marks a favourite and reads it back after
// the window, editor and processor are gone. Pack names carry the size name, so a mark left in the
// database by one window size cannot answer for another.
TEST (PackBrowserWindow, LoadingViewsTableAllPacksAndAHeartClickedWithThePointerWhileAudioRuns)
{
    forEachBrowserWindowSize (
        [&] (const char* sizeName, int editorWidth, const juce::String& suffix)
        {
            const auto size = std::string (sizeName);
            const auto ready = "Ready " + size, waiting = "Waiting " + size, spinning = "Spinning " + size,
                       broken = "Broken " + size;
            // Declared outside the inner block because the key has to outlive the fixture that is
            // destroyed at the block's end.
            std::string heartKey;

            {
                // Declaration order matters: the audio witness and the window come after the
                // fixture, so they are destroyed before the processor and editor they refer to.
                SignedInBrowserFixture f;
                AudioThreadWitness audio (*f.processor, 512);
                auto& profiles = f.processor->getProfilesManager();
                addPack (profiles, ready, presetsOf ("Ada", 30));
                addPack (profiles, "Also " + size, presetsOf ("Bo", 12));
                // No load state is set here, unlike the next two packs. The pack stays as it was
                // added, which is the state the waiting message stands for.
                addPack (profiles, waiting, {}, false);
                addPack (profiles, spinning, {}, false).setLoadState (ProgramBankReference::loading);
                addPack (profiles, broken, {}, false).setLoadState (ProgramBankReference::failed);

                EditorWindow window (*f.editor, editorWidth);
                auto& browser = f.editor->packBrowser;
                // Refreshes by hand after choosing the pack, so the view is decided at once, then
                // pumps messages so the window can lay out and paint before the next shot.
                const auto showPack = [&] (const std::string& id)
                {
                    f.editor->showPackBrowserForPack (id);
                    browser.refreshState();
                    pump (300);
                };

                showPack (waiting);
                ASSERT_TRUE (browser.isShowing());
                auto image = shoot (browser, "packs-waiting" + suffix);
                // The areas measured below are in the browser's coordinates. They only fit the
                // image if both have the same size.
                ASSERT_EQ (image.getWidth(), browser.getWidth());
                ASSERT_EQ (image.getHeight(), browser.getHeight());
                EXPECT_TRUE (browser.messageLabel.isShowing());
                EXPECT_EQ (browser.messageLabel.getText(), PackBrowserComponent::waitingMessage);
                EXPECT_FALSE (browser.table.isShowing());
                EXPECT_GT (drawnPixels (image, browser.messageLabel.getBounds()), 100) << "the message's text";

                showPack (spinning);
                ASSERT_TRUE (browser.spinner.isShowing());
                image = shoot (browser, "packs-spinner" + suffix);
                // The image shows the whole browser, so the spinner's own bounds are converted to
                // the browser's coordinates before pixels are counted in them.
                const auto spinnerArea = browser.getLocalArea (&browser.spinner, browser.spinner.getLocalBounds());
                EXPECT_NEAR (spinnerArea.getCentreX(), browser.getWidth() / 2, 2) << "centred";
                EXPECT_NEAR (spinnerArea.getCentreY(), browser.getHeight() / 2, 2);
                // The threshold grows with the spinner: one 40 pixels wide needs more than 80
                // drawn pixels.
                EXPECT_GT (drawnPixels (image, spinnerArea), spinnerArea.getWidth() * 2) << "the spinner's dashes";
                EXPECT_FALSE (browser.messageLabel.isShowing());

                showPack (broken);
                image = shoot (browser, "packs-failed" + suffix);
                EXPECT_EQ (browser.messageLabel.getText(), PackBrowserComponent::failedMessage);
                EXPECT_GT (drawnPixels (image, browser.messageLabel.getBounds()), 300) << "three lines of text";
                EXPECT_FALSE (browser.searchBox.isShowing());

                showPack (ready);
                ASSERT_TRUE (browser.table.isShowing());
                EXPECT_EQ (browser.getNumRows(), 30);
                image = shoot (browser, "packs-table" + suffix);
                // Scales with the table: at a width of 600 more than 12000 pixels must be drawn,
                // so a few stray lines or an empty table do not pass.
                EXPECT_GT (drawnPixels (image, browser.table.getBounds()), browser.table.getWidth() * 20)
                    << "rows drawn";

                // Passing no pack id switches the browser to AllPacks, as the mode check below
                // confirms.
                f.editor->showPackBrowser (std::nullopt);
                browser.refreshState();
                pump (300);
                EXPECT_EQ (browser.browserMode, PackBrowserComponent::AllPacks);
                // 30 rows of "Ada" and 12 of "Bo" give 42. The waiting, loading and failed packs
                // add nothing.
                EXPECT_EQ (browser.getNumRows(), 42) << "the two loaded packs";
                image = shoot (browser, "packs-all" + suffix);
                EXPECT_GT (drawnPixels (image, browser.table.getBounds()), browser.table.getWidth() * 20)
                    << "rows drawn";

                // The heart of the second row, clicked with the X pointer: the mouse over the row shows it first.
                const auto* row = browser.getRow (1);
                ASSERT_NE (row, nullptr);
                // Favourites are stored under "pack;preset". The key is built from the row
                // actually shown, so the test does not depend on the sort order in force.
                heartKey = (row->getStringAttribute ("Pack") + ";" + row->getStringAttribute ("Preset")).toStdString();
                // Column id 9 is the heart. The last argument asks for a position relative to the
                // table component, which is what the conversion to screen coordinates below
                // expects.
                const auto cell = browser.table.getCellPosition (9, 1, true);
                const auto onHeart = browser.table.localPointToGlobal (cell.getCentre());
                // Lands 4 pixels left of the target, so the click that follows is a further
                // movement within the same row.
                XDisplayAccess::movePointer (onHeart.x - 4, onHeart.y);
                pumpUntil ([&] { return browser.hoveredRow == 1; });
                EXPECT_EQ (browser.hoveredRow, 1);
                XDisplayAccess::clickPointer (onHeart.x, onHeart.y);
                pumpUntil (
                    [&] { return f.settings.getItemValue (f.settings.mPresetFavouritesNamespace, heartKey) == true; });
                // Checked again after the wait, so that a mark that did not arrive in time is
                // reported together with its key.
                EXPECT_EQ (f.settings.getItemValue (f.settings.mPresetFavouritesNamespace, heartKey), true) << heartKey;
                image = shoot (browser, "packs-heart" + suffix);
                EXPECT_GT (drawnPixels (image, browser.getLocalArea (&browser.table, cell)), 6) << "the filled heart";

                // The audio thread is stopped before its counters are read, so they no longer
                // change during the checks.
                audio.stop();
                // Guards the two checks below: zero locks and zero allocations would mean nothing
                // if hardly any block had been processed.
                EXPECT_GT (audio.blocks(), 10);
                EXPECT_EQ (audio.locks, 0u) << "locks on the audio thread";
                EXPECT_EQ (audio.allocations, 0u) << "heap operations on the audio thread";
            }

            // Settings made anew for the same user read the mark from the local database.
            const SignedInSettings signedIn;
            // The first processor ended with the block above, so this one shares no object with it
            // and can know of the mark only from what was stored.
            auto processor = makePreparedProcessor();
            auto& fresh = SignedInSettings::signIn (*processor);
            EXPECT_EQ (fresh.getItemValue (fresh.mPresetFavouritesNamespace, heartKey), true) << heartKey;
        });
}
} // namespace

namespace
{
// Starts without a signed-in user and without added packs, so only the built-in pack can be shown.
// The path runs from a click on the header's preset name to the settled browser, then to clicks on
// its single row.
TEST (PackBrowserWindow, ThePresetNameOpensTheBuiltInPackWithItsPresetOnAFreshInstance)
{
    forEachBrowserWindowSize (
        [&] (const char*, int editorWidth, const juce::String& suffix)
        {
            BrowserFixture f;
            AudioThreadWitness audio (*f.processor, 512);
            EditorWindow window (*f.editor, editorWidth);
            auto& browser = f.editor->packBrowser;
            pump (300);

            // The user clicks the preset's name in the header.
            const auto name = f.editor->header.profileInfo.packButton.getScreenBounds().getCentre();
            ASSERT_TRUE (XDisplayAccess::clickPointer (name.x, name.y));
            // Being visible is not enough: until viewSettled is true the browser may still change
            // between message, spinner and table.
            ASSERT_TRUE (pumpUntil ([&] { return browser.isShowing() && browser.viewSettled; }));
            pump (200);

            EXPECT_EQ (browser.activePackId, "Default");
            ASSERT_EQ (shownRows (browser, "Preset"), (std::vector<juce::String> { "Default" }))
                << "the pack the arrows step through shows its preset";
            // The default preset is already loaded, so its row has to be selected without a click
            // on it.
            EXPECT_EQ (browser.table.getSelectedRow(), 0) << "the loaded preset's row";
            EXPECT_FALSE (browser.messageLabel.isVisible());

            // Its one row fits: no scroll bar stands beside it.
            auto* viewport = browser.table.getViewport();
            EXPECT_FALSE (viewport->getVerticalScrollBar().isVisible());
            const auto image = shoot (browser, "pack-browser-built-in" + suffix);
            // Relative to the table component. The same rectangle serves twice, converted to the
            // browser for the image and to the screen for the click.
            const auto row = browser.table.getRowPosition (0, true);
            const auto rowOnImage = browser.getLocalArea (&browser.table, row);
            EXPECT_GT (countNonBackgroundPixels (image, rowOnImage), 30) << "the row is drawn";

            // The row loads the default program: nothing moves.
            std::vector<float> before;
            // Notes the value of each parameter slot before the clicks, for comparison slot by
            // slot afterwards.
            for (int slot = 0; slot < KestrunePrototypeProgram::numSlots; ++slot)
                before.push_back (f.processor->getHostParameter (slot)->getValue());
            // Adds the table's place on the screen to the row's place in the table, because the
            // pointer is moved in screen coordinates.
            const auto centre = (row + browser.table.getScreenPosition()).getCentre();
            ASSERT_TRUE (XDisplayAccess::clickPointer (centre.x, centre.y));
            pump (60);
            // The second click hits a row that has just been clicked, so loading the same preset
            // again is covered too.
            ASSERT_TRUE (XDisplayAccess::clickPointer (centre.x, centre.y));
            pump (300);
            // Compared without a tolerance: loading the program that is already loaded must give
            // back exactly the same values, not merely close ones.
            for (int slot = 0; slot < KestrunePrototypeProgram::numSlots; ++slot)
                EXPECT_EQ (f.processor->getHostParameter (slot)->getValue(), before[(std::size_t) slot]) << slot;

            EXPECT_EQ (audio.locks, 0u);
        });
}
} // namespace
