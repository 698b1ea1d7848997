/*
 * Shows preset rows in a table that can be searched, filtered and sorted, with a pane of filter
 * lists above it. The full rows stay in allData; applyFilters() copies the passing ones into
 * filteredData, sorts them and finds the remembered row again by its two keys. Painting, clicks
 * and keys address filteredData by row index, so an index or element pointer must not be kept
 * across a filter run. startBrowsing() fills the table and starts listening to the bank managers;
 * closeBrowser() undoes the listening and stores the column layout, the search and the pane's
 * state.
 */
#include "BrowserTableComponent.h"

#include "PluginProcessor.h"
#include "editor/PluginEditor.h"
#include "extensions/juce/modules/sorvik_gui_basics/looks/AccentColour.h"
#include "extensions/juce/modules/sorvik_gui_basics/looks/CustomImageCache.h"
#include "extensions/juce/modules/sorvik_gui_basics/looks/FontsLookAndFeel.h"
#include "graphics/FavouriteColumnComponent.h"
#include "PresetBrowserUtils.h"
#include "presets/ProgramBankManager.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>

namespace
{
using Sorvik::juce_ext::CustomImageCache;
using Sorvik::juce_ext::getAccentColour;

constexpr juce::uint32 black = 0xff000000u, white = 0xffffffffu;
const juce::Colour panelGrey (0xff2a2a2a);

// A session value of another JSON type than the processor's default (only a state written elsewhere holds
// one) reads as that default.
juce::String readText (const KestruneProfilerAudioProcessor& processor, const std::string& key)
{
    const auto value = processor.getSessionMetadata (key);
    return value.is_string() ? juce::String::fromUTF8 (value.get<std::string>().c_str()) : juce::String();
}

bool readBool (const KestruneProfilerAudioProcessor& processor, const std::string& key)
{
    // The type is tested first, because get<bool>() throws on a value of another JSON type.
    const auto value = processor.getSessionMetadata (key);
    return value.is_boolean() && value.get<bool>();
}

/** Whether text contains the search text, ignoring letter case, as juce::String::containsIgnoreCase decides.
    Texts of ASCII only (almost every cell) are compared byte by byte against the search text folded once;
    anything else goes to JUCE. */
class SearchText
{
public:
    // Folds the text byte by byte. One byte of 0x80 or above clears ascii for good, and
    // isFoundIn() then ignores the folded copy and uses the original.
    explicit SearchText (const juce::String& text)
        : original (text)
    {
        for (auto* c = text.toRawUTF8(); *c != 0; ++c)
        {
            ascii = ascii && (unsigned char) *c < 0x80;
            // The cast to unsigned char matters: std::tolower is undefined for a negative char,
            // which bytes above 0x7f are where char is signed.
            folded.push_back ((char) std::tolower ((unsigned char) *c));
        }
    }

    bool isFoundIn (const juce::String& text) const
    {
        if (! ascii)
            return text.containsIgnoreCase (original);

        const auto* const start = text.toRawUTF8();
        const auto length = std::strlen (start);

        // The cell has to be ASCII as well, since byte folding cannot match letter case in
        // multi-byte characters.
        for (std::size_t i = 0; i < length; ++i)
            if ((unsigned char) start[i] >= 0x80)
                return text.containsIgnoreCase (original);

        if (folded.size() > length)
            return false;

        // Tries each start that leaves room for the whole search text. "Pad" in "Warm Pad" has 3
        // bytes against 8, so i runs from 0 to 5 and matches at 5.
        for (std::size_t i = 0; i + folded.size() <= length; ++i)
        {
            std::size_t k = 0;
            while (k < folded.size() && (char) std::tolower ((unsigned char) start[i + k]) == folded[k])
                ++k;
            if (k == folded.size())
                return true;
        }

        return false;
    }

private:
    juce::String original;
    std::string folded;
    bool ascii = true;
};

// The result can be null, so callers test it and otherwise leave the button without an image.
juce::Drawable* icon (const char* name, juce::Colour colour)
{
    return CustomImageCache::getRecolouredDrawable (name, black, colour.getARGB());
}

} // namespace

