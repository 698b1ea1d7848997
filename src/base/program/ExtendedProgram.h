#pragma once

#include "presets/ArtistPackInterface.h"

namespace Sorvik
{
class Program;
}

/** A pack preset: the name, bank and metadata of one program of a pack, copied out of the pack's bank. */
class ExtendedProgram : public ArtistPackInterface::PresetInterface
{
public:
    explicit ExtendedProgram (const Sorvik::Program& program);

    const std::string& getName() const override
    {
        return name;
    }
    const std::string& getBank() const override
    {
        return bank;
    }
    const std::map<std::string, nlohmann::json>& getMetadata() const override
    {
        return metadata;
    }

private:
    std::string name;
    std::string bank;
    std::map<std::string, nlohmann::json> metadata;
};
