#pragma once

#include <juce_graphics/juce_graphics.h>

#include <string>
#include <string_view>
#include <vector>

/**
    The runs of one block's formatted text while the parser builds it: text with one font and colour each,
    neighbours of equal font and colour merged as they come.

    juce::AttributedString cannot take them one by one: each append copies the whole text and walks every
    attribute to merge neighbours, which makes a long paragraph with many style changes cost the square of its
    length. Here appending is constant work, and the attributed string is made at the end by joining halves,
    so each character and attribute is copied about log2(runs) times.
*/
class MarkupTextRuns
{
public:
    /** Adds the text in that font and colour; empty text adds nothing. */
    void addRun (std::u32string_view text, const juce::Font& font, juce::Colour colour);

    /** The runs as an attributed string with left justification and word wrap by word. */
    juce::AttributedString toAttributedString() const;

    bool isEmpty() const noexcept
    {
        return runs.empty();
    }

    /** The parts one after the other, joined pairwise so that each seam is merged once. The parts' own
        justification and wrap are not kept. */
    static juce::AttributedString join (std::vector<juce::AttributedString> parts);

private:
    struct Run
    {
        std::u32string text;
        juce::Font font;
        juce::Colour colour;
    };

    std::vector<Run> runs;
};
