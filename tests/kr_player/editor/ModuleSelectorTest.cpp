// The module selector: its filter, the three ways a module enters the chain, the list and viewport heights,
// and the pictures made once, after the first editor's first frame, for every editor.

#include "EditorFixture.h"

#include "editor/ModuleSelectorComponent.h"

namespace
{
using namespace kestrune::test;

// Module types serve as indices from 0 to numTypes - 1, so this constant sizes the position
// vectors as well as bounding the loops over types.
constexpr int numTypes = ModuleDescriptions::numModuleTypes;

/** What a shown editor goes through: its first frame, then the selector's missing pictures, one per tick of the
    selector's picture timer, until none is missing. */
void showFirstFrameAndMakePictures (KestruneProfilerAudioProcessorEditor& editor)
{
    // The snapshot itself is thrown away; painting the editor into it is what counts as the first
    // frame. The scale of 0.25 just keeps the image small.
    editor.createComponentSnapshot (editor.getLocalBounds(), true, 0.25f);
    // A failed ASSERT in a helper returns from the helper alone, and the calling test carries on
    // with its own checks.
    ASSERT_TRUE (editor.hasShownFirstFrame());

    // The condition does the work: makeNextPicture returns true while pictures are still missing.
    // With fifteen types, ticks 0 to 14 may return true; a sixteenth true arrives with tick 15 and
    // fails the bound, so a call that never finishes cannot hang the test.
    for (int tick = 0; editor.modulesComponent.sidebar.moduleSelector.viewportChild.makeNextPicture(); ++tick)
        ASSERT_LT (tick, numTypes) << "one picture per tick";
}

/** Types into the search field; the field announces the change as its key presses would. */
void type (ModuleSelectorComponent& selector, const juce::String& text)
{
    // The false suppresses the field's own change message, so the callback on the next line runs
    // once, at a known moment, without a message loop.
    selector.searchBox.setText (text, false);
    selector.searchBox.onTextChange();
}

// Each fixture owns a processor with one open editor. The references handed out by selector(),
// list() and entry() point into that editor and end with the fixture.
struct SelectorFixture
{
    /** The chain holds exactly the listed types, in that order. */
    explicit SelectorFixture (std::vector<ModuleType> chain = {}, int editorWidth = 1600)
    {
        // With the editor's timer stopped, the list is not refreshed by a tick between two steps
        // of a test.
        editor->stopTimer();
        // Multiplying before dividing keeps the integer arithmetic right: 1200 * 952 / 1600 is
        // 714, whereas 952 / 1600 on its own would be 0.
        editor->setSize (editorWidth, editorWidth * 952 / 1600);
        setChain (chain);
    }

    // Turns an ordered list of types into one position per type, where 0 means out of the chain: {
    // 0, 7 } gives type 0 position 1 and type 7 position 2. The types must be below numTypes and
    // must not repeat, as a repeat would overwrite its earlier position and leave a gap.
    void setChain (const std::vector<ModuleType>& chain)
    {
        std::vector<int> positions ((std::size_t) numTypes, 0);
        for (std::size_t i = 0; i < chain.size(); ++i)
            positions[(std::size_t) chain[i]] = (int) i + 1;
        setChainPositions (*processor, positions);
        // The list takes up a changed chain when it is refreshed, so without this call it would
        // still show the previous one.
        list().refreshState();
    }

    ModuleSelectorComponent& selector()
    {
        return editor->modulesComponent.sidebar.moduleSelector;
    }
    ModuleSelectorComponent::ViewportChildComponent& list()
    {
        return selector().viewportChild;
    }

    /** The visible entries' names, in list order. */
    std::string listed()
    {
        std::string text;
        // Entries that are filtered out or in the chain stay in images and are merely hidden, so
        // visibility decides what counts as listed.
        for (const auto& image : list().images)
            if (image->isVisible())
                text += (text.empty() ? "" : ", ") + image->getName().toStdString();
        return text;
    }

