// The editor window: its size and scale, where its screens sit, which are visible, what it keeps in the
// session values, its navigation between views and its preset loading. Headless: painted into images.

#include "EditorFixture.h"
#include "exchange/search/GlobalSearchComponent.h"

#include "ExchangeTokens.h"
#include "core/exchange/VexmoorSignIn.h"

#include "presets/PresetType.h"
#include "presets/ProgramBankManagerStore.h"
#include "program/KestrunePrototypeProgram.h"
#include "program/ModuleDescriptions.h"

namespace
{
using namespace kestrune::test;
using Editor = KestruneProfilerAudioProcessorEditor;

// The initialiser runs before main, which registers the environment in time for the first test.
// GoogleTest owns and deletes the object; the variable merely gives the call a place to happen.
const auto* const environment = ::testing::AddGlobalTestEnvironment (new EditorEnvironment);

// Lists the editor's direct children from back to front, so a test comparing the joined names
// checks the stacking order as well. The tooltip window is left out, and the resize corner gets a
// fixed name here.
juce::StringArray visibleChildren (const Editor& editor)
{
    juce::StringArray names;

    for (auto* child : editor.getChildren())
        if (child->isVisible() && child != &editor.tooltipWindow)
            names.add (child == &editor.resizeCorner ? juce::String ("ResizeCorner") : child->getName());

    return names;
}

TEST (KestruneProfilerAudioProcessorEditor, FirstOpenIsAtThreeQuartersWithTheChainAnalyserHeaderAndSearchShowing)
{
    auto processor = makePreparedProcessor();
    auto editor = openEditor (*processor);
    ASSERT_NE (editor, nullptr);

    EXPECT_EQ (editor->getWidth(), 1200);
    EXPECT_EQ (editor->getHeight(), 714);
    EXPECT_TRUE (processor->editorOpen.load());
    EXPECT_EQ (editor->getTimerInterval(), 33);
    // The fuller refresh runs on every fourth tick, so about every 4 * 33 = 132 milliseconds.
    EXPECT_EQ (editor->refreshDivider, 4);
    EXPECT_EQ (visibleChildren (*editor).joinIntoString (","),
               "Modules,PresetInfo,Header,GlobalSearchComponent,ResizeCorner");
    // Rate and block size must arrive from the prepared processor while the editor opens; nothing
    // is played here.
    EXPECT_FLOAT_EQ (editor->analyzer.sampleRate, 48000.0f);
    EXPECT_EQ (editor->analyzer.blockSize, 512);

    editor.reset();
    // The flag lives in the processor, which outlives the editor, so it can still be read after
    // the editor has gone.
    EXPECT_FALSE (processor->editorOpen.load());
}

// Walks the whole tree below the parent, because a splash may sit on a nested panel. The parent
// itself is not counted.
int countSplashScreens (const juce::Component& parent)
{
    int count = 0;

    for (auto* child : parent.getChildren())
        count += (dynamic_cast<juce::JUCESplashScreen*> (child) != nullptr ? 1 : 0) + countSplashScreens (*child);

    return count;
}

// Every panel built on the editor base used to draw JUCE's splash over itself for its first seconds.
TEST (KestruneProfilerAudioProcessorEditor, DrawsNoSplashScreenOnAnyPanel)
{
    auto processor = makePreparedProcessor();
    auto editor = openEditor (*processor);
    ASSERT_NE (editor, nullptr);

    EXPECT_EQ (countSplashScreens (*editor), 0);
}

TEST (KestruneProfilerAudioProcessorEditor, PlacesEveryScreenAtItsDesignPositionTimesTheScale)
{
    struct Case
    {
        double scale;
        int width, height;
        juce::Rectangle<int> analyser, header, search, tabs, popup, update, corner;
    };

    // clang-format off
    const Case cases[] = {
        { 0.5,  800, 476, { 102, 35, 577, 219 }, { 99, 0, 701, 30 },   { 279, 7, 340, 17 },  { 98, 30, 701, 445 },
          { 175, 58, 450, 360 }, { 268, 148, 265, 180 }, { 784, 460, 16, 16 } },
        { 0.75, 1200, 714, { 153, 53, 866, 329 }, { 148, 0, 1052, 45 }, { 418, 10, 510, 25 }, { 147, 45, 1052, 668 },
          { 262, 87, 675, 540 }, { 402, 222, 397, 270 }, { 1184, 698, 16, 16 } },
        { 1.0,  1600, 952, { 204, 71, 1154, 438 }, { 198, 0, 1402, 60 }, { 558, 14, 681, 34 }, { 197, 61, 1403, 891 },
          { 350, 116, 900, 720 }, { 535, 296, 530, 360 }, { 1584, 936, 16, 16 } },
    };
    // clang-format on

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.scale);
        auto processor = makePreparedProcessor();
        // The scale is stored before the editor opens, since the editor takes its size from the
        // session as it is built. That is also why each case needs its own processor.
        processor->setSessionMetadata ("GUIScalingFactor", c.scale);
        auto editor = openEditor (*processor);

