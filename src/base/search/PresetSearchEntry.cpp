/*
 * Prepares preset text for searching; both helpers go through juce::String, so they work on
 * characters rather than single bytes.
 */
#include "PresetSearchEntry.h"

#include <juce_core/juce_core.h>

std::string toSearchLowerCase (const std::string& text)
{
    return juce::String::fromUTF8 (text.data(), static_cast<int> (text.size())).toLowerCase().toStdString();
}

std::string toSearchTrimmed (const std::string& text)
{
    return juce::String::fromUTF8 (text.data(), static_cast<int> (text.size())).trim().toStdString();
}

// nameKey is built from the member itemName because the parameter item has been moved from;
// itemName must therefore stay declared before nameKey.
PresetSearchEntry::PresetSearchEntry (std::string group, std::string item, std::string text)
    : groupName (std::move (group))
    , itemName (std::move (item))
    , searchText (std::move (text))
    , nameKey (toSearchTrimmed (toSearchLowerCase (itemName)))
{
}
