#include "DamagedProgramReader.h"

#include <cctype>
#include <cmath>
#include <string>

namespace Sorvik
{
namespace
{
std::size_t skipSpaces (std::string_view text, std::size_t at)
{
    while (at < text.size() && std::isspace (static_cast<unsigned char> (text[at])) != 0)
        ++at;

    return at;
}

/** The JSON scalar starting at `at` (a string, number, true, false or null), when it is whole and followed by
    one of the characters in `ends`. Objects and arrays are left alone. */
std::optional<nlohmann::json> scalarAt (std::string_view text, std::size_t at, std::string_view ends)
{
    at = skipSpaces (text, at);

    if (at >= text.size())
        return std::nullopt;

    auto end = at;

    if (text[at] == '"')
    {
        for (end = at + 1; end < text.size() && text[end] != '"'; ++end)
            if (text[end] == '\\')
                ++end;

        if (end >= text.size())
            return std::nullopt;

        ++end;
    }
    else
    {
        while (end < text.size() && ends.find (text[end]) == std::string_view::npos
               && std::isspace (static_cast<unsigned char> (text[end])) == 0)
            ++end;
    }

    const auto after = skipSpaces (text, end);

    if (end == at || after >= text.size() || ends.find (text[after]) == std::string_view::npos)
        return std::nullopt;

    auto value = nlohmann::json::parse (text.substr (at, end - at), nullptr, false);

    if (value.is_discarded() || value.is_structured() || (value.is_number_float() && ! std::isfinite (value.get<double>())))
        return std::nullopt;

    return value;
}

/** The value of the member `"key":` searched from `from`, read as a whole scalar. */
std::optional<nlohmann::json> memberValue (std::string_view text, const std::string& key, std::size_t from,
                                           std::string_view ends)
{
    const auto quoted = nlohmann::json (key).dump() + ":";
    const auto at = text.find (quoted, from);
    return at == std::string_view::npos ? std::nullopt : scalarAt (text, at + quoted.size(), ends);
}

/** Replaces the value with what the text holds for the key, when that reads and has the same kind. */
bool take (nlohmann::json& value, std::string_view text, const std::string& key, std::size_t from)
{
    const auto read = memberValue (text, key, from, ",}");

    if (! read || (read->is_string() != value.is_string()) || (read->is_boolean() != value.is_boolean()))
        return false;

    value = *read;
    return true;
}
} // namespace

std::optional<nlohmann::json> DamagedProgramReader::read (std::string_view text, const Program& layout)
{
    auto document = layout.toJson();
    int valuesRead = 0;

    // Each stored parameter is a one-member object: {"Name":0.5}.
    for (auto& parameter : document["Parameters"])
        for (auto& [name, value] : parameter.items())
        {
            const auto quoted = "{" + nlohmann::json (name).dump() + ":";

            if (const auto at = text.find (quoted); at != std::string_view::npos)
                if (const auto read = scalarAt (text, at + quoted.size(), "}"); read && read->is_number())
                {
                    value = *read;
                    ++valuesRead;
                }
        }

    // Only past the attributes' own key: "Session Metadata" holds other values under other keys.
    if (const auto metadata = text.find ("\"Metadata\":"); metadata != std::string_view::npos)
        for (auto& [key, value] : document["Metadata"].items())
            if (! value.is_structured() && take (value, text, key, metadata))
                ++valuesRead;

    if (valuesRead == 0)
        return std::nullopt;

    for (const auto* key : { "Name", "UserID", "UserName", "IdFromVX", "Favourited" })
        take (document[key], text, key, 0);

    if (const auto attributes = text.find ("\"Attributes\":"); attributes != std::string_view::npos)
        for (const auto* key : { "Bank", "Version" })
            take (document["Attributes"][key], text, key, attributes);

    return document;
}
} // namespace Sorvik
