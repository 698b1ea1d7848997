#pragma once

#include <cstdint>
#include <string>

namespace Sorvik
{
/** Outcome of an operation whose failure is expected and reported rather than thrown. */
struct OperationResult
{
    bool succeeded = true;
    std::int32_t code = 0;
    std::string message = "OK";

    static OperationResult success()
    {
        return {};
    }
    static OperationResult failure (std::string text)
    {
        return { false, 0, std::move (text) };
    }
};
} // namespace Sorvik
