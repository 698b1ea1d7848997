/*
 * Shows the presets of one folder, gathered from several stores, as a table with a heart button
 * per row. collectRows builds an XML element for each preset, refreshData keeps that tree and a
 * vector of pointers into it, and the table's callbacks read cells through getRow. Clicks,
 * selections and the return key are turned into root, folder and preset names for the listeners.
 * In the other direction, messages from the panel's broadcaster reload the data, set the selection
 * or repaint. The hovered row is tracked separately, because it decides which hearts show besides
 * those of favourites.
 */
#include "UserPresetsTreeViewTableComponent.h"

#include "PluginProcessor.h"
#include "editor/browsers/BrowserColumnNames.h"
#include "editor/browsers/BrowserTableComponent.h"
#include "editor/browsers/PackPresetLookup.h"
#include "editor/browsers/PresetBrowserUtils.h"
#include "extensions/juce/modules/sorvik_gui_basics/looks/AccentColour.h"
#include "graphics/FavouriteColumnComponent.h"
#include "presets/PresetType.h"
#include "presets/ProgramBankManager.h"

#include <array>
#include <optional>

namespace
{
// Column ids count from 1, and id - 1 is the place in userPresetsTableColumnNames.
constexpr int favouriteColumnId = 1;
constexpr int columnWidth = 200;
constexpr int minimumColumnWidth = 20;

// A cell finds its value by the name getAttributeNameForColumn makes from the column heading, so a
// name here has to match that result for its column to show anything.
const juce::Identifier nameAttribute ("Name"), artistPackAttribute ("ArtistPack"),
    artistPresetAttribute ("ArtistPreset"), userAttribute ("User"), typeAttribute ("Type"),
    favouriteAttribute ("Favourite");

/** The description columns a capture of that kind leaves empty, by their place in descriptionColumns (category,
    colour, dynamics, master EQ, effects, notes): a compressor shows only dynamics and notes, a model only colour
    and notes. */
bool clearedForType (int type, std::size_t column)
{
    // The numbers are positions, so reordering descriptionColumns means renumbering these cases.
    // Any other type keeps all its columns.
    switch (type)
    {
        case CompressorPresetType:
            return column == 0 || column == 1 || column == 3 || column == 4;
        case ModelPresetType:
            return column == 0 || column == 2 || column == 3 || column == 4;
        default:
            return false;
    }
}

// Decodes explicitly as UTF-8, since juce::String's constructor from a plain char pointer is meant
// for ASCII text.
juce::String text (const std::string& utf8)
{
    return juce::String::fromUTF8 (utf8.c_str());
}
} // namespace