        EXPECT_EQ (editor->getWidth(), c.width);
        EXPECT_EQ (editor->getHeight(), c.height);
        EXPECT_DOUBLE_EQ (editor->getScale(), c.scale);
        EXPECT_EQ (editor->analyzer.getBounds(), c.analyser);
        // The pack browser shares the analyser's top left corner but not necessarily its size, so
        // the position alone is compared.
        EXPECT_EQ (editor->packBrowser.getPosition(), c.analyser.getPosition());
        EXPECT_EQ (editor->modulesComponent.getBounds(), juce::Rectangle<int> (0, 0, c.width, c.height));
        EXPECT_EQ (editor->header.getBounds(), c.header);
        EXPECT_EQ (editor->globalSearch->getBounds(), c.search);
        EXPECT_EQ (editor->presetTabs.getBounds(), c.tabs);
        // The exchange view covers the same area as the preset tabs, hence the shared expectation.
        EXPECT_EQ (editor->exchangeView.getBounds(), c.tabs);
        EXPECT_EQ (editor->modalOverlay.getBounds(), juce::Rectangle<int> (0, 0, c.width, c.height));
        EXPECT_EQ (editor->mixAssistantPopup.getBounds(), c.popup);
        EXPECT_EQ (editor->updateView->getBounds(), c.update);
        // The corner stays 16 by 16 pixels at each scale and sits flush in the bottom right: 800 -
        // 16 = 784 and 476 - 16 = 460.
        EXPECT_EQ (editor->resizeCorner.getBounds(), c.corner);
        // The search keeps its design height whatever the scale: at 0.75 its bounds are 25 high
        // while this value stays 34.
        EXPECT_EQ (editor->globalSearch->mUnscaledHeight, 34);
    }
}

