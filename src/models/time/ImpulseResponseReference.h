#pragma once

#include "core/programs/OperationResult.h"
#include "models/resources/ResourceIndex.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <memory>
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

/** Both channels of an entry at one rate. */
struct Response
{
    std::vector<float> left, right;
};

/** Both channels of the entry at the given rate: a mono file feeds both sides; another rate is resampled and
    scaled by fileRate / rate. Null when the entry cannot be read or decoded, its resampled length would pass
    maximumResampledLength, or the rate is not positive.

    One copy per index (the modules share one per archive), entry and rate lives in the process while anything
    holds it, shared read-only by every holder and freed with the last: a module keeps the responses it plays in
    a Holder, so that the next instance to ask for one finds it decoded and at its rate. Callers on several threads
   asking for the same response at once decode it once; different responses are decoded in parallel. */
std::shared_ptr<const Response> acquire (const ResourceIndex& index, const std::string& entryPath, float sampleRate);

/** Keeps the response a module plays, the one it played before and the first it was given alive for the other
    instances; may be set from any thread. Every instance passes through its construction rate with its default
    response, and then takes the program's response at the session's rate: a new instance finds every one of
    them decoded. Holding the response held already changes nothing. */
class Holder
{
public:
    void hold (std::shared_ptr<const Response> response) noexcept
    {
        std::shared_ptr<const Response> none;
        first.compare_exchange_strong (none, response);

        if (current.load() == response)
            return;

        previous.store (current.exchange (std::move (response)));
    }

    /** Hands the responses it holds to the process's ResourceKeeper, so that an instance opened soon after this
        one has gone (a scan followed by a load, a session reopened) finds them decoded at its rate. */
    void handToKeeper() const;

private:
    std::atomic<std::shared_ptr<const Response>> first, current, previous;
};

/** The response of acquire copied into two buffers. False, with the buffers untouched, when there is none. */
bool read (const ResourceIndex& index, const std::string& entryPath, float sampleRate, std::vector<float>& left,
           std::vector<float>& right);

/** The archive file of that name in the resources folder. */
juce::File archiveFile (const std::string& fileName);
} // namespace ImpulseResponseReference
} // namespace Sorvik
