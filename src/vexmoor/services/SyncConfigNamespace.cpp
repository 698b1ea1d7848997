#include "SyncConfigNamespace.h"

#include "DbStorage.h"

#include <cmath>
#include <iostream>

nlohmann::json syncConfigItemsToJson (const SyncConfigItemMap& items)
{
    auto json = nlohmann::json::object();
    for (const auto& [key, item] : items)
        json[key] = { { "timestamp", item.mTimestamp }, { "value", item.mValue } };
    return json;
}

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

        const auto& timestamp = entry.at ("timestamp");
        SyncConfigItem item;
        item.mValue = entry.at ("value");
        item.mTimestamp = timestamp.is_number_float() ? (std::int64_t) std::trunc (timestamp.get<double>())
                                                      : timestamp.get<std::int64_t>();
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
        mItems = syncConfigItemsFromJson (nlohmann::json::parse (text));
        itemsDamaged = false;
    }
    catch (const nlohmann::json::exception&)
    {
        mItems.clear();
        itemsDamaged = true;
    }
}
