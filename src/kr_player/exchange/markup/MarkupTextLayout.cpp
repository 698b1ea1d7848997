#include "MarkupTextLayout.h"

#include "MarkupTextRuns.h"

#include <memory>
#include <vector>

juce::TextLayout MarkupTextLayout::layOut (const juce::AttributedString& text, float maxWidth)
{
    juce::TextLayout result;
    if (text.getNumAttributes() == 0)
    {
        result.createLayout (text, maxWidth);
        return result;
    }

    const auto lineSpacing = text.getLineSpacing();
    // The current line, a part per attribute it touches, joined when it is laid out.
    std::vector<juce::AttributedString> parts;
    auto pieceStart = 0;
    auto top = 0.0f;

    // Lays the collected line out alone and stacks its lines below the ones before, as JUCE would have placed
    // them: each line's top is the sum of the heights of the tallest fonts of the lines above it, its baseline
    // its first font's ascent below that. A piece that ends with a sentinel (below) drops the sentinel's line.
    const auto addPiece = [&] (bool endsWithSentinel)
    {
        if (parts.empty())
            return;

        auto piece = MarkupTextRuns::join (std::move (parts));
        parts.clear();
        piece.setJustification (text.getJustification());
        piece.setWordWrap (text.getWordWrap());
        piece.setReadingDirection (text.getReadingDirection());
        piece.setLineSpacing (lineSpacing);

        juce::TextLayout part;
        part.createLayout (piece, maxWidth);
        const auto linesToTake = part.getNumLines() - (endsWithSentinel ? 1 : 0);

        for (int l = 0; l < linesToTake; ++l)
        {
            auto copy = std::make_unique<juce::TextLayout::Line> (part.getLine (l));
            auto height = 0.0f;
            for (auto* run : copy->runs)
            {
                height = juce::jmax (height, run->font.getHeight() + lineSpacing);
                run->stringRange += pieceStart;
            }

            copy->stringRange += pieceStart;
            copy->lineOrigin.x = 0.0f;
            if (! copy->runs.isEmpty())
            {
                copy->lineOrigin.y = top + copy->runs.getFirst()->font.getAscent();
                for (auto* run : copy->runs)
                {
                    const auto offset = (top + run->font.getAscent()) - copy->lineOrigin.y;
                    for (auto& glyph : run->glyphs)
                        glyph.anchor.y = offset;
                }
            }

            result.addLine (std::move (copy));
            top += height;
        }

        pieceStart += piece.getText().length() - (endsWithSentinel ? 1 : 0);
    };

    // One walk over the text: the parts of each attribute up to and including each line feed. JUCE takes a line
    // feed for white space only when more of its attribute follows it, and white space never wraps onto a line
    // of its own; a line feed cut from the middle of its attribute gets one more character of the same
    // attribute after it, whose line is then dropped, so that it wraps as it would in the whole text.
    auto characters = text.getText().getCharPointer();
    auto position = 0;

    for (int i = 0; i < text.getNumAttributes(); ++i)
    {
        const auto& attribute = text.getAttribute (i);
        const auto addPart = [&] (const juce::String& partText)
        {
            juce::AttributedString part;
            part.append (partText, attribute.font, attribute.colour);
            parts.push_back (std::move (part));
        };

        auto segmentStart = characters;
        for (; position < attribute.range.getEnd() && ! characters.isEmpty(); ++position)
        {
            if (characters.getAndAdvance() != '\n')
                continue;

            const auto moreFollows = position + 1 < attribute.range.getEnd() && ! characters.isEmpty();
            auto segment = juce::String (segmentStart, characters);
            if (moreFollows)
                segment << "x";

            addPart (segment);
            addPiece (moreFollows);
            segmentStart = characters;
        }

        if (segmentStart != characters)
            addPart (juce::String (segmentStart, characters));
    }

    addPiece (false);
    result.recalculateSize();
    return result;
}
