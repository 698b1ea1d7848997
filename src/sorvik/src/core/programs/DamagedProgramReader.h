#pragma once

#include "Program.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string_view>

namespace Sorvik
{
/**
    What a damaged program document (cut short, or with a few bytes changed) still says.

    A host hands back exactly the bytes it saved; one lost byte made the whole state unreadable, the restore fell
    back to the default program and the host's next save wrote that over the user's work. This reader finds each
    member the layout knows by its key, as the writer spells it, and takes its value only where it reads whole up
    to the member's end, so a value cut in half is never taken for a smaller one.
*/
class DamagedProgramReader
{
public:
    /** The layout's program document with every parameter value, attribute and program field that reads whole in
        the text; nothing when no parameter value or attribute reads. */
    static std::optional<nlohmann::json> read (std::string_view text, const Program& layout);
};
} // namespace Sorvik