TEST (KestruneProfilerAudioProcessorEditor, TheCornerKeepsTheSizeWithinLimitsAndTheRatioAndTheScaleReachesTheSession)
{
    auto processor = makePreparedProcessor();
    auto editor = openEditor (*processor);
    auto& limits = editor->constrainer;

    // The limits are half and full design size, and both follow the ratio: 800 * 952 / 1600 = 476.
    EXPECT_EQ (limits.getMinimumWidth(), 800);
    EXPECT_EQ (limits.getMinimumHeight(), 476);
    EXPECT_EQ (limits.getMaximumWidth(), 1600);
    EXPECT_EQ (limits.getMaximumHeight(), 952);
    EXPECT_DOUBLE_EQ (limits.getFixedAspectRatio(), 1600.0 / 952.0);

    struct Case
    {
        juce::Rectangle<int> asked;
        int width;
    };

    // The requests are too large, too small, and allowed in width but wrong in ratio. The last
    // keeps its width of 1000 and has its height of 952 brought down to about 595.
    for (const auto& c :
         { Case { { 0, 0, 3000, 2000 }, 1600 }, Case { { 0, 0, 400, 200 }, 800 }, Case { { 0, 0, 1000, 952 }, 1000 } })
    {
        // checkBounds changes the rectangle it is given, so it works on a copy and the request
        // stays available for the messages.
        auto bounds = c.asked;
        limits.checkBounds (bounds, editor->getBounds(), {}, false, false, false, true); // the width leads
        EXPECT_EQ (bounds.getWidth(), c.width) << c.asked.toString();
        // Heights are whole pixels, so the ratio can be met only to within one of them.
        EXPECT_NEAR (bounds.getHeight(), c.width * 952.0 / 1600.0, 1.0) << c.asked.toString();

        editor->setSize (bounds.getWidth(), bounds.getHeight());
        editor->refreshState(); // the fourth tick
        // The stored factor is the width over 1600, so a width of 1000 is kept as 0.625.
        EXPECT_DOUBLE_EQ (processor->getSessionMetadata ("GUIScalingFactor").get<double>(), c.width / 1600.0);
    }
}

TEST (KestruneProfilerAudioProcessorEditor, PaintsTheShortOrLongBackgroundByTheGlobalControlsFlag)
{
    auto processor = makePreparedProcessor();
    // At scale 1 the window is exactly the image's 1600 by 952, so pixels can be picked by design
    // coordinates.
    processor->setSessionMetadata ("GUIScalingFactor", 1.0);
    auto editor = openEditor (*processor);

    // Calls the editor's own paint alone, so child components cannot cover the pixels being
    // compared.
    const auto background = [&]
    {
        // The image starts out transparent, which is what makes the alpha check below meaningful:
        // an unpainted pixel would read 0. The software type keeps it in ordinary memory.
        juce::Image image (juce::Image::ARGB, 1600, 952, true, juce::SoftwareImageType());
        juce::Graphics g (image);
        editor->paint (g);
        return image;
    };

    // The global-controls panel of the short background sits right of the module strip's bed.
    const auto longOne = background();
    // The flag is read while painting: no refresh lies between this line and the second picture.
    processor->setSessionMetadata ("ShowGlobalControls", true);
    const auto shortOne = background();
    EXPECT_NE (longOne.getPixelAt (1480, 530), shortOne.getPixelAt (1480, 530));
    EXPECT_EQ (longOne.getPixelAt (100, 500), shortOne.getPixelAt (100, 500)) << "the sidebar is the same";
    EXPECT_EQ (longOne.getPixelAt (100, 500).getAlpha(), 255) << "the window is painted whole";
}

TEST (KestruneProfilerAudioProcessorEditor, CaptureScreenFollowsItsSessionFlagOnlyOnceTheCaptureConfigurationIsLoaded)
{
    auto processor = makePreparedProcessor();
    // The shipped profile's settings load as the processor starts; held back here to see the screen wait for them.
    processor->getProfilesManager().captureConfigurationLoaded = false;
    auto editor = openEditor (*processor);
    EXPECT_FALSE (editor->captraComponent.isVisible());

    processor->setSessionMetadata ("ShowCaptraView", true);
    // The tick applies the session flag to the screen, so each change of a flag below is followed
    // by one before the check.
    editor->refreshMeters();
    EXPECT_FALSE (editor->captraComponent.isVisible()) << "configuration not loaded";

    processor->getProfilesManager().captureConfigurationLoaded = true;
    editor->refreshMeters();
    EXPECT_TRUE (editor->captraComponent.isVisible());

    processor->setSessionMetadata ("ShowCaptraView", false);
    editor->refreshMeters();
    EXPECT_FALSE (editor->captraComponent.isVisible());
    processor->getProfilesManager().captureConfigurationLoaded = false;
}

