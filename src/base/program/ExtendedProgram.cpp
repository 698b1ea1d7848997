/*
 * Copies a program's name, bank and metadata values into its own members, keeping no reference to
 * it.
 */
#include "ExtendedProgram.h"

#include "core/programs/Program.h"

ExtendedProgram::ExtendedProgram (const Sorvik::Program& program)
    : name (program.getName())
    , bank (program.getBank())
{
    for (const auto& [key, entry] : program.getMetadataMap())
        metadata.emplace (key, entry.value);
}
