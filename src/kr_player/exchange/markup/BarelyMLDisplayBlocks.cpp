// The blocks of BarelyMLDisplay: the inline markup every block's text goes through, links and colours, and how
// paragraphs, list items, notes and images measure and paint themselves.

#include "BarelyMLDisplay.h"

#include "MarkupLinkOpener.h"
#include "MarkupText.h"
#include "MarkupTextLayout.h"
#include "MarkupTextRuns.h"

#include <algorithm>
#include <optional>

namespace
{
// Compared with a strict less-than: a release exactly 20 pixels from the press no longer counts as
// a click.
constexpr float clickSlop = 20.0f;

struct HeadingLevel
{
    // The prefix ends in a space, so "#Title" is an ordinary line, and so is one that starts with
    // six "#" and a space.
    std::u32string_view prefix;
    // Multiplies the height the font has at that moment: a 15 pixel font becomes 31.5 high for "#
    // ".
    float heightFactor;
};

// Longest first: "## " must not be read as "# " after a "#".
constexpr HeadingLevel headingLevels[] = {
    { U"##### ", 1.1f }, { U"#### ", 1.25f }, { U"### ", 1.42f }, { U"## ", 1.7f }, { U"# ", 2.1f },
};

// setStyleFlags replaces the style instead of adding to it, so both flags have to be passed at
// every toggle. The font comes in by value, and its height is kept.
juce::Font withEmphasis (juce::Font font, bool bold, bool italic)
{
    font.setStyleFlags ((bold ? juce::Font::bold : juce::Font::plain) | (italic ? juce::Font::italic : 0));
    return font;
}

/** The next position of a character at or after from, kept between calls: positions only grow, so a line is
    searched once per character kind however many markers it holds. */
struct NextOf
{
    // One instance serves one text only, since the remembered position means nothing in another.
    char32_t character;
    size_t position = std::u32string_view::npos;
    bool searched = false;

    size_t at (std::u32string_view text, size_t from)
    {
        // Searches again only when the remembered hit lies behind from. In "a*b" the first call
        // finds 1; a call from 2 searches once more and gets npos, which then stands for the rest
        // of the text. This holds only while from never decreases.
        if (! searched || (position != std::u32string_view::npos && position < from))
        {
            position = text.find (character, from);
            searched = true;
        }
        return position;
    }
};

/** The contents of a colour tag as a new colour, or nothing for a tag that is none of "c#", "c:" and "/c". */
std::optional<juce::Colour> colourOfTag (std::u32string_view tag, juce::Colour current, juce::Colour textColour,
                                         const juce::StringPairArray* table)
{
    // Cutting one character keeps the "#" that parseColour looks for: "c#f00" passes on "#f00",
    // which becomes opaque red.
    if (MarkupText::startsWith (tag, U"c#"))
        return BarelyMLDisplay::parseColour (MarkupText::toString (tag.substr (1)), textColour);

    if (MarkupText::startsWith (tag, U"c:"))
    {
        // An unknown name returns the current colour rather than nothing, so the tag still
        // disappears from the text and only the colour change is dropped.
        const auto name = MarkupText::toString (tag.substr (2));
        if (table != nullptr && table->containsKey (name))
            return BarelyMLDisplay::parseColour (table->getValue (name, {}), textColour);
        return current;
    }

    // Colours do not nest: this goes back to the block's text colour, not to the colour before the
    // last tag.
    if (MarkupText::startsWith (tag, U"/c"))
        return textColour;

    return std::nullopt;
}
} // namespace

//==============================================================================
const juce::TextLayout& BarelyMLDisplay::CachedLayout::forWidth (const juce::AttributedString& text, float newWidth)
{
    // The cache compares widths only and can't notice a changed text, so whoever replaces the text
    // must reset the cache too. The returned reference shows the new layout once another width is
    // asked for.
    if (! valid || newWidth != width)
    {
        layout = MarkupTextLayout::layOut (text, newWidth);
        width = newWidth;
        valid = true;
    }
    return layout;
}

//==============================================================================
BarelyMLDisplay::Block::Block (BarelyMLDisplay& owner)
    : parent (&owner)
{
}

void BarelyMLDisplay::Block::mouseDown (const juce::MouseEvent& event)
{
    mouseDownPosition = event.position;
}

void BarelyMLDisplay::Block::mouseUp (const juce::MouseEvent& event)
{
    if (link.isNotEmpty() && event.position.getDistanceFrom (mouseDownPosition) < clickSlop)
        MarkupLinkOpener::open (link);
}

// ListItem, AdmonitionBlock and ImageBlock don't override this, so calling it on them leaves their
// text as it was.
void BarelyMLDisplay::Block::parseMarkup (const juce::StringArray&, const juce::Font&)
{
}

