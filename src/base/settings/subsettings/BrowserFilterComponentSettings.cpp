/*
 * Converts a filter pane's list records to and from JSON objects and passes the section to its
 * owner to be written.
 */
#include "BrowserFilterComponentSettings.h"

using namespace SectionFields;

std::optional<BrowserFilterColumnSettings> BrowserFilterColumnSettings::fromObject (const juce::DynamicObject& object)
{
    const auto id = readInt (object, "id");
    const auto index = readInt (object, "index");
    const auto width = readInt (object, "width");
    const auto visible = readBool (object, "visible");

    // Tests whether each optional holds a value, so a width of 0 or a false visible passes and
    // only a missing or mistyped property refuses the record.
    if (! (id && index && width && visible))
        return std::nullopt;

    return BrowserFilterColumnSettings { *id, *index, *width, *visible };
}

void BrowserFilterColumnSettings::toObject (juce::DynamicObject& object) const
{
    object.setProperty ("id", id);
    object.setProperty ("index", index);
    object.setProperty ("width", width);
    object.setProperty ("visible", visible);
}

juce::String BrowserFilterComponentSettings::save()
{
    return owner.saveSubSettings (*this).getErrorMessage();
}
