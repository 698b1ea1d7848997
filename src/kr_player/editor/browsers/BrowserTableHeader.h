#pragma once

#include "settings/KestruneGlobalSettings.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <unordered_map>

class BrowserTableComponent;

/**
    The header of a browser's table: a double click on a column border fits the column left of it, a sort
    click cycles forwards, backwards and unsorted, and the header menu fits, restores and saves the columns.
    It also builds the factory columns and restores a layout. Message thread.
*/
class BrowserTableHeader final : public juce::TableHeaderComponent
{
public:
    enum MenuItems
    {
        saveAsDefaultItem = 1001,
        restoreFactoryItem = 1002,
        resizeColumnItem = 1003,
        resizeAllItem = 1004
    };

    /** The layout items both the header's menu and the filter pane's end with: fit, restore, save. */
    static void addLayoutItems (juce::PopupMenu& menu, bool resizeColumnEnabled, bool othersEnabled);

    static constexpr int textColumnFlags = 31;
    static constexpr int favouriteColumnFlags = 17;

    BrowserTableHeader (BrowserTableComponent& browser, std::shared_ptr<KestruneGlobalSettings> settings);
    ~BrowserTableHeader() override;

    /** The layout of the column at that position, hidden columns counted. */
    TableColumnSettings getColumnSettings (int index) const;

    /** Every column in factory order and width, sorted by the browser's default sort column forwards. */
    void restoreFactoryColumns();

    /** Builds the columns from the per-instance layout when it knows column 1, else from the saved default,
        else the factory columns. Titles always come from the browser's list. */
    void restoreLayout (const std::unordered_map<int, TableColumnSettings>& instanceLayout);

    /** Writes every column into the per-instance layout. */
    void saveLayout (std::unordered_map<int, TableColumnSettings>& instanceLayout) const;

    void mouseDoubleClick (const juce::MouseEvent& event) override;
    void columnClicked (int columnId, const juce::ModifierKeys& mods) override;
    void addMenuItems (juce::PopupMenu& menu, int columnIdClicked) override;
    void reactToMenuItem (int menuReturnId, int columnIdClicked) override;

    /** Whether the user may resize each column, by id. */
    std::unordered_map<int, bool> resizableColumns;

private:
    void addBrowserColumn (int columnId, int width, bool visible);
    void autoSize (int columnId);

    BrowserTableComponent& browser;
    std::shared_ptr<KestruneGlobalSettings> settings;
};
