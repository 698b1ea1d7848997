// The synchronised settings' item maps as they come from outside: a stored "config_namespaces" row read back from
// the local database, and an element of a "/v1/user_config_sync" reply read as the settings' worker reads it. A
// text must be read or refused, never crash; what is read must come out the same after it is written again.

#include "core/codecs/JsonNestingLimit.h"
#include "services/SyncConfigNamespace.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace
{
bool sameItems (const SyncConfigItemMap& a, const SyncConfigItemMap& b)
{
    if (a.size() != b.size())
        return false;
    for (const auto& [key, item] : a)
    {
        const auto other = b.find (key);
        if (other == b.end() || other->second.mTimestamp != item.mTimestamp || other->second.mValue != item.mValue)
            return false;
    }
    return true;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    const std::string text (reinterpret_cast<const char*> (data), size);

    // A stored row: read, or refused as damaged.
    SyncConfigNamespace row;
    row.setItemsText (text);
    if (! row.hasDamagedItems())
    {
        SyncConfigNamespace again;
        again.setItemsText (row.getItemsText());
        if (again.hasDamagedItems() || ! sameItems (row.mItems, again.mItems))
            std::abort();
    }

    // A reply: parsed under the nesting limit as the request core parses it, each element's items read back
    // through their JSON text as the worker does.
    juce::var reply;
    if (Sorvik::JsonNestingLimit::parse (juce::String::fromUTF8 (text.data(), (int) text.size()), reply).failed()
        || ! reply.isArray())
        return 0;

    for (const auto& element : *reply.getArray())
    {
        if (! element.isObject() || ! element.hasProperty ("items"))
            continue;
        try
        {
            (void) syncConfigItemsFromJson (
                Sorvik::JsonNestingLimit::parseDocument (juce::JSON::toString (element["items"], true).toStdString()));
        }
        catch (const nlohmann::json::exception&)
        {
        }
    }

    return 0;
}
