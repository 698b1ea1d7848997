#pragma once

#include "BrowserTableComponent.h"
#include "extensions/juce/modules/sorvik_gui_basics/widgets/FilmStripAnimation.h"

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_set>

namespace Sorvik
{
class ProgramBank;
}

class SyncConfigManager;

/**
    The table of the presets of the installed content packs: those of one pack (the active pack) or of every
    pack that has finished loading. While the active pack is still being read it shows a waiting message or a
    spinner in place of the table, and a message when the pack cannot be used; once it has decided what to show,
    it keeps that until a pack is chosen again or the browser is reset.

    Pack presets load through the processor at once; a row can be copied into the user's presets; the header's
    "NextProfile" and "PreviousProfile" and the arrow keys step through presets. Favourites are items of the
    synchronised settings ("<pack id>;<preset name>", a JSON boolean), which keep them in the local database.

    Message thread only. It never waits for a pack, except when stepping from a preset outside the shown rows
    (the wait of the profiles manager, 10 s at most).
*/
class PackBrowserComponent final : public BrowserTableComponent
{
public:
    enum BrowserMode : std::int32_t
    {
        SinglePack = 0,
        AllPacks = 1
    };

    /** The spinner's filmstrip, its frame count and the time it takes to go round once. */
    static constexpr const char* loadingAnimationName = "AnimationLoading.png";
    static constexpr int loadingAnimationFrames = 24;
    static constexpr float loadingAnimationPeriodMilliseconds = 2000.0f;

    /** The menu item of a row's popup menu. */
    static constexpr int saveToMyPresetsItem = 1;

    static const juce::String waitingMessage, failedMessage, newerVersionMessage;

    /** The mode argument is not used: the browser starts in SinglePack, and the editor applies the stored mode. */
    PackBrowserComponent (KestruneProfilerAudioProcessor& processor, KestruneProfilerAudioProcessorEditor& editor,
                          BrowserMode mode = SinglePack);
    ~PackBrowserComponent() override;

    /** The column titles, factory layout, filter columns and keys of this browser. */
    static const BrowserTableDescription& getDescription();

    //==============================================================================
    // Rows and filters.

    /** Rebuilds allData for the mode (AllPacks: from the cache of every loaded pack's rows, rebuilt when the
        number of loaded packs changed or a favourite changed), applies search and filters with both flags and
        clears favouritesChanged. Does nothing while no pack is installed. */
    void refreshRows();
    void refreshFromPresetsTree() override
    {
        refreshRows();
    }

    /** Stores the pair as the row to keep selected and selects it; with resetFilters, search and filter
        selections go first. An explicit request wins over the pending selection of the loaded preset. */
    void selectPreset (const juce::String& packId, const juce::String& presetName, bool resetFilters);

    /** Points the browser at one pack (SinglePack) and resets it; an empty or unknown id changes nothing. */
    void setActivePack (const juce::String& packId);

    /** Clears filter selections and the remembered row, and from the second call on the search text; the next
        refresh decides the view again and selects the loaded preset. Filters nothing by itself. */
    void resetSearchAndFilters() override;

    /** Loads the pack preset of a row of the table through the processor. */
    void loadPresetAtRow (int row) override;

    /** The next (or previous) row, wrapping; with no row selected, the next (or previous) preset of the loaded
        preset's category in its pack, in byte order of the names, wrapping, then a reset. */
    void loadAdjacentPreset (bool next);

    /** Loads the row's preset, toggles the preset tabs and asks the user presets page to add it as a new user
        preset, suggesting "My <preset> Preset". */
    void saveRowToMyPresets (int row);

    /** A row's popup menu: the one item "Save to My Presets". */
    static juce::PopupMenu makeRowMenu();

    /** The packs whose load status is 2 now. */
    int countLoadedPacks() const;

    /** The keys ("<pack id>;<preset name>") of every favourite marked now: items holding true, read under one
        hold of the settings' lock. None when the settings cannot be opened. */
    std::unordered_set<std::string> readMarkedFavourites() const;

    //==============================================================================
    void refreshState() override;
    void layoutComponents() override;
    int getNumRows() override;
    bool isLoadedRow (int row) const override;
    std::pair<juce::String, juce::String> getLoadedKeys() const override;
    void showRowMenu (int row) override;
    void sortOrderChanged (int newSortColumnId, bool isForwards) override;
    bool keyPressed (const juce::KeyPress& key, juce::Component* originatingComponent) override;
    using BrowserTableComponent::keyPressed;
    void actionListenerCallback (const juce::String& message) override;

    /** Writes the mark under "<pack id>;<preset>" (nothing for a pack the profiles manager does not know, or
        while the synchronised settings cannot be opened) and marks the rows and the AllPacks cache stale; with
        notify, announces the change to the favourites browser. The row is not used. */
    void setFavourite (int row, juce::String packId, juce::String presetName, bool favourite, bool notify) override;
    /** Whether the item of that key holds true; any other value, a missing item or an unknown pack is false. */
    bool isFavourite (int row, juce::String packId, juce::String presetName) override;

    /** The key of a pack preset's favourite, or empty for a pack the profiles manager does not know. */
    std::string getFavouriteKey (const juce::String& packId, const juce::String& presetName) const;

    //==============================================================================
    BrowserMode browserMode = SinglePack;
    juce::String activePackId;
    /** The active pack's bank, set by the refresh that finds the pack loaded. */
    const Sorvik::ProgramBank* activeBank = nullptr;
    /** The remembered row (the selection keys). */
    const juce::String& currentPack = selectedKey1;
    const juce::String& currentPreset = selectedKey2;
    /** The next refresh selects the loaded preset's row. */
    bool& reselectCurrent = firstRefresh;
    /** The view is decided until the next reset. */
    bool viewSettled = false;

    std::unique_ptr<juce::XmlElement> allPacksData;
    int loadedPackCount = 0;
    bool allPacksDataStale = false;
    bool favouritesChanged = false;
    bool searchResetArmed = false;

    Sorvik::juce_ext::FilmStripAnimation spinner;

    /** True while the keyed settings are being opened on the services' pool: the rows, which show their hearts,
        wait for them behind the spinner (the favourites browser collects the pack presets' hearts again after). */
    bool isWaitingForSettings() const;

protected:
    void rememberedRowMissing() override;

private:
    /** The synchronised settings once they are made; null while they are being opened on the services' pool (the
        call asks for them) or cannot be (no sign-in object, a database error). Never waits. */
    SyncConfigManager* getSettings() const;

    /** One row per program of the bank, in bank order. */
    void addBankRows (const Sorvik::ProgramBank& bank, const std::unordered_set<std::string>& favourites,
                      std::vector<juce::XmlElement*>& rows) const;
    /** The shared views, with the spinner hidden. */
    void showTable() override;
    void showMessage (const juce::String& text) override;
    void showSpinner();
    /** The program attribute as text; empty when the program lacks it or holds another type. */
    juce::String readAttribute (const char* key) const;
};
