/*
 * Turns markup text into a column of block components inside a viewport that scrolls vertically.
 * setMarkupText() splits the text into lines, picks a block type for each line or run of lines,
 * lets a fill method or the block's own parser load it, and ends with resized(), which stacks the
 * blocks. The setters just store their values: font, colours and file source are used while blocks
 * are built, the margin during layout, so set them before the text.
 */
#include "BarelyMLDisplay.h"

#include "MarkupText.h"

#include <limits>
#include <optional>

namespace
{
using namespace std::string_view_literals;

/** What a list-item line shows: its bullet, how many white-space characters indent it, and its text. */
struct ListItemParts
{
    juce::String bullet;
    int indentCharacters = 0;
    juce::String text;
};

/** The list-item test and the item builder in one, so that they agree: a number (trimmed on both sides) before
    the first ". ", or nothing but white space before the first "- ". */
std::optional<ListItemParts> splitListItem (const juce::String& lineText)
{
    // The view below points into this string, so the string has to stay alive as a local of its
    // own.
    const auto utf32 = MarkupText::toUtf32 (lineText);
    const std::u32string_view line (utf32);

    // "  12. Mix" has its dot at 4: the number is "12", the indent 2 and the text "Mix". In
    // "Version 1. Next" the part before the dot is not a number, so the line goes on to the dash
    // test.
    if (const auto dot = line.find (U". "); dot != std::u32string_view::npos && dot >= 1)
    {
        const auto number = MarkupText::trim (line.substr (0, dot));
        if (MarkupText::consistsOnlyOf (number, U"0123456789"))
        {
            int leading = 0;
            while ((size_t) leading < dot && MarkupText::isWhitespace (line[(size_t) leading]))
                ++leading;
            return ListItemParts { MarkupText::toString (number) + ".", leading,
                                   MarkupText::toString (MarkupText::trimStart (line.substr (dot + 2))) };
        }
    }

    // "  - a" gives a round bullet, indent 2 and text "a". In "a - b" a letter stands before the
    // first dash, so the line is no list item.
    if (const auto dash = line.find (U"- "); dash != std::u32string_view::npos)
        if (MarkupText::trimStart (line.substr (0, dash)).empty())
            return ListItemParts { juce::String::charToString ((juce::juce_wchar) 0x2022), (int) dash,
                                   MarkupText::toString (MarkupText::trimStart (line.substr (dash + 2))) };

    return std::nullopt;
}

bool isTableLine (const juce::String& line)
{
    return line.startsWithChar ('^') || line.startsWithChar ('|');
}

struct AdmonitionPrefix
{
    const char* prefix;
    int type;
    const char* colourName;
};

// The prefixes are case-sensitive and include the space after the colon, so "INFO:x" does not
// match. The colour names are keys into the display's colour table.
constexpr AdmonitionPrefix admonitionPrefixes[] = {
    { "INFO: ", BarelyMLDisplay::AdmonitionBlock::info, "blue" },
    { "HINT: ", BarelyMLDisplay::AdmonitionBlock::hint, "green" },
    { "IMPORTANT: ", BarelyMLDisplay::AdmonitionBlock::important, "red" },
    { "CAUTION: ", BarelyMLDisplay::AdmonitionBlock::caution, "yellow" },
    { "WARNING: ", BarelyMLDisplay::AdmonitionBlock::warning, "orange" },
};

constexpr std::pair<const char*, const char*> defaultColours[] = {
    { "black", "#000" },    { "blue", "#00A" },         { "green", "#0A0" },      { "cyan", "#0AA" },
    { "red", "#A00" },      { "magenta", "#A0A" },      { "brown", "#A50" },      { "lightgray", "#AAA" },
    { "darkgray", "#555" }, { "lightblue", "#55F" },    { "lightgreen", "#5F5" }, { "lightcyan", "#5FF" },
    { "lightred", "#F55" }, { "lightmagenta", "#F5F" }, { "yellow", "#FF5" },     { "white", "#FFF" },
    { "orange", "#FA5" },   { "pink", "#F5F" },         { "darkyellow", "#AA0" }, { "purple", "#A0F" },
    { "gray", "#777" },     { "linkcolour", "#00A" },
};
} // namespace

//==============================================================================
BarelyMLDisplay::BarelyMLDisplay()
{
    for (const auto& [name, value] : defaultColours)
        colours.set (name, value);

    // Must follow the loop above, which fills the table these lookups read.
    tableCellColour = parseColour (colours["lightgray"], juce::Colours::black);
    tableHeaderColour = parseColour (colours["lightcyan"], juce::Colours::black);

    // The viewport must not delete content, which is a member; false leaves ownership here.
    viewport.setViewedComponent (&content, false);
    viewport.setScrollBarsShown (false, false, true, false);
    viewport.setScrollOnDragMode (juce::Viewport::ScrollOnDragMode::nonHover);
    addAndMakeVisible (viewport);
}

