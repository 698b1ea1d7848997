#pragma once

#include <juce_core/juce_core.h>

#include <string>
#include <string_view>
#include <vector>

/**
    Character-level helpers the markup parser and the Markdown translator share. Both count positions in
    characters, so they work on UTF-32 copies of the text: indexing a juce::String by character walks its UTF-8
    from the start, which would make a long text cost the square of its length.
*/
namespace MarkupText
{
std::u32string toUtf32 (const juce::String& text);
juce::String toString (std::u32string_view text);

/** The lines of a text, split at a line feed, a carriage return and line feed, or a lone carriage return. An
    empty text has no lines; a text that ends with a line break has a last, empty line. */
std::vector<std::u32string> splitLines (std::u32string_view text);
juce::StringArray splitLines (const juce::String& text);

bool isWhitespace (char32_t c) noexcept;
bool startsWith (std::u32string_view text, std::u32string_view prefix) noexcept;
bool endsWith (std::u32string_view text, std::u32string_view suffix) noexcept;
bool contains (std::u32string_view text, std::u32string_view part) noexcept;
std::u32string_view trimStart (std::u32string_view text) noexcept;
std::u32string_view trimEnd (std::u32string_view text) noexcept;
std::u32string_view trim (std::u32string_view text) noexcept;
/** Every character of the text is one of the set's (true for an empty text). */
bool consistsOnlyOf (std::u32string_view text, std::u32string_view set) noexcept;
/** Replaces every occurrence, left to right, as juce::String::replace does. */
std::u32string replaceAll (std::u32string_view text, std::u32string_view from, std::u32string_view to);
} // namespace MarkupText
