// The quick search in a real window over the plug-in's editor while audio plays, at the smallest, the default and
// the largest scale: the field clicked with the X pointer and typed into with X keys, the drop-down with its four
// groups (local presets, captures and pack presets of the plug-in's own stores, exchange hits of the fake
// service), a filter chosen with the pointer, and a hit chosen with Down and Return. The screen's pixels are shot
// into the build folder's "quick-search-screenshots" and checked for size and drawn content. Skipped without a
// display.

#include "ExchangeScreenshots.h"
#include "ManagerFixture.h"
#include "QuickSearchFixture.h"
#include "ScreenImage.h"
#include "XDisplayAccess.h"

#include "editor/search/LocalSearch.h"
#include "presets/ProgramBankManagerStore.h"

#include <X11/keysym.h>

namespace
{
using namespace kestrune::test;

struct QuickSearchInWindow : ManagerFixture
{
    void TearDown() override
    {
        search.reset();
        ManagerFixture::TearDown();
    }

    juce::Image shoot (const juce::String& name)
    {
        return shootExchangeView (*search, "quick-search-screenshots", name, 80);
    }

    void clickAt (juce::Point<int> screenPoint)
    {
        ASSERT_TRUE (XDisplayAccess::clickPointer (screenPoint.x, screenPoint.y));
        shown->pump (80);
    }

    void typeKeys (const std::string& text)
    {
        for (const auto c : text)
        {
            ASSERT_TRUE (XDisplayAccess::pressKey (static_cast<unsigned long> (c)));
            shown->pump (30);
        }
    }

    void pressKey (unsigned long keysym)
    {
        ASSERT_TRUE (XDisplayAccess::pressKey (keysym));
        shown->pump (60);
    }

    void storePreset (ProgramBankManagerStore::PresetType family, const std::string& folder, const std::string& name)
    {
        auto& processor = *shown->processor;
        auto& bank = processor.getProgramBankStore().getFamily (family);
        Sorvik::Program program (name, processor.getPrototypeProgram());
        program.setBank (folder);
        program.setMetadataValue ("CaptraPresetType", bank.getAcceptedPresetType());
        ASSERT_TRUE (bank.addProgram (folder, name, program));
    }

    /** Every line of the tree fits its row: its text is no wider than the row beside its indent. */
    void expectLinesFit (const juce::String& what)
    {
        auto& tree = *search->mResultTree;
        for (int row = 0; row < tree.getNumRowsInTree(); ++row)
        {
            auto* item = dynamic_cast<MyTreeViewItem*> (tree.getItemOnRow (row));
            ASSERT_NE (item, nullptr);
            const auto bounds = item->getItemPosition (true);
            juce::TextLayout layout;
            layout.createLayout (item->makeText (false), 1.0e6f);
            EXPECT_LE (layout.getWidth(), (float) (tree.getWidth() - bounds.getX()))
                << what << ": " << item->getUniqueName();
            EXPECT_LE (layout.getHeight(), (float) bounds.getHeight() + 1.0f) << what << ": " << item->getUniqueName();
        }
    }

    std::unique_ptr<GlobalSearchComponent> search;
};
} // namespace