UserPresetsTreeViewTableComponent::UserPresetsTreeViewTableComponent (KestruneProfilerAudioProcessor* processorToUse,
                                                                      bool capturesColumns,
                                                                      std::vector<ProgramBankManager*> sourcesToUse,
                                                                      juce::String folder,
                                                                      juce::ActionBroadcaster* broadcaster)
    : processor (processorToUse)
    , notUserPresets (capturesColumns)
    , sources (std::move (sourcesToUse))
    , folderName (std::move (folder))
    , panelBroadcaster (broadcaster)
{
    // Without a broadcaster the table still shows its rows, but no reload, selection or repaint
    // message reaches it.
    if (panelBroadcaster != nullptr)
        panelBroadcaster->addActionListener (this);

    table.setModel (this);
    table.setMultipleSelectionEnabled (false);
    table.setColour (juce::ListBox::backgroundColourId, juce::Colour (0x00000000));
    table.setColour (juce::ListBox::outlineColourId, juce::Colour (0x00000000));
    table.setOutlineThickness (1);
    table.setRowHeight (22);
    table.setHeaderHeight (20);
    // The second argument includes nested children, so mouseMove and mouseExit also hear events
    // over the rows, cells and heart buttons inside the table.
    table.addMouseListener (this, true);

    auto& header = table.getHeader();
    header.setColour (juce::TableHeaderComponent::outlineColourId, juce::Colour (headerOutlineColour));
    header.setColour (juce::TableHeaderComponent::highlightColourId, juce::Colour (0x00000000));
    // JUCE's header menu would let the user hide columns.
    header.setPopupMenuActive (false);
    addAndMakeVisible (table);

    rowColour0 = juce::Colour (0xff2a2a2a).contrasting (0.1f);
    rowColour1 = juce::Colour (0xff2a2a2a).contrasting (0.05f);

    // No column is sortable or draggable, so rows keep the order collectRows gives them and
    // columns the order of their ids.
    const auto resizable = juce::TableHeaderComponent::visible | juce::TableHeaderComponent::resizable;
    header.addColumn ({}, favouriteColumnId, 20, 20, -1, juce::TableHeaderComponent::visible);

    for (int id = 2; id <= userPresetsTableColumnNames.size(); ++id)
    {
        // Skipped columns leave gaps in the ids instead of shifting the later ones: the captures
        // page has no 3 or 4 and goes from 2 to 5, the presets page goes from 4 past 5 and 6. An
        // id therefore means the same column on both pages.
        const auto userPresetsOnly = id == 3 || id == 4, capturesOnly = id == 5 || id == 6;

        if ((userPresetsOnly && notUserPresets) || (capturesOnly && ! notUserPresets))
            continue;

        header.addColumn (userPresetsTableColumnNames[id - 1], id, columnWidth, minimumColumnWidth, -1, resizable);
    }

    refreshData();
    // The list counts its rows only when told: a selection restored right after this needs them counted.
    table.updateContent();
}

UserPresetsTreeViewTableComponent::~UserPresetsTreeViewTableComponent()
{
    // Once removed, a message still waiting in the message loop is no longer delivered to this
    // object.
    if (panelBroadcaster != nullptr)
        panelBroadcaster->removeActionListener (this);

    table.removeMouseListener (this);
    // The table member outlives this destructor body, so it must let go of its model before the
    // model's members are destroyed.
    table.setModel (nullptr);
}

void UserPresetsTreeViewTableComponent::resized()
{
    // Uses the folder row's margin so that the table lines up with the panel above it. At a width
    // of 400 the margin is about 8.86, which puts the table at x = 8 with a width of 382.
    const auto m = UserPresetsTreeViewItem::marginProportion * static_cast<float> (getWidth());
    table.setBounds (static_cast<int> (m), 0, static_cast<int> (static_cast<float> (getWidth()) - 2.0f * m),
                     getHeight());
}

//==============================================================================
juce::String UserPresetsTreeViewTableComponent::getAttributeNameForColumn (int columnId)
{
    // Built once, on the first call. Headings that are not valid XML names lose their spaces and
    // slashes, so "A / B" becomes "AB". Slot 0 stays empty because ids start at 1, and the 13
    // slots cover ids up to 12; an id outside them gives an empty name. A list of more than 12
    // columns needs a larger array.
    static const auto names = []
    {
        std::array<juce::String, 13> list;

        for (int id = 1; id <= userPresetsTableColumnNames.size() && id < (int) list.size(); ++id)
        {
            const auto& key = userPresetsTableColumnNames[id - 1];
            list[(std::size_t) id] = juce::XmlElement::isValidXmlName (key) ? key : key.removeCharacters (" /");
        }

        return list;
    }();

    return columnId >= 1 && columnId < (int) names.size() ? names[(std::size_t) columnId] : juce::String();
}

