/*
 * Builds the plug-in's window around the processor and keeps the two in step. Session values
 * decide which browser shows when the window opens, and the destructor writes the visibilities
 * back for the next one; the window's scale is stored by refreshState. A preset load goes from
 * loadPreset through the capture screen to performLoad, which replaces the whole program or sets
 * one module's attribute and parameters. Changes made elsewhere come in through the listener
 * callbacks, which rebuild the exchange's list or resize the module strip.
 */
#include "PluginEditor.h"

#include "editor/search/LocalSearch.h"
#include "exchange/search/GlobalSearchComponent.h"

#include "PluginProcessor.h"
#include "exchange/VexmoorManager.h"
#include "extensions/juce/PluginProperties.h"
#include "extensions/juce/modules/sorvik_gui_basics/looks/ActivationComponentsLookAndFeel.h"
#include "extensions/juce/modules/sorvik_gui_basics/looks/CustomImageCache.h"
#include "presets/PresetType.h"
#include "presets/ProgramBankManagerStore.h"
#include "services/AutoLoginManager.h"

#include <condition_variable>
#include <iostream>
#include <mutex>
#include <thread>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace
{
// Session values come with the processor's defaults; a value of another type (only a state chunk written
// elsewhere can hold one) reads as that default rather than stopping the editor.
bool readBool (const KestruneProfilerAudioProcessor& processor, const std::string& key, bool fallback = false)
{
    const auto& value = processor.getSessionMetadata (key);
    return value.is_boolean() ? value.get<bool>() : fallback;
}

double readNumber (const KestruneProfilerAudioProcessor& processor, const std::string& key, double fallback)
{
    const auto& value = processor.getSessionMetadata (key);
    // is_number holds for integers as well as floating-point values, so a scale stored as 1 reads
    // as 1.0.
    return value.is_number() ? value.get<double>() : fallback;
}

std::string readText (const KestruneProfilerAudioProcessor& processor, const std::string& key)
{
    const auto& value = processor.getSessionMetadata (key);
    return value.is_string() ? value.get<std::string>() : std::string();
}

/** One tick given by the editor's timer to a child screen: nothing while it is not showing. */
void tick (Sorvik::juce_ext::AudioApplicationEditor& child)
{
    if (Sorvik::juce_ext::AudioApplicationEditor::isShowingOnThisTick (child))
        child.timerCallback();
}

// Tells performLoad how to apply a preset that covers one module: the attribute that takes the
// reference, the attribute that holds the module's place in the chain, the module to insert when
// it has none, the parameter that switches it on, and the parameters to copy.
struct PartialLoad
{
    const char* attribute;
    const char* positionKey;
    ModuleType module;
    int enableParameter;
    std::vector<std::pair<int, int>> copies; // target ← source, in the order knee, attack, release, ratio
};

// Both compressors read the same source parameters, 126 to 129, and differ only in their targets,
// so one preset fits either slot: the ratio goes from 126 to 187 here and from 126 to 132 in the
// first compressor.
const PartialLoad secondCompressorLoad {
    "Compressor2Model", "ModulePositionCompressor2", 11, 168, { { 190, 129 }, { 188, 127 }, { 189, 128 }, { 187, 126 } }
};
const PartialLoad firstCompressorLoad {
    "CompressorModel", "ModulePositionCompressor", 3, 3, { { 135, 129 }, { 133, 127 }, { 134, 128 }, { 132, 126 } }
};
// Copies no parameters: a model preset sets its attribute, then switches on or inserts its module.
const PartialLoad modelLoad { "SaturationModel", "ModulePositionColor", 1, 2, {} };

/** Gives the heap's free pages back to the system on a thread of its own: walking the heap takes tens of
    milliseconds, which the message thread closing an editor must not wait for. Joined, never detached, as the
    plug-in unloads, like every thread of ours. */
class FreedPagesReturner
{
public:
    ~FreedPagesReturner()
    {
        {
            // The flag is set under the mutex so that the worker cannot miss it between testing
            // its condition and going to sleep. A request still waiting is dropped, since run()
            // tests ending first.
            const std::lock_guard lock (mutex);
            ending = true;
        }

        wake.notify_one();

        // The thread starts with the first request, so there may be none to join.
        if (thread.joinable())
            thread.join();
    }

    /** Asks for one pass; requests that come while one waits or runs are served by the next. */
    void request()
    {
        {
            const std::lock_guard lock (mutex);
            requested = true;

            // Started once and kept for later requests. The new thread blocks on the mutex until
            // this scope ends, and by then requested is set.
            if (! thread.joinable())
                thread = std::thread ([this] { run(); });
        }

        wake.notify_one();
    }

private:
    void run()
    {
        juce::Thread::setCurrentThreadName ("Freed pages");
        std::unique_lock lock (mutex);

        for (;;)
        {
            // The condition is tested before sleeping and after each wake-up, so a notification
            // sent before the wait began is not lost and a spurious one starts no pass.
            wake.wait (lock, [this] { return requested || ending; });

            if (ending)
                return;

            // Cleared before the pass, not after it: a request that comes during the pass sets it
            // again and gets a pass of its own. The mutex is released meanwhile so that request()
            // does not wait for the heap walk.
            requested = false;
            lock.unlock();
#if defined(__GLIBC__)
            // The call exists only in glibc; with another C library the pass does nothing.
            malloc_trim (0);
#endif
            lock.lock();
        }
    }

    std::mutex mutex;
    std::condition_variable wake;
    bool requested = false, ending = false;
    std::thread thread;
};

FreedPagesReturner& freedPagesReturner()
{
    // Built at the first request and destroyed with the module's other statics, which is when the
    // thread is joined.
    static FreedPagesReturner returner;
    return returner;
}
} // namespace

