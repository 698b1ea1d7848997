/*
 * Trims blanks and lowers capitals on a copy, leaving the caller's text alone.
 */
#include "ParameterText.h"

namespace Sorvik
{
namespace
{
bool isBlank (char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
} // namespace

std::string trimmedText (const std::string& text)
{
    std::string::size_type first = 0;
    std::string::size_type end = text.size();

    while (first < end && isBlank (text[first]))
        ++first;

    // Stopping at first matters for a text of blanks only: both positions meet at its end and the
    // result is empty.
    while (end > first && isBlank (text[end - 1]))
        --end;

    return text.substr (first, end - first);
}

std::string lowerCasedText (const std::string& text)
{
    std::string lowered = text;

    for (char& c : lowered)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char> (c - 'A' + 'a');

    return lowered;
}
} // namespace Sorvik