// Returns one "item" element per preset, source by source in the order given, and the caller owns
// the whole tree. The elements are gathered in a vector first and pass to the "data" element when
// they are prepended at the end.
std::unique_ptr<juce::XmlElement>
UserPresetsTreeViewTableComponent::collectRows (KestruneProfilerAudioProcessor* processor, bool notUserPresets,
                                                const std::vector<ProgramBankManager*>& sources,
                                                const juce::String& folderName)
{
    auto data = std::make_unique<juce::XmlElement> ("data");
    std::vector<juce::XmlElement*> items;
    const auto folder = folderName.toStdString();
    std::optional<PackPresetLookup> packPresets;

    // Made once for the whole pass, and only for the presets page with a processor. Otherwise it
    // stays empty and the rows carry no pack description.
    if (processor != nullptr && ! notUserPresets)
        packPresets.emplace (processor->getProfilesManager());

    for (const auto* source : sources)
    {
        // A store without this folder simply adds no rows.
        const auto programs = source->findFolder (folder);

        if (! programs.has_value())
            continue;

        // The type belongs to the store, not to the preset: it comes from the last part of the
        // store's root path. An unknown one leaves the type text empty and counts as a signal
        // chain, for which clearedForType blanks nothing.
        const auto typeName = PresetBrowserUtils::getPresetTypeNameForFolder (
                                  lastPathComponent (source->getRootFolder().getFullPathName().toStdString()))
                                  .value_or ("");
        const auto type = PresetBrowserUtils::getPresetTypeForName (typeName).value_or (SignalChainPresetType);

        for (const auto& [storedName, program] : *programs)
        {
            // Tests the key the preset is stored under, not the name it reports.
            if (storedName == "Default")
                continue;

            auto* item = items.emplace_back (new juce::XmlElement ("item"));
            const auto favourite = program->isFavourited() ? "1" : "0";

            if (! notUserPresets)
            {
                const auto pack = BrowserTableComponent::getMetadataText (*program, "ProfilePack");
                const auto packPresetName = BrowserTableComponent::getMetadataText (*program, "ProfileName");
                item->setAttribute (nameAttribute, text (program->getName()));
                item->setAttribute (artistPackAttribute, pack);
                item->setAttribute (artistPresetAttribute, packPresetName);

                // The row keeps just its name and pack attributes here; an attribute that was
                // never set is painted as empty text.
                if (pack == "Default" || ! packPresets.has_value())
                    continue;

                // The description is the pack preset's, as long as its pack is loaded and still has it.
                if (const auto* packPreset = packPresets->findPreset (pack, packPresetName))
                {
                    for (const auto& [column, key] : descriptionColumns)
                        item->setAttribute (column,
                                            BrowserTableComponent::getMetadataText (*packPreset, key).unquoted());

                    item->setAttribute (favouriteAttribute, favourite);
                }

                continue;
            }

            // Quotes come off before the test for an empty name, so a stored value of just two
            // quote marks also shows as "Unknown Username".
            const auto user = text (program->getUserName()).unquoted();
            item->setAttribute (nameAttribute, text (program->getName()).unquoted());
            item->setAttribute (userAttribute, user.isEmpty() ? juce::String ("Unknown Username") : user);
            item->setAttribute (typeAttribute, text (typeName));

            for (std::size_t c = 0; c < descriptionColumns.size(); ++c)
            {
                auto value = BrowserTableComponent::getMetadataText (*program, descriptionColumns[c].second).unquoted();

                // "Default" is shown as an empty cell. In a compressor store column 0 is blank
                // whatever its metadata says, while column 2 keeps its value unless that is
                // "Default".
                if (value == "Default" || clearedForType (type, c))
                    value = {};

                item->setAttribute (descriptionColumns[c].first, value);
            }

            item->setAttribute (favouriteAttribute, favourite);
        }
    }

    // Prepended back to front: appending walks the whole list each time.
    for (auto it = items.rbegin(); it != items.rend(); ++it)
        data->prependChildElement (*it);

    return data;
}