// Builds the controls and restores the saved search and pane state, but loads no rows;
// startBrowsing() does that. Members are initialised in the order of their declaration, so
// description and globalSettings have to be declared before filterComponent, which reads both.
BrowserTableComponent::BrowserTableComponent (KestruneProfilerAudioProcessor& processorToUse,
                                              KestruneProfilerAudioProcessorEditor& editorToUse,
                                              const BrowserTableDescription& descriptionToUse,
                                              std::unordered_map<int, TableColumnSettings>& tableLayoutToUse,
                                              std::unordered_map<int, BrowserFilterColumnSettings>& filterLayout,
                                              std::vector<ProgramBankManager*> managers,
                                              std::pair<juce::String, juce::String> selectionAttributesToUse)
    : Sorvik::juce_ext::AudioApplicationEditor (processorToUse, descriptionToUse.componentName)
    , description (descriptionToUse)
    , processor (processorToUse)
    , globalSettings (KestruneGlobalSettings::getInstance())
    , editor (editorToUse)
    , bankManagers (std::move (managers))
    , filterComponent (description.filterColumns, this, &globalSettings->getFilterSettings (description.filterSection),
                       &filterLayout)
    , selectionAttributes (std::move (selectionAttributesToUse))
    , tableLayout (tableLayoutToUse)
{
    const auto key = [this] (const char* suffix) { return (description.sessionPrefix + suffix).toStdString(); };

    searchText = readText (processor, key ("SearchText"));
    prevSearchText = readText (processor, key ("PrevSearchText"));

    filterVisible = readBool (processor, key ("FilterVisible"));
    closeButton = std::make_unique<Sorvik::juce_ext::CloseButtonX> ("Close Browser");

    auto ownedHeader = std::make_unique<BrowserTableHeader> (*this, globalSettings);
    // The table owns the header after the move, so this plain pointer is valid just as long as the
    // table keeps that header.
    header = ownedHeader.get();
    table.setHeader (std::move (ownedHeader));
    table.setModel (this);
    // JUCE asks key listeners before the component's own keyPressed(), so keyPressed() below can
    // take the arrow keys before the list box moves its selection.
    table.addKeyListener (this);
    // With true, events from nested children such as the cells arrive too, which the hover
    // tracking needs. Their positions are relative to the child, hence the conversion in
    // mouseMove().
    table.addMouseListener (this, true);

    addChildComponent (filterViewport);
    // Passing false leaves ownership here: filterComponent is a member and must not be deleted by
    // the viewport.
    filterViewport.setViewedComponent (&filterComponent, false);
    filterViewport.setScrollBarsShown (false, true, false, false);
    filterViewport.setVisible (filterVisible);

    addAndMakeVisible (*closeButton);
    closeButton->onClick = [this]
    {
        if (onClose)
            onClose();
        else
            setVisible (false);
    };
    closeButton->setSize (18, 18);
    closeButton->setTooltip ("Close browser view");

    // Configured like the other three buttons and added like them, so the layout's place for it shows.
    addChildComponent (randomButton);
    randomButton.onClick = [this] { randomLoad(); };
    randomButton.setSize (18, 18);
    randomButton.setTooltip (description.randomTooltip);
    randomButton.setEdgeIndent (0);
    if (auto* dice = icon ("IconDice.svg", juce::Colours::white))
        randomButton.setImages (dice);

    // Both images must exist before either is set; the accent-coloured one is shown while the
    // button is toggled on.
    if (auto* off = icon ("IconBrowserFilter.svg", juce::Colours::white))
        if (auto* on = icon ("IconBrowserFilter.svg", getAccentColour()))
            showFilterButton.setImages (off, nullptr, nullptr, nullptr, on);
    addAndMakeVisible (showFilterButton);
    showFilterButton.onClick = [this] { toggleFilterPane(); };
    showFilterButton.setSize (18, 18);
    showFilterButton.setTooltip ("Toggle browser filter view");
    showFilterButton.setEdgeIndent (0);
    // The button flips its own toggle state on a click while toggleFilterPane() flips
    // filterVisible. refreshState() brings the button in line with the flag, which may have been
    // restored as true.
    showFilterButton.setClickingTogglesState (true);
    showFilterButton.setColour (juce::DrawableButton::backgroundOnColourId, juce::Colour (0x00000000));

    // Starts hidden; showTable() and filterSelectionChanged() show it while a filter value is
    // selected.
    addChildComponent (resetFilterButton);
    resetFilterButton.onClick = [this] { resetFilterSelection(); };
    resetFilterButton.setTooltip ("Reset filter selection");
    resetFilterButton.setSize (18, 18);
    resetFilterButton.setEdgeIndent (0);
    if (auto* arrow = icon ("IconResetArrow.svg", getAccentColour()))
        resetFilterButton.setImages (arrow);

    searchBox.setIcon (CustomImageCache::getDrawable ("IconSearch.svg"));
    searchBox.setSelectAllWhenFocused (true);
    searchBox.setBaseFont (juce::Font (Sorvik::juce_ext::FontsLookAndFeel::getBoldTypeface()));
    // No change message is sent, so putting the restored text back does not start a filter run
    // before there are rows.
    searchBox.setText (searchText, false);
    searchBox.setClearButton (CustomImageCache::getDrawable ("IconReset.svg"), juce::Colours::white);
    searchBox.setIconSizeProportion (0.8f);
    searchBox.setTextHeightProportion (0.9f);
    searchBox.setClearButtonSizeProportion (0.65f);
    searchBox.setExtraTextIndents (2, 0);
    searchBox.onTextChange = [this] { searchTextChanged(); };
    searchBox.onReturnKey = [this] { searchBox.giveAwayKeyboardFocus(); };
    searchBox.onEscapeKey = [this]
    {
        // Here the change message is wanted: it leads to searchTextChanged(), which filters again
        // without a search. Unlike putSearchAside(), this path does not keep the text for the next
        // focus.
        searchBox.setText ({}, true);
        searchBox.updateClearButtonVisibility();
        searchBox.giveAwayKeyboardFocus();
    };
    searchBox.onFocusLost = [this] { searchBox.setHighlightedRegion ({}); };
    searchBox.onFocusGained = [this] (auto) { searchFocusGained(); };
    addAndMakeVisible (searchBox);
    searchBox.setTextToShowWhenEmpty ("Search...", juce::Colours::white);

    const auto accent = getAccentColour();
    searchBox.setColour (juce::TextEditor::textColourId, accent);
    // The text colour set above counts for text inserted later, so the text restored earlier has
    // to be recoloured separately.
    searchBox.applyColourToAllText (accent);
    searchBox.setColour (juce::TextEditor::highlightedTextColourId, accent);
    searchBox.setColour (juce::TextEditor::highlightColourId, panelGrey.contrasting (0.1f));
    searchBox.setColour (juce::CaretComponent::caretColourId, accent.withAlpha ((juce::uint8) 0x80));
    searchBox.setColour (juce::TextEditor::backgroundColourId, panelGrey);
    searchBox.setColour (juce::TextEditor::outlineColourId, juce::Colour (0x00000000));
    searchBox.setColour (juce::TextEditor::focusedOutlineColourId, juce::Colour (0x00000000));
    searchBox.setColour (Sorvik::juce_ext::IconTextEditor::iconFocusedColourId, accent);
    searchBox.setColour (Sorvik::juce_ext::IconTextEditor::iconColourId, juce::Colours::white);
    searchBox.setColour (Sorvik::juce_ext::IconTextEditor::clearButtonColourId, juce::Colours::white);
    searchBox.setSize (150, 18);

    addChildComponent (messageLabel);
    messageLabel.setSize (800, 280);
    messageLabel.setJustificationType (juce::Justification::centred);
    // The font height is given as a share of the label's height: 16 units at its design height of
    // 280, scaling with the label.
    messageLabel.setFontWithHeightProportion (juce::Font (Sorvik::juce_ext::FontsLookAndFeel::getSemiBoldTypeface()),
                                              16.0f / 280.0f);
    messageLabel.setColour (juce::Label::textColourId, juce::Colours::white);

    addAndMakeVisible (table);
    table.setColour (juce::ListBox::outlineColourId, juce::Colour (0x00000000));
    table.setColour (juce::ListBox::backgroundColourId, juce::Colour (0x00000000));
    table.setOutlineThickness (1);
    table.setRowHeight (rowHeight);
    table.getViewport()->setSingleStepSizes (20, rowHeight);
    table.setHeaderHeight (headerHeight);
    header->setColour (juce::TableHeaderComponent::outlineColourId, juce::Colour (backgroundColour));

    rowColours[0] = panelGrey.contrasting (0.1f);
    rowColours[1] = panelGrey.contrasting (0.05f);

    setDesignSize (designWidth, designHeight);
    // The rows come later; applyFilters() asks the header for its sort column once they are there.
    header->restoreLayout (tableLayout);
    setWantsKeyboardFocus (true);
}

