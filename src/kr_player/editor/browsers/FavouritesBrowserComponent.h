#pragma once

#include "BrowserTableComponent.h"

#include <string>
#include <unordered_map>

/**
    The table of every item the user marked with a heart, whatever browser it belongs to: presets of expansion
    packs (their marks are items of the synchronised settings), the user's own presets and the user's traces
    (their marks are flags in the preset files). It keeps no favourite of its own: a row's kind, read from its
    "Preset Type" text, names the browser that owns the item, and that browser reads and changes the mark,
    shows the item on request, and decides how it loads.

    Rows are collected whole from the stores when the browser is built, when a bank or another browser
    announces a change, and when it is shown or hidden after one of its own hearts changed; a heart clicked here
    keeps its row until then.

    Message thread only; the collection takes the synchronised settings' lock once, to copy the pack-preset
    favourites, and waits (10 s at most) for a pack with marked presets that is still loading.
*/
class FavouritesBrowserComponent final : public BrowserTableComponent
{
public:
    /** What a row holds, by its "Preset Type": a pack preset, a user preset, a trace, or nothing known. */
    enum ItemKind
    {
        noItem = -1,
        packPresetItem = 0,
        userPresetItem = 1,
        traceItem = 2
    };

    /** The ids of the row menu's items. */
    enum MenuItem
    {
        showInPackBrowserItem = 1,
        showInTraceBrowserItem = 2,
        showInUserPresetBrowserItem = 3
    };

    FavouritesBrowserComponent (KestruneProfilerAudioProcessor& processor,
                                KestruneProfilerAudioProcessorEditor& editor);
    ~FavouritesBrowserComponent() override;

    /** The column titles, factory layout, filter columns and keys of this browser. */
    static const BrowserTableDescription& getDescription();

    /** The kind of the row of rows at that index: "Artist" and "My Preset" in any letter case are 0 and 1, a
        text holding "My Trace: " (exactly so) anywhere is 2; anything else, or no such row, is -1. */
    static int getItemKind (const juce::XmlElement* rows, int row);

    /** The row menu of a kind: one item that shows the item in its own browser, none for -1. */
    static juce::PopupMenu makeRowMenu (int kind);

    /** Collects every favourite of the three kinds anew, applies search and filters, and clears
        favouritesChanged. */
    void refreshFromPresetsTree() override;
    /** Loads the row's item the way of its kind: a pack preset through the processor, a user preset or a trace
        through the editor's load with its type's folder. */
    void loadPresetAtRow (int row) override;
    void showRowMenu (int row) override;
    /** Carries out a row menu's choice on the row that now has that number; nothing when it is gone. Loads
        nothing: the item is only shown, selected, in its own browser. */
    void performMenuAction (int row, int itemId);

    /** No row is the loaded one here: every text and heart is white. */
    bool isLoadedRow (int row) const override;
    int getFavouriteRowValue (int row) const override;
    void resetSearchAndFilters() override;
    void onVisibilityChanged() override;
    /** Collects again once the keyed settings, still being opened at the last collection, are made. */
    void refreshState() override;
    void actionListenerCallback (const juce::String& message) override;

    /** Forwards to the browser that owns the kind's items (with notify false, so it announces nothing) and
        marks the rows as stale, kind out of range included. */
    void setFavourite (int kind, juce::String firstKey, juce::String secondKey, bool favourite, bool notify) override;
    /** The owning browser's answer; false for a kind out of range. */
    bool isFavourite (int kind, juce::String firstKey, juce::String secondKey) override;

    /** Keeps (folder, name) selected; clears neither search nor filters. */
    void selectPreset (const juce::String& folder, const juce::String& name)
    {
        selectRow (folder, name, false);
    }

    /** A heart changed here since the last collection: the next show or hide collects again. */
    bool favouritesChanged = false;
    /** The last collection found the keyed settings still being opened: it lacks the pack presets' hearts. */
    bool packFavouritesPending = false;
    /** The row to keep selected (the selection keys): empty from construction and after every reset. */
    const juce::String& selectedFolder = selectedKey1;
    const juce::String& selectedName = selectedKey2;

private:
    /** Appends the pack presets marked in the synchronised settings, pack by pack in the profiles manager's
        order. */
    void collectPackPresets (std::vector<juce::XmlElement*>& rows);
    /** Appends the marked user presets and traces of the four banks, in type, folder and name order. */
    void collectStoredPresets (std::vector<juce::XmlElement*>& rows);
    /** The marked preset names of the synchronised settings by the pack id before their ";", copied under one
        hold of the settings' lock; none when the settings cannot be opened. */
    std::unordered_map<std::string, std::vector<std::string>> readPackFavourites();

    BrowserInterface* getOwningBrowser (int kind) const;
};
