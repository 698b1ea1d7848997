#include "ProgramBank.h"

#include "core/application/ApplicationDescriptor.h"

#include <simdjson.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace Sorvik
{
namespace
{
using simdjson::dom::element;
using simdjson::dom::element_type;

simdjson::dom::object asObject (const element& value)
{
    return value.get_object().value_unsafe();
}

simdjson::dom::array asArray (const element& value)
{
    return value.get_array().value_unsafe();
}

/** The first member with exactly this key, as the program reader looks members up. */
std::optional<element> findMember (const simdjson::dom::object& object, std::string_view key)
{
    for (const auto field : object)
        if (field.key == key)
            return field.value;

    return std::nullopt;
}

std::optional<element> typedMember (const simdjson::dom::object& object, std::string_view key, element_type type)
{
    if (const auto member = findMember (object, key); member && member->type() == type)
        return member;

    return std::nullopt;
}

/** An integer that fits the signed 64-bit range, kept as its low 32 bits as stored documents always were;
    anything else (a float, a larger number, another type) gives the fallback. */
std::int32_t integerMember (const simdjson::dom::object& object, std::string_view key, std::int32_t fallback)
{
    if (const auto member = typedMember (object, key, element_type::INT64))
        return static_cast<std::int32_t> (member->get_int64().value_unsafe());

    return fallback;
}
} // namespace

//==============================================================================
int ProgramBank::ProgramComparator::compare (Program* const& a, Program* const& b) const
{
    // std::string compares its bytes as unsigned char and puts a prefix first.
    return a->getName().compare (b->getName());
}

bool ProgramBank::ProgramComparator::equals (Program* const& a, Program* const& b) const
{
    return a->getName() == b->getName();
}

//==============================================================================
ProgramBank::ProgramBank (const std::string& bankName, const Program& prototypeProgram,
                          const ApplicationDescriptor& applicationDescriptor)
    : name (bankName)
    , version (applicationDescriptor.getProgramVersion())
    , prototype (prototypeProgram)
    , descriptor (&applicationDescriptor)
{
    auto first = Program::cloneIntoBank (name, version, prototype);
    programs.add (first.get());
    first.release();
}

OperationResult ProgramBank::fromJson (const simdjson::dom::element& root,
                                       Program::BackwardCompatibilityHandler* handler)
{
    if (root.type() != element_type::OBJECT)
        return OperationResult::failure ("JSON root is not an Object.");

    const auto document = asObject (root);
    const auto newName = typedMember (document, "Name", element_type::STRING);

    if (! newName)
        return OperationResult::failure ("Program Bank Name not valid.");

    const auto application = typedMember (document, "Application", element_type::OBJECT);

    if (! application)
        return OperationResult::failure ("Application object not present.");

    const auto applicationName = typedMember (asObject (*application), "Name", element_type::STRING);

    if (! applicationName)
        return OperationResult::failure ("Application name not valid.");

    if (applicationName->get_string().value_unsafe() != descriptor->getDisplayName())
        return OperationResult::failure ("Application name doesn't match.");

    std::int32_t newVersion = 0;

    if (const auto bankAttributes = typedMember (document, "Attributes", element_type::OBJECT))
        newVersion = integerMember (asObject (*bankAttributes), "Version", 0);

    // Everything is read into copies and taken over only at the end, so a refusal half-way through
    // cannot leave the bank half read.
    auto newAttributes = attributes;

    if (const auto metadata = typedMember (document, "Metadata", element_type::OBJECT))
    {
        for (const auto field : asObject (*metadata))
        {
            std::string key (field.key);

            // An attribute the bank already holds keeps its earlier value, whatever the document says.
            if (newAttributes.count (key) != 0)
                continue;

            if (field.value.type() != element_type::STRING)
                return OperationResult::failure ("Program Bank Metadata not valid.");

            newAttributes.emplace (std::move (key), std::string (field.value.get_string().value_unsafe()));
        }
    }

    const auto programElements = typedMember (document, "Programs", element_type::ARRAY);

    if (! programElements)
        return OperationResult::failure ("Error parsing programs array.");

    const std::string bankName (newName->get_string().value_unsafe());
    std::vector<std::unique_ptr<Program>> newPrograms;

    for (const auto item : asArray (*programElements))
    {
        Program copy (prototype);

        try
        {
            if (! copy.fromJson (item, handler).succeeded)
                continue;
        }
        catch (const simdjson::simdjson_error&)
        {
            // The program reader throws for parameter entries of the wrong type.
            return OperationResult::failure ("Error parsing programs array.");
        }

        newPrograms.push_back (Program::cloneIntoBank (bankName, newVersion, copy));
    }

    int newDefault = -1;

    if (! newPrograms.empty())
        newDefault = integerMember (document, "Default Program", 0);

    programs.clear();

    for (auto& program : newPrograms)
    {
        programs.add (program.get());
        program.release();
    }

    name = bankName;
    version = newVersion;
    defaultProgram = newDefault;
    attributes = std::move (newAttributes);
    return OperationResult::success();
}
} // namespace Sorvik