// The member processor is declared last and so bound last; the initialiser list therefore hands p
// to the screens. They also receive the editor while it is still being built, so their
// constructors must not use screens declared after them.
KestruneProfilerAudioProcessorEditor::KestruneProfilerAudioProcessorEditor (KestruneProfilerAudioProcessor& p)
    : Sorvik::juce_ext::AudioApplicationEditor (p, {})
    , presetTabs (*this, p.getVexmoorManager(), {}, juce::Colours::transparentBlack)
    , captraComponent (*this, p, "CaptraComponent")
    , updateView (std::make_unique<SoftwareUpdateViewComponent> ("SoftwareUpdateViewComponent"))
    , modulesComponent (p, *this, "Modules")
    , analyzer (p, "PresetInfo")
    , header (p, *this, "Header")
    , packBrowser (p, *this)
    , traceBrowser (p, *this)
    , userPresetBrowser (p, *this)
    , favouritesBrowser (p, *this)
    , exchangeView (&p, p.getVexmoorManager(), *this, &packBrowser,
                    [this]
                    {
                        // Without this reset the next showExchangeView (1) could take itself for a
                        // second click on the open page and hide the exchange instead of showing
                        // it.
                        currentExchangePage = 0;
                        exchangeView.setVisible (false);
                    })
    , mixAssistantPopup (p, modalOverlay, p.getVexmoorManager(), {})
    , resizeCorner (this, &constrainer)
    , localSearchContext { &p, this }
    , processor (p)
{
    const auto started = juce::Time::getMillisecondCounterHiRes();
    globalSearch = std::make_unique<GlobalSearchComponent> (
        681, p.getVexmoorManager(), dynamic_cast<VexmoorPluginInterface::PluginProcessorInterface*> (&p),
        &mixAssistantPopup, "GlobalSearchComponent");
    currentExchangePage = 0;
    globalSearch->mMainComponent = &exchangeView;
    // Shows the exchange without touching currentExchangePage. If that was 0 it stays 0, and a
    // later showExchangeView (1) goes to the landing page rather than closing the view.
    globalSearch->onBeforeShowProfile = [this] { exchangeView.setVisible (true); };
    exchangeView.mSearchResultsView->onBeforeShowProfile = [this] { exchangeView.setVisible (true); };

    // Four ticks of the 33 ms timer put about 132 ms between two state refreshes.
    refreshDivider = 4;

    updateView->setLookAndFeel (&Sorvik::juce_ext::ActivationComponentsLookAndFeel::getInstance());
    updateView->setAlwaysOnTop (true);
    // addChildComponent leaves the visibility as it is, and a new component is hidden;
    // addAndMakeVisible shows it at once.
    addChildComponent (*updateView);

    addAndMakeVisible (modulesComponent);
    addAndMakeVisible (analyzer);
    addChildComponent (packBrowser);
    addChildComponent (traceBrowser);
    addChildComponent (userPresetBrowser);
    addChildComponent (favouritesBrowser);
    addChildComponent (modalOverlay);
    mixAssistantPopup.setAlwaysOnTop (true);
    addChildComponent (mixAssistantPopup);

    // The assistant's configuration is the exchange's product data. The chat, built with the popup above, adds
    // itself as a listener of the services and only then asks, so it hears the answer to its own request: a
    // fresh stored copy is announced at once, else it is fetched on the services' pool.
    // The browsers' favourites live in the keyed settings, whose opening derives the local database's key: they
    // are opened on the services' pool as the editor opens, long before a click reaches a browser, and never on
    // this thread.
    if (const auto& services = processor.getVexmoorManager().mAutoLoginManager; services != nullptr)
        services->openSettingsNow();

    header.settingsPopup.addChangeListener (&analyzer.spectrumView);
    header.settingsPopup.addChangeListener (&analyzer.waveformView);

    restoreBrowserState();

    addChildComponent (captraComponent);

    auto& store = processor.getProgramBankStore();
    presetTabs.mMyPresetsView.setPresetSources (processor, *this,
                                                { &store.getFamily (ProgramBankManagerStore::userPresets) });
    presetTabs.mMyTracesView.setPresetSources (processor, *this,
                                               { &store.getFamily (ProgramBankManagerStore::signalChainPresets),
                                                 &store.getFamily (ProgramBankManagerStore::compressorPresets),
                                                 &store.getFamily (ProgramBankManagerStore::modelPresets) });

    // Called by hand for the products the manager already holds: the editor becomes its listener
    // only further down and would hear of later changes alone.
    changeListenerCallback (&processor.getProfilesManager());

    presetTabs.mMyTracesView.addActionListener (&traceBrowser);
    presetTabs.mMyPresetsView.addActionListener (&userPresetBrowser);

    // Later children lie in front of earlier ones. The preset tabs and the exchange thus cover the
    // browsers added above, while the header, the search box and the resize corner stay in front
    // of both.
    addChildComponent (presetTabs);
    addChildComponent (exchangeView);
    addAndMakeVisible (header);
    addAndMakeVisible (*globalSearch);
    addAndMakeVisible (tooltipWindow);
    addAndMakeVisible (resizeCorner);

    for (auto* source : std::initializer_list<juce::ActionBroadcaster*> {
             &packBrowser, &traceBrowser, &userPresetBrowser, &presetTabs.mMyPresetsView, &presetTabs.mMyTracesView })
        source->addActionListener (&favouritesBrowser);

    setDesignSize (designWidth, designHeight);
    const auto scale = readNumber (processor, "GUIScalingFactor", 0.75);
    // The default scale of 0.75 opens the window at 1200 × 714.
    setSize (static_cast<int> (designWidth * scale), static_cast<int> (designHeight * scale));

    // Dragging the corner is limited to 800 × 476 up to 1600 × 952, which is scale 0.5 to 1.0. The
    // fixed ratio lets the width alone stand for the scale on both axes.
    constrainer.setSizeLimits (designWidth / 2, designHeight / 2, designWidth, designHeight);
    constrainer.setFixedAspectRatio (static_cast<double> (designWidth) / designHeight);

    setSampleRate (static_cast<float> (processor.getSampleRate()));
    setBlockSize (processor.getBlockSize());

    localSearch = [] (const LocalSearchContext& context, std::string query, SearchResultSink deliver,
                      bool artistPacksOnly) {
        // Turns the context's pointers into the references the search takes. The query and the
        // sink are moved on because nothing here uses them afterwards.
        performLocalSearch (*context.processor, *context.editor, std::move (query), std::move (deliver),
                            artistPacksOnly);
    };
    globalSearch->localSearchProvider =
        EditorSearchProviders::makeGlobalSearchProvider (localSearchContext, localSearch);
    exchangeView.mSearchResultsView->localSearchProvider =
        EditorSearchProviders::makeExchangeSearchProvider (localSearchContext, localSearch);
    globalSearch->mEditorWidthRatio = 0.5873715f;
    globalSearch->resized();
    globalSearch->mEditorXRatio = 0.2063142f;
    globalSearch->resized();
    globalSearch->mCollapsedHeight = 34;
    globalSearch->hideResults();
    // Comes after the search box has its ratios and collapsed height, because its placement reads
    // its unscaled size.
    layoutComponents();

    // From here on the callbacks can arrive; the screens they use have been built by now.
    processor.getProfilesManager().addChangeListener (this);
    processor.addActionListener (this);

    std::cout << "KestruneProfilerAudioProcessorEditor(constructor) took: "
              << juce::roundToInt (juce::Time::getMillisecondCounterHiRes() - started) << "ms" << std::endl;
}

