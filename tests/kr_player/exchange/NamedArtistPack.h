#pragma once

// An artist pack that has a name and nothing in it: what the exchange's pack lists, grids and tiles need of a pack
// when a test only orders, places or counts them.

#include "presets/ArtistPackInterface.h"

#include <memory>
#include <string>
#include <vector>

namespace kestrune::test
{
struct NamedArtistPack final : ArtistPackInterface
{
    explicit NamedArtistPack (std::string packName)
        : name (std::move (packName))
    {
    }
    std::string getName() const override
    {
        return name;
    }
    std::vector<std::unique_ptr<PresetInterface>> getPresets() const override
    {
        return {};
    }
    std::string name;
};
} // namespace kestrune::test