// Covers a browser that is destroyed without being closed; after an earlier closeBrowser() the
// call returns at once.
BrowserTableComponent::~BrowserTableComponent()
{
    closeBrowser();
}

// Fills the table and then registers with the bank managers, whose messages trigger further
// refreshes. closeBrowser() removes the same registrations.
void BrowserTableComponent::startBrowsing()
{
    refreshFromPresetsTree();

    for (auto* manager : bankManagers)
        manager->addActionListener (this);
}

// Saves the state and cuts the connections to the managers and the table. The closed flag makes a
// second call, such as the destructor's, do nothing, so the state is written once. After this the
// table has no model and the browser cannot be started again by startBrowsing() alone.
void BrowserTableComponent::closeBrowser()
{
    if (closed)
        return;

    closed = true;

    for (auto* manager : bankManagers)
        manager->removeActionListener (this);

    // Needs the header alive, so it has to run before the table that owns it goes away.
    header->saveLayout (tableLayout);

    const auto key = [this] (const char* suffix) { return (description.sessionPrefix + suffix).toStdString(); };
    processor.setSessionMetadata (key ("FilterVisible"), filterVisible);
    processor.setSessionMetadata (key ("SearchText"), searchText.toStdString());
    processor.setSessionMetadata (key ("PrevSearchText"), prevSearchText.toStdString());

    // The model is this object, so the table must let go of it before the browser is gone.
    if (table.getModel() != nullptr)
        table.setModel (nullptr);

    table.removeMouseListener (this);
    table.removeKeyListener (this);
}

//==============================================================================
void BrowserTableComponent::addRows (juce::XmlElement& parent, std::vector<juce::XmlElement*>& rows)
{
    // Only an empty parent can take the rows from the front.
    jassert (parent.getNumChildElements() == 0);

    // Prepending in reverse keeps the order: for A, B, C it inserts C, then B, then A. It also
    // spares the walk to the end of the linked child list that each append would take.
    for (auto it = rows.rbegin(); it != rows.rend(); ++it)
        parent.prependChildElement (*it);

    // The parent owns the elements now; emptying the vector keeps the caller from using or
    // deleting them through it.
    rows.clear();
}

// Gives null for a negative row, for a row past the end and before the first filter run. The
// element belongs to filteredData and dies when applyFilters() replaces that.
juce::XmlElement* BrowserTableComponent::getRow (int row) const
{
    return filteredData != nullptr && row >= 0 ? filteredData->getChildElement (row) : nullptr;
}

// A row without the attribute reads as an empty text.
juce::String BrowserTableComponent::getCell (const juce::XmlElement& row, int columnId) const
{
    return row.getStringAttribute (description.getColumnAttributeName (columnId));
}

// A row counts as loaded when both its keys equal the bank and the name of the processor's current
// program. The name alone would also mark a program of the same name in another bank.
bool BrowserTableComponent::isLoadedRow (int row) const
{
    const auto* element = getRow (row);

    if (element == nullptr)
        return false;

    const auto& loaded = processor.getCurrentProgramObject();
    return element->getStringAttribute (selectionAttributes.first).toStdString() == loaded.getBank()
           && element->getStringAttribute (selectionAttributes.second).toStdString() == loaded.getName();
}

// Gives the keys in the order selectRow() expects them: bank first, then name.
std::pair<juce::String, juce::String> BrowserTableComponent::getLoadedKeys() const
{
    const auto& loaded = processor.getCurrentProgramObject();
    return { juce::String::fromUTF8 (loaded.getBank().c_str()), juce::String::fromUTF8 (loaded.getName().c_str()) };
}

void BrowserTableComponent::loadRowThroughEditor (const juce::XmlElement& row, const std::string& kindFolder,
                                                  bool intoSecondCompressor)
{
    // The row is read just to build these arguments and is not touched afterwards, so it does not
    // matter here if the load leads to a refresh that replaces filteredData.
    editor.loadPreset (kindFolder, row.getStringAttribute (selectionAttributes.first).toStdString(),
                       row.getStringAttribute (selectionAttributes.second).toStdString(), intoSecondCompressor);
    redrawAfterLoad();
}

// The loaded program is drawn in the accent colour, so the rows must be repainted after a load.
// Renewing the cells can hide the heart under the mouse, which selectedRowsChanged() then shows
// again.
void BrowserTableComponent::redrawAfterLoad()
{
    table.updateContent();
    table.repaint();

    if (hoveredRow != -1)
        selectedRowsChanged (hoveredRow);
}

