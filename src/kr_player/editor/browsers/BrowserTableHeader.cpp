/*
 * Converts between the live columns of a table header and TableColumnSettings records, and turns
 * clicks and menu choices into sorting, fitting and layout changes. Columns are rebuilt from
 * scratch, either from the description's factory values or from stored records, and both ways go
 * through addBrowserColumn, which also fills resizableColumns. Double clicks and the menu's
 * enabling of the fit item later read that map. Going the other way, getColumnSettings takes a
 * snapshot of one column, for the per-instance layout as well as for the saved default.
 */
#include "BrowserTableHeader.h"

#include "BrowserTableComponent.h"

#include <algorithm>
#include <cmath>
#include <vector>

BrowserTableHeader::BrowserTableHeader (BrowserTableComponent& browserToUse,
                                        std::shared_ptr<KestruneGlobalSettings> settingsToUse)
    : browser (browserToUse)
    , settings (std::move (settingsToUse))
{
}

BrowserTableHeader::~BrowserTableHeader() = default;

TableColumnSettings BrowserTableHeader::getColumnSettings (int index) const
{
    TableColumnSettings column;
    column.id = getColumnIdOfIndex (index, false);
    column.index = index;
    column.name = getColumnName (column.id);
    column.width = getColumnWidth (column.id);
    column.visible = isColumnVisible (column.id);
    // 1 is forwards, -1 backwards and 0 unsorted. The header reports sort column 0 when nothing is
    // sorted, and an index out of range also yields id 0, so without the test for 0 the two would
    // match and count as sorted.
    column.sorting = getSortColumnId() == column.id && column.id != 0 ? (isSortedForwards() ? 1 : -1) : 0;
    return column;
}

// Text columns get all of JUCE's default column flags (31). The favourite column gets 17, visible
// and sortable, so it can't be resized, dragged or hidden from the menu; its width is measured by
// the browser and the width passed in is ignored.
void BrowserTableHeader::addBrowserColumn (int columnId, int width, bool visible)
{
    const auto favourite = columnId == browser.description.getFavouriteColumnId();
    const auto flags = favourite ? favouriteColumnFlags : textColumnFlags;
    addColumn (favourite ? juce::String() : browser.description.columnTitles[columnId - 1], columnId,
               favourite ? browser.getColumnAutoSizeWidth (columnId) : width, 20, -1, flags);
    resizableColumns[columnId] = (flags & resizable) != 0;
    // Both flag sets include visible, so a hidden column has to be hidden after it is added.
    setColumnVisible (columnId, visible);
}

void BrowserTableHeader::restoreFactoryColumns()
{
    // Column ids must be unique within a header, so the old columns go before the same ids are
    // added again.
    removeAllColumns();

    for (const auto id : browser.description.defaultColumnOrder)
        addBrowserColumn (id, browser.description.getFactoryWidth (id, browser.getWidth()), true);

    setSortColumnId (browser.description.defaultSortColumn, true);
}

void BrowserTableHeader::restoreLayout (const std::unordered_map<int, TableColumnSettings>& instanceLayout)
{
    const auto& description = browser.description;
    // saveLayout writes all columns at once, so an entry for column 1 tells a filled layout from a
    // fresh one.
    const auto useInstance = instanceLayout.count (1) != 0;
    const auto& saved = settings->getTableSettings (description.tableSection).columns;

    if (! useInstance && saved.empty())
    {
        restoreFactoryColumns();
        return;
    }

    const auto& source = useInstance ? instanceLayout : saved;
    const auto n = description.getNumColumns();
    std::vector<TableColumnSettings> records;

    for (int id = 1; id <= n; ++id)
    {
        TableColumnSettings record;
        const auto found = source.find (id);

        if (found != source.end())
        {
            record = found->second;
        }
        else
        {
            // A column the source doesn't know still gets a place: the favourite column goes ahead
            // of index 0, any other to the last position. With 8 columns that is index 7.
            record.index = id == description.getFavouriteColumnId() ? -1 : n - 1;
            record.width = static_cast<int> (static_cast<float> (browser.getWidth()) * 0.125f);
            record.visible = true;
            record.sorting = 0;
        }

        record.id = id;
        record.name = id == description.getFavouriteColumnId() ? juce::String() : description.columnTitles[id - 1];
        records.push_back (record);
    }

    // Records were gathered by ascending id, and the stable sort keeps that order where indices
    // tie, as between a saved last column and one just given n - 1.
    std::stable_sort (records.begin(), records.end(), [] (const auto& a, const auto& b) { return a.index < b.index; });

    removeAllColumns();

    for (const auto& record : records)
    {
        addBrowserColumn (record.id, record.width, record.visible);

        // Setting a sort column clears the previous one, so if several records carry a sort, the
        // last in column order wins.
        if (record.sorting != 0)
            setSortColumnId (record.id, record.sorting == 1);
    }
}