bool BarelyMLDisplay::Block::canExtendBeyondMargin() const
{
    return false;
}

void BarelyMLDisplay::Block::setColours (const juce::StringPairArray* table)
{
    // Only the pointer is kept, so the table must outlive its use by this block. Call this before
    // building text, because buildAttributedString starts from textColour. A missing or empty
    // "default" leaves the colour as it was.
    colours = table;
    if (colours != nullptr)
        textColour = parseColour (colours->getValue ("default", {}), textColour);
}

juce::Colour BarelyMLDisplay::Block::namedColour (const juce::String& name) const
{
    return parseColour (colours != nullptr ? colours->getValue (name, {}) : juce::String(), textColour);
}

juce::AttributedString BarelyMLDisplay::Block::buildAttributedString (const juce::StringArray& lines, juce::Font& font,
                                                                      bool lineEnds)
{
    // The two flags and currentColour live outside the loop over the lines, so emphasis or a
    // colour left open on one line carries on into the next.
    MarkupTextRuns runs;
    auto bold = false;
    auto italic = false;
    currentColour = textColour;

    // Emphasis, from left to right: "*" toggles bold, "_" italic, and a colour tag changes the colour; the
    // working font is rebuilt from the two flags at every toggle.
    const auto appendInline =
        [this, &runs] (std::u32string_view text, juce::Font& working, bool& isBold, bool& isItalic)
    {
        // Made anew in each call, because the remembered positions belong to this text.
        NextOf star { U'*' }, underscore { U'_' }, tagOpen { U'<' }, tagClose { U'>' };
        size_t position = 0;

        for (;;)
        {
            // npos is the largest size_t, so the minimum is the nearest marker still ahead, and
            // npos only when none of the three is left.
            const auto marker =
                std::min ({ star.at (text, position), underscore.at (text, position), tagOpen.at (text, position) });
            if (marker == std::u32string_view::npos)
            {
                runs.addRun (text.substr (position), working, currentColour);
                return;
            }

            const auto before = text.substr (position, marker - position);

            if (text[marker] == U'*' || text[marker] == U'_')
            {
                // The text before the marker is added before the flag flips, so it keeps the old
                // font: "a*b*c" gives a plain, b bold and c plain.
                runs.addRun (before, working, currentColour);
                (text[marker] == U'*' ? isBold : isItalic) ^= true;
                working = withEmphasis (working, isBold, isItalic);
                position = marker + 1;
                continue;
            }

            // Without a ">" the tag is empty, which colourOfTag answers with nothing. That keeps
            // close + 1 below from being reached with npos.
            const auto close = tagClose.at (text, marker + 1);
            const auto tag = close == std::u32string_view::npos ? std::u32string_view()
                                                                : text.substr (marker + 1, close - marker - 1);

            if (const auto colour = colourOfTag (tag, currentColour, textColour, colours))
            {
                // Added before currentColour changes, so the text ahead of the tag stays in the
                // old colour.
                runs.addRun (before, working, currentColour);
                currentColour = *colour;
                position = close + 1;
            }
            else
            {
                // Not a tag of ours: the "<" is text.
                runs.addRun (text.substr (position, marker + 1 - position), working, currentColour);
                // Only the "<" is passed over, so markers behind it still work: in "a<b*c*" the c
                // is bold.
                position = marker + 1;
            }
        }
    };

    for (const auto& lineText : lines)
    {
        // A pair of backslashes breaks the line inside the block.
        const auto line = MarkupText::replaceAll (MarkupText::toUtf32 (lineText), U"\\\\", U"\n");
        // A view into line, which has to live as long as rest is read. Since backslash pairs are
        // already line feeds here, a "# " after such a break is not at the start and stays text.
        std::u32string_view rest (line);

        // A heading is its rest built on its own, bold and larger, with fresh emphasis; a heading prefix
        // inside a heading nests once more. Done in a loop, so no prefix count can deepen the stack.
        auto headingFont = font;
        auto isHeading = false;
        // Each match shortens rest, so the loop ends. After a match the search starts over with
        // the longest prefix: "# ## X" at height 15 goes to 31.5 and then to 53.55.
        for (auto matched = true; matched;)
        {
            matched = false;
            for (const auto& level : headingLevels)
            {
                if (MarkupText::startsWith (rest, level.prefix))
                {
                    rest.remove_prefix (level.prefix.size());
                    headingFont = headingFont.boldened();
                    headingFont.setHeight (headingFont.getHeight() * level.heightFactor);
                    // A colour left open by an earlier line doesn't reach into the heading.
                    currentColour = textColour;
                    isHeading = matched = true;
                    break;
                }
            }
        }

        if (isHeading)
        {
            // Separate flags and a separate font leave the emphasis of the surrounding lines
            // untouched by the heading.
            auto headingBold = false;
            auto headingItalic = false;
            appendInline (rest, headingFont, headingBold, headingItalic);
        }
        else
        {
            appendInline (rest, font, bold, italic);
        }

        // Uses the body font even after a heading, whose larger font is a copy.
        if (lineEnds)
            runs.addRun (U" \n", font, textColour);
    }

    return runs.toAttributedString();
}