BarelyMLDisplay::~BarelyMLDisplay()
{
    // The blocks are children of content, so they go first, while content and the viewport still
    // exist.
    blocks.clear();
    viewport.setViewedComponent (nullptr, false);
}

void BarelyMLDisplay::setFont (const juce::Font& newFont)
{
    // Blocks already built keep the font they were given; the new one applies from the next
    // setMarkupText().
    font = newFont;
}

void BarelyMLDisplay::setMargin (int newMargin)
{
    margin = newMargin;
}

void BarelyMLDisplay::setBackgroundColour (juce::Colour newColour)
{
    backgroundColour = newColour;
}

void BarelyMLDisplay::setColours (const juce::StringPairArray& newColours)
{
    // Replaces the whole table, defaults included, so a caller has to pass along the defaults it
    // still needs.
    colours.clear();
    colours.addArray (newColours);
}

void BarelyMLDisplay::setFileSource (FileSource* newFileSource)
{
    // Kept as a plain pointer and read by fillImage(), so it must be valid, or null, whenever
    // setMarkupText() runs.
    fileSource = newFileSource;
}

void BarelyMLDisplay::paint (juce::Graphics& g)
{
    g.fillAll (backgroundColour);
}

void BarelyMLDisplay::resized()
{
    // Both values are read before the layout changes them; the scroll position at the end is
    // computed from this old state.
    const auto oldViewTop = viewport.getViewPositionY();
    const auto oldContentHeight = content.getHeight();

    const auto width = getWidth();
    const auto blockWidth = juce::jmax (0, width - 2 * margin);
    auto y = margin;

    for (auto* block : blocks)
    {
        // The 5 pixels are the gap to the next block. A required height of 20.6 becomes 25: y
        // advances by 25, while an ordinary block's bounds are 35 high.
        const auto height = (int) (block->getHeightRequired ((float) blockWidth) + 5.0f);

        // Ordinary blocks reach 10 pixels into the next one, so descenders of a tight layout are never cut.
        if (block->canExtendBeyondMargin())
            block->setBounds (0, y, width, height);
        else
            block->setBounds (margin, y, blockWidth, height + 10);

        y += height;
    }

    viewport.setBounds (getLocalBounds());
    content.setBounds (0, 0, width, y + margin);

    // The same share of the text stays above the view as before.
    if (viewport.getViewedComponent() != nullptr)
    {
        // A view at 100 of 400 pixels moves to 150 when the content grows to 600. The test avoids
        // dividing by zero on the first layout.
        const auto newTop =
            oldContentHeight > 0 ? (int) ((double) oldViewTop / (double) oldContentHeight * content.getHeight()) : 0;
        viewport.setViewPosition (0, newTop);
    }
}

// Returns the file name and the width after the question mark, or -1 if none is given:
// "{{pic.png?200}}" gives "pic.png" and 200. Without "{{" the name is empty; without "}}" the rest
// of the line is taken. Reading stops at the first non-digit, so "?200px" also gives 200 and a
// bare "?" gives 0.
std::pair<juce::String, int> BarelyMLDisplay::readImageMarkup (const juce::String& markup)
{
    const auto open = markup.indexOf ("{{");
    if (open < 0)
        return { {}, -1 };

    const auto close = markup.indexOf (open + 2, "}}");
    auto name = close < 0 ? markup.substring (open + 2) : markup.substring (open + 2, close);

    const auto question = name.indexOfChar ('?');
    if (question < 0)
        return { name, -1 };

    long long width = 0;
    for (auto p = name.getCharPointer() + (question + 1); juce::CharacterFunctions::isDigit (*p); ++p)
    {
        // Checked after each digit, so the long long itself cannot overflow; a width beyond int
        // counts as not given.
        width = width * 10 + (*p - '0');
        if (width > std::numeric_limits<int>::max())
            return { name.substring (0, question), -1 };
    }

    return { name.substring (0, question), (int) width };
}

bool BarelyMLDisplay::holdsLink (const juce::String& line)
{
    const auto open = line.indexOf ("[[");
    return open >= 0 && line.indexOf (open + 2, "]]") >= 0;
}

bool BarelyMLDisplay::isListItem (const juce::String& line)
{
    return splitListItem (line).has_value();
}

bool BarelyMLDisplay::isAdmonition (const juce::String& line)
{
    for (const auto& prefix : admonitionPrefixes)
        if (line.startsWith (prefix.prefix))
            return true;
    return false;
}

bool BarelyMLDisplay::isImage (const juce::String& line)
{
    // Only the end is tested on the trimmed line: trailing spaces are accepted, but a leading
    // space makes the line something other than an image. The second form is an image wrapped in a
    // link.
    const auto trimmed = line.trim();

    if (line.startsWith ("{{") && trimmed.endsWith ("}}"))
        return true;

    if (line.startsWith ("[[") && trimmed.endsWith ("]]"))
    {
        const auto open = line.indexOf ("{{");
        return open >= 0 && line.indexOf (open + 2, "}}") >= 0;
    }

    return false;
}

