#pragma once

#include "settings/KestruneGlobalSettings.h"

#include <juce_core/juce_core.h>

#include <utility>
#include <vector>

/**
    What one browser's table is made of, where the four browsers differ only in data: the column titles (a
    column's id is its position plus one, the last is the favourite column), the factory column order and
    widths, the sort column of a fresh table, the filterable columns, and its session and settings keys.
*/
struct BrowserTableDescription
{
    const juce::StringArray& columnTitles;
    /** Favourite column first, then ids 1 upwards. */
    juce::Array<int> defaultColumnOrder;
    /** Factors of the base width (an eighth of the browser's width) other than 1. */
    std::vector<std::pair<int, float>> widthFactors;
    int defaultSortColumn = 0;
    std::vector<std::pair<int, juce::String>> filterColumns;
    SubSettingsId tableSection = UserPresetTable;
    SubSettingsId filterSection = UserPresetFilterComponent;
    /** Prefix of the browser's session keys ("UserPresetBrowser" + "SearchText"). */
    juce::String sessionPrefix;
    juce::String componentName;
    juce::String emptyMessage;
    juce::String randomTooltip;

    int getFavouriteColumnId() const noexcept
    {
        return columnTitles.size();
    }
    int getNumColumns() const noexcept
    {
        return columnTitles.size();
    }

    /** The title when it is a valid XML name, else the title without blanks and slashes. */
    juce::String getColumnAttributeName (int columnId) const;

    /** The factory width of a text column in a browser that is width pixels wide. */
    int getFactoryWidth (int columnId, int browserWidth) const;
};