void UserPresetsTreeViewTableComponent::refreshData()
{
    // The row pointers point into data, so both are replaced together, and a pointer obtained from
    // getRow before this call must not be used after it. The table itself is not told: a changed
    // number of rows needs table.updateContent() as well.
    data = collectRows (processor, notUserPresets, sources, folderName);
    rows.clear();
    rows.reserve ((std::size_t) data->getNumChildElements());

    for (auto* element : data->getChildIterator())
        rows.push_back (element);
}

const juce::XmlElement* UserPresetsTreeViewTableComponent::getRow (int row) const
{
    // The range check also covers -1, which JUCE may pass as the last selected row when none is
    // selected.
    return row >= 0 && row < (int) rows.size() ? rows[(std::size_t) row] : nullptr;
}

std::string UserPresetsTreeViewTableComponent::getRootForRow (int row) const
{
    // Every row of the presets page has the same root, so the row is not looked at. On the
    // captures page the root is found from the row's type text, since one table mixes several
    // stores.
    if (! notUserPresets)
        return findPresetTypeFolder (UserPresetType).value_or ("");

    const auto* element = getRow (row);

    if (element == nullptr)
        return {};

    // A type that names no preset type gives no root: the panel falls back to its first store.
    return PresetBrowserUtils::getFolderForPresetTypeName (element->getStringAttribute (typeAttribute).toStdString())
        .value_or ("");
}

std::string UserPresetsTreeViewTableComponent::getPresetNameForRow (int row) const
{
    const auto* element = getRow (row);
    return element != nullptr ? element->getStringAttribute (nameAttribute).toStdString() : std::string();
}

bool UserPresetsTreeViewTableComponent::isCurrentPresetRow (int row) const
{
    const auto* element = getRow (row);

    if (processor == nullptr || element == nullptr)
        return false;

    // Both the bank and the name have to match, so a preset of the same name in another folder is
    // not marked.
    const auto& current = processor->getCurrentProgramObject();
    return current.getBank() == folderName.toStdString()
           && current.getName() == element->getStringAttribute (nameAttribute).toStdString();
}

juce::Colour UserPresetsTreeViewTableComponent::getSelectedRowColour()
{
    return BrowserTableComponent::getSelectedRowColour();
}

int UserPresetsTreeViewTableComponent::getHorizontalScrollBarHeight() const
{
    // JUCE's viewport has one thickness for both of its bars, and this returns it whether or not a
    // bar is showing.
    return table.getViewport()->getScrollBarThickness();
}

//==============================================================================
int UserPresetsTreeViewTableComponent::getNumRows()
{
    return (int) rows.size();
}

void UserPresetsTreeViewTableComponent::paintRowBackground (juce::Graphics& g, int row, int, int, bool isSelected)
{
    // Selection wins over the striping; even rows take the lighter colour, which also draws the
    // grid.
    g.fillAll (isSelected ? getSelectedRowColour() : row % 2 == 0 ? rowColour0 : rowColour1);
}

void UserPresetsTreeViewTableComponent::paintCell (juce::Graphics& g, int row, int columnId, int width, int height,
                                                   bool)
{
    if (const auto* element = getRow (row))
    {
        g.setFont (juce::Font (14.0f));
        g.setColour (isCurrentPresetRow (row) ? juce::Colour (currentPresetColour) : juce::Colours::white);
        g.drawText (element->getStringAttribute (getAttributeNameForColumn (columnId)),
                    juce::Rectangle<float> (2.0f, 0.0f, static_cast<float> (width - 4), static_cast<float> (height)),
                    juce::Justification::centredLeft, true);
    }

    // A grid line around every cell.
    g.setColour (rowColour0);
    g.drawRect (juce::Rectangle<float> (0.0f, 0.0f, static_cast<float> (width - 1), static_cast<float> (height - 1)),
                1.0f);
}

