#pragma once

#include "settings/PluginGlobalSettings.h"

#include <optional>
#include <unordered_map>

/** A section that is an array of records keyed by their "id". Record supplies fromObject (the record,
    or nothing when a property is missing or of another type) and toObject (its properties in file order). */
template <typename Record>
class RecordsSection : public PluginGlobalSettings::SubSettings
{
public:
    RecordsSection (PluginGlobalSettings& owner, const juce::String& name)
        : PluginGlobalSettings::SubSettings (owner)
        , name (name)
    {
    }

    juce::String getName() const override
    {
        return name;
    }

    /** The first invalid element leaves the records as they were; else the array's records replace them
        in one step, a later record winning over an earlier one with the same id. */
    juce::Result fromVar (const juce::var& value) override
    {
        if (! value.isArray())
        {
            jassertfalse;
            return juce::Result::fail ("Supplied Variant object must be of type Array");
        }

        std::unordered_map<int, Record> loaded;

        for (const auto& element : *value.getArray())
        {
            auto* const object = element.getDynamicObject();
            const auto record = object != nullptr ? Record::fromObject (*object) : std::nullopt;

            if (! record.has_value())
                return juce::Result::fail ("Supplied Variant format is not valid");

            loaded[record->id] = *record;
        }

        columns = std::move (loaded);
        return juce::Result::ok();
    }

    juce::Result toVar (juce::var& value) const override
    {
        if (! value.isArray())
            value = juce::Array<juce::var>();

        jassert (value.isArray());

        for (const auto& [id, record] : columns)
        {
            juce::DynamicObject::Ptr object (new juce::DynamicObject());
            record.toObject (*object);
            value.append (juce::var (object.get()));
        }

        return juce::Result::ok();
    }

    std::unordered_map<int, Record> columns;

private:
    juce::String name;
};

namespace SectionFields
{
/** A JSON number the reader took as a 32-bit integer (no fraction, no exponent, in range). */
inline std::optional<int> readInt (const juce::DynamicObject& object, const juce::Identifier& key)
{
    const auto& value = object.getProperty (key);
    return value.isInt() ? std::optional<int> (static_cast<int> (value)) : std::nullopt;
}

inline std::optional<bool> readBool (const juce::DynamicObject& object, const juce::Identifier& key)
{
    const auto& value = object.getProperty (key);
    return value.isBool() ? std::optional<bool> (static_cast<bool> (value)) : std::nullopt;
}

inline std::optional<juce::String> readString (const juce::DynamicObject& object, const juce::Identifier& key)
{
    const auto& value = object.getProperty (key);
    return value.isString() ? std::optional<juce::String> (value.toString()) : std::nullopt;
}
} // namespace SectionFields