// The fallback value that refreshComponentForCell() hands to the favourite cell.
int BrowserTableComponent::getFavouriteRowValue (int) const
{
    return -1;
}

// A missing key and a value that is not a string both give an empty text. The type has to be
// checked before get_ref(), which throws on a mismatch.
juce::String BrowserTableComponent::getMetadataText (const Sorvik::Program& program, const std::string& key)
{
    const auto& metadata = program.getMetadataMap();
    const auto found = metadata.find (key);

    if (found == metadata.end() || ! found->second.value.is_string())
        return {};

    return juce::String::fromUTF8 (found->second.value.template get_ref<const std::string&>().c_str());
}

juce::Colour BrowserTableComponent::getSelectedRowColour()
{
    // Worked out on the first call and kept from then on, so painting a selected row does not
    // derive it again.
    static const auto colour = getAccentColour().darker (1.8f);
    return colour;
}

//==============================================================================
// Search, filters and the remembered row.

void BrowserTableComponent::applyFilters (int flags)
{
    // Rebuilds filteredData from allData, so there is nothing to do before setAllData() has
    // supplied rows. The flags do not affect which rows pass; they go to the filter lists at the
    // end.
    if (allData == nullptr)
        return;

    const auto searching = searchText.isNotEmpty();
    const SearchText search (searchText);
    const auto filtering = filterComponent.hasSelection();
    const auto n = description.getNumColumns();

    // The attribute names are looked up once rather than per row. Column ids run from 1, so the
    // attribute of column id sits at index id - 1.
    std::vector<juce::Identifier> attributes;
    for (int id = 1; id <= n; ++id)
        attributes.emplace_back (description.getColumnAttributeName (id));

    // Columns without a selection are left out and so let every row through. The stored pointers
    // reach into the lists, whose selections must not change during the loop below.
    std::vector<std::pair<juce::Identifier, const juce::StringArray*>> selections;
    for (const auto* list : filterComponent.lists)
        if (list->columnId >= 1 && list->columnId <= n && ! list->selectedValues.isEmpty())
            selections.emplace_back (attributes[(std::size_t) list->columnId - 1], &list->selectedValues);

    // Deletes the previous filtered rows, so pointers that getRow() gave out earlier are dangling
    // from here on.
    filteredData = std::make_unique<juce::XmlElement> ("data");
    std::vector<juce::XmlElement*> passing;

    for (const auto* row : allData->getChildIterator())
    {
        if (! passesBrowserFilter (*row))
            continue;

        if (searching)
        {
            auto found = false;

            // A hit in one column is enough, whichever column it is.
            for (const auto& attribute : attributes)
                if (search.isFoundIn (row->getStringAttribute (attribute)))
                {
                    found = true;
                    break;
                }

            if (! found)
                continue;
        }

        if (filtering)
        {
            auto passes = true;

            // The row must match in each column that has a selection, while within a column one of
            // the selected values is enough. With two values chosen in one column and one in
            // another, a row needs either of the two and also the third.
            for (const auto& [attribute, selected] : selections)
                if (! valueMatchesSelection (row->getStringAttribute (attribute).trim(), *selected))
                {
                    passes = false;
                    break;
                }

            if (! passes)
                continue;
        }

        // Rows are copied, so sorting filteredData leaves the order in allData alone. That is what
        // lets sortOrderChanged() return to the unsorted order.
        passing.push_back (new juce::XmlElement (*row));
    }

    addRows (*filteredData, passing);

    if (const auto sortColumn = header->getSortColumnId(); sortColumn != 0)
        sortRows (sortColumn, header->isSortedForwards());

    // The table has to learn the new number of rows before a row is selected by index.
    table.updateContent();
    // The last argument must be false here: with true, selectRow() would call applyFilters() again
    // without end.
    selectRow (selectedKey1, selectedKey2, false);
    repaint();

    // Lists that cannot be seen are not refreshed; toggleFilterPane() and onVisibilityChanged()
    // catch up when they appear. The exception is a run with both flags set while something is
    // selected, because a selection still decides which rows pass when its list is hidden.
    if (isVisible() && filterVisible)
        refreshFilterLists (flags);
    else if ((flags & refreshLastClicked) != 0 && (flags & dropSelections) != 0 && filterComponent.hasSelection())
        refreshFilterLists (flags);
}

// Offers the filter lists the values found in the rows that passed, so the offered values follow
// the search and the other filters. It therefore has to run after filteredData is rebuilt.
void BrowserTableComponent::refreshFilterLists (int flags)
{
    if (filteredData == nullptr)
        return;

    const BrowserFilterComponent::RefreshOptions options { (flags & refreshLastClicked) != 0,
                                                           (flags & dropSelections) != 0 };
    std::vector<std::pair<int, juce::Identifier>> columns;
    for (const auto& [id, title] : description.filterColumns)
        columns.emplace_back (id, description.getColumnAttributeName (id));

    // The begin and end calls must enclose the values of one refresh, and all three steps need the
    // same options.
    filterComponent.beginValueRefresh (options);

    for (const auto* row : filteredData->getChildIterator())
        for (const auto& [id, attribute] : columns)
            filterComponent.addCellValues (id, row->getStringAttribute (attribute), options);

    filterComponent.endValueRefresh (options);
}

