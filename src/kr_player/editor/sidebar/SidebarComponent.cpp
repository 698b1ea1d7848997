/*
 * Turns clicks on the sidebar's entries into visibility changes of the editor's views, and works
 * out the marked entry back from those views. runAction hides competing views, opens or toggles
 * its own and ends in updateSelection; refreshState repeats the marking, so changes made elsewhere
 * show up too. The selection is not stored as such: the views' visibility, the exchange page
 * number and the ShowCaptraView session value decide it. One index serves the Entry enum, the
 * table of looks and the concertina's panes, so their order must agree.
 */
#include "SidebarComponent.h"

#include "PluginProcessor.h"
#include "PresetConcertinaPanelHeader.h"
#include "SoftwareUpdateSidebarComponent.h"
#include "editor/PluginEditor.h"
#include "extensions/juce/modules/sorvik_gui_basics/looks/CustomImageCache.h"
#include "extensions/juce/modules/sorvik_gui_basics/looks/PopupAlertsLookAndFeel.h"
#include "extensions/juce/modules/sorvik_gui_basics/widgets/AlertManager.h"

namespace
{
struct EntryLook
{
    const char* title;
    const char* iconOff;
    const char* iconOn;
};

// Indexed by Entry, so a row has to sit at its enumerator's value: row 3 is captureMyGear. A
// missing row would still compile and leave null pointers at the end of the table.
const EntryLook entryLooks[SidebarComponent::numEntries] = {
    { "Discover", "IconSidebarDiscoverOff.png", "IconSidebarDiscoverOn.png" },
    { "My Library", "IconSidebarPresetsOff.png", "IconSidebarPresetsOn.png" },
    { "My Favorites", "IconSidebarFavoritesOff.png", "IconSidebarFavoritesOn.png" },
    { "Capture My Gear", "IconSidebarCaptraOff.png", "IconSidebarCaptraOn.png" },
    { "Mix Assistant", "IconSidebarMixAssistantOff.png", "IconSidebarMixAssistantOn.png" },
    { "My Profile", "IconSidebarAccountOff.png", "IconSidebarAccountOn.png" },
    { "Update", "IconSidebarUpdateOff.png", "IconSidebarUpdateOn.png" },
};
} // namespace

SidebarComponent::SidebarComponent (KestruneProfilerAudioProcessor& processorToUse,
                                    KestruneProfilerAudioProcessorEditor& editorToUse, const juce::String& name)
    : Sorvik::juce_ext::AudioApplicationEditor (processorToUse, name)
    , moduleSelector (processorToUse, editorToUse, "ModuleSelectorComponent")
    , editor (editorToUse)
    , processor (processorToUse)
{
    refreshDivider = 4;
    setWantsKeyboardFocus (false);

    // The click handler captures the entry by value, because the loop variable is gone by the time
    // a click arrives.
    for (int entry = 0; entry < numEntries; ++entry)
        panes[(std::size_t) entry] = concertina.addActionPanel ([this, entry] { runAction ((Entry) entry); }, nullptr);

    auto filler = std::make_unique<juce::Component> ("Dummy");
    // The raw pointer is taken before the move on the next line, which empties the unique_ptr and
    // hands the filler to the concertina.
    panes[numEntries] = filler.get();
    concertina.addPanel (std::move (filler));

    using Sorvik::juce_ext::CustomImageCache;

    for (int entry = 0; entry < numEntries; ++entry)
    {
        const auto& look = entryLooks[entry];
        auto* off = CustomImageCache::getImage (look.iconOff);
        auto* on = CustomImageCache::getImage (look.iconOn);
        std::unique_ptr<juce::Component> header;

        // Two entries need a header class of their own, one without keyboard focus and one with
        // the version badge; the rest share the plain one. All three derive from PanelHeader,
        // which updateSelection relies on when it casts.
        if (entry == myLibrary)
            header = std::make_unique<PresetConcertinaPanelHeader> (off, on, look.title);
        else if (entry == update)
            header = std::make_unique<SoftwareUpdateSidebarComponent> (off, on, look.title);
        else
            header = std::make_unique<CustomConcertinaPanel::PanelHeader> (off, on, look.title);

        concertina.setCustomPanelHeader (panes[(std::size_t) entry], std::move (header));
    }

    for (auto* pane : panes)
        concertina.setPanelHeaderSize (pane, paneHeaderHeight);

    addAndMakeVisible (concertina);
    // Added after the concertina, so it lies in front of it: the selector starts at design height
    // 458, while the concertina reaches down to 716.
    addAndMakeVisible (moduleSelector);
    setDesignSize (designWidth, designHeight);
}