TEST (KestruneProfilerAudioProcessorEditor, RestoresWhichBrowserWasOpenTheLastFlagWinning)
{
    // The flags are stored before the editor opens, and visible is the name of the single browser
    // expected afterwards, or empty for none.
    struct Case
    {
        std::vector<const char*> flags;
        const char* visible;
    };

    const Case cases[] = {
        { {}, "" },
        { { "PackBrowserVisible" }, "PackBrowser" },
        { { "TraceBrowserVisible" }, "TraceBrowser" },
        { { "UserPresetBrowserVisible" }, "UserPresetBrowser" },
        { { "PackBrowserVisible", "FavouritesBrowserVisible" }, "FavouritesBrowserComponent" },
        { { "PackBrowserVisible", "TraceBrowserVisible" }, "TraceBrowser" },
    };

    for (const auto& c : cases)
    {
        auto processor = makePreparedProcessor();

        // A fresh processor for each case keeps the flags of one from reaching the next.
        for (const auto* flag : c.flags)
            processor->setSessionMetadata (flag, true);

        auto editor = openEditor (*processor);
        juce::StringArray shown;

        // All four browsers are collected, so two of them open at once would appear as two joined
        // names and fail the comparison.
        for (auto* browser : std::initializer_list<juce::Component*> {
                 &editor->packBrowser, &editor->traceBrowser, &editor->userPresetBrowser, &editor->favouritesBrowser })
            if (browser->isVisible())
                shown.add (browser->getName());

        EXPECT_EQ (shown.joinIntoString (","), c.visible);
    }
}

TEST (KestruneProfilerAudioProcessorEditor, BrowserVisibilitySurvivesClosingAndReopening)
{
    auto processor = makePreparedProcessor();

    auto editor = openEditor (*processor);
    editor->showUserPresetBrowser (true);
    editor.reset();
    // Read after the editor is gone, so the values must have reached the processor's session by
    // then.
    EXPECT_EQ (processor->getSessionMetadata ("UserPresetBrowserVisible"), true);
    // The closed browser is stored as an explicit false; a missing value would be a JSON null,
    // which does not equal false.
    EXPECT_EQ (processor->getSessionMetadata ("PackBrowserVisible"), false);

    editor = openEditor (*processor);
    EXPECT_TRUE (editor->userPresetBrowser.isVisible());
    EXPECT_FALSE (editor->packBrowser.isVisible());

    // These changes go straight to the components, past the editor's own show methods, and must be
    // remembered all the same.
    editor->traceBrowser.setVisible (true);
    editor->traceBrowser.traceTypeMode = 2;
    editor->userPresetBrowser.setVisible (false);
    editor.reset();
    EXPECT_EQ (processor->getSessionMetadata ("TraceBrowserTraceTypeMode"), 2);
    editor = openEditor (*processor);
    EXPECT_TRUE (editor->traceBrowser.isVisible());
    EXPECT_EQ (editor->traceBrowser.traceTypeMode, 2) << "the stored kind filter comes back with it";
    EXPECT_FALSE (editor->traceBrowser.loadIntoSecondCompressor);
}

