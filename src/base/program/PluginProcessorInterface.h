#pragma once

#include "core/exchange/VexmoorPluginInterface.h"

#include <string>

/** What the exchange's views ask of the processor: look a pack preset up and load it. Message thread. */
class VexmoorPluginInterface::PluginProcessorInterface
{
public:
    virtual ~PluginProcessorInterface() = default;

    /** True when the pack's bank (the default bank for an unknown pack) holds a program of that name, with its
        first straight apostrophe and first straight double quote written typographically. */
    virtual bool packContainsPreset (const std::string& packId, const std::string& presetName) = 0;

    /** Loads the pack's preset of that exact name; does nothing when the pack or the preset is not there. */
    virtual void loadPackPreset (const std::string& packId, const std::string& presetName, bool applyToProcessor) = 0;
};
