#pragma once

#include "core/programs/Program.h"

/**
    Reads older programs into the current layout. The layout has not changed since the program version it
    is made for, so there is nothing to carry over yet: values under names the layout no longer has are
    dropped.
*/
class ProgramUpdateHandler final : public Sorvik::Program::BackwardCompatibilityHandler
{
public:
    ProgramUpdateHandler (bool usePrototypeChoice, int programVersion);

    void beginRead (Sorvik::Program& program) override;
    void unknownParameter (Sorvik::Program& program, const Sorvik::ParametricComponent::Parameter& parameter) override;
    void unknownMetadata (Sorvik::Program& program, const Sorvik::ParametricComponent::MetadataEntry& entry) override;
    void endRead (Sorvik::Program& program) override;

    int getProgramVersion() const noexcept
    {
        return programVersion;
    }

private:
    const bool usePrototypeChoice;
    const int programVersion;
};