KestruneProfilerAudioProcessorEditor::~KestruneProfilerAudioProcessorEditor()
{
    stopTimer();
    juce::PopupMenu::dismissAllActiveMenus();

    presetTabs.mMyTracesView.removeActionListener (&traceBrowser);
    presetTabs.mMyPresetsView.removeActionListener (&userPresetBrowser);
    // The manager and the processor outlive the editor and would otherwise call an object that is
    // gone.
    processor.getProfilesManager().removeChangeListener (this);
    processor.removeActionListener (this);

    // restoreBrowserState reads these four keys when the next editor opens, so the names must
    // match there.
    processor.setSessionMetadata ("PackBrowserVisible", packBrowser.isVisible());
    processor.setSessionMetadata ("TraceBrowserVisible", traceBrowser.isVisible());
    processor.setSessionMetadata ("UserPresetBrowserVisible", userPresetBrowser.isVisible());
    processor.setSessionMetadata ("FavouritesBrowserVisible", favouritesBrowser.isVisible());

    processor.editorOpen.store (false);
    // The search box holds pointers to exchangeView and mixAssistantPopup, so it has to go while
    // both are still alive.
    globalSearch.reset();
    updateView->setLookAndFeel (nullptr);
}

double KestruneProfilerAudioProcessorEditor::getScale() const noexcept
{
    // The cast keeps the division from being cut to a whole number: a width of 1200 gives 0.75,
    // not 0.
    return getWidth() / static_cast<double> (designWidth);
}

