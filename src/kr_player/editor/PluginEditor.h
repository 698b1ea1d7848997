#pragma once

#include "HeaderComponent.h"
#include "ModalOverlayComponent.h"
#include "ModulesComponent.h"
#include "PresetLoadRequest.h"
#include "SoftwareUpdateViewComponent.h"
#include "editor/analyser/AudioAnalyzerComponent.h"
#include "editor/browsers/FavouritesBrowserComponent.h"
#include "editor/browsers/PackBrowserComponent.h"
#include "editor/browsers/PresetListBrowserInterface.h"
#include "editor/browsers/TraceBrowserComponent.h"
#include "editor/browsers/UserPresetBrowserComponent.h"
#include "editor/capture/CaptraComponent.h"
#include "editor/search/EditorSearchProviders.h"
#include "editor/search/LocalSearchContext.h"
#include "editor/sidebar/MixAssistantPopup.h"
#include "editor/user_presets/PresetTabsComponent.h"
#include "exchange/VexmoorMainComponent.h"
#include "extensions/juce/AudioApplicationEditor.h"

#include <memory>
#include <optional>
#include <string>

class GlobalSearchComponent;
class KestruneProfilerAudioProcessor;
class ProgramBankManager;
class ProgramBankManagerStore;

/**
    The plug-in's window. It owns every screen, sizes itself from one design size (1600 × 952) and one
    scale (width / 1600, kept in "GUIScalingFactor"), refreshes every screen from its one 33 ms timer
    (state every 4th tick, each child at its own divider, only while showing), switches between the views,
    and is the one road by which presets are loaded.

    Message thread only. It reads the processor's session values, attributes and parameters, never the
    audio thread's state, and takes no lock of its own.
*/
class KestruneProfilerAudioProcessorEditor final : public Sorvik::juce_ext::AudioApplicationEditor,
                                                   public juce::DragAndDropContainer,
                                                   public PresetListBrowserInterface,
                                                   public juce::AsyncUpdater,
                                                   public juce::ChangeListener,
                                                   public juce::ActionListener
{
public:
    static constexpr int designWidth = 1600, designHeight = 952;
    static constexpr int timerPeriodMs = 33;

    explicit KestruneProfilerAudioProcessorEditor (KestruneProfilerAudioProcessor& processor);
    ~KestruneProfilerAudioProcessorEditor() override;

    void paint (juce::Graphics& g) override;
    void setSampleRate (float sampleRate) override;
    void setBlockSize (int blockSize) override;
    void refreshState() override;
    void refreshMeters() override;
    void layoutComponents() override;

    // Navigation
    void hidePackBrowser() override;
    void showPackBrowserForPack (const std::string& packId) override;
    void showPackBrowser (const std::optional<std::string>& searchText) override;
    void showUserPresetBrowser (bool resetSearch);
    /** 0 hides the exchange; 1 its landing page (asked again while it shows, it closes); any other value the
        user's own profile, after a sign-in when needed. */
    void showExchangeView (int page);

    /** Loads a preset of the kind whose folder is typeFolder: a whole program (kinds 0, 1), or a captured
        compressor (2, into the second compressor when asked) or captured model (3) into its slot. Asks the
        capture screen first; a name that is not found does nothing. */
    void loadPreset (std::string typeFolder, std::string bank, std::string preset, bool secondCompressor);

    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    void handleAsyncUpdate() override;
    void actionListenerCallback (const juce::String& message) override;

    /** The current scale: width / 1600. */
    double getScale() const noexcept;

    /** True once the editor has painted its first frame: what can wait (the module selector's pictures) starts
        after it, so that the editor shows at once. */
    bool hasShownFirstFrame() const noexcept
    {
        return firstFrameShown;
    }

private:
    /** The editor's first member, so destroyed after every screen: the heap then gives the pages the screens and
        their pictures of their own left free back to the system, on a thread of its own. Without it the allocator
        kept those tens of megabytes for the process, and a closed editor weighed as much as an open one. What the
        editors share (the decoded archive pictures, the module pictures) stays. */
    struct FreedPagesReturn
    {
        ~FreedPagesReturn();
    } freedPagesReturn;

    // Before the screens: they ask for it from their own timers.
    bool firstFrameShown = false;

public:
    //==============================================================================
    // The screens, in construction order; other screens reach them through the editor.
    PresetTabsComponent presetTabs;
    juce::TooltipWindow tooltipWindow { this, 700 };
    CaptraComponent captraComponent;
    std::unique_ptr<SoftwareUpdateViewComponent> updateView;
    ModulesComponent modulesComponent;
    AudioAnalyzerComponent analyzer;
    HeaderComponent header;
    PackBrowserComponent packBrowser;
    TraceBrowserComponent traceBrowser;
    UserPresetBrowserComponent userPresetBrowser;
    FavouritesBrowserComponent favouritesBrowser;
    VexmoorMainComponent exchangeView;
    ModalOverlayComponent modalOverlay;
    MixAssistantPopup mixAssistantPopup;
    juce::ResizableCornerComponent resizeCorner;
    juce::ComponentBoundsConstrainer constrainer;
    LocalSearchContext localSearchContext;
    /** The local search the two search providers run: performLocalSearch (tests may put a stand-in in its place). */
    LocalSearchFunction localSearch;
    std::unique_ptr<GlobalSearchComponent> globalSearch;
    int currentExchangePage = 0;

private:
    void restoreBrowserState();
    void performLoad (const PresetLoadRequest& request);
    void placeScaled (AutoScalingHelper& child, int x, int y, int width, int height);
    void showOnly (juce::Component& browser);

    KestruneProfilerAudioProcessor& processor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KestruneProfilerAudioProcessorEditor)
};

/** The preset kind's folder name of one of the store's four groups; empty for any other group. */
std::string getPresetTypeFolderForBank (ProgramBankManagerStore& store, const ProgramBankManager& group);
