/*
 * Holds one program's values with its name, bank, version and user, tracks whether they changed,
 * and turns them into JSON and back. The value setters raise the modified flag only when the
 * stored value differs; loading, resetting and storing defaults end by clearing it. Writing uses
 * nlohmann JSON and reading uses simdjson, so the key strings in toJson and fromJson must stay in
 * step. Reading matches entries by name against the layout already present and passes unknown ones
 * to an optional handler.
 */
#include "Program.h"

#include "core/exchange/VexmoorSignIn.h"

#include <simdjson.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

namespace Sorvik
{
namespace
{
using simdjson::dom::element;
using simdjson::dom::element_type;

// Views are copied out of simdjson's result wrappers: a range-for over a temporary wrapper would
// iterate a view that has already gone.
simdjson::dom::object asObject (const element& value)
{
    // value_unsafe skips the error check, so the type must already be known to be OBJECT; the
    // callers test type() first.
    return value.get_object().value_unsafe();
}
simdjson::dom::array asArray (const element& value)
{
    return value.get_array().value_unsafe();
}

/** The first member with exactly this key; later duplicates are ignored, as they always were. */
std::optional<element> findMember (const simdjson::dom::object& object, std::string_view key)
{
    // Scans in document order: {"Name":"A","Name":"B"} gives "A". The element returned is a view
    // into the parsed document and must not outlive it.
    for (const auto field : object)
        if (field.key == key)
            return field.value;

    return std::nullopt;
}

std::optional<std::string> stringMember (const simdjson::dom::object& object, std::string_view key)
{
    // A member of another type counts as absent. The text is copied because get_string returns a
    // view into the parser's memory.
    if (const auto member = findMember (object, key); member && member->type() == element_type::STRING)
        return std::string (member->get_string().value_unsafe());

    return std::nullopt;
}

std::optional<simdjson::dom::object> objectMember (const simdjson::dom::object& object, std::string_view key)
{
    if (const auto member = findMember (object, key); member && member->type() == element_type::OBJECT)
        return asObject (*member);

    return std::nullopt;
}

/** A parameter's stored number. A null stands for a value that could not be written (a NaN): it gives
    no value, so the parameter keeps the one it has. Anything else is a type error. */
std::optional<double> parameterNumber (const element& value)
{
    switch (value.type())
    {
        case element_type::DOUBLE:
            return value.get_double().value_unsafe();
        // simdjson reports a whole number such as 1 as INT64, and as UINT64 only when it is too
        // large for a signed one, so a value of exactly 0 or 1 may well arrive here.
        case element_type::INT64:
            return static_cast<double> (value.get_int64().value_unsafe());
        case element_type::UINT64:
            return static_cast<double> (value.get_uint64().value_unsafe());
        case element_type::NULL_VALUE:
            return std::nullopt;
        default:
            // Leaves fromJson as an exception, not as a failed OperationResult, so its callers
            // have to expect both.
            throw simdjson::simdjson_error (simdjson::INCORRECT_TYPE);
    }
}

/** A stored normalised value as the program keeps it. Outside 0..1 it is damaged (a hand-edited preset, a
    broken writer) and would drive a module's mapping out of its range, so it is pulled back to the nearer end;
    a value beyond single precision, which reads as infinite, gives none. */
std::optional<float> normalisedValue (double stored)
{
    // Written as a negated <= so that a NaN, for which the comparison is false, is refused too.
    // The test comes before the cast because converting a double outside float's range is
    // undefined: 1e39 stops here.
    if (! (std::abs (stored) <= static_cast<double> (std::numeric_limits<float>::max())))
        return std::nullopt;

    return std::clamp (static_cast<float> (stored), 0.0f, 1.0f);
}
} // namespace

//==============================================================================
Program::Program (const std::string& programName, int parameterCount, int programVersion)
    : name (programName)
    , version (programVersion)
{
    auto& list = parameterList();

    for (int i = 0; i < parameterCount; ++i)
        list.add (new Parameter ("Parameter " + std::to_string (i), ParameterSpec {}, 0.5f));

    stampSignedInUser();
}

Program::Program (const std::string& programName, const Program& prototype)
    : Program (prototype)
{
    // The delegated copy brings the prototype's name and user along, so both are replaced here;
    // bank, version and favourite stay the prototype's. Its values become the new program's
    // defaults.
    name = programName;
    ParametricComponent::storeAsDefaults();
    modified = false;
    stampSignedInUser();
}

Program::Program (const Program& other)
    : ParametricComponent()
    , VexmoorPluginInterface::ProgramInterface()
{
    // The bases are default-constructed and then filled by the same two calls that assignment
    // uses. The copy counts as unmodified even when the source is modified.
    copyContentsFrom (other);
    copyDescriptionFrom (other);
}

Program& Program::operator= (const Program& other)
{
    if (this != &other)
    {
        copyContentsFrom (other);
        copyDescriptionFrom (other);
    }

    return *this;
}

std::unique_ptr<Program> Program::cloneIntoBank (const std::string& bankName, int bankVersion, const Program& program)
{
    auto clone = std::make_unique<Program> (program);
    clone->bank = bankName;
    clone->version = bankVersion;
    return clone;
}

void Program::copyDescriptionFrom (const Program& other)
{
    name = other.name;
    bank = other.bank;
    version = other.version;
    userId = other.userId;
    userName = other.userName;
    idFromVX = other.idFromVX;
    favourited = other.favourited;
    modified = false;
}

void Program::stampSignedInUser()
{
    userId = VexmoorSignIn::currentUserId();
    userName = VexmoorSignIn::currentUserName();
}

//==============================================================================
void Program::setValue (int index, float normalisedValue)
{
    auto* parameter = getParameter (index);

    // != is also true when either side is a NaN, so a NaN always counts as a change.
    if (parameter->value != normalisedValue)
    {
        // Stored as given: the clamp to 0..1 applies only in fromJson. An equal value leaves the
        // modified flag as it was.
        parameter->value = normalisedValue;
        modified = true;
    }
}

void Program::setValue (const std::string& parameterName, float normalisedValue)
{
    if (const int index = indexOf (parameterName); index >= 0)
        Program::setValue (index, normalisedValue);
}

void Program::setDefaultValue (int index, float normalisedValue)
{
    ParametricComponent::setDefaultValue (index, normalisedValue);
}

void Program::setDefaultValue (const std::string& parameterName, float normalisedValue)
{
    ParametricComponent::setDefaultValue (parameterName, normalisedValue);
}

void Program::setMetadataValue (const std::string& key, const nlohmann::json& value)
{
    auto& entry = findMetadata (key);

    // The JSON library's inequality treats NaNs and discarded values as no difference.
    if (entry.value != value)
    {
        entry.value = value;
        modified = true;
    }
}

void Program::setMetadataDefault (const std::string& key, const nlohmann::json& value)
{
    ParametricComponent::setMetadataDefault (key, value);
}

void Program::resetToDefaults (bool notify)
{
    ParametricComponent::resetToDefaults (notify);
    // Cleared after the base call, so a flag raised during the reset does not survive.
    modified = false;
}

void Program::storeAsDefaults()
{
    ParametricComponent::storeAsDefaults();
    modified = false;
}

void Program::copyValuesFrom (const Program& other)
{
    // Name, bank and version are left alone; loadFrom adds them. These four fields are assigned
    // without touching the modified flag, while the setters below raise it for a value that
    // differs.
    userId = other.userId;
    userName = other.userName;
    idFromVX = other.idFromVX;
    favourited = other.favourited;

    // A name this program lacks is skipped by the by-name setter itself.
    for (const auto* parameter : other.getParameters())
        setValue (parameter->name, parameter->value);

    // The key is tested here because setMetadataValue, unlike the by-name parameter setter, does
    // not check for it.
    for (const auto& [key, entry] : other.getMetadataMap())
        if (getMetadataMap().count (key) != 0)
            setMetadataValue (key, entry.value);
}

void Program::loadFrom (const Program& other)
{
    name = other.name;
    bank = other.bank;
    version = other.version;
    copyValuesFrom (other);
    // Last, because copyValuesFrom may have raised it.
    modified = false;
}

//==============================================================================
nlohmann::json Program::toJson() const
{
    auto parameters = nlohmann::json::array();

    for (const auto* parameter : getParameters())
    {
        if ((parameter->flags & Flags::NotStored) != 0)
            continue;

        // One object per parameter inside an array keeps the parameter order, and
        // DamagedProgramReader searches for exactly this form, {"Name":0.5}.
        auto member = nlohmann::json::object();
        // Widening a float to double is exact, so the cast back on reading gives the same value:
        // 0.1f is held as 0.10000000149011612. A NaN is written as null when dumped.
        member[parameter->name] = static_cast<double> (parameter->value);
        parameters.push_back (std::move (member));
    }

    auto metadata = nlohmann::json::object();

    for (const auto& [key, entry] : getMetadataMap())
        if ((entry.flags & Flags::NotStored) == 0)
            metadata[key] = entry.value;

    auto json = nlohmann::json::object();
    json["Name"] = name;
    json["UserID"] = userId;
    json["UserName"] = userName;
    json["IdFromVX"] = idFromVX;
    json["Favourited"] = favourited;
    json["Attributes"] = { { "Bank", bank }, { "Version", version } };
    json["Parameters"] = std::move (parameters);
    json["Metadata"] = std::move (metadata);
    return json;
}

OperationResult Program::fromJson (const simdjson::dom::element& root, BackwardCompatibilityHandler* handler)
{
    // beginRead runs even for a document that is then refused; endRead follows only a complete
    // read.
    if (handler != nullptr)
        handler->beginRead (*this);

    if (root.type() != element_type::OBJECT)
        return OperationResult::failure ("JSON root is not an Object.");

    const auto document = asObject (root);
    const auto newName = stringMember (document, "Name");

    if (! newName)
        return OperationResult::failure ("Program Name not valid.");

    // Missing or mistyped user fields become empty, so the previous user does not linger.
    userId = stringMember (document, "UserID").value_or ("");
    idFromVX = stringMember (document, "IdFromVX").value_or ("");
    userName = stringMember (document, "UserName").value_or ("");

    const auto favourite = findMember (document, "Favourited");
    favourited = favourite && favourite->type() == element_type::BOOL && favourite->get_bool().value_unsafe();

    // Unlike the user fields, a bank or version that is missing or of another type leaves the
    // present one in place.
    if (const auto attributes = objectMember (document, "Attributes"))
    {
        if (auto storedBank = stringMember (*attributes, "Bank"))
            bank = std::move (*storedBank);

        if (const auto storedVersion = findMember (*attributes, "Version");
            storedVersion && storedVersion->type() == element_type::INT64)
            version = static_cast<std::int32_t> (storedVersion->get_int64().value_unsafe());
    }

    const auto parameters = findMember (document, "Parameters");

    if (! parameters || parameters->type() != element_type::ARRAY)
        return OperationResult::failure ("Parameters array not valid.");

    // Held back until the Parameters array is known to exist, so a refusal above leaves the old
    // name.
    name = *newName;

    for (const auto item : asArray (*parameters))
    {
        if (item.type() != element_type::OBJECT)
            throw simdjson::simdjson_error (simdjson::INCORRECT_TYPE);

        for (const auto field : asObject (item))
        {
            const auto number = parameterNumber (field.value);

            if (! number)
                continue;

            const std::string parameterName (field.key);
            const auto value = normalisedValue (*number);

            if (const int index = indexOf (parameterName); index >= 0)
            {
                // A value that cannot be read plays the parameter's default rather than the chain's ruin.
                auto* parameter = getParameter (index);
                parameter->value = value.value_or (parameter->defaultValue);
                // The loaded value also becomes the default, so a later resetToDefaults returns to
                // the program as loaded. With 1.4 stored, both become 1.0; with 1e39 stored, the
                // default stays and the value takes it.
                parameter->defaultValue = parameter->value;
            }
            else if (handler != nullptr && value)
            {
                handler->unknownParameter (*this, Parameter (parameterName, ParameterSpec {}, *value));
            }
        }
    }

    if (const auto metadata = objectMember (document, "Metadata"))
    {
        for (const auto field : *metadata)
        {
            const std::string key (field.key);
            auto value = jsonFromElement (field.value);
            auto& entries = metadataEntries();

            if (const auto found = entries.find (key); found != entries.end())
            {
                // Copied first and moved second: the move gives up the source's content, so the
                // reverse order would lose the value. For a key that occurs twice the later entry
                // wins, unlike in findMember.
                found->second.value = value;
                found->second.defaultValue = std::move (value);
            }
            else if (handler != nullptr)
            {
                handler->unknownMetadata (*this, MetadataEntry (key, value));
            }
        }
    }

    // Runs before the flag is cleared, so what the handler changes does not mark the freshly
    // loaded program as modified.
    if (handler != nullptr)
        handler->endRead (*this);

    modified = false;
    return OperationResult::success();
}

nlohmann::json Program::jsonFromElement (const simdjson::dom::element& element)
{
    // Signed integers, unsigned integers and doubles stay separate kinds, so a whole number above
    // the signed 64-bit range is neither turned negative nor rounded.
    switch (element.type())
    {
        case element_type::STRING:
            return std::string (element.get_string().value_unsafe());
        case element_type::DOUBLE:
            return element.get_double().value_unsafe();
        case element_type::INT64:
            return element.get_int64().value_unsafe();
        case element_type::UINT64:
            return element.get_uint64().value_unsafe();
        case element_type::BOOL:
            return element.get_bool().value_unsafe();
        case element_type::NULL_VALUE:
            return nullptr;
        case element_type::ARRAY:
        {
            auto array = nlohmann::json::array();
            for (const auto item : asArray (element))
                array.push_back (jsonFromElement (item));
            return array;
        }
        case element_type::OBJECT:
        {
            // Inserted in document order, so the later of two equal keys wins.
            auto object = nlohmann::json::object();
            for (const auto field : asObject (element))
                object[std::string (field.key)] = jsonFromElement (field.value);
            return object;
        }
    }

    // Reached only when type() gives none of the kinds above.
    return nullptr;
}
} // namespace Sorvik