//==============================================================================
KestruneProfilerAudioProcessorEditor::FreedPagesReturn::~FreedPagesReturn()
{
    // Only sets a flag and wakes the worker, starting it the first time, so closing the window
    // does not wait for the pass.
    freedPagesReturner().request();
}

void KestruneProfilerAudioProcessorEditor::paint (juce::Graphics& g)
{
    // The picture is chosen anew at each paint, so a change of ShowGlobalControls appears with the
    // next repaint.
    const auto* name =
        readBool (processor, "ShowGlobalControls") ? "Background Dark Mode Short.png" : "Background Dark Mode Long.png";
    Sorvik::juce_ext::CustomImageCache::getImage (name)->drawAt (g, getLocalBounds());
    firstFrameShown = true;
}

void KestruneProfilerAudioProcessorEditor::setSampleRate (float sampleRate)
{
    analyzer.setSampleRate (sampleRate);
}

void KestruneProfilerAudioProcessorEditor::setBlockSize (int blockSize)
{
    analyzer.setBlockSize (blockSize);
}

void KestruneProfilerAudioProcessorEditor::refreshState()
{
    const auto scale = getScale();

    // Stores the size the user has dragged to, as 0.833125 for a width of 1333. It writes only on
    // a difference, because this runs several times a second; the JSON comparison goes by value,
    // so a stored integer 1 equals 1.0.
    if (processor.getSessionMetadata ("GUIScalingFactor") != nlohmann::json (scale))
        processor.setSessionMetadata ("GUIScalingFactor", scale);
}

void KestruneProfilerAudioProcessorEditor::refreshMeters()
{
    for (auto* child : std::initializer_list<Sorvik::juce_ext::AudioApplicationEditor*> {
             &modulesComponent, &analyzer, &captraComponent, &header, &packBrowser, &traceBrowser, &userPresetBrowser,
             &favouritesBrowser })
        tick (*child);

    const auto showCaptra = readBool (processor, "ShowCaptraView");

    // If the view is wanted before the capture configuration has loaded, it stays hidden and the
    // two sides still differ, so the next call tries again. It thus appears on the first call
    // after loading, with no further signal.
    if (showCaptra != captraComponent.isVisible())
    {
        captraComponent.setVisible (showCaptra && processor.getProfilesManager().captureConfigurationLoaded.load());
        repaint();
    }
}