// Turns "see [[a|b]] now" into "see <c:linkcolour>*b*</c> now" and stores "a". The result is still
// markup and gets its look from buildAttributedString. Only the first link is handled; later ones
// stay in the line as written.
juce::String BarelyMLDisplay::Block::extractLink (const juce::String& line, juce::String* target)
{
    auto& storedTarget = target != nullptr ? *target : link;

    const auto open = line.indexOf ("[[");
    const auto close = open < 0 ? -1 : line.indexOf (open + 2, "]]");
    if (close < 0)
    {
        // Clears the target, so a link from an earlier line doesn't stay behind.
        storedTarget = {};
        return line;
    }

    const auto inner = line.substring (open + 2, close);
    const auto bar = inner.indexOfChar ('|');
    // Without a bar the inner text is both the target and what is shown.
    storedTarget = bar < 0 ? inner : inner.substring (0, bar);
    const auto shown = bar < 0 ? inner : inner.substring (bar + 1);

    const auto before = line.substring (0, open);
    const auto after = line.substring (close + 2);

    // An image as the link's face stays image markup; the block or cell carries the target.
    if (const auto image = shown.indexOf ("{{"); image >= 0 && shown.indexOf (image + 2, "}}") >= 0)
        return before + shown + after;

    // If the table has no "linkcolour", the text keeps the current colour and is set apart by the
    // bold alone.
    return before + "<c:linkcolour>*" + shown + "*</c>" + after;
}

juce::Colour BarelyMLDisplay::parseColour (const juce::String& value, juce::Colour fallback)
{
    auto digits = MarkupText::toUtf32 (value);

    // Doubling and the added alpha apply only after a "#". Without it "ff8800" is read as
    // 00ff8800, which is fully transparent.
    if (MarkupText::startsWith (digits, U"#"))
    {
        digits.erase (0, 1);

        // Each digit is doubled first, so three digits become six and then get their alpha below:
        // "#f80" gives ffff8800, while "#8f00" already has its alpha and gives 88ff0000.
        if (digits.size() == 3 || digits.size() == 4)
        {
            std::u32string doubled;
            for (auto c : digits)
                doubled.append (2, c);
            digits = doubled;
        }

        if (digits.size() == 6)
            digits.insert (0, U"FF");
    }

    // Reached by a lone "#" as well as by an empty value.
    if (digits.empty())
        return fallback;

    // Characters that are not hex digits are skipped; only the last eight digits count.
    juce::uint32 argb = 0;
    for (auto c : digits)
    {
        const auto digit = juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) c);
        if (digit >= 0)
            argb = (argb << 4) | (juce::uint32) digit;
    }

    return juce::Colour (argb);
}

//==============================================================================
void BarelyMLDisplay::TextBlock::parseMarkup (const juce::StringArray& lines, const juce::Font& font)
{
    // A copy, because buildAttributedString changes the font it is given.
    auto working = font;
    attributedText = buildAttributedString (lines, working, true);
    // Without this reset, a new text at the same width would still show the old layout.
    layout = {};
}

float BarelyMLDisplay::TextBlock::getHeightRequired (float width)
{
    return layout.forWidth (attributedText, width).getHeight();
}

void BarelyMLDisplay::TextBlock::resized()
{
    // When the block gets the width it was measured for, this reuses that layout, and paint then
    // does the same.
    layout.forWidth (attributedText, (float) getWidth());
}

void BarelyMLDisplay::TextBlock::paint (juce::Graphics& g)
{
    layout.forWidth (attributedText, (float) getWidth()).draw (g, getLocalBounds().toFloat());
}

//==============================================================================
float BarelyMLDisplay::ListItem::textWidthFor (float width) const
{
    // For example, a width of 400 with an indent of 30 leaves 340 for the text.
    return juce::jmax (0.0f, width - (float) indent - (float) bulletWidth);
}

float BarelyMLDisplay::ListItem::getHeightRequired (float width)
{
    // Only the item's text counts towards the height, not the bullet.
    return layout.forWidth (attributedText, textWidthFor (width)).getHeight();
}

