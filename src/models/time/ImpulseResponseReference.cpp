#include "ImpulseResponseReference.h"

#include "core/codecs/JsonMessageText.h"
#include "core/containers/ResourceKeeper.h"
#include "extensions/juce/PluginProperties.h"
#include "models/resources/SampleRateConversion.h"

#include <map>
#include <mutex>
#include <tuple>

namespace Sorvik::ImpulseResponseReference
{
OperationResult validate (const ResourceIndex& index, const std::string& entryKey, const std::string& key,
                          const nlohmann::json& value)
{
    if (key != entryKey)
        return OperationResult::failure ("Unknown Metadata key: " + key);

    if (! value.is_string() || value.get_ref<const std::string&>().empty())
        return OperationResult::failure ("IR reference not valid: " + jsonMessageText (value));

    const auto& path = value.get_ref<const std::string&>();

    if (index.entriesByPath.find (path) == index.entriesByPath.end())
        return OperationResult::failure ("Unknown IR reference: " + path);

    return OperationResult::success();
}

namespace
{
std::shared_ptr<const Response> decode (const ResourceIndex& index, const std::string& entryPath, float sampleRate)
{
    const auto file = index.readWav (entryPath);

    if (! file.has_value() || file->getNumChannels() < 1)
        return nullptr;

    const auto& first = file->samples[0];
    const auto& second = file->getNumChannels() >= 2 ? file->samples[1] : first;
    const auto fileRate = static_cast<double> (file->sampleRate);
    auto response = std::make_shared<Response>();

    if (fileRate == static_cast<double> (sampleRate))
    {
        response->left = first;
        response->right = second;
        return response;
    }

    // Resampling keeps amplitudes, so a response taken to a higher rate would gain energy with its extra
    // samples; the rate ratio keeps its level where it was.
    const auto scale = static_cast<float> (fileRate / static_cast<double> (sampleRate));

    auto convert = [&] (const std::vector<float>& channel)
    {
        auto converted = resampleRecording (channel.data(), static_cast<int> (channel.size()), fileRate, sampleRate);

        for (auto& sample : converted)
            sample *= scale;

        return converted;
    };

    response->left = convert (first);
    response->right = &second == &first ? response->left : convert (second);

    // Resampling refuses results beyond its length bound; an empty response would silence the module.
    if (response->left.empty() || response->right.empty())
        return nullptr;

    return response;
}

/** The process-wide table of responses alive: a slot per index, entry and rate, held weakly. The modules share
    one index per archive in the process, so this is one response per archive entry and rate. */
class ResponseCache
{
public:
    static ResponseCache& get()
    {
        static ResponseCache cache;
        return cache;
    }

    std::shared_ptr<const Response> acquire (const ResourceIndex& index, const std::string& entryPath, float sampleRate)
    {
        std::shared_ptr<Slot> slot;
        {
            const std::lock_guard<std::mutex> lock (mutex);
            auto& weak = slots[Key { index.identity, entryPath, sampleRate }];
            slot = weak.lock();

            if (slot == nullptr)
            {
                slot = std::make_shared<Slot>();
                weak = slot;
            }

            forgetExpiredSlots();
        }

        // Whoever comes first decodes, outside the table's lock; the others wait for that slot only.
        std::call_once (slot->decoded, [&] { slot->response = decode (index, entryPath, sampleRate); });

        if (slot->response == nullptr)
            return nullptr;

        // The response shares the slot's lifetime, so the slot stays in the table while any holder keeps it.
        return { slot, slot->response.get() };
    }

private:
    struct Key
    {
        std::uint64_t index;
        std::string entry;
        float rate;

        bool operator<(const Key& other) const
        {
            return std::tie (index, entry, rate) < std::tie (other.index, other.entry, other.rate);
        }
    };

    struct Slot
    {
        std::once_flag decoded;
        std::shared_ptr<const Response> response;
    };

    void forgetExpiredSlots()
    {
        for (auto it = slots.begin(); it != slots.end();)
            it = it->second.expired() ? slots.erase (it) : std::next (it);
    }

    std::mutex mutex;
    std::map<Key, std::weak_ptr<Slot>> slots;
};
} // namespace

std::shared_ptr<const Response> acquire (const ResourceIndex& index, const std::string& entryPath, float sampleRate)
{
    if (! (sampleRate > 0.0f))
        return nullptr;

    return ResponseCache::get().acquire (index, entryPath, sampleRate);
}

void Holder::handToKeeper() const
{
    for (const auto* slot : { &first, &previous, &current })
        if (auto response = slot->load())
        {
            const auto bytes = (response->left.size() + response->right.size()) * sizeof (float);
            ResourceKeeper::shared().keep (std::move (response), bytes);
        }
}

bool read (const ResourceIndex& index, const std::string& entryPath, float sampleRate, std::vector<float>& left,
           std::vector<float>& right)
{
    const auto response = acquire (index, entryPath, sampleRate);

    if (response == nullptr)
        return false;

    left = response->left;
    right = response->right;
    return true;
}

juce::File archiveFile (const std::string& fileName)
{
    return PluginProperties::getResourcesFolder().getChildFile (fileName);
}
} // namespace Sorvik::ImpulseResponseReference
