#pragma once

#include <string>

/** Lower-cases UTF-8 text code point by code point, as juce::String::toLowerCase does. */
std::string toSearchLowerCase (const std::string& text);

/** Removes white space at both ends of UTF-8 text, as juce::String::trim does. */
std::string toSearchTrimmed (const std::string& text);

/**
    One searchable preset: the folder or pack it belongs to (hits are grouped by it), its shown name, the
    lower-cased text the fuzzy match runs on and the lower-cased, trimmed name the whole-query test runs on.
*/
struct PresetSearchEntry
{
    /** The search text is taken over as given: whoever builds the entry lower-cases it. */
    PresetSearchEntry (std::string groupName, std::string itemName, std::string searchText);

    std::string groupName;
    std::string itemName;
    std::string searchText;
    std::string nameKey;
};