juce::Component* UserPresetsTreeViewTableComponent::refreshComponentForCell (int row, int columnId, bool,
                                                                             juce::Component* existing)
{
    // JUCE hands over ownership of the existing component: it has to be returned for reuse or
    // deleted here. Cells outside the favourite column, and rows that no longer exist, hold no
    // component.
    const auto* element = getRow (row);

    if (element == nullptr || columnId != favouriteColumnId)
    {
        delete existing;
        return nullptr;
    }

    return PresetBrowserUtils::refreshFavouriteCell (
        *this, existing, -1, folderName, element->getStringAttribute (nameAttribute), isCurrentPresetRow (row));
}

void UserPresetsTreeViewTableComponent::selectedRowsChanged (int lastSelectedRow)
{
    // mouseMove does nothing while the pointer stays in one row, so it would not bring back a
    // heart that a cell update had hidden.
    setHeartVisible (hoveredRow, true);

    // A selection applied from the panel's broadcast is the panel's own; and with no row selected there is no
    // preset to name.
    if (syncing || getRow (lastSelectedRow) == nullptr)
        return;

    const auto root = getRootForRow (lastSelectedRow), preset = getPresetNameForRow (lastSelectedRow);
    const auto folder = folderName.toStdString();
    listeners.call ([&] (UserPresetsTreeViewItem::Listener& l)
                    { l.treeItemSelectionChanged (root, folder, preset, true); });
}

// A row has no options dots, so that flag is always false. The event is passed on so that
// listeners can tell a popup click from a plain one.
void UserPresetsTreeViewTableComponent::cellClicked (int row, int, const juce::MouseEvent& event)
{
    const auto root = getRootForRow (row), preset = getPresetNameForRow (row);
    const auto folder = folderName.toStdString();
    listeners.call ([&] (UserPresetsTreeViewItem::Listener& l)
                    { l.treeItemClicked (root, folder, preset, event, false); });
}

void UserPresetsTreeViewTableComponent::cellDoubleClicked (int row, int, const juce::MouseEvent&)
{
    returnKeyPressed (row);
}

// The return key and a double-click are one action to the listeners.
void UserPresetsTreeViewTableComponent::returnKeyPressed (int lastSelectedRow)
{
    const auto root = getRootForRow (lastSelectedRow), preset = getPresetNameForRow (lastSelectedRow);
    const auto folder = folderName.toStdString();
    listeners.call ([&] (UserPresetsTreeViewItem::Listener& l) { l.treeItemDoubleClicked (root, folder, preset); });
    setHeartVisible (hoveredRow, true);
}

void UserPresetsTreeViewTableComponent::listWasScrolled()
{
    // JUCE reuses row components while scrolling, so the heart is shown again on the cell that now
    // stands for the hovered row.
    setHeartVisible (hoveredRow, true);
}

//==============================================================================
void UserPresetsTreeViewTableComponent::setHeartVisible (int row, bool visibleEvenWhenOff)
{
    // hoveredRow is -1 while the pointer is over no row.
    if (row < 0)
        return;

    // A row scrolled out of view has no cell component and is skipped. With false, a favourite's
    // heart stays visible and any other is hidden, which is how a row looks once the pointer has
    // left it.
    if (auto* cell = dynamic_cast<PresetBrowserUtils::FavouriteColumnComponent*> (
            table.getCellComponent (favouriteColumnId, row)))
        cell->button.setVisible (visibleEvenWhenOff || cell->button.getToggleState());
}

void UserPresetsTreeViewTableComponent::mouseMove (const juce::MouseEvent& event)
{
    // The event may come from a nested child and carry that child's coordinates, so it is
    // converted to the table's first.
    const auto position = event.getEventRelativeTo (&table).getPosition();
    auto row = -1;

    if (position.x >= 0 && position.x < table.getWidth())
    {
        const auto* viewport = table.getViewport();
        // Turns the position into one within the whole list. With the viewport's top at 21 and the
        // list scrolled by 44, a pointer at 75 gives 75 + 44 - 21 = 98, and 98 / 22 is row 4.
        const auto y = position.y + viewport->getViewPositionY() - viewport->getY();

        // Above the first row (the header) is no row, not row 0.
        if (y >= 0)
            row = y / table.getRowHeight();

        if (row >= getNumRows())
            row = -1;
    }

    if (row == hoveredRow)
        return;

    // The old row is reset before hoveredRow is overwritten, as nothing else remembers which heart
    // was shown.
    setHeartVisible (hoveredRow, false);
    setHeartVisible (row, true);
    hoveredRow = row;
}