// Remembers the two keys and selects the first row that carries both. Later filter runs and sorts
// call this with the same keys, so the selection follows the row to its new index.
void BrowserTableComponent::selectRow (const juce::String& key1, const juce::String& key2, bool clearSearchAndFilters)
{
    // Stored before the check for rows, so a row asked for too early is still found by the first
    // filter run.
    selectedKey1 = key1;
    selectedKey2 = key2;

    if (filteredData == nullptr)
        return;

    if (clearSearchAndFilters)
    {
        putSearchAside();
        filterComponent.clearSelections();
        // This run already calls selectRow() with the keys just stored, but with false, so the
        // nesting ends one level down. It also replaces filteredData, which is why the search
        // below starts afterwards.
        applyFilters (0);
    }

    table.deselectAllRows();
    int index = 0;

    for (const auto* row : filteredData->getChildIterator())
    {
        if (row->getStringAttribute (selectionAttributes.first) == key1
            && row->getStringAttribute (selectionAttributes.second) == key2)
        {
            table.selectRow (index);
            return;
        }

        ++index;
    }

    // Reached when no row has both keys, for example because the search hides it. The table then
    // has no selection, but the keys stay remembered.
    rememberedRowMissing();
}

// A cell can hold several values, split at the separator and trimmed; one selected value among
// them is enough. Letter case counts. An empty cell yields no parts and so matches no selection.
bool BrowserTableComponent::valueMatchesSelection (const juce::String& value, const juce::StringArray& selectedValues)
{
    for (const auto& part : juce::StringArray::fromTokens (value, PresetBrowserUtils::cellValueSeparator, {}))
        if (selectedValues.contains (part.trim()))
            return true;

    return false;
}

// Moves the search text into prevSearchText, from where searchFocusGained() brings it back. With
// no search running it returns early, so a text put aside before is not overwritten by an empty
// one.
void BrowserTableComponent::putSearchAside()
{
    if (searchText.isEmpty())
        return;

    prevSearchText = searchText;
    searchText.clear();
    // Sent without a change message, since the callers run applyFilters() themselves.
    searchBox.setText ({}, false);
    searchBox.updateClearButtonVisibility();
}

void BrowserTableComponent::resetSearchAndFilters()
{
    // Makes the next refreshState() select the row of the loaded program again.
    firstRefresh = true;
    selectedKey1.clear();
    selectedKey2.clear();
    putSearchAside();
    filterComponent.clearSelections();
    applyFilters (0);
}

// Takes over the rows; null is allowed and counts as no rows. The ranks are dropped because they
// were built from the old texts. filteredData keeps the old rows until applyFilters() runs.
void BrowserTableComponent::setAllData (std::unique_ptr<juce::XmlElement> rows)
{
    allData = std::move (rows);
    sortRanks.clear();
}

// Maps each distinct text of a column to its place in natural order, built on first use and kept
// until sortRanks is cleared.
const std::unordered_map<juce::String, int>& BrowserTableComponent::getSortRanks (int columnId)
{
    auto& ranks = sortRanks[columnId];

    if (! ranks.empty())
        return ranks;

    const juce::Identifier attribute (description.getColumnAttributeName (columnId));

    // Both sets of rows are read, because a filtered row changed in place can hold a text that
    // allData lacks. emplace() ignores repeats, so each text is ranked once.
    for (const auto* source : { allData.get(), filteredData.get() })
        if (source != nullptr)
            for (const auto* row : source->getChildIterator())
                ranks.emplace (row->getStringAttribute (attribute), 0);

    std::vector<juce::String> texts;
    texts.reserve (ranks.size());
    for (const auto& [text, rank] : ranks)
        texts.push_back (text);

    std::sort (texts.begin(), texts.end(),
               [] (const juce::String& a, const juce::String& b) { return a.compareNatural (b, false) < 0; });

    // Texts that compare equal (letter case) share a rank, so the tie-break decides between them.
    int rank = 0;
    for (std::size_t i = 0; i < texts.size(); ++i)
    {
        // The sorted texts "Pad 2", "pad 2", "Pad 10" get the ranks 0, 0 and 1: natural order puts
        // 2 before 10, and the first two differ in case alone.
        if (i > 0 && texts[i - 1].compareNatural (texts[i], false) != 0)
            ++rank;
        ranks[texts[i]] = rank;
    }

    return ranks;
}

// Sorts filteredData in place by the given column, with column 1 deciding between equal values.
// Row indices change, so the caller has to update the table and select the remembered row again.
void BrowserTableComponent::sortRows (int columnId, bool forwards)
{
    if (columnId == 0 || filteredData == nullptr)
        return;

    // Each row's place under the natural order is looked up once; the sort then compares integers.
    const juce::Identifier primary (description.getColumnAttributeName (columnId));
    const juce::Identifier secondary (description.getColumnAttributeName (1));
    // Keyed by element address, which works because sorting relinks the same elements instead of
    // copying them.
    std::unordered_map<const juce::XmlElement*, std::pair<int, int>> keys;
    keys.reserve ((std::size_t) filteredData->getNumChildElements());

    // The second attempt cannot miss a text: its ranks are built afresh from filteredData, the
    // very rows looked up here.
    for (auto attempt = 0; attempt < 2; ++attempt)
    {
        const auto& primaryRanks = getSortRanks (columnId);
        // This call may add an entry to sortRanks while primaryRanks refers to another one, so the
        // container's references must survive an insertion, as those of std::unordered_map do.
        const auto& secondaryRanks = getSortRanks (1);
        auto complete = true;
        // Throws away the keys of an attempt that was broken off.
        keys.clear();

        for (const auto* row : filteredData->getChildIterator())
        {
            const auto p = primaryRanks.find (row->getStringAttribute (primary));
            const auto s = secondaryRanks.find (row->getStringAttribute (secondary));

            if (p == primaryRanks.end() || s == secondaryRanks.end())
            {
                complete = false;
                break;
            }

            keys.emplace (row, std::pair { p->second, s->second });
        }

        if (complete)
            break;

        // A text the ranks have not seen (a row changed in place): rank the rows again.
        sortRanks.clear();
    }

    struct Comparator
    {
        const std::unordered_map<const juce::XmlElement*, std::pair<int, int>>& keys;
        int direction;

        // Ranks (3, 1) against (3, 4) tie on the first number, so the second gives -1 forwards and
        // 1 backwards: the direction turns the tie-break round as well.
        int compareElements (const juce::XmlElement* a, const juce::XmlElement* b) const
        {
            // at() throws for an unknown element, so keys must hold each filtered row by now.
            const auto& ka = keys.at (a);
            const auto& kb = keys.at (b);
            const auto r = ka.first != kb.first ? (ka.first < kb.first ? -1 : 1)
                                                : (ka.second == kb.second ? 0 : (ka.second < kb.second ? -1 : 1));
            return direction * r;
        }
    } comparator { keys, forwards ? 1 : -1 };

    // JUCE does not keep the order of equal elements by default, so rows with both ranks equal may
    // change places.
    filteredData->sortChildElements (comparator);
}