TEST (KestruneProfilerAudioProcessorEditor, ExchangeViewOpensItsLandingPageAndTheSameCallClosesIt)
{
    auto processor = makePreparedProcessor();
    auto editor = openEditor (*processor);
    auto& exchange = editor->exchangeView;
    // Signed in, so the own profile opens at once.
    VexmoorSignIn::userSignIn.setFromToken (makeExchangeToken ("member-3", 4102444800), "ann@example.com", "Ann");

    // One row of a running sequence: act changes the same editor as the rows before it, and the
    // remaining fields are the state expected right after.
    struct Step
    {
        const char* what;
        std::function<void()> act;
        bool visible;
        int page;
        VexmoorMainComponent::ExchangeViewType view;
    };

    // Page 0 means closed or not opened through showExchangeView, 1 the landing page and 2 the own
    // profile. Hiding leaves the view where it was. Repeating a call hides the screen only while
    // its view is still showing: after a move to the search results, the same call returns to the
    // landing page. The search shows the screen without setting a page, so the last row has 0.
    const Step steps[] = {
        { "landing page", [&] { editor->showExchangeView (1); }, true, 1, VexmoorMainComponent::landingPage },
        { "again: hides", [&] { editor->showExchangeView (1); }, false, 0, VexmoorMainComponent::landingPage },
        { "landing page", [&] { editor->showExchangeView (1); }, true, 1, VexmoorMainComponent::landingPage },
        { "the user moves on", [&] { exchange.switchToView (VexmoorMainComponent::searchResults, false); }, true, 1,
          VexmoorMainComponent::searchResults },
        { "landing page again", [&] { editor->showExchangeView (1); }, true, 1, VexmoorMainComponent::landingPage },
        { "own profile", [&] { editor->showExchangeView (2); }, true, 2, VexmoorMainComponent::myProfile },
        { "0 hides", [&] { editor->showExchangeView (0); }, false, 0, VexmoorMainComponent::myProfile },
        { "own profile", [&] { editor->showExchangeView (2); }, true, 2, VexmoorMainComponent::myProfile },
        { "close button", [&] { exchange.mOnExit(); }, false, 0, VexmoorMainComponent::myProfile },
        { "search shows it", [&] { editor->globalSearch->onBeforeShowProfile(); }, true, 0,
          VexmoorMainComponent::myProfile },
    };

    for (const auto& step : steps)
    {
        step.act();
        EXPECT_EQ (exchange.isVisible(), step.visible) << step.what;
        EXPECT_EQ (editor->currentExchangePage, step.page) << step.what;
        EXPECT_EQ (exchange.mCurrentView, step.view) << step.what;
    }

    // The search results visited earlier no longer count, because opening the landing page starts
    // the history afresh.
    EXPECT_EQ (exchange.mHistory.size(), 2u) << "the landing page, then the own profile";
    EXPECT_EQ (exchange.mProfileUserName.value_or (""), "Ann");

    editor->showExchangeView (1);
    EXPECT_EQ (exchange.mSortBox.getSelectedId(), 5);
    EXPECT_EQ (exchange.mSortBox.getText(), "Popular");
    EXPECT_EQ (exchange.mFilterBox.getText(), "All");
    // The landing page lists items of all users, so the name left over from the own profile has to
    // be cleared.
    EXPECT_FALSE (exchange.mProfileUserName.has_value());
    EXPECT_EQ (exchange.mHistory.size(), 1u);

    // The plug-in's own filter choices, after "All".
    const juce::StringArray filters { "All", "Full Signal Chain", "Compressor", "Individual Model", "Trace Pack" };
    // Checked first, because the loop below reads as many items as are expected.
    ASSERT_EQ (exchange.mFilterBox.getNumItems(), filters.size());
    for (int i = 0; i < filters.size(); ++i)
        EXPECT_EQ (exchange.mFilterBox.getItemText (i), filters[i]);

    // Each sends its entity-type key with the list's request.
    exchange.showItemList (3, std::nullopt);
    // Item ids start at 1 with "All", so id 2 belongs to the first key, which explains the id - 2
    // below.
    const char* keys[] = { "full_signal_chain", "compressor", "entity_type_9", "folder_type" };
    for (int id = 2; id <= 5; ++id)
    {
        // The synchronous notification runs the change handler before returning, so the newest
        // recorded call is already the one for this filter.
        exchange.mFilterBox.setSelectedId (id, juce::sendNotificationSync);
        EXPECT_EQ (exchange.mItemList.calls.back(),
                   "page 1 sort 3 search '' user '' filter '" + std::string (keys[id - 2]) + "'");
    }
    // The sign-in is shared by the whole process, so it is cleared to let later tests start signed
    // out.
    VexmoorSignIn::userSignIn.clear();
}