void BarelyMLDisplay::ListItem::resized()
{
    const auto width = (float) getWidth();
    layout.forWidth (attributedText, textWidthFor (width));
    // The width must match the one in paint, or the bullet would be laid out again there.
    bulletLayout.forWidth (bullet, juce::jmax (0.0f, width - (float) indent));
}

void BarelyMLDisplay::ListItem::paint (juce::Graphics& g)
{
    const auto width = (float) getWidth();
    const auto height = (float) getHeight();

    // The bullet column is not clipped: a number wider than it runs into the text.
    const auto bulletArea =
        juce::Rectangle<float> ((float) indent, 0.0f, juce::jmax (0.0f, width - (float) indent), height);
    bulletLayout.forWidth (bullet, bulletArea.getWidth()).draw (g, bulletArea);

    const auto textArea = juce::Rectangle<float> ((float) (indent + bulletWidth), 0.0f, textWidthFor (width), height);
    layout.forWidth (attributedText, textArea.getWidth()).draw (g, textArea);
}

//==============================================================================
float BarelyMLDisplay::AdmonitionBlock::textWidthFor (float width) const
{
    // The square, both bars and the padding inside each bar take 20 + 2 * (2 + 10) = 44 pixels, so
    // a width of 400 leaves 356.
    return width - (float) (iconSize + 2 * (lineWidth + padding));
}

float BarelyMLDisplay::AdmonitionBlock::getHeightRequired (float width)
{
    // Never lower than the square, so a one-line note doesn't cut it off.
    return juce::jmax ((float) iconSize, layout.forWidth (attributedText, textWidthFor (width)).getHeight());
}

void BarelyMLDisplay::AdmonitionBlock::resized()
{
    layout.forWidth (attributedText, textWidthFor ((float) getWidth()));
}

void BarelyMLDisplay::AdmonitionBlock::paint (juce::Graphics& g)
{
    const auto width = getWidth();
    const auto height = getHeight();

    // The square stays at the top left however tall the text is.
    g.setColour (markColour);
    g.fillRect (0, 0, iconSize, iconSize);
    g.fillRect (iconSize, 0, lineWidth, height);
    g.fillRect (width - lineWidth, 0, lineWidth, height);

    // Starts at 32, after square, bar and padding. With a width of 400 the text ends at 388, one
    // padding short of the right bar.
    const auto textArea = juce::Rectangle<float> ((float) (iconSize + lineWidth + padding), 0.0f,
                                                  textWidthFor ((float) width), (float) height);
    layout.forWidth (attributedText, textArea.getWidth()).draw (g, textArea);
}

//==============================================================================
float BarelyMLDisplay::ImageBlock::imageWidthFor (float width) const
{
    // Zero and -1 both mean no limit.
    return maxWidth > 0 ? juce::jmin (width, (float) maxWidth) : width;
}

float BarelyMLDisplay::ImageBlock::getHeightRequired (float width)
{
    if (drawable == nullptr)
        return 20.0f;

    const auto bounds = drawable->getDrawableBounds();
    // Guards the division below against a picture without width.
    if (bounds.getWidth() <= 0.0f)
        return 20.0f;

    // Keeps the picture's proportions: 400 by 200 with a limit of 100 needs a height of 50.
    // Without a limit a small picture is scaled up to the block's width.
    return bounds.getHeight() * imageWidthFor (width) / bounds.getWidth();
}

void BarelyMLDisplay::ImageBlock::resized()
{
    // Only the placeholder shows text, so a block with a picture needs no layout. The 10 pixels
    // are the 5 pixel inset on each side in paint.
    if (drawable == nullptr)
        layout.forWidth (attributedText, (float) juce::jmax (0, getWidth() - 10));
}

void BarelyMLDisplay::ImageBlock::paint (juce::Graphics& g)
{
    const auto width = (float) getWidth();
    const auto height = (float) getHeight();

    if (drawable != nullptr)
    {
        // The area starts at the left edge, so a picture narrower than the block sits on the left,
        // not in the middle.
        drawable->drawWithin (g, { 0.0f, 0.0f, imageWidthFor (width), height }, juce::RectanglePlacement::centred,
                              1.0f);
        return;
    }

    // The crossed placeholder, with what went wrong.
    g.setColour (textColour);
    g.drawRect (getLocalBounds(), 1);
    g.drawLine (0.0f, 0.0f, width, height);
    g.drawLine (width, 0.0f, 0.0f, height);

    const auto messageArea =
        juce::Rectangle<float> (5.0f, 5.0f, juce::jmax (0.0f, width - 10.0f), juce::jmax (0.0f, height - 10.0f));
    layout.forWidth (attributedText, messageArea.getWidth()).draw (g, messageArea);
}
