/*
 * Converts a broadcast between JSON and its typed form, and rejects a document that does not fit
 * instead of filling in defaults. fromJson passes both numbers through wholeNumber, which accepts
 * any JSON number kind but checks the range before converting. toJson writes the same four keys,
 * so its output can be read back by fromJson.
 */
#include "ProductDataBroadcastEntry.h"

#include <cmath>
#include <limits>
#include <stdexcept>

namespace
{
/** An integer as it is, a fractional number truncated toward zero, a bool only when allowed; in range of T. */
template <typename T>
T wholeNumber (const nlohmann::json& value, const char* key, bool boolAllowed)
{
    constexpr auto low = std::numeric_limits<T>::min(), high = std::numeric_limits<T>::max();

    if (value.is_boolean() && boolAllowed)
        return value.get<bool>() ? 1 : 0;

    // Tested first, because is_number_integer is also true for unsigned values.
    if (value.is_number_unsigned())
    {
        if (value.get<std::uint64_t>() <= (std::uint64_t) high)
            return (T) value.get<std::uint64_t>();
    }
    else if (value.is_number_integer())
    {
        const auto number = value.get<std::int64_t>();
        if (number >= (std::int64_t) low && number <= (std::int64_t) high)
            return (T) number;
    }
    else if (value.is_number_float())
    {
        // Compared as doubles before the conversion, which would be undefined out of range.
        const auto number = std::trunc (value.get<double>());
        // The upper bound is written as -low because the largest int64 has no exact double and
        // rounds up to 2^63, which would let 2^63 itself through. For int32, 2147483647.9
        // truncates to 2147483647 and passes, while 2147483648 fails. NaN fails both comparisons
        // and throws.
        if (number >= (double) low && number < -(double) low)
            return (T) number;
    }

    throw std::invalid_argument (std::string ("\"") + key + "\" is not a number of its range");
}
} // namespace

ProductDataBroadcastEntry ProductDataBroadcastEntry::fromJson (const nlohmann::json& document)
{
    ProductDataBroadcastEntry entry;
    entry.mLastModified = wholeNumber<std::int64_t> (document.at ("last_modified"), "last_modified", false);
    entry.mExpireInSeconds = wholeNumber<std::int32_t> (document.at ("expire_in_seconds"), "expire_in_seconds", true);
    entry.mNamespace = document.at ("_namespace").get<std::string>();
    entry.mValue = document.at ("value");
    return entry;
}

nlohmann::json ProductDataBroadcastEntry::toJson() const
{
    return { { "last_modified", mLastModified },
             { "expire_in_seconds", mExpireInSeconds },
             { "_namespace", mNamespace },
             { "value", mValue } };
}
