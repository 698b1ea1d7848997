/*
 * Checks the fixed words of the exchange: three tables from a word to a number, the texts of
 * message and group names, and the reading of a user record's accumulation status. The tables are
 * compared row by row, matched against enum values that must stay equal to them, and then probed
 * with near misses. The tests share these tables, so two of them end by checking sizes, which
 * would show a row added by a lookup.
 */
#include "api/VexmoorVocabulary.h"
#include "api/VexmoorUserInfo.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <unordered_map>

namespace
{
using Table = std::unordered_map<std::string, int>;

// Sorts the rows by word, so a failed comparison prints them in a steady order rather than in hash
// order.
std::map<std::string, int> rowsOf (const Table& table)
{
    return { table.begin(), table.end() };
}

TEST (ExchangeVocabulary, TablesHoldExactlyTheirRows)
{
    EXPECT_EQ (rowsOf (monetizationStateByName), (std::map<std::string, int> { { "non_eligible", 0 },
                                                                               { "eligible", 1 },
                                                                               { "request_pending", 2 },
                                                                               { "enabled", 3 },
                                                                               { "manual_suspend", 4 } }));
    EXPECT_EQ (rowsOf (notificationTypeByName),
               (std::map<std::string, int> { { "trace_pack", 0 }, { "downloadable_pack", 1 } }));
    EXPECT_EQ (rowsOf (discoverItemTypeByName),
               (std::map<std::string, int> { { "preset", 0 }, { "downloadable_pack", 1 } }));

    // 1.0 is the standard container's default: on average no more than one row to a bucket.
    for (const auto* table : { &monetizationStateByName, &notificationTypeByName, &discoverItemTypeByName })
        EXPECT_FLOAT_EQ (table->max_load_factor(), 1.0f);

    // The enums and the tables hold the same numbers separately. Reordering an enum would still
    // compile, and these casts catch it; at() throws if the word itself is missing.
    EXPECT_EQ ((int) NotificationType::DownloadablePack, notificationTypeByName.at ("downloadable_pack"));
    EXPECT_EQ ((int) DiscoverItemType::DownloadablePack, discoverItemTypeByName.at ("downloadable_pack"));
    EXPECT_EQ ((int) VexmoorMonetizationState::manualSuspend, monetizationStateByName.at ("manual_suspend"));
}

TEST (ExchangeVocabulary, LookupsAreExactAndNeverInsert)
{
    struct Case
    {
        const Table* table;
        const char* word;
        std::optional<int> expected;
    };

    // The misses differ from a real word by case or by one space, are empty or a digit, or belong
    // to another table: "preset" is a discover item type but not a notification type.
    const Case cases[] = {
        { &monetizationStateByName, "eligible", 1 },
        { &monetizationStateByName, "Eligible", std::nullopt },
        { &monetizationStateByName, " eligible", std::nullopt },
        { &monetizationStateByName, "eligible ", std::nullopt },
        { &monetizationStateByName, "", std::nullopt },
        { &monetizationStateByName, "1", std::nullopt },
        { &notificationTypeByName, "downloadable_pack", 1 },
        { &notificationTypeByName, "preset", std::nullopt },
        { &discoverItemTypeByName, "downloadable_pack", 1 },
        { &discoverItemTypeByName, "trace_pack", std::nullopt },
        { &discoverItemTypeByName, "PRESET", std::nullopt },
    };

    for (const auto& c : cases)
    {
        // find leaves the table as it is, whereas operator[] would add a missing word with the
        // value 0.
        const auto found = c.table->find (c.word);
        const auto value = found == c.table->end() ? std::nullopt : std::optional<int> (found->second);
        EXPECT_EQ (value, c.expected) << '"' << c.word << '"';
    }

    EXPECT_EQ (monetizationStateByName.size(), 5u);
    EXPECT_EQ (notificationTypeByName.size(), 2u);
    EXPECT_EQ (discoverItemTypeByName.size(), 2u);
}

TEST (ExchangeVocabulary, UserRecordsReadTheStateThroughTheTable)
{
    struct Case
    {
        const char* json;
        std::optional<VexmoorMonetizationState> expected;
    };

    const Case cases[] = {
        { R"({"accumulation_status":"eligible"})", VexmoorMonetizationState::eligible },
        { R"({"accumulation_status":"enabled"})", VexmoorMonetizationState::enabled },
        { R"({"accumulation_status":"Eligible"})", std::nullopt },
        { R"({"accumulation_status":" eligible"})", std::nullopt },
        { R"({"accumulation_status":""})", std::nullopt },
        { R"({"accumulation_status":1})", std::nullopt },
        { "{}", std::nullopt },
    };

    for (const auto& c : cases)
    {
        VexmoorUserInfo info;
        // Starts from a state no row expects, so an unknown word, a number or a missing key must
        // clear the field rather than leave it alone.
        info.mAccumulationStatus = VexmoorMonetizationState::requestPending;
        // Each row is a JSON object, so getDynamicObject is not null, and the parsed value lives
        // until the call has ended.
        VexmoorUserInfo::fromJson (*juce::JSON::parse (c.json).getDynamicObject(), info);
        EXPECT_EQ (info.mAccumulationStatus, c.expected) << c.json;
    }

    // Reading records with unknown words such as "Eligible" must not have added them either.
    EXPECT_EQ (monetizationStateByName.size(), 5u);
}

TEST (ExchangeVocabulary, NamesAreExactlyTheirTexts)
{
    EXPECT_EQ (numNotificationsUpdatedMessage, "NUM_NOTIFICATIONS_UPDATED");
    EXPECT_EQ (downloadableContentUpdatedMessage, "DOWNLOADABLE_CONTENT_UPDATED");
    EXPECT_EQ (assistantBroadcastDataUpdatedMessage, "ASSISTANT_BROADCAST_DATA_UPDATED");
    EXPECT_EQ (artistExpansionsGroupName, "Artist Expansions");
    // 6 letters, a space and 10 letters make 17, so no terminator is counted.
    EXPECT_EQ (artistExpansionsGroupName.size(), 17u);
    EXPECT_EQ (discoverGroupName, "Discover");
}
} // namespace
