#include "SyncConfigNamespace.h"

#include "DbStorage.h"

#include "core/codecs/JsonNestingLimit.h"

#include <cmath>
#include <iostream>
#include <limits>

nlohmann::json syncConfigItemsToJson (const SyncConfigItemMap& items)
{
    auto json = nlohmann::json::object();
    for (const auto& [key, item] : items)
        json[key] = { { "timestamp", item.mTimestamp }, { "value", item.mValue } };
    return json;
}

namespace
{
/**
    Milliseconds as a 64-bit integer: an integer as it is, a fractional number truncated towards zero. A number
    the 64-bit integer cannot hold (1.5e32, or an unsigned one above its largest) fails with nlohmann::json's
    out-of-range error before any conversion, which would be undefined or would wrap.
*/
std::int64_t timestampOf (const nlohmann::json& timestamp)
{
    constexpr auto largest = std::numeric_limits<std::int64_t>::max();

    if (timestamp.is_number_unsigned())
    {
        if (timestamp.get<std::uint64_t>() <= (std::uint64_t) largest)
            return (std::int64_t) timestamp.get<std::uint64_t>();
    }
    else if (timestamp.is_number_integer())
    {
        return timestamp.get<std::int64_t>();
    }
    else if (timestamp.is_number_float())
    {
        // -2^63 is exact in a double, 2^63 is the first value above the range.
        const auto whole = std::trunc (timestamp.get<double>());
        if (whole >= -9223372036854775808.0 && whole < 9223372036854775808.0)
            return (std::int64_t) whole;
    }
    else
    {
        throw nlohmann::json::type_error::create (
            302, "type must be number, but is " + std::string (timestamp.type_name()), &timestamp);
    }

    throw nlohmann::json::out_of_range::create (406, "timestamp " + timestamp.dump() + " is out of range", &timestamp);
}
} // namespace

SyncConfigItemMap syncConfigItemsFromJson (const nlohmann::json& json)
{
    if (! json.is_object())
        throw nlohmann::json::type_error::create (302, "type must be object, but is " + std::string (json.type_name()),
                                                  &json);

    SyncConfigItemMap items;
    for (const auto& [key, entry] : json.items())
    {
        if (! entry.is_object())
            throw nlohmann::json::type_error::create (
                302, "type must be object, but is " + std::string (entry.type_name()), &entry);

        SyncConfigItem item;
        item.mValue = entry.at ("value");
        item.mTimestamp = timestampOf (entry.at ("timestamp"));
        items.emplace (key, std::move (item));
    }
    return items;
}

SyncConfigNamespace::SyncConfigNamespace (std::string name, std::string userId, bool syncWithServer, DbStorage& storage)
    : mNamespace (std::move (name))
    , mUserId (std::move (userId))
    , mSyncWithServer (syncWithServer)
{
    saveToDb (storage);
    mDirty = true;
}

void SyncConfigNamespace::setItem (const std::string& key, const nlohmann::json& value, std::int64_t timestamp)
{
    mItems[key] = SyncConfigItem { value, timestamp };
    mDirty = true;
}

void SyncConfigNamespace::mergeFrom (const SyncConfigNamespace& other)
{
    if (other.mUserId != mUserId)
        return;

    for (const auto& [key, item] : other.mItems)
    {
        const auto mine = mItems.find (key);
        if (mine == mItems.end() || mine->second.mTimestamp < item.mTimestamp)
            setItem (key, item.mValue, item.mTimestamp);
    }
}

void SyncConfigNamespace::saveToDb (DbStorage& storage)
{
    const DbStorage::ExclusiveTransaction transaction (storage);
    auto& table = storage.mStorage.configNamespaces;
    const auto stored = table.getOptional ({ mUserId, mNamespace });

    if (! stored.has_value())
    {
        table.replace (*this);
        return;
    }

    // A row whose items do not read would fail every later load: ours take its place.
    if (stored->hasDamagedItems())
    {
        std::cout << "Stored settings of namespace " << mNamespace << " did not read and were replaced" << std::endl;
        table.replace (*this);
        return;
    }

    mergeFrom (*stored);
    table.update (*this);
}

std::string SyncConfigNamespace::getItemsText() const
{
    return syncConfigItemsToJson (mItems).dump();
}

void SyncConfigNamespace::setItemsText (const std::string& text)
{
    try
    {
        // A row nested deeper than any item map is refused before the parser and the copies after it recurse
        // through it: read again at every start, it would end the host every time.
        if (! Sorvik::JsonNestingLimit::allows (text))
            throw nlohmann::json::parse_error::create (101, 0, Sorvik::JsonNestingLimit::refusal, nullptr);

        mItems = syncConfigItemsFromJson (nlohmann::json::parse (text));
        itemsDamaged = false;
    }
    catch (const nlohmann::json::exception&)
    {
        mItems.clear();
        itemsDamaged = true;
    }
}
