#pragma once

#include <nlohmann/json_fwd.hpp>

#include <string>

namespace Sorvik
{
/**
    A JSON value as compact text for a refusal message. Never throws: the library's own dump throws on a string
    whose bytes are not UTF-8, which a damaged preset can hold, and the refusal of that preset must still be
    built. Such bytes show as U+FFFD; an empty text stands for a value that could not be written at all.
*/
std::string jsonMessageText (const nlohmann::json& value) noexcept;
} // namespace Sorvik
