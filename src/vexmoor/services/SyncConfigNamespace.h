#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <unordered_map>

class DbStorage;

/** One setting: any JSON value and the wall-clock time of the change that made it, in ms since 1970. */
struct SyncConfigItem
{
    nlohmann::json mValue;
    std::int64_t mTimestamp = 0;
};

using SyncConfigItemMap = std::unordered_map<std::string, SyncConfigItem>;

/** The JSON form of an item map: {"name":{"timestamp":...,"value":...},...}, names in byte order. */
nlohmann::json syncConfigItemsToJson (const SyncConfigItemMap& items);

/** Reads the JSON form; throws nlohmann::json's type or out-of-range error when anything in it is off, so the
    whole map is refused. A fractional timestamp is truncated towards zero. */
SyncConfigItemMap syncConfigItemsFromJson (const nlohmann::json& json);

/**
    One namespace of a user's settings, and one row of the local database's "config_namespaces" table (key:
    user id, then name). mDirty marks changes the server has not confirmed yet.
*/
class SyncConfigNamespace
{
public:
    /** An empty row, for reading one from the database. */
    SyncConfigNamespace() = default;

    /** Takes in what the database holds for this user and name, writes the row back, and marks the
        namespace dirty, so a synchronised one is sent in the next pass. Database errors pass on. */
    SyncConfigNamespace (std::string name, std::string userId, bool syncWithServer, DbStorage& storage);

    /** Inserts or replaces the item; the namespace becomes dirty. */
    void setItem (const std::string& key, const nlohmann::json& value, std::int64_t timestamp);

    /** Takes in the other's items that are newer than ours or that we lack (equal timestamps keep ours);
        nothing when the other belongs to another user. Items are never removed. */
    void mergeFrom (const SyncConfigNamespace& other);

    /** In one exclusive transaction: reads the stored row, merges it in, and writes the result (a stored
        row whose items do not read is replaced by ours, with a line on standard output). */
    void saveToDb (DbStorage& storage);

    /** The "mItems" column: the items' compact JSON text. Reading a text that is not an item map leaves the
        items empty and marks the row damaged instead of throwing. */
    std::string getItemsText() const;
    void setItemsText (const std::string& text);

    bool hasDamagedItems() const noexcept
    {
        return itemsDamaged;
    }

    std::string mNamespace;
    SyncConfigItemMap mItems;
    std::string mUserId;
    bool mDirty = false;
    /** Whether the worker sends this namespace to the server; not stored. */
    bool mSyncWithServer = false;

private:
    bool itemsDamaged = false;
};