TEST_F (QuickSearchInWindow, TypingFilteringAndChoosingAtThreeScales)
{
    ASSERT_TRUE (XDisplayAccess::movePointer (0, 0)) << "needs XTEST";
    auto& editor = *shown->editor;
    auto& processor = *shown->processor;
    exchange->setVisible (false);
    row->setVisible (false);
    // The editor's own box sits where this one goes at the editor's scale: it steps aside for the test's.
    editor.globalSearch->setVisible (false);

    using Store = ProgramBankManagerStore;
    storePreset (Store::userPresets, "Vocal Chains", "Bright Vocal");
    storePreset (Store::userPresets, "Vocal Chains", "Warm Vocal Bus");
    storePreset (Store::signalChainPresets, "Captured Vocals", "Vocal Amp");
    processor.getProfilesManager().getArtistPackSearchIndex().append (
        { PresetSearchEntry ("Default", "Default", "default default vocal ready") });

    const double scales[] = { 0.5, 0.75, 1.0 };
    for (const auto scale : scales)
    {
        SCOPED_TRACE (scale);
        const auto tag = "-" + juce::String (scale, 2);

        // The editor at that scale, the box where the editor places its own.
        editor.setSize ((int) (KestruneProfilerAudioProcessorEditor::designWidth * scale),
                        (int) (KestruneProfilerAudioProcessorEditor::designHeight * scale));
        shown->pump (60);

        search = std::make_unique<GlobalSearchComponent> (
            681, *manager, dynamic_cast<VexmoorPluginInterface::PluginProcessorInterface*> (&processor),
            &editor.mixAssistantPopup, "GlobalSearchComponent");
        search->mMainComponent = exchange.get();
        search->localSearchProvider = [&] (std::string query, SearchResultSink sink)
        { performLocalSearch (processor, editor, std::move (query), std::move (sink), false); };
        search->mEditorWidthRatio = 0.5873715f;
        search->mEditorXRatio = 0.2063142f;
        search->mCollapsedHeight = 34;
        search->mScaleFactor = scale;
        search->hideResults();
        editor.addAndMakeVisible (*search);
        search->setTopLeftPositionInPixels ((int) (558 * scale), (int) (14 * scale));
        shown->pump (60);

        service.answerOn ("GET", "/v1/presets",
                          { 200, pageOf ({ { "ann", "Vocal Glue" }, { "bob", "Vocal Air" }, { "ann", "Tape Vox" } }) });

        // Collapsed: just the field, 681 x 34 design units.
        EXPECT_EQ (search->getHeight(), (int) (34 * scale));
        auto image = shoot ("collapsed" + tag);
        EXPECT_EQ (image.getWidth(), (int) (681 * scale));

        clickAt (search->mSearchField->getScreenBounds().getCentre());
        EXPECT_TRUE (search->mSearchField->hasKeyboardFocus (false)) << "a click puts the caret in the field";
        typeKeys ("vocal");
        EditorWithAudio::pumpUntil ([&] { return ! search->mRowsByGroup["Discover"].empty(); });
        shown->pump (60);

        EXPECT_EQ (search->mSearchField->getText(), "vocal");
        EXPECT_EQ (search->getHeight(), (int) (487 * scale));
        std::vector<std::string> groups;
        for (auto* item : { search->mResultTree->getRootItem() })
            for (int k = 0; k < item->getNumSubItems(); ++k)
                groups.push_back (dynamic_cast<MyTreeViewItem*> (item->getSubItem (k))->mTitle);
        EXPECT_EQ (groups, (std::vector<std::string> { "Artist Expansions", "My Presets", "My Traces", "Discover" }));
        expectLinesFit ("four groups" + tag);

        image = shoot ("four-groups" + tag);
        EXPECT_EQ (image.getWidth(), (int) (681 * scale));
        EXPECT_EQ (image.getHeight(), (int) (487 * scale));
        // The drop-down is its panel colour with text drawn over it; the filter bar's buttons are drawn too.
        const auto list = search->mResultTree->getBounds() + search->mDropDown->getPosition();
        EXPECT_GT (countNonBackgroundPixels (image, list), (int) (2000 * scale * scale));
        EXPECT_EQ (image.getPixelAt (list.getCentreX(), list.getBottom() - 2).getARGB(), 0xff2a2a2au);
        const auto bar = search->mFilterBar->getBounds() + search->mDropDown->getPosition();
        EXPECT_GT (countNonBackgroundPixels (image, bar), (int) (1000 * scale * scale));

        // Every filter button shows its whole label and the buttons do not overlap.
        auto& buttons = search->mFilterBar->mGroupButtons;
        int right = search->mFilterBar->mAllButton->getRight();
        for (auto& [name, button] : buttons)
        {
            const auto font = button->getLookAndFeel().getTextButtonFont (*button, button->getHeight());
            EXPECT_LE (font.getStringWidthFloat (button->getButtonText()), (float) button->getWidth()) << name;
            EXPECT_GE (button->getX(), right) << name;
            EXPECT_LE (button->getRight(), search->mFilterBar->getWidth()) << name;
            right = button->getRight();
        }

        // A filter chosen with the pointer: only its group stays.
        clickAt (buttons["My Presets"]->getScreenBounds().getCentre());
        ASSERT_NE (search->mResultTree->getRootItem(), nullptr);
        EXPECT_EQ (search->mResultTree->getRootItem()->getNumSubItems(), 1);
        image = shoot ("filtered" + tag);
        EXPECT_GT (countNonBackgroundPixels (image, list), (int) (500 * scale * scale));

        // Down from the field selects the group header; Down again its folder, then its first preset; Return loads
        // it and closes the drop-down.
        clickAt (search->mSearchField->getScreenBounds().getCentre());
        pressKey (XK_Down);
        pressKey (XK_Down);
        pressKey (XK_Down);
        auto* selected = dynamic_cast<MyTreeViewItem*> (search->mResultTree->getSelectedItem (0));
        ASSERT_NE (selected, nullptr);
        EXPECT_EQ (selected->mSecondaryText, "Vocal Chains Bright Vocal");
        image = shoot ("selected" + tag);
        pressKey (XK_Return);
        EditorWithAudio::pumpUntil ([&] { return ! search->mDropDown->isVisible(); });
        EXPECT_EQ (processor.getCurrentProgramObject().getName(), "Bright Vocal");
        EXPECT_TRUE (search->mSearchField->getText().isEmpty());
        EXPECT_EQ (search->getHeight(), (int) (34 * scale));
        EXPECT_GT (shown->blocks(), 0) << "audio ran throughout";

        editor.removeChildComponent (search.get());
        search.reset();
        shown->pump (40);
    }
}