void BrowserTableComponent::restoreFactoryColumns()
{
    header->restoreFactoryColumns();
}

//==============================================================================
// Controls.

void BrowserTableComponent::randomLoad()
{
    const auto n = getNumRows();

    if (n <= 0)
        return;

    // nextInt (n) gives 0 to n - 1 and needs n above zero, which the check before it ensures. The
    // draw is among the filtered rows and can hit the loaded one again.
    const auto r = juce::Random::getSystemRandom().nextInt (n);
    loadPresetAtRow (r);
    table.selectRow (r);
}

void BrowserTableComponent::toggleFilterPane()
{
    filterVisible = ! filterVisible;
    filterViewport.setVisible (filterVisible);
    layoutComponents();

    // The lists were not kept up to date while the pane was hidden, so they are refreshed when it
    // opens.
    if (isVisible() && filterVisible)
        refreshFilterLists (refreshLastClicked);
}

void BrowserTableComponent::resetFilterSelection()
{
    filterComponent.clearSelections();
    applyFilters (0);
}

void BrowserTableComponent::searchTextChanged()
{
    const auto text = searchBox.getText().trim();

    // Compared after trimming, so typing a space after "pad" does not filter the rows again.
    if (text != searchText)
    {
        searchText = text;
        applyFilters (refreshLastClicked);
    }
}

// Brings back the text that putSearchAside() stored, but not over a search that is already
// running.
void BrowserTableComponent::searchFocusGained()
{
    if (searchText.isNotEmpty() || prevSearchText.isEmpty())
        return;

    if (prevSearchText.trim() != searchText)
    {
        searchText = prevSearchText.trim();
        applyFilters (refreshLastClicked);
    }

    // Cleared once used, so a search the user then deletes does not return on the next focus.
    prevSearchText.clear();
    searchBox.setText (searchText, false);
    searchBox.updateClearButtonVisibility();
    // The whole text is highlighted, so typing replaces the old search at once.
    searchBox.setHighlightedRegion ({ 0, searchText.length() });
}

void BrowserTableComponent::showTable()
{
    messageLabel.setVisible (false);
    table.setVisible (true);
    randomButton.setVisible (true);
    showFilterButton.setVisible (true);
    searchBox.setVisible (true);
    // These two depend on state, so returning from the message view does not open a closed pane or
    // show a reset button without a selection.
    resetFilterButton.setVisible (filterComponent.hasSelection());
    filterViewport.setVisible (filterVisible);
}

void BrowserTableComponent::showMessage (const juce::String& text)
{
    messageLabel.setText (text, juce::dontSendNotification);
    messageLabel.setVisible (true);

    for (juce::Component* c : std::initializer_list<juce::Component*> {
             &table, &randomButton, &showFilterButton, &searchBox, &resetFilterButton, &filterViewport })
        c->setVisible (false);
}

void BrowserTableComponent::refreshState()
{
    // Set without notification, as this just mirrors filterVisible and must not act like a click.
    showFilterButton.setToggleState (filterVisible, juce::dontSendNotification);

    if (hasRowsToShow())
        showTable();
    else
        showMessage (description.emptyMessage);

    // The first refresh selects the loaded program; later ones leave the user's row alone.
    // selectRow() stores the keys even without rows, so clearing the flag loses nothing.
    if (firstRefresh)
    {
        const auto [key1, key2] = getLoadedKeys();
        selectRow (key1, key2, false);
        firstRefresh = false;
    }
}

bool BrowserTableComponent::hasRowsToShow() const
{
    // Asks allData, not filteredData: a search without hits must leave an empty table with its
    // search box, not the message that hides both.
    return allData != nullptr && allData->getNumChildElements() > 0;
}

//==============================================================================
// Layout and painting.

void BrowserTableComponent::layoutComponents()
{
    if (ResizeHelper == nullptr)
        return;

    constexpr int w = designWidth, h = designHeight;

    // The search box and the buttons above the table never shrink below their design size in pixels, as the
    // rows keep theirs: at the smallest editor they would otherwise be drawn at half size. The table starts
    // under them.
    const auto scale = ResizeHelper->getScale();
    // At scale 0.5 strip is 1, so an 18-unit button stays 18 pixels; at scale 2 it is 36.
    const auto strip = std::max (1.0, scale);
    const auto px = [strip] (double designUnits) { return juce::roundToInt (designUnits * strip); };
    closeButton->setBounds (getWidth() - px (22.75), px (3), px (18), px (18));
    randomButton.setBounds (px (230), px (3), px (18), px (18));
    showFilterButton.setBounds (px (185), px (3), px (18), px (18));
    resetFilterButton.setBounds (px (165), px (3), px (18), px (18));
    searchBox.setBounds (px (4), px (3), px (150), px (18));
    // Converts the strip's height back to design units, as ResizeHelper scales them again. At
    // scale 0.5 this is 25 * 1 / 0.5 = 50 units, drawn as 25 pixels; from scale 1 up it is 25. The
    // test avoids dividing by a zero scale.
    const auto top = scale > 0.0 ? static_cast<int> (std::ceil (25.0 * strip / scale)) : 25;
    const auto half = static_cast<int> ((h - top) * 0.5);

    ResizeHelper->setSize (filterViewport, w, half);
    ResizeHelper->setTopLeftPosition (filterViewport, 0, top);
    // The lists follow the pane's scaled height, so the smallest editor shows them whole.
    filterComponent.setBounds (0, 0, filterComponent.getWidth(), filterViewport.getHeight());

    if (filterVisible)
    {
        // With the pane open, the pane and the table share the height below the strip equally.
        ResizeHelper->setSize (table, w, half);
        ResizeHelper->setTopLeftPosition (table, 0, half + top);
    }
    else
    {
        ResizeHelper->setSize (table, w, h - top);
        ResizeHelper->setTopLeftPosition (table, 0, top);
    }

    ResizeHelper->setBounds (messageLabel, w / 2, h / 2);
}