// Places a child that scales its own content. The unscaled size and the factor are set before the
// bounds, so that a layout set off by the new bounds finds them. Results are cut to whole pixels:
// at 0.75 the preset tabs' 197, 61, 1403, 891 become 147, 45, 1052, 668.
void KestruneProfilerAudioProcessorEditor::placeScaled (AutoScalingHelper& child, int x, int y, int width, int height)
{
    const auto s = getScale();
    child.mUnscaledWidth = width;
    child.mUnscaledHeight = height;
    child.mScaleFactor = s;
    child.setBoundsInPixels (static_cast<int> (x * s), static_cast<int> (y * s), static_cast<int> (width * s),
                             static_cast<int> (height * s));
}

void KestruneProfilerAudioProcessorEditor::layoutComponents()
{
    // Nothing can be placed without the helper, so a call that comes before it exists has no
    // effect.
    if (ResizeHelper == nullptr)
        return;

    // The browsers share the analyzer's corner and lie in front of it: hiding all four uncovers
    // the analyzer.
    for (auto* child : std::initializer_list<juce::Component*> { &analyzer, &packBrowser, &traceBrowser,
                                                                 &userPresetBrowser, &favouritesBrowser })
        ResizeHelper->setTopLeftPosition (*child, 204, 71);

    ResizeHelper->setTopLeftPosition (modulesComponent, 0, 0);

    // The search box is made in the constructor's body and dropped in the destructor's, so a
    // layout may find none.
    if (globalSearch != nullptr)
        placeScaled (*globalSearch, 558, 14, globalSearch->mUnscaledWidth, globalSearch->mUnscaledHeight);

    ResizeHelper->setTopLeftPosition (captraComponent, 204, 71);
    ResizeHelper->setTopLeftPosition (header, 198, 0);
    // 197 + 1403 and 61 + 891 reach exactly the design size, so both views end at the window's
    // right and bottom edges.
    placeScaled (presetTabs, 197, 61, 1403, 891);
    placeScaled (exchangeView, 197, 61, 1403, 891);
    placeScaled (modalOverlay, 0, 0, designWidth, designHeight);
    // Centred in design units, with its corner at 350, 116.
    placeScaled (mixAssistantPopup, (designWidth - 900) / 2, (designHeight - 720) / 2, 900, 720);
    // Given in real pixels, so the grip keeps its size at every scale.
    resizeCorner.setBounds (getWidth() - 16, getHeight() - 16, 16, 16);

    const auto s = getScale();
    updateView->mUnscaledWidth = 530;
    updateView->mUnscaledHeight = 360;
    updateView->mScaleFactor = s;
    // The size comes before the centre, because setCentrePosition works out the corner from the
    // current size.
    updateView->setSize (static_cast<int> (530 * s), static_cast<int> (360 * s));
    updateView->setCentrePosition (getWidth() / 2, getHeight() / 2);
}

//==============================================================================
void KestruneProfilerAudioProcessorEditor::showOnly (juce::Component& browser)
{
    // The browsers are compared by address. A component that is not one of the four would hide
    // them all.
    for (auto* b : std::initializer_list<juce::Component*> { &packBrowser, &traceBrowser, &userPresetBrowser,
                                                             &favouritesBrowser })
        b->setVisible (b == &browser);
}

// The four parts run in order and each showOnly hides the other browsers, so if several keys were
// true the last one, the favourites, would remain.
void KestruneProfilerAudioProcessorEditor::restoreBrowserState()
{
    const auto& mode = processor.getSessionMetadata ("PackBrowserBrowserMode");

    // Any non-zero number means all packs. Zero, or a value that is not a number, means one pack:
    // the stored id, or an empty one when no text is stored.
    if (mode.is_number() && mode.get<int>() != 0)
    {
        if (packBrowser.browserMode != PackBrowserComponent::AllPacks)
        {
            packBrowser.browserMode = PackBrowserComponent::AllPacks;
            packBrowser.resetSearchAndFilters();
        }
    }
    else
    {
        packBrowser.setActivePack (readText (processor, "PackBrowserActivePack"));
    }

    if (readBool (processor, "PackBrowserVisible"))
        showOnly (packBrowser);
    else
        packBrowser.setVisible (false);

    // This choice is not kept in the session; each new editor starts with it off.
    traceBrowser.loadIntoSecondCompressor = false;

    if (readBool (processor, "TraceBrowserVisible"))
    {
        const auto kind = static_cast<int> (readNumber (processor, "TraceBrowserTraceTypeMode", 0.0));
        traceBrowser.resetSearchAndFilters();

        if (traceBrowser.traceTypeMode != kind)
        {
            // The rows shown belong to the former kind, so the table is filtered again and its
            // selections are dropped.
            traceBrowser.traceTypeMode = kind;
            traceBrowser.applyFilters (BrowserTableComponent::refreshLastClicked
                                       | BrowserTableComponent::dropSelections);
        }

        showOnly (traceBrowser);
    }
    else
    {
        traceBrowser.setVisible (false);
    }

    if (readBool (processor, "UserPresetBrowserVisible"))
    {
        userPresetBrowser.resetSearchAndFilters();
        showOnly (userPresetBrowser);
    }
    else
    {
        userPresetBrowser.setVisible (false);
    }

    if (readBool (processor, "FavouritesBrowserVisible"))
    {
        favouritesBrowser.resetSearchAndFilters();
        showOnly (favouritesBrowser);
    }
    else
    {
        favouritesBrowser.setVisible (false);
    }
}

