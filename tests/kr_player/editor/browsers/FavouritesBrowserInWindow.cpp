// The favourites browser in the editor's real window on the X display (Xvfb with a window manager), the exchange
// at a loopback port that refuses, while the processor plays on its own thread: favourites marked with the X
// pointer in the pack, user preset and trace browsers appear here; one unmarked here stays until the browser is hidden
// and shown again; each row's menu, opened with the right button or a Control-click and chosen with the pointer,
// shows the item selected in its own browser. Shots at the smallest, default and largest editor size go to
// build/browser-screenshots and are checked for size and drawn pixels; the audio thread meanwhile takes no lock
// and allocates nothing. Skipped without a display.

#include "BrowserWindowSupport.h"

namespace
{
using namespace kestrune::test;

constexpr auto compressors = ProgramBankManagerStore::compressorPresets;
constexpr auto chains = ProgramBankManagerStore::signalChainPresets;

/** The row of the browser's table whose attribute holds the text; -1 when none does. */
int rowWith (const BrowserTableComponent& browser, const char* attribute, const juce::String& text)
{
    const auto texts = shownRows (browser, attribute);
    const auto found = std::find (texts.begin(), texts.end(), text);
    return found == texts.end() ? -1 : (int) (found - texts.begin());
}

/** Clicks the heart of the row with the X pointer: the pointer over the row first shows a heart that is off. */
void clickHeart (BrowserTableComponent& browser, int row)
{
    ASSERT_GE (row, 0);
    const auto cell = browser.table.getCellPosition (browser.description.getFavouriteColumnId(), row, true);
    const auto onHeart = browser.table.localPointToGlobal (cell.getCentre());
    XDisplayAccess::movePointer (onHeart.x - 4, onHeart.y);
    pumpUntil ([&] { return browser.hoveredRow == row; });
    ASSERT_EQ (browser.hoveredRow, row);
    XDisplayAccess::clickPointer (onHeart.x, onHeart.y);
    pump (300);
}

/** What the sidebar's favourites control does: the other browsers hidden, this one shown and reset. */
void showFavourites (KestruneProfilerAudioProcessorEditor& editor)
{
    editor.packBrowser.setVisible (false);
    editor.traceBrowser.setVisible (false);
    editor.userPresetBrowser.setVisible (false);
    editor.favouritesBrowser.setVisible (true);
    editor.favouritesBrowser.resetSearchAndFilters();
    editor.favouritesBrowser.refreshState();
}

/** Opens the row's menu with the right button (or a Control-click), shoots it, and chooses its one item with the
    pointer. */
void chooseShowIn (FavouritesBrowserComponent& browser, int row, const juce::String& shotName, bool controlClick)
{
    ASSERT_GE (row, 0);
    auto& desktop = juce::Desktop::getInstance();
    const auto windowsBefore = desktop.getNumComponents();
    const auto at = browser.table.localPointToGlobal (browser.table.getCellPosition (1, row, true).getCentre());
    if (controlClick)
    {
        XDisplayAccess::setControlKey (true);
        XDisplayAccess::clickPointer (at.x, at.y);
        XDisplayAccess::setControlKey (false);
    }
    else
    {
        XDisplayAccess::setButton (at.x, at.y, true, 3);
        XDisplayAccess::setButton (at.x, at.y, false, 3);
    }
    pumpUntil ([&] { return desktop.getNumComponents() > windowsBefore; });
    pump (200);
    ASSERT_GT (desktop.getNumComponents(), windowsBefore) << "the menu's window";

    auto* menu = desktop.getComponent (desktop.getNumComponents() - 1);
    const auto area = browser.getScreenBounds().getUnion (menu->getScreenBounds());
    const auto image = shoot (browser, shotName, area);
    EXPECT_GT (drawnPixels (image, menu->getScreenBounds() - area.getPosition()), 200) << "the item's text";

    juce::Component* item = nullptr;
    for (auto* child : menu->getChildren())
        if (child->isVisible() && child->getHeight() > 0)
            item = child;
    ASSERT_NE (item, nullptr);
    const auto onItem = item->localPointToGlobal (item->getLocalBounds().getCentre());
    XDisplayAccess::clickPointer (onItem.x, onItem.y);
    pumpUntil ([&] { return ! browser.isVisible(); });
}

juce::String selectedText (const BrowserTableComponent& browser, const char* attribute)
{
    const auto* row = browser.getRow (browser.table.getSelectedRow());
    return row != nullptr ? row->getStringAttribute (attribute) : juce::String ("<none>");
}

TEST (FavouritesBrowserWindow, MarksFromTheOtherBrowsersAppearAndEachShowInLandsInItsBrowserWhileAudioRuns)
{
    forEachBrowserWindowSize (
        [&] (const char* sizeName, int editorWidth, const juce::String& suffix)
        {
            FavouritesFixture f;
            AudioThreadWitness audio (*f.processor, 512);
            for (const auto* name : { "Keys", "Pads", "Strings", "Brass" })
                f.save ("Mine", name);
            f.saveTrace (compressors, "Comps", "Glue", { "Rock", "Tube", "VCA", "Air", "Hall", "Slow attack" }, "Ada");
            f.saveTrace (chains, "Rigs", "Full Rig", { "Rock", "Tube, Tape", "Opto", "Air", "Plate", "Warm" }, "Bo");
            const auto packId = "window-pack-" + std::string (sizeName);
            addPack (f.processor->getProfilesManager(), packId,
                     { { "Crunch", { "Rock", "Tube, Tape", "Opto", "Air", "Plate", "Pushed mids" } },
                       { "Silk", { "Pop", "Clean", "VCA", "Smile", "Hall", "Wide and soft" } } });
            pump (200);

            EditorWindow window (*f.editor, editorWidth);
            auto& favourites = f.favourites();
            showFavourites (*f.editor);
            pump (400);
            ASSERT_TRUE (favourites.isShowing());

            // Nothing marked yet: the message stands alone.
            auto image = shoot (favourites, "favourites-empty" + suffix);
            ASSERT_EQ (image.getWidth(), favourites.getWidth());
            ASSERT_EQ (image.getHeight(), favourites.getHeight());
            EXPECT_TRUE (favourites.messageLabel.isShowing());
            EXPECT_FALSE (favourites.table.isShowing());
            EXPECT_GT (drawnPixels (image, favourites.messageLabel.getBounds()), 100) << "the message's text";

            // A pack preset marked with the pointer in the pack browser, two user presets in theirs, a trace in the
            // trace browser.
            auto& packs = f.editor->packBrowser;
            f.editor->showPackBrowserForPack (packId);
            pump (300);
            packs.refreshState();
            pump (100);
            ASSERT_TRUE (packs.isShowing());
            ASSERT_TRUE (packs.table.isShowing());
            clickHeart (packs, rowWith (packs, "Preset", "Crunch"));
            EXPECT_EQ (f.settings.getItemValue (f.settings.mPresetFavouritesNamespace, packId + ";Crunch"), true);

            auto& presets = f.editor->userPresetBrowser;
            f.editor->showUserPresetBrowser (true);
            pump (300);
            ASSERT_TRUE (presets.isShowing());
            clickHeart (presets, rowWith (presets, "PresetName", "Keys"));
            clickHeart (presets, rowWith (presets, "PresetName", "Pads"));
            EXPECT_TRUE (f.userPresets().findProgram ("Mine", "Keys")->isFavourited());
            EXPECT_TRUE (f.userPresets().findProgram ("Mine", "Pads")->isFavourited());

            auto& traces = f.editor->traceBrowser;
            presets.setVisible (false);
            traces.setVisible (true);
            pump (300);
            ASSERT_TRUE (traces.isShowing());
            clickHeart (traces, rowWith (traces, "TraceName", "Glue"));
            EXPECT_TRUE (f.bank (compressors).findProgram ("Comps", "Glue")->isFavourited());

            showFavourites (*f.editor);
            pump (300);
            EXPECT_EQ (f.shownFavourites(), (std::vector<juce::String> { "Glue", "Keys", "Pads", "Crunch" }))
                << "by Pack / Folder";
            image = shoot (favourites, "favourites-rows" + suffix);
            ASSERT_TRUE (favourites.table.isShowing());
            EXPECT_GT (drawnPixels (image, favourites.table.getBounds()), favourites.table.getWidth() * 10) << "rows";

            // "Pads" unmarked here with the pointer: stored through its browser, the row stays until hide and show.
            clickHeart (favourites, f.rowOf ("Pads"));
            EXPECT_FALSE (f.userPresets().findProgram ("Mine", "Pads")->isFavourited());
            EXPECT_TRUE (favourites.favouritesChanged);
            EXPECT_EQ (f.shownFavourites(), (std::vector<juce::String> { "Glue", "Keys", "Pads", "Crunch" }));
            image = shoot (favourites, "favourites-unmarked" + suffix);
            const auto heart = favourites.getLocalArea (&favourites.table,
                                                        favourites.table.getCellPosition (12, f.rowOf ("Keys"), true));
            EXPECT_GT (drawnPixels (image, heart), 6) << "a filled heart beside the emptied one";
            favourites.setVisible (false);
            pump (50);
            showFavourites (*f.editor);
            pump (300);
            EXPECT_EQ (f.shownFavourites(), (std::vector<juce::String> { "Glue", "Keys", "Crunch" }));

            // Each row's menu shows the item selected in its own browser, searches there cleared, nothing loaded.
            const auto loadedBefore = f.processor->getCurrentProgramObject().getName();
            search (traces, "full");
            chooseShowIn (favourites, f.rowOf ("Glue"), "favourites-menu-trace" + suffix, false);
            EXPECT_FALSE (favourites.isVisible());
            ASSERT_TRUE (traces.isShowing());
            EXPECT_EQ (traces.searchText, "");
            EXPECT_EQ (selectedText (traces, "TraceName"), "Glue");
            image = shoot (traces, "favourites-shown-in-traces" + suffix);
            EXPECT_GT (drawnPixels (image, traces.table.getBounds()), traces.table.getWidth() * 10);

            showFavourites (*f.editor);
            pump (300);
            search (presets, "brass");
            chooseShowIn (favourites, f.rowOf ("Keys"), "favourites-menu-preset" + suffix, true);
            EXPECT_FALSE (favourites.isVisible());
            EXPECT_FALSE (traces.isVisible());
            ASSERT_TRUE (presets.isShowing());
            EXPECT_EQ (presets.searchText, "");
            EXPECT_EQ (selectedText (presets, "PresetName"), "Keys");
            image = shoot (presets, "favourites-shown-in-presets" + suffix);
            EXPECT_GT (drawnPixels (image, presets.table.getBounds()), presets.table.getWidth() * 10);

            showFavourites (*f.editor);
            pump (300);
            search (packs, "silk");
            chooseShowIn (favourites, f.rowOf ("Crunch"), "favourites-menu-pack" + suffix, false);
            EXPECT_FALSE (favourites.isVisible());
            EXPECT_FALSE (presets.isVisible());
            packs.refreshState();
            pump (100);
            ASSERT_TRUE (packs.isShowing());
            EXPECT_EQ (packs.searchText, "");
            EXPECT_EQ (selectedText (packs, "Preset"), "Crunch");
            image = shoot (packs, "favourites-shown-in-packs" + suffix);
            EXPECT_GT (drawnPixels (image, packs.table.getBounds()), packs.table.getWidth() * 10);
            pump (200);
            EXPECT_EQ (f.processor->getCurrentProgramObject().getName(), loadedBefore) << "showing loads nothing";

            audio.stop();
            EXPECT_GT (audio.blocks(), 10);
            EXPECT_EQ (audio.locks, 0u) << "locks on the audio thread";
            EXPECT_EQ (audio.allocations, 0u) << "heap operations on the audio thread";
        });
}
} // namespace
