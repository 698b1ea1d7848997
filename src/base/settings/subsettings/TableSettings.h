#pragma once

#include "settings/subsettings/RecordsSection.h"

/** One column of a browser table as "Save as default settings" stored it. */
struct TableColumnSettings
{
    int id = -1;
    /** Position among all the table's columns, hidden ones included. */
    int index = -1;
    /** The title when saved; a label of the record only. */
    juce::String name;
    int width = 0;
    bool visible = false;
    /** 1 ascending, -1 descending, 0 not the sort column. */
    int sorting = 0;

    static std::optional<TableColumnSettings> fromObject (const juce::DynamicObject& object);
    void toObject (juce::DynamicObject& object) const;

    bool operator== (const TableColumnSettings&) const = default;
};

/** A browser table's section: its columns by id. */
class TableSettings final : public RecordsSection<TableColumnSettings>
{
public:
    using RecordsSection::RecordsSection;

    /** Replaces or adds the column's record; with save, writes the section to the file (its result is not
        reported: a layout that did not reach the file still holds for this run). */
    void setColumnSettings (const TableColumnSettings& column, bool save);
};
