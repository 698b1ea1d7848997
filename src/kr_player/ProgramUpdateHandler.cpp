/*
 * Implements the hooks of a program read with empty bodies, so entries reported as unknown change
 * nothing, and keeps the two constructor arguments without acting on them.
 */
#include "ProgramUpdateHandler.h"

ProgramUpdateHandler::ProgramUpdateHandler (bool prototypeChoice, int version)
    : usePrototypeChoice (prototypeChoice)
    , programVersion (version)
{
}

void ProgramUpdateHandler::beginRead (Sorvik::Program&)
{
}

void ProgramUpdateHandler::unknownParameter (Sorvik::Program&, const Sorvik::ParametricComponent::Parameter&)
{
}

void ProgramUpdateHandler::unknownMetadata (Sorvik::Program&, const Sorvik::ParametricComponent::MetadataEntry&)
{
}

void ProgramUpdateHandler::endRead (Sorvik::Program&)
{
    (void) usePrototypeChoice;
}