    // Finds hidden entries too, which lets a test ask why one is not listed. An unknown name
    // throws, so a misspelling fails the test instead of yielding a bad reference.
    juce::ImageComponent& entry (const juce::String& name)
    {
        for (auto& image : list().images)
            if (image->getName() == name)
                return *image;
        throw std::out_of_range (name.toStdString());
    }

    // The processor is declared first so that it is built before the editor that refers to it and
    // destroyed after it.
    std::unique_ptr<KestruneProfilerAudioProcessor> processor = makePreparedProcessor();
    std::unique_ptr<KestruneProfilerAudioProcessorEditor> editor = openEditor (*processor);
};

TEST (ModuleSelectorComponent, ListsEveryModuleByNameInNaturalOrder)
{
    SelectorFixture fixture;
    showFirstFrameAndMakePictures (*fixture.editor);
    // The order follows the names, not the type numbers: EQ 1 is type 0 and still comes eighth.
    EXPECT_EQ (fixture.listed(), "CASSETTE, CLIPPER, COLOR, COMPRESSOR, COMPRESSOR 2, DEESSER, DELAY, EQ 1, EQ 2, "
                                 "EQ 3, GATE, LIMITER, LOFI, REVERB, SHAPER");

    for (const auto& image : fixture.list().images)
    {
        // Since the list is sorted by name, an entry's index says nothing about its type; the
        // property carries it.
        const auto type = (int) image->getProperties()["moduleType"];
        EXPECT_EQ (image->getName().toStdString(), fixture.processor->moduleDescriptions->descriptions.at (type).mName);
        EXPECT_TRUE (image->getImage().isValid()) << image->getName();
    }
}

TEST (ModuleSelectorComponent, FiltersByNameIgnoringCaseAndSurroundingBlanksAndNeverListsChainModules)
{
    struct Case
    {
        const char* typed;
        const char* listed;
    };
    // The text may match anywhere in a name, inner blanks included, as "r 2" shows. The cases
    // share one fixture, so the full list after "zzz" also shows that a new filter replaces the
    // previous one instead of narrowing it.
    const Case cases[] = {
        { "eq", "EQ 1, EQ 3" },
        { "EQ", "EQ 1, EQ 3" },
        { "  eQ ", "EQ 1, EQ 3" },
        { "comp", "COMPRESSOR, COMPRESSOR 2" },
        { "r 2", "COMPRESSOR 2" },
        { "   ", "CASSETTE, CLIPPER, COLOR, COMPRESSOR, COMPRESSOR 2, DEESSER, DELAY, EQ 1, EQ 3, GATE, LIMITER, "
                 "LOFI, REVERB, SHAPER" },
        { "zzz", "" },
        { "", "CASSETTE, CLIPPER, COLOR, COMPRESSOR, COMPRESSOR 2, DEESSER, DELAY, EQ 1, EQ 3, GATE, LIMITER, LOFI, "
              "REVERB, SHAPER" },
    };

    SelectorFixture fixture ({ 5 }); // EQ 2 is in the chain

    for (const auto& c : cases)
    {
        type (fixture.selector(), c.typed);
        EXPECT_EQ (fixture.listed(), c.listed) << "'" << c.typed << "'";
        // A refresh works out visibility again and has to respect both the chain and the text
        // typed earlier.
        fixture.list().refreshState();
        EXPECT_EQ (fixture.listed(), c.listed) << "'" << c.typed << "' after a refresh";
    }
}

TEST (ModuleSelectorComponent, TheSameTextAgainDoesNotFilterAgain)
{
    SelectorFixture fixture;
    fixture.selector().setSearchText ("e");
    fixture.selector().viewport.setViewPosition (0, 300);
    // Guards the test's premise. Thirteen names contain an "e", which makes the list 53 + 163 * 13
    // = 2172 design units high against a viewport of 439, so there is room to scroll.
    ASSERT_GT (fixture.selector().viewport.getViewPositionY(), 0);

    fixture.selector().setSearchText ("  e ");
    EXPECT_GT (fixture.selector().viewport.getViewPositionY(), 0) << "no new filter: the list kept its scroll";

    fixture.selector().setSearchText ("ee");
    EXPECT_EQ (fixture.selector().viewport.getViewPositionY(), 0) << "a new filter starts at the top";
}

TEST (ModuleSelectorComponent, ReturnAppendsTheFirstMatchAndDoubleClickAppendsTheEntry)
{
    SelectorFixture fixture ({ 0, 7 });
    auto& selector = fixture.selector();

    // Both compressors match. The first in list order is type 3, and with two modules in the chain
    // it takes position 3.
    type (selector, "comp");
    selector.searchReturnPressed();
    EXPECT_EQ (chainPositions (*fixture.processor), "1 0 0 3 0 0 0 2 0 0 0 0 0 0 0");
    EXPECT_TRUE (selector.searchBox.isEmpty());
    EXPECT_EQ (fixture.list().filterText, "");

    type (selector, "zzz");
    selector.searchReturnPressed();
    EXPECT_EQ (chainPositions (*fixture.processor), "1 0 0 3 0 0 0 2 0 0 0 0 0 0 0") << "no match, nothing added";
    EXPECT_TRUE (selector.searchBox.isEmpty());

    auto& gate = fixture.entry ("GATE");
    fixture.list().mouseDoubleClick (mouseEventOn (gate, {}, {}, 2));
    EXPECT_EQ (chainPositions (*fixture.processor), "1 0 0 3 0 0 0 2 0 0 0 0 0 0 4");
    EXPECT_TRUE (gate.isVisible()) << "it leaves the list at the next refresh";
    fixture.list().refreshState();
    EXPECT_FALSE (gate.isVisible());

    // One step comes from Return and one from the double click. The check is a lower bound, so
    // further steps recorded elsewhere do not break it.
    EXPECT_GE (fixture.processor->getUndoHandler().getNumSteps(), 2) << "each insertion can be undone";
}

TEST (ModuleSelectorComponent, AModuleLeavingTheChainReturnsOnlyWhenItMatchesTheSearch)
{
    // Naming std::pair in the first entry fixes the element type, which the plain braces after it
    // then take on.
    for (const auto& [search, returns] : { std::pair { "eq", true }, { "comp", false }, { "", true } })
    {
        SelectorFixture fixture ({ 0 });
        fixture.selector().setSearchText (search);
        // While in the chain the module is hidden even if the search matches, so its later
        // appearance can be put down to the removal.
        ASSERT_FALSE (fixture.entry ("EQ 1").isVisible());

        fixture.processor->removeModuleFromChain (0, false);
        fixture.list().refreshState();
        EXPECT_EQ (fixture.entry ("EQ 1").isVisible(), returns) << "search '" << search << "'";
    }
}

TEST (ModuleSelectorComponent, TheViewportShrinksToTheListWhenFewModulesAreOffered)
{
    // n modules listed: the list is 53 + 163 n design units high, the viewport at most 439.
    for (const auto editorWidth : { 1600, 1200 })
    {
        SelectorFixture fixture ({}, editorWidth);
        // The scale is taken from the selector's real width, 196 design units, so the expected
        // heights follow the same rounding of the width as the component.
        const auto s = fixture.selector().getWidth() / 196.0;

        for (int listed = 0; listed <= numTypes; ++listed)
        {
            std::vector<ModuleType> chain;
            // Putting the lowest types into the chain leaves exactly the wanted number outside:
            // listed 0 fills the chain and listed 15 empties it.
            for (ModuleType type = 0; type < numTypes - listed; ++type)
                chain.push_back (type);
            fixture.setChain (chain);

            // The cap takes effect between two and three entries: two need 379 units and fit
            // within 439, three need 542 and have to scroll.
            const auto H = 53 + 163 * listed;
            EXPECT_EQ (fixture.list().getNumVisibleItems(), listed);
            // The product is cut off, not rounded: at a scale of 0.75, an empty list of 53 units
            // becomes 39 pixels, not 40.
            EXPECT_EQ (fixture.list().getHeight(), (int) (H * s)) << editorWidth << ": " << listed << " listed";
            EXPECT_EQ (fixture.selector().viewport.getHeight(), juce::jmin ((int) (439 * s), (int) (H * s)))
                << editorWidth << ": " << listed << " listed";
        }
    }
}

TEST (ModuleSelectorComponent, EntriesStackFromTheTopWithTheirLabelsBesideThem)
{
    SelectorFixture fixture ({ 14, 13 }, 1600); // GATE and CASSETTE out of the list
    const auto& images = fixture.list().images;
    const auto& labels = fixture.list().labels;
    int y = 40;

    for (std::size_t i = 0; i < images.size(); ++i)
    {
        // A hidden entry takes no room, so y moves on for visible ones alone. Images and labels
        // share their index.
        if (! images[i]->isVisible())
        {
            EXPECT_FALSE (labels[i]->isVisible());
            continue;
        }

        EXPECT_EQ (images[i]->getBounds(), juce::Rectangle<int> (0, y, 82, 150)) << images[i]->getName();
        // The label starts 4 units right of the 82 wide picture and is centred on it: (150 - 24) /
        // 2 = 63.
        EXPECT_EQ (labels[i]->getBounds(), juce::Rectangle<int> (86, y + 63, 98, 24)) << images[i]->getName();
        EXPECT_EQ (labels[i]->getText(), images[i]->getName());
        y += 163;
    }
}

TEST (ModuleSelectorComponent, PicturesAreMadeOnceAfterTheFirstFrameAndEveryEditorPrintsItsGenerationTime)
{
    auto processor = makePreparedProcessor();
    // Searching on from at + 1 steps past the match just counted; starting at the same place would
    // find it forever.
    const auto countLines = [] (const std::string& output)
    {
        int count = 0;
        for (auto at = output.find ("Module image generation took: "); at != std::string::npos;
             at = output.find ("Module image generation took: ", at + 1))
            ++count;
        return count;
    };

    // The first editor opens without them: they are rendered after its first frame, one per tick.
    testing::internal::CaptureStdout();
    auto first = openEditor (*processor);
    first->stopTimer();
    // The pictures belong to the processor, not to an editor. This is a reference to the live
    // container, so later checks see it fill.
    auto& pictures = processor->moduleDescriptions->moduleImages;
    auto& firstList = first->modulesComponent.sidebar.moduleSelector.viewportChild;
    EXPECT_TRUE (pictures.empty());
    EXPECT_TRUE (firstList.makeNextPicture()) << "before the first frame, nothing is rendered";
    EXPECT_TRUE (pictures.empty());
    EXPECT_EQ (countLines (testing::internal::GetCapturedStdout()), 0);

    testing::internal::CaptureStdout();
    showFirstFrameAndMakePictures (*first);
    EXPECT_EQ (countLines (testing::internal::GetCapturedStdout()), 1);

    for (auto& image : firstList.images)
        EXPECT_TRUE (image->getImage().isValid()) << image->getName();

    ASSERT_EQ (pictures.size(), (std::size_t) numTypes);
    // Copies of a juce::Image share their pixel data, so equal pointers prove the very same
    // picture, where equal pixels could also come from a second rendering.
    std::map<ModuleType, juce::ImagePixelData*> made;
    for (const auto& [type, picture] : pictures)
    {
        made[type] = picture.getPixelData();
        EXPECT_EQ (picture.getBounds(), juce::Rectangle<int> (0, 0, 229, 415)) << "a whole panel at scale 1, " << type;
    }

    testing::internal::CaptureStdout();
    auto second = openEditor (*processor);
    EXPECT_EQ (countLines (testing::internal::GetCapturedStdout()), 1);

    for (const auto& [type, picture] : pictures)
        EXPECT_EQ (picture.getPixelData(), made[type]) << "no picture rebuilt, " << type;

    // The new editor's entries must point at the shared pictures, matched by type because the list
    // order differs from it.
    for (auto& image : second->modulesComponent.sidebar.moduleSelector.viewportChild.images)
        EXPECT_EQ (image->getImage().getPixelData(), made[(int) image->getProperties()["moduleType"]]);
}
} // namespace
