#pragma once

// A processor that holds a fixed set of pack presets and notes every load, for the assistant's preset links.

#include "program/PluginProcessorInterface.h"

#include <set>
#include <string>
#include <utility>
#include <vector>

namespace kestrune::test
{
class FakePresetProcessor final : public VexmoorPluginInterface::PluginProcessorInterface
{
public:
    explicit FakePresetProcessor (std::set<std::pair<std::string, std::string>> heldPresets = {})
        : held (std::move (heldPresets))
    {
    }

    bool packContainsPreset (const std::string& packId, const std::string& presetName) override
    {
        return held.count ({ packId, presetName }) > 0;
    }

    void loadPackPreset (const std::string& packId, const std::string& presetName, bool) override
    {
        if (packContainsPreset (packId, presetName))
            loaded.emplace_back (packId, presetName);
    }

    std::set<std::pair<std::string, std::string>> held;
    std::vector<std::pair<std::string, std::string>> loaded;
};
} // namespace kestrune::test
