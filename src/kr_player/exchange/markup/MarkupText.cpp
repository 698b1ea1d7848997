/*
 * Converts between juce::String and UTF-32 and supplies the splitting, trimming and searching done
 * on the latter. Text comes in through toUtf32, is cut and compared as views, and leaves through
 * toString. The trims return views into the caller's characters, which must outlive them, while
 * toUtf32, splitLines and replaceAll return copies.
 */
#include "MarkupText.h"

namespace MarkupText
{
std::u32string toUtf32 (const juce::String& text)
{
    const auto utf32 = text.toUTF32();
    return std::u32string (reinterpret_cast<const char32_t*> (utf32.getAddress()), utf32.length());
}

juce::String toString (std::u32string_view text)
{
    if (text.empty())
        return {};

    // A NUL ends a juce::String, so what follows one is lost as it would be anywhere else in JUCE.
    const auto* start = reinterpret_cast<const juce::juce_wchar*> (text.data());
    // A view has no terminating NUL of its own, so the end has to be passed along with the start.
    return juce::String (juce::CharPointer_UTF32 (start), juce::CharPointer_UTF32 (start + text.size()));
}

std::vector<std::u32string> splitLines (std::u32string_view text)
{
    std::vector<std::u32string> lines;
    if (text.empty())
        return lines;

    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i)
    {
        if (text[i] != U'\n' && text[i] != U'\r')
            continue;

        lines.emplace_back (text.substr (start, i - start));
        // Skips the second half of a CR LF pair, so "a\r\nb" gives "a" and "b" with no empty line
        // between.
        if (text[i] == U'\r' && i + 1 < text.size() && text[i + 1] == U'\n')
            ++i;
        start = i + 1;
    }

    lines.emplace_back (text.substr (start));
    return lines;
}

juce::StringArray splitLines (const juce::String& text)
{
    juce::StringArray result;
    const auto utf32 = toUtf32 (text);
    for (const auto& line : splitLines (std::u32string_view (utf32)))
        result.add (toString (line));
    return result;
}

bool isWhitespace (char32_t c) noexcept
{
    return juce::CharacterFunctions::isWhitespace ((juce::juce_wchar) c);
}

bool startsWith (std::u32string_view text, std::u32string_view prefix) noexcept
{
    return text.substr (0, prefix.size()) == prefix;
}

bool endsWith (std::u32string_view text, std::u32string_view suffix) noexcept
{
    // The size test must come first: with a longer suffix the subtraction would wrap round and
    // substr would throw out of a noexcept function.
    return text.size() >= suffix.size() && text.substr (text.size() - suffix.size()) == suffix;
}

bool contains (std::u32string_view text, std::u32string_view part) noexcept
{
    return text.find (part) != std::u32string_view::npos;
}

std::u32string_view trimStart (std::u32string_view text) noexcept
{
    size_t i = 0;
    while (i < text.size() && isWhitespace (text[i]))
        ++i;
    return text.substr (i);
}

std::u32string_view trimEnd (std::u32string_view text) noexcept
{
    auto end = text.size();
    while (end > 0 && isWhitespace (text[end - 1]))
        --end;
    return text.substr (0, end);
}

std::u32string_view trim (std::u32string_view text) noexcept
{
    return trimEnd (trimStart (text));
}

bool consistsOnlyOf (std::u32string_view text, std::u32string_view set) noexcept
{
    for (auto c : text)
        if (set.find (c) == std::u32string_view::npos)
            return false;
    return true;
}

std::u32string replaceAll (std::u32string_view text, std::u32string_view from, std::u32string_view to)
{
    // An empty pattern matches everywhere without moving start on, so the loop below would never
    // end.
    if (from.empty())
        return std::u32string (text);

    std::u32string result;
    result.reserve (text.size());

    size_t start = 0;
    for (auto found = text.find (from); found != std::u32string_view::npos; found = text.find (from, start))
    {
        result.append (text.substr (start, found - start));
        result.append (to);
        // The search resumes behind the match in the source, so inserted text is never searched:
        // replacing "**" by "X" in "***" gives "X*".
        start = found + from.size();
    }

    result.append (text.substr (start));
    return result;
}
} // namespace MarkupText
