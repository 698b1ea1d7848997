#pragma once

#include "BrowserFilterComponent.h"
#include "BrowserFilterListComponent.h"
#include "BrowserFilterViewport.h"
#include "BrowserTableDescription.h"
#include "BrowserTableHeader.h"
#include "extensions/juce/AudioApplicationEditor.h"
#include "extensions/juce/modules/sorvik_gui_basics/widgets/AutoResizableLabel.h"
#include "extensions/juce/modules/sorvik_gui_basics/widgets/CloseButtonX.h"
#include "extensions/juce/modules/sorvik_gui_basics/widgets/IconTextEditor.h"
#include "graphics/BrowserInterface.h"

#include <memory>
#include <unordered_map>
#include <vector>

class KestruneProfilerAudioProcessor;
class KestruneProfilerAudioProcessorEditor;
class ProgramBankManager;

namespace Sorvik
{
class Program;
}

/**
    What the preset browsers share: a searchable, sortable table of rows with a heart per row, a filter pane
    above it, a search box, a random-load button, filter toggle and reset, and a close button. Rows are "item"
    elements of an XML element "data", one attribute per column, named after the column's title. A browser
    brings its rows, how a row loads and what a row's menu does; the rest is here.

    The row that stays selected across refilters and sorts is named by two of its attributes (the selection
    keys). Search and filter settings and the column layout outlive the browser in the processor; the
    layout can be saved as the user's default in the settings file.

    Message thread only; nothing here takes a lock.
*/
class BrowserTableComponent : public Sorvik::juce_ext::AudioApplicationEditor,
                              public juce::TableListBoxModel,
                              public juce::ActionListener,
                              public juce::KeyListener,
                              public BrowserFilterListComponent::Listener,
                              public BrowserInterface,
                              public juce::ActionBroadcaster
{
public:
    static constexpr int designWidth = 1154, designHeight = 438;
    static constexpr int rowHeight = 22, headerHeight = 20;
    static constexpr juce::uint32 backgroundColour = 0xff141414;

    /** Flags of applyFilters and the filter-list refill: bit 0 refills the last-clicked list too, bit 8 drops
        every selection. */
    enum RefreshFlags
    {
        refreshLastClicked = 0x1,
        dropSelections = 0x100
    };

    BrowserTableComponent (KestruneProfilerAudioProcessor& processor, KestruneProfilerAudioProcessorEditor& editor,
                           const BrowserTableDescription& description,
                           std::unordered_map<int, TableColumnSettings>& tableLayout,
                           std::unordered_map<int, BrowserFilterColumnSettings>& filterLayout,
                           std::vector<ProgramBankManager*> bankManagers,
                           std::pair<juce::String, juce::String> selectionAttributes);
    ~BrowserTableComponent() override;

    //==============================================================================
    // What each browser brings.

    /** Builds allData from the stores, then applies search and filters with 0x101. */
    virtual void refreshFromPresetsTree() = 0;
    /** Loads the item of a row of filteredData; rows outside do nothing. */
    virtual void loadPresetAtRow (int row) = 0;
    /** The row's item is the one the plug-in has loaded (accent text and heart); here, the row's selection
        keys are the folder and the name of the processor's current program. */
    virtual bool isLoadedRow (int row) const;
    /** The selection keys of the loaded item, taken by the first refresh: here, the current program's folder
        and name. */
    virtual std::pair<juce::String, juce::String> getLoadedKeys() const;
    /** Opens the item menu of a row (a popup click). */
    virtual void showRowMenu (int row) = 0;
    /** Further filtering of a browser (the trace kinds); every row passes here. */
    virtual bool passesBrowserFilter (const juce::XmlElement&) const
    {
        return true;
    }
    /** The row value a row's heart hands back to setFavourite and isFavourite: here -1, every browser but the
        favourites one telling its items apart by the two keys alone. */
    virtual int getFavouriteRowValue (int row) const;
    /** Whether the table shows (else the browser's message): here, whether allData holds a row. A filter or
        a search that hides every row still leaves the table on screen. */
    virtual bool hasRowsToShow() const;

    //==============================================================================
    /** Rebuilds filteredData from allData: search, filter lists, sort; updates the table, reselects the
        remembered row and refills the filter lists as the flags say. */
    void applyFilters (int flags);
    /** Hands the values of the filtered rows to the filter pane. */
    void refreshFilterLists (int flags);
    /** Makes (key1, key2) the row to keep selected and selects it; with clear, search and filters go first. */
    void selectRow (const juce::String& key1, const juce::String& key2, bool clearSearchAndFilters);
    /** Clears search and filter selections and lets the next refresh select the loaded item. */
    virtual void resetSearchAndFilters();
    /** Sorts filteredData by the column (natural order, column 1 breaking ties). */
    void sortRows (int columnId, bool forwards);
    /** Replaces every row (a browser's row gathering); then apply search and filters. */
    void setAllData (std::unique_ptr<juce::XmlElement> rows);
    void restoreFactoryColumns();
    /** Writes column layout and session values; the browsers' destructors call it first, once. */
    void closeBrowser();

    /** Adds the rows in order after those of parent, which takes ownership. JUCE appends a child by walking
        the whole list; prepending from the back keeps thousands of rows linear. */
    static void addRows (juce::XmlElement& parent, std::vector<juce::XmlElement*>& rows);

    /** The row element of filteredData, or null. */
    juce::XmlElement* getRow (int row) const;
    juce::String getCell (const juce::XmlElement& row, int columnId) const;

    //==============================================================================
    void mouseMove (const juce::MouseEvent& event) override;
    void mouseExit (const juce::MouseEvent& event) override;
    void paint (juce::Graphics& g) override;
    void refreshState() override;
    void layoutComponents() override;
    void onVisibilityChanged() override;

    void setFavourite (int row, juce::String key1, juce::String key2, bool favourite, bool notify) override;
    bool isFavourite (int row, juce::String key1, juce::String key2) override;

    int getNumRows() override;
    void paintCell (juce::Graphics& g, int row, int columnId, int width, int height, bool selected) override;
    juce::Component* refreshComponentForCell (int row, int columnId, bool selected, juce::Component* existing) override;
    void paintRowBackground (juce::Graphics& g, int row, int width, int height, bool selected) override;
    int getColumnAutoSizeWidth (int columnId) override;
    void selectedRowsChanged (int lastRowSelected) override;
    void sortOrderChanged (int newSortColumnId, bool isForwards) override;
    void listWasScrolled() override;
    void cellClicked (int row, int columnId, const juce::MouseEvent& event) override;
    void cellDoubleClicked (int row, int columnId, const juce::MouseEvent&) override;
    void returnKeyPressed (int lastRowSelected) override;

    bool keyPressed (const juce::KeyPress& key, juce::Component* originatingComponent) override;
    using juce::Component::keyPressed;
    void actionListenerCallback (const juce::String& message) override;
    void filterSelectionChanged (int columnId, juce::StringArray selectedValues) override;
    void filterListClicked (int columnId) override;

    /** The filter rule of one cell: the value's ","-separated parts, trimmed, and one of them equal to one of the
        selected texts exactly (letter case included). An empty value never passes. */
    static bool valueMatchesSelection (const juce::String& value, const juce::StringArray& selectedValues);

    /** A program's metadata text; a missing entry or one of another JSON type reads as empty. */
    static juce::String getMetadataText (const Sorvik::Program& program, const std::string& key);

    /** The selected-row colour every browser shares: the accent darkened by 1.8. */
    static juce::Colour getSelectedRowColour();

    //==============================================================================
    const BrowserTableDescription& description;
    KestruneProfilerAudioProcessor& processor;
    std::shared_ptr<KestruneGlobalSettings> globalSettings;
    KestruneProfilerAudioProcessorEditor& editor;
    Sorvik::juce_ext::AutoResizableLabel messageLabel;
    juce::TableListBox table;
    std::vector<ProgramBankManager*> bankManagers;
    juce::String selectedKey1, selectedKey2;
    Sorvik::juce_ext::IconTextEditor searchBox;
    juce::String searchText, prevSearchText;
    std::unique_ptr<juce::XmlElement> allData, filteredData;
    bool firstRefresh = true;
    juce::Colour rowColours[2];
    BrowserFilterComponent filterComponent;
    BrowserFilterViewport filterViewport;
    juce::DrawableButton showFilterButton { "buttonShowFilterComponent", juce::DrawableButton::ImageFitted };
    bool filterVisible = false;
    juce::DrawableButton resetFilterButton { "buttonResetFilterSelection", juce::DrawableButton::ImageFitted };
    std::unique_ptr<Sorvik::juce_ext::CloseButtonX> closeButton;
    juce::DrawableButton randomButton { "buttonRandom", juce::DrawableButton::ImageFitted };
    int hoveredRow = -1;
    BrowserTableHeader* header = nullptr;

    /** What the close button does; the user preset browser hides itself. */
    std::function<void()> onClose;

protected:
    /** Gathers the rows and follows the banks: each browser's constructor calls it last, once the rows can be
        built, as its destructor calls closeBrowser first. */
    void startBrowsing();

    /** Hands the row's item to the editor's load, as a preset of the kind whose folder is given, and redraws
        the table (the loaded row's colours, the hovered heart). */
    void loadRowThroughEditor (const juce::XmlElement& row, const std::string& kindFolder, bool intoSecondCompressor);

    /** The table with its controls, the message label hidden. */
    virtual void showTable();
    /** Only the message label, with the text. */
    virtual void showMessage (const juce::String& text);

    /** After a load: the table updated and repainted, and the hovered row's heart shown again, as the update
        may have made its cells anew. */
    void redrawAfterLoad();

    /** After selectRow found no row of the remembered keys among the shown rows; here nothing. */
    virtual void rememberedRowMissing()
    {
    }

    /** The attribute names of the two selection keys. */
    const std::pair<juce::String, juce::String> selectionAttributes;

private:
    void setHeartVisible (int row, bool visibleEvenWhenOff);
    void randomLoad();
    void toggleFilterPane();
    void resetFilterSelection();
    void searchTextChanged();
    void searchFocusGained();
    void putSearchAside();

    /** The natural-order rank of every text of one column over allData, so a sort compares integers. */
    const std::unordered_map<juce::String, int>& getSortRanks (int columnId);

    std::unordered_map<int, TableColumnSettings>& tableLayout;
    std::unordered_map<int, std::unordered_map<juce::String, int>> sortRanks;
    bool closed = false;
};
