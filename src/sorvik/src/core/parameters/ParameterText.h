#pragma once

#include <string>

namespace Sorvik
{
/** The text rules shared by the range slices and the parameters that own them. Both work byte by byte and
    ignore the global locale, so typed text maps to the same value whatever locale the host has set. */

/** Without leading and trailing blanks of the C locale (space, tab, line feed, vertical tab, form feed,
    carriage return). */
std::string trimmedText (const std::string& text);

/** With ASCII capitals made small; every other byte is kept. */
std::string lowerCasedText (const std::string& text);
} // namespace Sorvik
