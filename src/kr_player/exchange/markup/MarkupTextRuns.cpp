/*
 * Collects styled text as separate runs and turns them into one attributed string at the end.
 * addRun leaves no two neighbouring runs with equal font and colour, toAttributedString makes a
 * part of each run, and join folds the parts together in their order.
 */
#include "MarkupTextRuns.h"

#include "MarkupText.h"

void MarkupTextRuns::addRun (std::u32string_view text, const juce::Font& font, juce::Colour colour)
{
    if (text.empty())
        return;

    if (! runs.empty() && runs.back().colour == colour && runs.back().font == font)
    {
        runs.back().text.append (text);
        return;
    }

    runs.push_back ({ std::u32string (text), font, colour });
}

juce::AttributedString MarkupTextRuns::toAttributedString() const
{
    std::vector<juce::AttributedString> parts;
    parts.reserve (runs.size());

    for (const auto& run : runs)
    {
        juce::AttributedString part;
        part.append (MarkupText::toString (run.text), run.font, run.colour);
        parts.push_back (std::move (part));
    }

    auto result = join (std::move (parts));
    // Set on the joined result, since the parts carry only text, font and colour.
    result.setJustification (juce::Justification::left);
    result.setWordWrap (juce::AttributedString::byWord);
    return result;
}

juce::AttributedString MarkupTextRuns::join (std::vector<juce::AttributedString> parts)
{
    // Level by level: neighbours already differ, so JUCE's merge only ever joins at the seam.
    while (parts.size() > 1)
    {
        size_t kept = 0;
        for (size_t i = 0; i < parts.size(); i += 2)
        {
            // An odd last part has no partner and moves up unchanged, so 5 parts become 3, then 2,
            // then 1.
            if (i + 1 < parts.size())
                parts[i].append (parts[i + 1]);
            if (kept != i)
                parts[kept] = std::move (parts[i]);
            ++kept;
        }
        parts.resize (kept);
    }

    return parts.empty() ? juce::AttributedString() : std::move (parts.front());
}
