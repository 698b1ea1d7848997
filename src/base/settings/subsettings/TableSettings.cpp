/*
 * Converts a table's column records to and from JSON objects and stores single columns, writing
 * the section when asked.
 */
#include "TableSettings.h"

using namespace SectionFields;

std::optional<TableColumnSettings> TableColumnSettings::fromObject (const juce::DynamicObject& object)
{
    const auto id = readInt (object, "id");
    const auto index = readInt (object, "index");
    const auto name = readString (object, "name");
    const auto width = readInt (object, "width");
    const auto visible = readBool (object, "visible");
    const auto sorting = readInt (object, "sorting");

    if (! (id && index && name && width && visible && sorting))
        return std::nullopt;

    // Filled by position, so the order must follow the struct's fields.
    return TableColumnSettings { *id, *index, *name, *width, *visible, *sorting };
}

void TableColumnSettings::toObject (juce::DynamicObject& object) const
{
    object.setProperty ("id", id);
    object.setProperty ("index", index);
    object.setProperty ("name", name);
    object.setProperty ("width", width);
    object.setProperty ("visible", visible);
    object.setProperty ("sorting", sorting);
}

void TableSettings::setColumnSettings (const TableColumnSettings& column, bool save)
{
    columns[column.id] = column;

    // A save writes the whole section, so a caller with several columns can pass false until the
    // last one and write the file once.
    if (save)
        owner.saveSubSettings (*this);
}