void BrowserTableComponent::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (backgroundColour));
}

void BrowserTableComponent::onVisibilityChanged()
{
    // Filter runs on a hidden browser skip the lists, so they are brought up to date when it is
    // shown.
    if (isVisible() && filterVisible)
        refreshFilterLists (refreshLastClicked);
}

int BrowserTableComponent::getNumRows()
{
    return filteredData != nullptr ? filteredData->getNumChildElements() : 0;
}

void BrowserTableComponent::paintRowBackground (juce::Graphics& g, int row, int, int, bool selected)
{
    g.fillAll (selected ? getSelectedRowColour() : rowColours[row % 2 == 0 ? 0 : 1]);
}

void BrowserTableComponent::paintCell (juce::Graphics& g, int row, int columnId, int width, int height, bool)
{
    // The table may ask for a row that no longer exists; the text is then left out while the
    // column line is still drawn.
    if (const auto* element = getRow (row))
    {
        g.setFont (14.0f);
        g.setColour (isLoadedRow (row) ? getAccentColour() : juce::Colours::white);
        g.drawText (getCell (*element, columnId), 2, 0, width - 4, height, juce::Justification::centredLeft, true);
    }

    g.setColour (rowColours[0]);
    g.drawLine ((float) width - 1.0f, 0.0f, (float) width - 1.0f, (float) height - 1.0f, 1.0f);
}

// By JUCE's contract this method takes over the existing component and must return it, replace it
// or delete it. Only the favourite column has a component; the other columns are drawn by
// paintCell().
juce::Component* BrowserTableComponent::refreshComponentForCell (int row, int columnId, bool, juce::Component* existing)
{
    const auto* element = getRow (row);

    if (columnId != description.getFavouriteColumnId() || element == nullptr)
    {
        // Deleting null is harmless, so a cell that had no component needs no check.
        delete existing;
        return nullptr;
    }

    return PresetBrowserUtils::refreshFavouriteCell (
        *this, existing, getFavouriteRowValue (row), element->getStringAttribute (selectionAttributes.first),
        element->getStringAttribute (selectionAttributes.second), isLoadedRow (row));
}

// Returns the width that fits the column's title and its widest filtered cell. A title 60.2 wide
// gives 61 + 21 = 82, a cell 90.5 wide gives 91 + 8 = 99, so the column becomes 99.
int BrowserTableComponent::getColumnAutoSizeWidth (int columnId)
{
    if (columnId == description.getFavouriteColumnId())
        return 20;

    // The header font is chosen inside the look-and-feel's drawing code, so the header is drawn
    // once into a throwaway image and the font read back from the graphics context.
    juce::Image scratch (juce::Image::ARGB, 1, 1, true);
    juce::Graphics g (scratch);
    juce::LookAndFeel::getDefaultLookAndFeel().drawTableHeaderColumn (g, *header, {}, 0, 0, header->getHeight(), false,
                                                                      false, 0);
    const auto headerFont = g.getCurrentFont();

    auto width = static_cast<int> (std::ceil (headerFont.getStringWidthFloat (header->getColumnName (columnId)))) + 21;
    // Must stay the same height as the font in paintCell(), or the measured widths will not fit
    // the drawn text.
    const juce::Font cellFont (14.0f);
    const juce::Identifier attribute (description.getColumnAttributeName (columnId));

    if (auto* model = table.getModel())
        for (int r = 0; r < model->getNumRows(); ++r)
            if (const auto* element = getRow (r))
                width = juce::jmax (width, static_cast<int> (std::ceil (
                                               cellFont.getStringWidthFloat (element->getStringAttribute (attribute))))
                                               + 8);

    return width;
}

//==============================================================================
// Hover tracking: the heart of the row under the mouse shows even when it is off.

void BrowserTableComponent::setHeartVisible (int row, bool visibleEvenWhenOff)
{
    // A negative row means that the mouse is over no row.
    if (row < 0)
        return;

    // The cast gives null when the row has no favourite cell at the moment, for instance when it
    // is scrolled out of view.
    if (auto* cell = dynamic_cast<PresetBrowserUtils::FavouriteColumnComponent*> (
            table.getCellComponent (description.getFavouriteColumnId(), row)))
        cell->button.setVisible (visibleEvenWhenOff || cell->button.getToggleState());
}

void BrowserTableComponent::mouseMove (const juce::MouseEvent& event)
{
    const auto position = event.getEventRelativeTo (&table).getPosition();
    const auto row = table.getRowContainingPosition (position.x, position.y);

    // Moves within one row are frequent and change nothing.
    if (row == hoveredRow)
        return;

    // The old row goes back to showing its heart only when it is a favourite, then the new row
    // shows its heart regardless.
    setHeartVisible (hoveredRow, false);
    setHeartVisible (row, true);
    hoveredRow = row;
}