void KestruneProfilerAudioProcessorEditor::hidePackBrowser()
{
    packBrowser.setVisible (false);
}

void KestruneProfilerAudioProcessorEditor::showPackBrowserForPack (const std::string& packId)
{
    // The tabs lie in front of the browsers and would cover the one shown here.
    presetTabs.setVisible (false);
    packBrowser.setActivePack (packId);
    showOnly (packBrowser);
}

void KestruneProfilerAudioProcessorEditor::showPackBrowser (const std::optional<std::string>& searchText)
{
    // A change of mode clears the old search and filters; a browser already listing all packs
    // keeps them.
    if (packBrowser.browserMode != PackBrowserComponent::AllPacks)
    {
        packBrowser.browserMode = PackBrowserComponent::AllPacks;
        packBrowser.resetSearchAndFilters();
    }

    showOnly (packBrowser);
    presetTabs.setVisible (false);

    // No text leaves the present search alone, whereas an empty text goes on and clears it.
    if (! searchText.has_value())
        return;

    // The box reports its change later; the search applies now.
    packBrowser.searchBox.setText (*searchText, true);
    packBrowser.searchBox.updateClearButtonVisibility();
    const auto trimmed = juce::String (*searchText).trim();

    // The box shows the text as given, but the filter uses it trimmed: with "lead" already
    // applied, a request for " lead " changes the box and not the list.
    if (trimmed != packBrowser.searchText)
    {
        packBrowser.searchText = trimmed;
        packBrowser.applyFilters (BrowserTableComponent::refreshLastClicked);
    }
}

// Leaves the preset tabs as they are, unlike the two methods that show the pack browser.
void KestruneProfilerAudioProcessorEditor::showUserPresetBrowser (bool resetSearch)
{
    userPresetBrowser.setVisible (true);

    if (resetSearch)
        userPresetBrowser.resetSearchAndFilters();

    showOnly (userPresetBrowser);
}

void KestruneProfilerAudioProcessorEditor::showExchangeView (int page)
{
    // A repeated request closes the exchange only while the landing page is on show. If page 1 is
    // asked for while a profile is open from there, the view goes back to the landing page
    // instead.
    if (page == 0 || (page == currentExchangePage && exchangeView.mCurrentView == VexmoorMainComponent::landingPage))
    {
        exchangeView.setVisible (false);
        currentExchangePage = 0;
        return;
    }

    exchangeView.setVisible (true);

    if (page == 1)
    {
        // Drops the profile that was open and puts sorting and filter back. The boxes are set
        // silently so that their change handlers do not run before the switch below.
        exchangeView.mProfileUserName.reset();
        exchangeView.mSortBox.setSelectedId (5, juce::dontSendNotification);
        exchangeView.mFilterBox.setSelectedId (VexmoorMainComponent::allFilterId, juce::dontSendNotification);
        exchangeView.switchToView (VexmoorMainComponent::landingPage, false);
    }
    else
    {
        exchangeView.requestMyProfileScreen();
    }

    currentExchangePage = page;
}

//==============================================================================
void KestruneProfilerAudioProcessorEditor::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    auto& manager = processor.getProfilesManager();

    if (source != &manager)
        return;

    std::vector<ArtistPackInterface*> packs;

    // The pointers are borrowed and the manager's entries keep ownership, so the list has to be
    // built again when the products change.
    for (const auto& entry : manager.getProducts())
        packs.push_back (entry.get());

    exchangeView.sortAndStorePointerList (std::move (packs));
}

