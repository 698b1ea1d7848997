// Markdown as the exchange writes its longer texts, rewritten line by line into the display's markup. Only the
// constructs below are translated; headings and numbered items are the same in both, and everything else
// passes through to be read by the markup's own rules.

#include "BarelyMLDisplay.h"

#include "MarkupText.h"

#include <algorithm>

namespace
{
using MarkupText::contains;
using MarkupText::startsWith;
using MarkupText::trimStart;
constexpr auto npos = std::u32string_view::npos;

/** "* " and "+ " bullets become "- ", keeping the leading white space that nests them. */
void translateBullets (std::u32string& line)
{
    const auto trimmed = trimStart (line);
    if (startsWith (trimmed, U"* ") || startsWith (trimmed, U"+ "))
        line[line.size() - trimmed.size()] = U'-';
}

/** "![alt](name)" becomes "{{name}}": the alternative text goes, whatever stands in the parentheses stays. */
void translateImages (std::u32string& line)
{
    for (size_t from = 0;;)
    {
        const auto open = line.find (U"![", from);
        if (open == npos)
            return;

        const auto middle = line.find (U"](", open + 2);
        const auto lastMiddle = line.rfind (U"](");
        if (middle == npos || line.find (U')', lastMiddle + 2) == npos)
            return;

        const auto close = line.find (U')', middle + 2);
        line = line.substr (0, open) + U"{{" + line.substr (middle + 2, close - middle - 2) + U"}}"
               + line.substr (close + 1);

        // Nothing before the image can open another one.
        from = open;
    }
}

/** "[text](target)" becomes "[[target|text]]", every one of the line; searching goes on after each link. */
void translateLinks (std::u32string& line)
{
    for (size_t from = 0;;)
    {
        const auto open = line.find (U'[', from);
        if (open == npos)
            return;

        const auto middle = line.find (U"](", open + 1);
        const auto lastMiddle = line.rfind (U"](");
        if (middle == npos || lastMiddle < from || line.find (U')', lastMiddle + 2) == npos)
            return;

        const auto close = line.find (U')', middle + 2);
        const auto text = line.substr (open + 1, middle - open - 1);
        const auto target = line.substr (middle + 2, close - middle - 2);
        const auto link = U"[[" + target + U"|" + text + U"]]";

        line = line.substr (0, open) + link + line.substr (close + 1);
        from = open + link.size();
    }
}

/** "<https://...>", "<http://...>" and "<mailto:...>" become "[[address]]"; the first "<" that opens none of
    them ends the search. */
void translateAutomaticLinks (std::u32string& line)
{
    for (;;)
    {
        const auto open = line.find (U'<');
        const auto close = open == npos ? npos : line.find (U'>', open + 1);
        if (close == npos)
            return;

        const auto address = std::u32string_view (line).substr (open + 1, close - open - 1);
        if (! (startsWith (address, U"http://") || startsWith (address, U"https://")
               || startsWith (address, U"mailto:")))
            return;

        line = line.substr (0, open) + U"[[" + std::u32string (address) + U"]]" + line.substr (close + 1);
    }
}

bool isSeparatorRow (std::u32string_view line)
{
    return ! line.empty() && MarkupText::consistsOnlyOf (line, U"| -\t");
}

/** The emphasis pass over everything but link targets and image names: "**" and "__" become the markup's bold
    "*", a single "*" its italic "_". Targets and names are kept as they are, so an address holding "__" or
    "*" still opens where it says. */
std::u32string translateEmphasis (std::u32string_view text)
{
    static constexpr std::u32string_view placeholder = U"%%%BarelyML%%%Bold%%%";

    const auto translate = [] (std::u32string_view part)
    {
        auto result = MarkupText::replaceAll (part, U"**", placeholder);
        result = MarkupText::replaceAll (result, U"__", placeholder);
        result = MarkupText::replaceAll (result, U"*", U"_");
        return MarkupText::replaceAll (result, placeholder, U"*");
    };

    std::u32string result;
    result.reserve (text.size());

    size_t plainStart = 0;
    size_t position = 0;
    while (position < text.size())
    {
        // A protected span never crosses a line break, as neither links nor images do in the markup.
        const auto lineEnd = std::min (text.find (U'\n', position), text.size());
        const auto line = text.substr (0, lineEnd);

        const auto link = line.find (U"[[", position);
        const auto image = line.find (U"{{", position);
        const auto open = std::min (link, image);
        if (open == npos)
        {
            position = lineEnd + 1;
            continue;
        }

        const auto isLink = open == link;
        const auto close = line.find (isLink ? U"]]" : U"}}", open + 2);
        if (close == npos)
        {
            position = open + 2;
            continue;
        }

        // A link's target ends at its "|"; a link without one shows its target, which is kept whole.
        auto protectedEnd = close;
        if (isLink)
            protectedEnd = std::min (close, line.find (U'|', open + 2));

        result.append (translate (text.substr (plainStart, open + 2 - plainStart)));
        result.append (text.substr (open + 2, protectedEnd - open - 2));
        plainStart = position = protectedEnd;
    }

    result.append (translate (text.substr (plainStart)));
    return result;
}
} // namespace

juce::String BarelyMLDisplay::translateMarkdown (const juce::String& markdown)
{
    const auto utf32 = MarkupText::toUtf32 (markdown);
    const auto lines = MarkupText::splitLines (std::u32string_view (utf32));

    std::u32string result;
    result.reserve (utf32.size() + utf32.size() / 8);
    auto inTable = false;

    for (size_t i = 0; i < lines.size(); ++i)
    {
        auto line = lines[i];
        translateBullets (line);
        translateImages (line);
        translateLinks (line);
        translateAutomaticLinks (line);

        // A separator row under a header, or a rule inside a table, is dropped with its line feed.
        if (inTable && isSeparatorRow (line))
            continue;

        if (startsWith (MarkupText::trim (line), U"|"))
        {
            if (! inTable)
            {
                const auto header =
                    i + 1 < lines.size() && isSeparatorRow (lines[i + 1]) && MarkupText::contains (lines[i + 1], U"-");
                if (header)
                {
                    std::replace (line.begin(), line.end(), U'|', U'^');
                    inTable = true;
                }
            }
        }
        else
        {
            inTable = false;
        }

        result.append (line);
        if (i + 1 < lines.size())
            result.push_back (U'\n');
    }

    return MarkupText::toString (translateEmphasis (result));
}