TEST (KestruneProfilerAudioProcessorEditor, PackBrowserOpensForASearchOrAPackAndHidesTheOthers)
{
    auto processor = makePreparedProcessor();
    auto editor = openEditor (*processor);
    // Both are made visible first; otherwise finding them hidden afterwards would prove nothing.
    editor->presetTabs.setVisible (true);
    editor->favouritesBrowser.setVisible (true);

    editor->showPackBrowser (std::string ("tape"));
    EXPECT_TRUE (editor->packBrowser.isVisible());
    EXPECT_FALSE (editor->favouritesBrowser.isVisible());
    EXPECT_FALSE (editor->presetTabs.isVisible());
    EXPECT_EQ (editor->packBrowser.browserMode, PackBrowserComponent::AllPacks);
    // The text must show in the field and also be the one the browser filters by; these are
    // separate values.
    EXPECT_EQ (editor->packBrowser.searchBox.getText(), "tape");
    EXPECT_EQ (editor->packBrowser.searchText, "tape");

    editor->hidePackBrowser();
    EXPECT_FALSE (editor->packBrowser.isVisible());

    // Taken from the processor's own products, so the id is certain to be known whichever profiles
    // are installed.
    const auto& knownPack = processor->getProfilesManager().getProducts().front()->getId();
    editor->showPackBrowserForPack ("no such pack");
    // An unknown id still opens the browser, but leaves it in the mode that shows all packs.
    EXPECT_TRUE (editor->packBrowser.isVisible());
    EXPECT_EQ (editor->packBrowser.activePackId, "") << "an unknown pack is ignored";
    EXPECT_EQ (editor->packBrowser.browserMode, PackBrowserComponent::AllPacks);
    editor->showPackBrowserForPack (knownPack);
    EXPECT_EQ (editor->packBrowser.activePackId, juce::String (knownPack));
    EXPECT_EQ (editor->packBrowser.browserMode, PackBrowserComponent::SinglePack);
    editor.reset();
    EXPECT_EQ (processor->getSessionMetadata ("PackBrowserActivePack"), knownPack) << "stored when the editor closes";
    EXPECT_EQ (processor->getSessionMetadata ("PackBrowserBrowserMode"), 0);
}

TEST (KestruneProfilerAudioProcessorEditor, AProgramReloadFitsTheStripToTheChainOnce)
{
    auto processor = makePreparedProcessor();
    auto editor = openEditor (*processor);
    const auto& descriptions = processor->moduleDescriptions->descriptions;

    // Gives the first types positions 1, 2, 3 and so on, and the rest 0. position is raised for
    // placed modules alone, so the chain has no gaps.
    const auto setChain = [&] (int modules)
    {
        int position = 0;

        for (int type = 0; type < ModuleDescriptions::numModuleTypes; ++type)
            processor->setProgramAttribute (descriptions.at (type).mPositionKey, type < modules ? ++position : 0);
    };

    struct Case
    {
        // last is the number of modules plus one, as the component keeps it. Unlike the strip's
        // width it is not capped: fifteen modules give 16 here but still fifteen slots of 230.
        int modules, stripWidth, last;
    };

    for (const auto& c : { Case { 0, 230, 1 }, Case { 1, 460, 2 }, Case { 14, 3450, 15 }, Case { 15, 3450, 16 } })
    {
        setChain (c.modules);
        editor->actionListenerCallback ("Performed reloadCurrentProgram");
        // The repeated message and the unrelated one after it must not alter the outcome.
        editor->actionListenerCallback ("Performed reloadCurrentProgram");
        editor->actionListenerCallback ("Something else");
        // Lets whatever the messages have queued run before the strip is measured.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);

        const auto design = editor->modulesComponent.ResizeHelper->getDesignSize (editor->modulesComponent.moduleStrip);
        EXPECT_EQ (design.getWidth(), c.stripWidth) << c.modules;
        EXPECT_EQ (design.getHeight(), 415);
        EXPECT_EQ (editor->modulesComponent.lastPositionSeen, c.last);
    }
}