void KestruneProfilerAudioProcessorEditor::handleAsyncUpdate()
{
    // Triggers that arrive before this has run are folded into one call, so a load that triggers
    // it here and is also reported by the processor can resize the strip just once.
    modulesComponent.resizeStripToChain();
}

void KestruneProfilerAudioProcessorEditor::actionListenerCallback (const juce::String& message)
{
    // Matched by its exact text: if the sender's wording changed, the strip would keep its old
    // size with no error.
    if (message == "Performed reloadCurrentProgram")
        triggerAsyncUpdate();
}

void KestruneProfilerAudioProcessorEditor::loadPreset (std::string typeFolder, std::string bank, std::string preset,
                                                       bool secondCompressor)
{
    // The request owns its strings and is captured by value, so the load may run after this call
    // has returned. If the capture screen does not call back, nothing is loaded.
    PresetLoadRequest request { this, std::move (typeFolder), std::move (bank), std::move (preset), secondCompressor };
    captraComponent.attemptToCloseCaptra ([this, request] { performLoad (request); });
}

void KestruneProfilerAudioProcessorEditor::performLoad (const PresetLoadRequest& request)
{
    const auto entry = findPresetTypeByFolder (request.typeFolder);

    if (! entry.has_value())
        return;

    auto& group =
        processor.getProgramBankStore().getFamily (static_cast<ProgramBankManagerStore::PresetType> (entry->kind));
    const auto program = group.findProgram (request.bank, request.preset);

    if (program == nullptr)
        return;

    // These kinds replace the whole program and with it the chain, so the strip is resized
    // afterwards and the steps for a single module do not apply.
    if (entry->kind == UserPresetType || entry->kind == SignalChainPresetType)
    {
        processor.loadProgramWithUndo (*program);
        triggerAsyncUpdate();
        return;
    }

    // Only compressors and models get this far. The second-compressor flag is looked at after the
    // model test, so it has no effect on a model.
    const auto& load = entry->kind == ModelPresetType ? modelLoad
                       : request.secondCompressor     ? secondCompressorLoad
                                                      : firstCompressorLoad;

    // The attribute holds a reference and not the preset's content: bank Drums and preset Tight
    // give "Ref|Drums|Tight".
    processor.setProgramAttributeWithUndo (load.attribute, "Ref|" + request.bank + "|" + request.preset);

    // A parameter missing on either side is skipped and the others are still copied. The values go
    // to the host unconverted, so the program must hold them normalised from 0 to 1.
    for (const auto& [target, source] : load.copies)
        if (auto* parameter = processor.getHostParameter (target); parameter != nullptr)
            if (const auto* value = program->getParameter (source); value != nullptr)
                parameter->setValueNotifyingHost (value->value);

    const auto& position = processor.getProgramAttribute (load.positionKey);

    // A non-zero position means that the module is in the chain and at most needs switching on.
    // Zero, or a value that is not a number, means that it has to be inserted.
    if (position.is_number() && position.get<int>() != 0)
    {
        if (auto* enable = processor.getHostParameter (load.enableParameter);
            enable != nullptr && enable->getValue() < 0.5f)
        {
            // The gesture pair marks the change as one complete edit for the host's automation;
            // the two calls must stay paired.
            enable->beginChangeGesture();
            enable->setValueNotifyingHost (1.0f);
            enable->endChangeGesture();
        }
    }
    else
    {
        // One past the last position puts the module at the end of the chain: after position 4 it
        // gets 5.
        processor.insertModuleInChain (load.module, processor.getLastModulePosition() + 1, true, true);
    }
}

std::string getPresetTypeFolderForBank (ProgramBankManagerStore& store, const ProgramBankManager& group)
{
    // Groups are told apart by address, so the caller must pass the store's own object and not a
    // copy. The same number is cast to both enumerations, which therefore have to list the kinds
    // in the same order; performLoad relies on this too.
    for (int kind = 0; kind < ProgramBankManagerStore::numPresetTypes; ++kind)
        if (&store.getFamily (static_cast<ProgramBankManagerStore::PresetType> (kind)) == &group)
            return findPresetTypeFolder (static_cast<PresetType> (kind)).value_or ("");

    return {};
}
