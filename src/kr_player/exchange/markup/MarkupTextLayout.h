#pragma once

#include <juce_graphics/juce_graphics.h>

/**
    JUCE's text layout of an attributed string, made one line (up to each line feed) at a time and joined.

    juce::TextLayout cuts the text out for each attribute with String::substring, which walks the UTF-8 text from
    its start: a long paragraph with many style changes costs the square of its length. A line feed always ends a
    line of the layout and the next starts at the left edge, so laying each line out alone gives the same lines;
    they are stacked exactly as JUCE stacks them (each line the height of its tallest font below the last, its
    baseline its first font's ascent below its top), so the result is the whole text's layout, glyph for glyph (less the
   empty runs JUCE leaves where a line ends just before a change of font or colour). A single line with very many style
   changes still costs JUCE's square of that line's length.
*/
class MarkupTextLayout
{
public:
    MarkupTextLayout() = delete;

    /** The layout of text with left justification, as TextLayout::createLayout makes it. */
    static juce::TextLayout layOut (const juce::AttributedString& text, float maxWidth);
};
