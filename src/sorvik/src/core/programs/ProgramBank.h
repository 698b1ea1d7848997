#pragma once

#include "OperationResult.h"
#include "Program.h"
#include "core/containers/AbstractComparator.h"
#include "core/containers/ObjectAllocator.h"
#include "core/containers/OwnedPointersSet.h"

#include <nlohmann/json.hpp>

#include <map>
#include <string>

namespace Sorvik
{
class ApplicationDescriptor;

/**
    A named, ordered collection of programs of one application, all made from the bank's prototype and all
    carrying the bank's name and program version.

    A new bank holds one program, a copy of the prototype, which is its default. Reading a document replaces
    the programs; a document that is refused leaves the bank exactly as it was. The default program is an
    index: whoever reorders the programs keeps it pointing at the right one. Used by one thread at a time.
*/
class ProgramBank
{
public:
    /** Orders programs by name, byte by byte (unsigned), a name before any longer name it begins. */
    class ProgramComparator : public AbstractComparator<Program*>
    {
    public:
        int compare (Program* const& a, Program* const& b) const override;
        bool equals (Program* const& a, Program* const& b) const override;
    };

    using AttributeMap = std::map<std::string, nlohmann::json>;

    /** The descriptor is not owned and must outlive the bank. */
    ProgramBank (const std::string& name, const Program& prototype, const ApplicationDescriptor& descriptor);
    virtual ~ProgramBank() = default;

    ProgramBank (const ProgramBank&) = delete;
    ProgramBank& operator= (const ProgramBank&) = delete;

    /** Reads a bank document made for this bank's application. Every program element is read into a copy of
        the prototype; an element the program reader refuses is skipped. A refused document, including one
        whose metadata or program elements have the wrong types, changes nothing and never throws for it. */
    OperationResult fromJson (const simdjson::dom::element& element, Program::BackwardCompatibilityHandler* handler);

    //==============================================================================
    const std::string& getName() const noexcept
    {
        return name;
    }
    int getVersion() const noexcept
    {
        return version;
    }
    OwnedPointersSet<Program, ObjectAllocator>& getPrograms() noexcept
    {
        return programs;
    }
    const OwnedPointersSet<Program, ObjectAllocator>& getPrograms() const noexcept
    {
        return programs;
    }
    const Program& getPrototype() const noexcept
    {
        return prototype;
    }

    /** −1 when the bank holds no program. Not checked against the number of programs. */
    int getDefaultProgram() const noexcept
    {
        return defaultProgram;
    }
    void setDefaultProgram (int index) noexcept
    {
        defaultProgram = index;
    }
    const AttributeMap& getAttributes() const noexcept
    {
        return attributes;
    }
    const ApplicationDescriptor& getDescriptor() const noexcept
    {
        return *descriptor;
    }

private:
    std::string name;
    int version = 0;
    OwnedPointersSet<Program, ObjectAllocator> programs { 16 };
    Program prototype;
    int defaultProgram = 0;
    AttributeMap attributes;
    const ApplicationDescriptor* descriptor;
};
} // namespace Sorvik