void BrowserTableHeader::saveLayout (std::unordered_map<int, TableColumnSettings>& instanceLayout) const
{
    for (int i = 0; i < getNumColumns (false); ++i)
    {
        const auto column = getColumnSettings (i);
        instanceLayout[column.id] = column;
    }
}

void BrowserTableHeader::autoSize (int columnId)
{
    browser.table.autoSizeColumn (columnId);
}

// Walks the visible columns from the left, summing widths until it reaches the one under x. With
// columns 100 and 80 wide, x = 98 lies 2 pixels before the border and x = 102 lies 2 past it; both
// fit the first column. Clicks beyond the last column do nothing.
void BrowserTableHeader::mouseDoubleClick (const juce::MouseEvent& event)
{
    const auto x = event.x;

    if (x < 0)
        return;

    int left = 0;

    for (int j = 0; j < getNumColumns (true); ++j)
    {
        const auto id = getColumnIdOfIndex (j, true);
        const auto width = getColumnWidth (id);

        if (left + width > x)
        {
            if (id == 0)
                return;

            if (std::abs (x - (left + width)) <= 3)
            {
                if (resizableColumns[id])
                    autoSize (id);
                return;
            }

            if (j > 0 && std::abs (left - x) <= 3)
            {
                const auto leftId = getColumnIdOfIndex (j - 1, true);

                if (resizableColumns[leftId])
                    autoSize (leftId);
            }

            return;
        }

        left += width;
    }
}

void BrowserTableHeader::columnClicked (int columnId, const juce::ModifierKeys& mods)
{
    if (mods.isPopupMenu())
        return;

    // Only the third click on a column is handled here: the base class sorts forwards on the first
    // and backwards on the second, and would go forwards again.
    if (columnId == getSortColumnId() && ! isSortedForwards())
    {
        setSortColumnId (0, true);
        return;
    }

    juce::TableHeaderComponent::columnClicked (columnId, mods);
}

void BrowserTableHeader::addMenuItems (juce::PopupMenu& menu, int columnIdClicked)
{
    juce::TableHeaderComponent::addMenuItems (menu, columnIdClicked);

    const auto onColumn = columnIdClicked != 0;
    // operator[] adds a missing entry as false, which keeps "Resize column to fit" disabled for it.
    const auto resizableClicked = onColumn && resizableColumns[columnIdClicked];

    addLayoutItems (menu, resizableClicked, onColumn);
}

void BrowserTableHeader::addLayoutItems (juce::PopupMenu& menu, bool resizeColumnEnabled, bool othersEnabled)
{
    menu.addSeparator();
    menu.addItem (resizeColumnItem, "Resize column to fit", resizeColumnEnabled);
    menu.addItem (resizeAllItem, "Resize all to fit", othersEnabled);
    menu.addSeparator();
    menu.addItem (restoreFactoryItem, "Restore factory settings", othersEnabled);
    menu.addSeparator();
    menu.addItem (saveAsDefaultItem, "Save as default settings", othersEnabled);
}

// Layout items have ids from 1001, clear of the column ids that the base class uses for its show
// and hide items; those arrive in the default case.
void BrowserTableHeader::reactToMenuItem (int menuReturnId, int columnIdClicked)
{
    switch (menuReturnId)
    {
        case saveAsDefaultItem:
        {
            auto& section = settings->getTableSettings (browser.description.tableSection);
            const auto count = getNumColumns (false);

            // Hidden columns are counted, so they are saved too; the second argument is true for
            // the last column only.
            for (int i = 0; i < count; ++i)
                section.setColumnSettings (getColumnSettings (i), i == count - 1);
            break;
        }

        case restoreFactoryItem:
            browser.restoreFactoryColumns();
            // Runs after the restore, so the table ends up unsorted whichever sort column the
            // restore has set.
            setSortColumnId (0, true);
            break;

        case resizeColumnItem:
            autoSize (columnIdClicked);
            break;

        case resizeAllItem:
            for (int i = 0; i < getNumColumns (true); ++i)
                autoSize (getColumnIdOfIndex (i, true));
            break;

        default:
            juce::TableHeaderComponent::reactToMenuItem (menuReturnId, columnIdClicked);
            break;
    }
}