//==============================================================================
struct LoadFixture
{
    // The preset type table is set up before the processor and the editor, so the folder lookups
    // in these tests find it filled.
    LoadFixture()
    {
        ensurePresetTypeTable();
        processor = makePreparedProcessor();
        editor = openEditor (*processor);
    }

    /** A stored preset of the kind whose captured-compressor parameters are set apart. */
    void store (ProgramBankManagerStore::PresetType family, const char* type, const std::string& bank,
                const std::string& name)
    {
        // Starting from the prototype program leaves every parameter not set below at its
        // prototype value.
        Sorvik::Program program (name, processor->getPrototypeProgram());
        program.setBank (bank);
        program.setMetadataValue ("CaptraPresetType", type);

        // Four different values, so a copy that lands on the wrong parameter is noticed.
        for (const auto& [index, value] : { std::pair { 126, 0.9f }, { 127, 0.1f }, { 128, 0.2f }, { 129, 0.3f } })
            program.setValue (index, value);

        ASSERT_TRUE (processor->getProgramBankStore().getFamily (family).addProgram (bank, name, program));
    }

    float value (int index) const
    {
        // Pending changes are flushed first; otherwise the value from before a load could still be
        // read. The result is normalised to the range 0 to 1.
        processor->flushParameterChanges();
        return processor->getHostParameter (index)->getValue();
    }

    // Returns 0 for a module that is not in the chain.
    int position (const char* key) const
    {
        return processor->getProgramAttribute (key).get<int>();
    }

    // Filled in the constructor's body, after the type table. The processor is declared first, so
    // it outlives the editor.
    std::unique_ptr<KestruneProfilerAudioProcessor> processor;
    std::unique_ptr<Editor> editor;
};

TEST (KestruneProfilerAudioProcessorEditorLoadPreset, ACompressorCaptureGoesIntoTheChosenSlotAndSwitchesItOn)
{
    LoadFixture f;
    f.store (ProgramBankManagerStore::compressorPresets, "CompressorPreset", "Desk", "Glue");
    const auto folder = *findPresetTypeFolder (CompressorPresetType);

    // Compressor 2 is not in the chain: appended after the last module and switched on.
    const auto last = f.processor->getLastModulePosition();
    // The appending below means something only if the module starts outside the chain.
    ASSERT_EQ (f.position ("ModulePositionCompressor2"), 0);
    f.editor->loadPreset (folder, "Desk", "Glue", true);

    // The model attribute refers to the capture by bank and name, joined with bars, instead of
    // holding its data.
    EXPECT_EQ (f.processor->getProgramAttribute ("Compressor2Model"), "Ref|Desk|Glue");
    EXPECT_EQ (f.position ("ModulePositionCompressor2"), last + 1);
    EXPECT_EQ (f.value (168), 1.0f) << "Compressor2 Status";

    struct Copy
    {
        int target;
        float value;
    };

    // The values of parameters 126 to 129 arrive at 187 to 190, in the same order: 126 with 0.9
    // goes to 187 and 129 with 0.3 to 190.
    for (const auto& c : { Copy { 190, 0.3f }, Copy { 188, 0.1f }, Copy { 189, 0.2f }, Copy { 187, 0.9f } })
        EXPECT_FLOAT_EQ (f.value (c.target), c.value) << c.target;

    // The first compressor is in the chain but off: switched on, nothing moves.
    auto* status = f.processor->getHostParameter (3);
    status->setValueNotifyingHost (0.0f);
    // The module is given a place beforehand, so the load has no reason to append it and the
    // position must stay 2.
    f.processor->setProgramAttribute ("ModulePositionCompressor", 2);
    const auto before = f.processor->getLastModulePosition();
    f.editor->loadPreset (folder, "Desk", "Glue", false);
    EXPECT_EQ (f.processor->getProgramAttribute ("CompressorModel"), "Ref|Desk|Glue");
    EXPECT_EQ (f.value (3), 1.0f);
    EXPECT_EQ (f.position ("ModulePositionCompressor"), 2);
    EXPECT_EQ (f.processor->getLastModulePosition(), before);
    // For the first compressor the value of parameter 126 goes to 132 instead of 187.
    EXPECT_FLOAT_EQ (f.value (132), 0.9f);

    // The attribute write is undoable.
    EXPECT_TRUE (f.processor->getUndoHandler().canUndo());
}

