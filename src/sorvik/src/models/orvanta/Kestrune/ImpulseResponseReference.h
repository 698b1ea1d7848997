#pragma once

#include "ResourceIndex.h"
#include "core/OperationResult.h"

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace Sorvik
{
/**
    How the effect modules name an impulse response of their archive in a metadata entry, and how they read it.
    The reverb's "IRName" and the delay's "Model" follow the same rules and report refusals with the same texts.
*/
namespace ImpulseResponseReference
{
/** "OK" for a non-empty string naming an entry of the index. Otherwise, in this order of checks: a key other
    than entryKey gives "Unknown Metadata key: " + key; a value that is not a string, or an empty one, gives
    "IR reference not valid: " + the value as compact JSON; a string the index lacks gives
    "Unknown IR reference: " + the string. */
OperationResult validate (const ResourceIndex& index, const std::string& entryKey, const std::string& key,
                          const nlohmann::json& value);

/** Both channels of the entry at the given rate: a mono file feeds both sides; another rate is resampled and
    scaled by fileRate / rate. False, with the buffers untouched, when the entry cannot be read or decoded or its
    resampled length would pass maximumResampledLength. */
bool read (const ResourceIndex& index, const std::string& entryPath, float sampleRate, std::vector<float>& left,
           std::vector<float>& right);

/** The archive file of that name in the resources folder. */
juce::File archiveFile (const std::string& fileName);
} // namespace ImpulseResponseReference
} // namespace Sorvik