template <typename BlockType>
BlockType& BarelyMLDisplay::addBlock()
{
    // The cast is sound because the block was just created as BlockType. The colour table is set
    // before the block is returned, since the fill methods look colours up by name.
    auto* block = static_cast<BlockType*> (blocks.add (std::make_unique<BlockType> (*this)));
    block->setColours (&colours);
    return *block;
}

void BarelyMLDisplay::setMarkupText (const juce::String& text)
{
    markupText = text;
    blocks.clear();

    const auto lines = MarkupText::splitLines (text);
    const auto count = lines.size();

    // The loop has no increment of its own, because tables and paragraphs consume several lines;
    // each branch must move i forward.
    for (int i = 0; i < count;)
    {
        const auto& line = lines[i];

        // The order of the tests decides mixed lines: "- [[x]]" is a list item, and an image
        // inside a link is caught before the plain link test.
        if (isListItem (line))
        {
            fillListItem (addBlock<ListItem>(), line);
            ++i;
        }
        else if (isAdmonition (line))
        {
            fillAdmonition (addBlock<AdmonitionBlock>(), line);
            ++i;
        }
        else if (isImage (line))
        {
            fillImage (addBlock<ImageBlock>(), line);
            ++i;
        }
        else if (isTableLine (line))
        {
            auto end = i;
            while (end < count && isTableLine (lines[end]))
                ++end;

            juce::StringArray tableLines;
            for (auto j = i; j < end; ++j)
                tableLines.add (lines[j]);

            addBlock<TableBlock>().parseMarkup (tableLines, font);
            i = end;
        }
        else if (holdsLink (line))
        {
            auto& block = addBlock<TextBlock>();
            block.parseMarkup (juce::StringArray { block.extractLink (line) }, font);
            ++i;
        }
        else
        {
            // A paragraph: its empty lines stay at its end; text after an empty line starts the next one.
            juce::StringArray paragraph { line };
            // The lines "a", "", "b" give one block with "a" and the empty line, and a second
            // block starting at "b".
            auto lastWasEmpty = line.isEmpty();

            for (++i; i < count; ++i)
            {
                const auto& next = lines[i];
                // These are the tests of the branches above. A new kind of line needs its test
                // here too, or a paragraph would swallow it.
                if (isListItem (next) || isTableLine (next) || isAdmonition (next) || isImage (next) || holdsLink (next)
                    || (next.isNotEmpty() && lastWasEmpty))
                    break;

                paragraph.add (next);
                lastWasEmpty = next.isEmpty();
            }

            addBlock<TextBlock>().parseMarkup (paragraph, font);
        }
    }

    for (auto* block : blocks)
        content.addAndMakeVisible (block);

    // Called directly because the component's size has not changed, so JUCE would not call it for
    // the new blocks.
    resized();
}

void BarelyMLDisplay::fillListItem (ListItem& item, const juce::String& lineText)
{
    const auto line = holdsLink (lineText) ? item.extractLink (lineText) : lineText;
    // Split again after the link has been extracted. If the remaining line is no longer a list
    // item, it is shown whole, with no bullet and no indent.
    const auto parts = splitListItem (line).value_or (ListItemParts { {}, 0, line });

    item.indent = parts.indentCharacters * listIndentPerCharacter;
    item.bulletWidth = bulletWidth;
    item.bullet.append (parts.bullet, font, item.textColour);

    // Working on a copy keeps the display's own font unchanged for the blocks that follow.
    auto working = font;
    item.attributedText = item.buildAttributedString (juce::StringArray { parts.text }, working, true);
}

void BarelyMLDisplay::fillAdmonition (AdmonitionBlock& block, const juce::String& lineText)
{
    const auto line = holdsLink (lineText) ? block.extractLink (lineText) : lineText;

    for (const auto& prefix : admonitionPrefixes)
    {
        if (line.startsWith (prefix.prefix))
        {
            block.admonitionType = prefix.type;
            block.markColour = block.namedColour (prefix.colourName);
            break;
        }
    }

    block.iconSize = admonitionIconSize;
    block.padding = admonitionPadding;
    block.lineWidth = admonitionLineWidth;

    auto working = font;
    // The text begins after the first ": ", so "INFO: ratio: 2" shows "ratio: 2".
    block.attributedText = block.buildAttributedString (
        juce::StringArray { line.fromFirstOccurrenceOf (": ", false, false) }, working, true);
}

void BarelyMLDisplay::fillImage (ImageBlock& block, const juce::String& lineText)
{
    const auto line = holdsLink (lineText) ? block.extractLink (lineText) : lineText;
    const auto [name, maxWidth] = readImageMarkup (line);
    block.maxWidth = maxWidth;

    // Stays empty when a drawable was found. Otherwise the block shows the reason as text in the
    // image's place.
    juce::String message;
    if (fileSource == nullptr)
        message = "no file source. " + name + " not found.";
    else if ((block.drawable = fileSource->getDrawableForFile (name)) == nullptr)
        message = name + " not found.";

    if (message.isNotEmpty())
        block.attributedText.append (message, juce::Font (14.0f), block.textColour);
}
