#include "core/codecs/JsonMessageText.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace
{
using nlohmann::json;

// The library's own dump throws on bytes that are not UTF-8, so a refusal built from it threw instead.
TEST (JsonMessageText, WritesCompactJsonAndNeverThrows)
{
    const struct
    {
        json value;
        const char* expected;
    } cases[] = {
        { json (2.5), "2.5" },
        { json ("3"), "\"3\"" },
        { json::array ({ 1, true, nullptr }), "[1,true,null]" },
        { json::object ({ { "k", "v" } }), "{\"k\":\"v\"}" },
        { json ("\xff"), "\"\xef\xbf\xbd\"" },
        { json ("ok \xc3 then"), "\"ok \xef\xbf\xbd then\"" },
        { json::object ({ { "\xfe", json::array ({ "\x80\x80" }) } }),
          "{\"\xef\xbf\xbd\":[\"\xef\xbf\xbd\xef\xbf\xbd\"]}" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (Sorvik::jsonMessageText (c.value), c.expected);
}
} // namespace