void UserPresetsTreeViewTableComponent::mouseExit (const juce::MouseEvent&)
{
    // Moving between nested children can also end up here. With hoveredRow at -1 the next
    // mouseMove treats the row under the pointer as new and shows its heart again.
    setHeartVisible (hoveredRow, false);
    hoveredRow = -1;
}

//==============================================================================
void UserPresetsTreeViewTableComponent::setFavourite (int, juce::String folder, juce::String preset, bool favourite,
                                                      bool notify)
{
    const auto folderText = folder.toStdString(), presetText = preset.toStdString();

    // The sources are tried in the page's order, and the first that accepts the change ends the
    // search.
    for (auto* source : sources)
        if (source->setFavourite (folderText, presetText, favourite))
            break;

    // A caller that passes false for notify changes the store without a broadcast.
    if (notify && panelBroadcaster != nullptr)
        panelBroadcaster->sendActionMessage (PresetBrowserUtils::FavouritePresetsChangedActionMessage);
}

bool UserPresetsTreeViewTableComponent::isFavourite (int, juce::String folder, juce::String preset)
{
    const auto folderText = folder.toStdString(), presetText = preset.toStdString();

    // Reads the store, not the collected rows, so the answer does not depend on refreshData having
    // run. The first source that has the preset decides; an unknown preset is no favourite.
    for (const auto* source : sources)
        if (const auto program = source->findProgram (folderText, presetText))
            return program->isFavourited();

    return false;
}

void UserPresetsTreeViewTableComponent::actionListenerCallback (const juce::String& message)
{
    if (message == metadataChangedMessage)
    {
        // The table shows the new values when it next paints or updates.
        refreshData();
        return;
    }

    if (message.startsWith (selectionMessagePrefix))
    {
        // The message has the form prefix:Drums:Room. Exactly three parts are required, and the
        // first must equal the prefix, which rejects longer words that merely start with it.
        const auto tokens = juce::StringArray::fromTokens (message, ":", "");

        if (tokens.size() == 3 && tokens[0] == selectionMessagePrefix)
        {
            // Deselecting and selecting both call selectedRowsChanged before they return, so the
            // flag has to cover the whole of selectPreset.
            syncing = true;
            selectPreset (tokens[1], tokens[2]);
            syncing = false;
        }

        return;
    }

    if (message == parentVisibleMessage)
    {
        // Recounts the rows, which picks up a refreshData done since the last count; the repaint
        // is needed because the values can change while the count stays the same.
        table.updateContent();
        table.repaint();
    }
}

void UserPresetsTreeViewTableComponent::selectPreset (const juce::String& folder, const juce::String& preset)
{
    if (data == nullptr)
        return;

    // Comes before the folder test on purpose: each table hears the same message, and those of
    // other folders must drop their selection so that only the named preset stays selected.
    table.deselectAllRows();

    if (folder != folderName)
        return;

    for (int r = 0; r < (int) rows.size(); ++r)
        if (rows[(std::size_t) r]->getStringAttribute (nameAttribute) == preset)
        {
            // The first flag keeps the list from scrolling to the row; the second can be false
            // because everything was deselected above. When no name matches, nothing is selected.
            table.selectRow (r, true, false);
            return;
        }
}

void UserPresetsTreeViewTableComponent::addListener (UserPresetsTreeViewItem::Listener* listener)
{
    if (listener != nullptr)
        listeners.add (listener);
}