TEST (KestruneProfilerAudioProcessorEditorLoadPreset, AModelCaptureCopiesNoParametersAndWholeProgramsLoadWhole)
{
    LoadFixture f;
    f.store (ProgramBankManagerStore::modelPresets, "ModelPreset", "Amps", "Warm");
    // Takes the module out of the chain, so a position above 0 afterwards must come from the load.
    f.processor->setProgramAttribute ("ModulePositionColor", 0);
    // Remembered for comparison. The stored model preset carries the same four special values as a
    // compressor capture, so a copy would have something to write.
    const auto knee = f.value (135);

    f.editor->loadPreset (*findPresetTypeFolder (ModelPresetType), "Amps", "Warm", false);
    EXPECT_EQ (f.processor->getProgramAttribute ("SaturationModel"), "Ref|Amps|Warm");
    EXPECT_GT (f.position ("ModulePositionColor"), 0);
    EXPECT_EQ (f.value (2), 1.0f) << "Preamp Status";
    EXPECT_EQ (f.value (135), knee);

    f.store (ProgramBankManagerStore::userPresets, "UserPreset", "Mine", "Vocal");
    f.editor->loadPreset (*findPresetTypeFolder (UserPresetType), "Mine", "Vocal", false);
    // Here parameter 126 itself takes the stored value, where a capture would have sent it to a
    // compressor's own parameter.
    EXPECT_FLOAT_EQ (f.value (126), 0.9f) << "the whole program is current";
    EXPECT_EQ (f.processor->getCurrentProgramObject().getName(), "Vocal");
}

TEST (KestruneProfilerAudioProcessorEditorLoadPreset, NamesThatAreNotFoundDoNothing)
{
    LoadFixture f;
    f.store (ProgramBankManagerStore::compressorPresets, "CompressorPreset", "Desk", "Glue");
    const auto folder = *findPresetTypeFolder (CompressorPresetType);
    // Comparing the whole written state catches a change anywhere, not just in the attributes a
    // load is known to touch.
    const auto before = f.processor->writeState();

    // The first three rows fail on the folder, which must match exactly: even a trailing slash is
    // refused. The last two have the right folder with an unknown preset, then an unknown bank.
    // Naming std::tuple in the first row fixes the type of the others.
    for (const auto& [type, bank, preset] :
         { std::tuple<std::string, std::string, std::string> { "captra compressors", "Desk", "Glue" },
           { folder + "/", "Desk", "Glue" },
           { "", "Desk", "Glue" },
           { folder, "Desk", "Nope" },
           { folder, "Nope", "Glue" } })
        f.editor->loadPreset (type, bank, preset, false);

    EXPECT_EQ (f.processor->writeState(), before);
}

TEST (KestruneProfilerAudioProcessorEditorLoadPreset, TheFolderOfAGroupIsItsKindsFolder)
{
    LoadFixture f;
    auto& store = f.processor->getProgramBankStore();

    // The enumerators 0 to 3 double as indices into the type table, so the two must keep the same
    // order.
    for (int kind = 0; kind < 4; ++kind)
        EXPECT_EQ (getPresetTypeFolderForBank (
                       store, store.getFamily (static_cast<ProgramBankManagerStore::PresetType> (kind))),
                   ensurePresetTypeTable()[(std::size_t) kind].folderName);

    // Built with the kind name the user preset above carries, yet not one of the store's own
    // families. The name is not enough, and the lookup answers with an empty string.
    ProgramBankManager other ("UserPreset");
    EXPECT_EQ (getPresetTypeFolderForBank (store, other), "");
}
} // namespace
