#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>

/**
    One product-data broadcast of the exchange: a namespace's value (for "assistant", the mix assistant's
    configuration) with the time it was last changed and how long it stays valid. Stored in the synchronised
    settings' local namespace as {"last_modified", "expire_in_seconds", "_namespace", "value"}.
*/
struct ProductDataBroadcastEntry
{
    std::string mNamespace;
    nlohmann::json mValue;
    /** Seconds since 1970. */
    std::int64_t mLastModified = 0;
    std::int32_t mExpireInSeconds = 0;

    /**
        Reads "last_modified" (an integer, or a fractional number truncated toward zero), "expire_in_seconds" (an
        integer, a fractional number truncated, or a bool as 0 or 1), "_namespace" (a text) and "value" (any),
        in that order. Throws when the document is not an object, a member is missing or of another type, or a
        number does not fit its field.
    */
    static ProductDataBroadcastEntry fromJson (const nlohmann::json& document);

    /** The stored form. */
    nlohmann::json toJson() const;
};