// Also arrives when the mouse passes from one nested child to another; the next mouseMove() then
// sets the row again.
void BrowserTableComponent::mouseExit (const juce::MouseEvent&)
{
    setHeartVisible (hoveredRow, false);
    hoveredRow = -1;
}

void BrowserTableComponent::selectedRowsChanged (int)
{
    // Selecting can make the table renew its cells, so the heart under the mouse is shown again.
    setHeartVisible (hoveredRow, true);
}

void BrowserTableComponent::listWasScrolled()
{
    // Scrolling reuses cells for other rows, so the hovered row's heart needs showing again.
    setHeartVisible (hoveredRow, true);
}

//==============================================================================
void BrowserTableComponent::sortOrderChanged (int newSortColumnId, bool isForwards)
{
    if (getNumRows() <= 0)
        return;

    if (newSortColumnId == 0)
    {
        // Column 0 means no sorting. The original order is lost in filteredData, which was sorted
        // in place, so the rows are copied again from allData.
        applyFilters (0);
        return;
    }

    sortRows (newSortColumnId, isForwards);
    table.updateContent();
    // The remembered row has a new index after the sort and is found again by its keys.
    selectRow (selectedKey1, selectedKey2, false);
    repaint();
}

void BrowserTableComponent::cellClicked (int row, int, const juce::MouseEvent& event)
{
    // A Control-click asks for the menu too, as it does on a one-button mouse.
    if ((event.mods.isPopupMenu() || event.mods.isCtrlDown()) && getRow (row) != nullptr)
        showRowMenu (row);
}

void BrowserTableComponent::cellDoubleClicked (int row, int, const juce::MouseEvent&)
{
    loadPresetAtRow (row);
}

void BrowserTableComponent::returnKeyPressed (int lastRowSelected)
{
    loadPresetAtRow (lastRowSelected);
}

// Handles the arrow keys and the jump to a first letter. Returning true consumes the key; false
// passes it on.
bool BrowserTableComponent::keyPressed (const juce::KeyPress& key, juce::Component* originatingComponent)
{
    if (originatingComponent != &table)
        return false;

    // The space key is left for other components to handle.
    if (key.getKeyCode() == juce::KeyPress::spaceKey)
        return false;

    const auto n = getNumRows();
    const auto selected = table.getSelectedRows();
    const auto s = selected.isEmpty() ? -1 : selected[0];

    if (key.isKeyCode (juce::KeyPress::downKey))
    {
        // Wraps round: with 5 rows, row 4 goes to 0. Without a selection s is -1, which leads to
        // row 0 as well.
        const auto r = s < n - 1 ? s + 1 : 0;
        loadPresetAtRow (r);
        table.selectRow (r);
        return true;
    }

    if (key.isKeyCode (juce::KeyPress::upKey))
    {
        // With 5 rows, both row 0 and no selection lead to row 4.
        const auto r = s >= 1 ? s - 1 : n - 1;
        loadPresetAtRow (r);
        table.selectRow (r);
        return true;
    }

    const auto character = key.getTextCharacter();

    // Lets through keys without a printable ASCII character, so shortcuts and function keys stay
    // available elsewhere.
    if (character < '!' || character > '~')
        return false;

    // This also covers a missing filteredData, which the loop below uses without a check.
    if (n == 0)
        return true;

    const auto sorted = header->getSortColumnId();
    // The jump looks at the sorted column, or at column 2 when the table is unsorted.
    const juce::Identifier attribute (description.getColumnAttributeName (sorted != 0 ? sorted : 2));

    // Tries the upper-case character, then the codes after it. If "q" is typed and the rows start
    // with P and S, Q and R find nothing and the first S row is selected. The jump selects a row
    // without loading it.
    for (auto code = juce::CharacterFunctions::toUpperCase (character); code <= '~'; ++code)
    {
        int index = 0;

        for (const auto* row : filteredData->getChildIterator())
        {
            const auto text = row->getStringAttribute (attribute);

            if (text.isNotEmpty() && text[0] == code)
            {
                table.selectRow (index);
                return true;
            }

            ++index;
        }
    }

    return true;
}

void BrowserTableComponent::actionListenerCallback (const juce::String& message)
{
    // Both messages mean that the rows may be out of date; others are ignored.
    if (message == ProgramBankManager::treeUpdatedMessage || message == "Program Metadata Change")
        refreshFromPresetsTree();
}

// Just updates the reset button; the rows are filtered in filterListClicked().
void BrowserTableComponent::filterSelectionChanged (int, juce::StringArray)
{
    resetFilterButton.setVisible (filterComponent.hasSelection());
}

void BrowserTableComponent::filterListClicked (int columnId)
{
    // Leaves the mark on the clicked list and takes it off the others. This happens before
    // applyFilters(), whose refresh of the lists follows.
    for (auto* list : filterComponent.lists)
        list->isLastClicked = list->columnId == columnId;

    applyFilters (0);
}

//==============================================================================
void BrowserTableComponent::setFavourite (int, juce::String key1, juce::String key2, bool favourite, bool notify)
{
    // Stops at the first manager that accepts the change, so a program known to two managers is
    // changed in one.
    for (auto* manager : bankManagers)
        if (manager->setFavourite (key1.toStdString(), key2.toStdString(), favourite))
            break;

    // The message is sent on request, whether or not a manager accepted the change.
    if (notify)
        sendActionMessage (PresetBrowserUtils::FavouritePresetsChangedActionMessage);
}

// The first manager that finds the program decides; a program unknown to them all is no favourite.
bool BrowserTableComponent::isFavourite (int, juce::String key1, juce::String key2)
{
    for (auto* manager : bankManagers)
        if (const auto program = manager->findProgram (key1.toStdString(), key2.toStdString()))
            return program->isFavourited();

    return false;
}