SidebarComponent::~SidebarComponent() = default;

bool SidebarComponent::readShowCaptraView() const
{
    // Always a boolean (the processor sets its default); anything else reads as not showing.
    const auto& value = processor.getSessionMetadata ("ShowCaptraView");
    return value.is_boolean() && value.get<bool>();
}

void SidebarComponent::showCaptureConfigurationError()
{
    const auto reason = processor.getProfilesManager().getCaptureConfigurationError();
    AlertManager::showMessage (juce::MessageBoxIconType::NoIcon, "Error",
                               "The capture configuration could not be read.\n"
                                   + juce::String::fromUTF8 (reason.c_str()),
                               "OK", &editor, nullptr, &Sorvik::juce_ext::PopupAlertsLookAndFeel::getInstance());
}

void SidebarComponent::hideAssistant()
{
    editor.mixAssistantPopup.setVisible (false);
}

// Writes the session value instead of hiding a view. readShowCaptraView reads the same value, so
// the entry loses its mark with it.
void SidebarComponent::clearCapture()
{
    processor.setSessionMetadata ("ShowCaptraView", false);
}

void SidebarComponent::closeExchange()
{
    editor.exchangeView.setVisible (false);
    // findSelectedEntry looks at the page number and not at the exchange view, so a leftover 2
    // would keep My Profile marked after the view is hidden.
    editor.currentExchangePage = 0;
}

// An entry that toggles must not hide its own view first: the toggle reads the current visibility,
// and would then show the view on every click. That is why each toggling case lists its closing
// steps itself instead of sharing one routine. Every path, the refused capture included, ends in
// updateSelection.
void SidebarComponent::runAction (Entry entry)
{
    switch (entry)
    {
        case discover:
            hideAssistant();
            clearCapture();
            editor.favouritesBrowser.setVisible (false);
            editor.presetTabs.setVisible (false);
            // Discover asks for page 1 outright instead of toggling, as My Profile does with page
            // 2.
            editor.showExchangeView (1);
            editor.packBrowser.setVisible (false);
            break;

        case myLibrary:
            hideAssistant();
            clearCapture();
            editor.favouritesBrowser.setVisible (false);
            closeExchange();
            editor.presetTabs.setVisible (! editor.presetTabs.isVisible());
            break;

        case myFavorites:
            hideAssistant();
            editor.presetTabs.setVisible (false);
            closeExchange();
            clearCapture();
            editor.favouritesBrowser.setVisible (! editor.favouritesBrowser.isVisible());

            // Runs only when the click has just opened the favourites. They start without an old
            // search or filter, and the other browsers make way; a click that closes them leaves
            // those browsers as they are.
            if (editor.favouritesBrowser.isVisible())
            {
                editor.favouritesBrowser.resetSearchAndFilters();
                editor.packBrowser.setVisible (false);
                editor.traceBrowser.setVisible (false);
                editor.userPresetBrowser.setVisible (false);
            }
            break;

        // The configuration matters only for opening: with the capture screen showing, the first
        // test already fails, so a click can still close it.
        case captureMyGear:
            // Without its configuration the capture cannot start: the user is told why, and nothing else moves.
            if (! readShowCaptraView() && ! processor.getProfilesManager().captureConfigurationLoaded.load())
            {
                showCaptureConfigurationError();
                break;
            }

            hideAssistant();
            editor.presetTabs.setVisible (false);
            closeExchange();
            editor.favouritesBrowser.setVisible (false);
            // clearCapture is not used in this case, since it would set the value to false first
            // and the toggle would then write true every time.
            processor.setSessionMetadata ("ShowCaptraView", ! readShowCaptraView());
            break;

        case mixAssistant:
            editor.presetTabs.setVisible (false);
            closeExchange();
            clearCapture();
            editor.favouritesBrowser.setVisible (false);
            editor.mixAssistantPopup.setVisible (! editor.mixAssistantPopup.isVisible());
            break;

        case myProfile:
            hideAssistant();
            clearCapture();
            editor.favouritesBrowser.setVisible (false);
            editor.showExchangeView (2);
            break;

        case update:
            hideAssistant();
            editor.presetTabs.setVisible (false);
            clearCapture();
            editor.favouritesBrowser.setVisible (false);
            // A user asking for updates gets the announcements checked now, not at the next 8-hour tick.
            if (const auto announcements = processor.getVexmoorManager().mAutoLoginManager)
                announcements->requestNotificationCheck (true);
            // enterModalState makes the view visible and returns at once, so updateSelection below
            // already finds it showing and marks Update.
            editor.updateView->enterModalState (true);
            break;

        default:
            break;
    }

    updateSelection();
}

