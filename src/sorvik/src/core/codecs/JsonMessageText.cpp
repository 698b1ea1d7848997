#include "JsonMessageText.h"

#include <nlohmann/json.hpp>

namespace Sorvik
{
std::string jsonMessageText (const nlohmann::json& value) noexcept
{
    try
    {
        return value.dump (-1, ' ', false, nlohmann::json::error_handler_t::replace);
    }
    catch (...)
    {
        // Out of memory: the refusal goes out without the value.
        return {};
    }
}
} // namespace Sorvik