// Several conditions can hold at once, and the order of the tests settles which one counts. With
// the exchange on page 2 and the preset tabs still visible, the result is myProfile and not
// myLibrary.
SidebarComponent::Entry SidebarComponent::findSelectedEntry() const
{
    if (editor.updateView->isVisible())
        return update;
    if (editor.currentExchangePage == 2)
        return myProfile;
    if (editor.mixAssistantPopup.isVisible())
        return mixAssistant;
    if (readShowCaptraView())
        return captureMyGear;
    if (editor.favouritesBrowser.isVisible())
        return myFavorites;
    if (editor.presetTabs.isVisible())
        return myLibrary;
    if (editor.currentExchangePage == 1)
        return discover;
    return noEntry;
}

// Only headers whose state flips are repainted, so this can run on every refresh at little cost.
// noEntry equals numEntries, an index the loop does not reach, so that result clears every mark.
void SidebarComponent::updateSelection()
{
    const auto selected = findSelectedEntry();

    for (int entry = 0; entry < numEntries; ++entry)
    {
        // The entries' panes were added first and in enum order, so the holder's index is the
        // entry's value.
        auto* holder = concertina.getHolder (entry);

        if (auto* header = dynamic_cast<CustomConcertinaPanel::PanelHeader*> (holder->header.get()))
        {
            const auto isSelected = entry == selected;

            if (header->isSelected != isSelected)
            {
                header->isSelected = isSelected;
                header->repaint();
            }
        }
    }
}

void SidebarComponent::refreshState()
{
    // Before the editor has built every view (the sidebar is made inside it) there is nothing to mark.
    if (isShowingOnThisTick (*this))
        updateSelection();
}

void SidebarComponent::refreshMeters()
{
    moduleSelector.timerCallback();
}

void SidebarComponent::layoutComponents()
{
    if (ResizeHelper == nullptr)
        return;

    // The header height is scaled by hand: at a width of 388 pixels s is 2, and the 35 units
    // become 70.
    const auto s = getWidth() / (double) designWidth;
    concertina.setSize (designWidth, concertinaHeight);
    ResizeHelper->setTopLeftPosition (concertina, 0, 0);

    const auto headerHeight = (int) (s * paneHeaderHeight);
    for (auto* pane : panes)
        concertina.setPanelHeaderSize (pane, headerHeight);

    moduleSelector.setSize (ModuleSelectorComponent::designWidth, ModuleSelectorComponent::designHeight);
    // The vertical position is 957 × 0.5 − 20 = 458.5, cut to 458.
    ResizeHelper->setTopLeftPosition (moduleSelector, 2, (int) (designHeight * 0.5 - 20));
}
