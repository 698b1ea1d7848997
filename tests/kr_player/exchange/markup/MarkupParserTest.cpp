// The markup dialect as a table of texts and the blocks each gives: kind, bullet, indent, link target and the
// runs of the formatted text (text, bold, italic, colour, font height). Every line of a block's text ends with a
// blank and a line feed in the working font and the block's text colour; the base font is plain 15, the text
// colour black, link text bold in "linkcolour" (#00A).

#include "MarkupTestSupport.h"

namespace
{
using namespace kestrune::test;

const auto* const environment = ::testing::AddGlobalTestEnvironment (new MarkupEnvironment);

// One text and the blocks expected, each in the notation of describeBlocks: the kind, then bullet
// and indent or limit, "->" with the link target, and the runs in quotes. Braces after a run hold
// what differs from the base font and black, so a plain run has none.
struct Case
{
    const char* name;
    const char* markup;
    std::vector<std::string> blocks;
};

// A new display for each case, so no colour or emphasis left open by one text can reach the next.
// The display is never given a size: the blocks and their runs come from parsing alone.
void expectBlocks (const std::vector<Case>& cases)
{
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        BarelyMLDisplay display;
        display.setMarkupText (juce::String::fromUTF8 (c.markup));
        EXPECT_EQ (describeBlocks (display), c.blocks);
    }
}

// Heading heights are the base font of 15 times 2.1, 1.7, 1.42, 1.25 and 1.1, so 31.5 for the
// first level. List indents are 15 for each blank or tab before the mark: two blanks give 30, a
// tab 15.
TEST (MarkupParser, EveryLineKind)
{
    // The kind is decided at the start of a line, so one blank before "|" or "{{" makes it text.
    // An image limit of -1 means none, which is also what a number too large for an int gives;
    // letters give 0. A line holding a link becomes a block of its own and splits the text around
    // it. In a heading "*" switches the bold off as anywhere else: after "*b*" the " c" is no
    // longer bold but keeps its height.
    expectBlocks ({
        { "empty text", "", {} },
        { "a single line feed: two empty lines", "\n", { "Text ' \\n \\n'" } },
        { "numbered", "1. one", { "Item 1. indent0 'one \\n'" } },
        { "numbered after blanks", "  12.   twelve", { "Item 12. indent30 'twelve \\n'" } },
        { "no number, three blanks", "   . word", { "Item . indent45 'word \\n'" } },
        { "digits, blanks and \". \"", "12 . x", { "Item 12. indent0 'x \\n'" } },
        { "bulleted", "- dash", { "Item \u2022 indent0 'dash \\n'" } },
        { "bulleted after two blanks", "  -   two", { "Item \u2022 indent30 'two \\n'" } },
        { "bulleted after a tab", "\t- tab", { "Item \u2022 indent15 'tab \\n'" } },
        { "text before the dash", "text - more", { "Text 'text - more \\n'" } },
        { "info", "INFO: note", { "Note0 'note \\n'" } },
        { "hint", "HINT: h", { "Note1 'h \\n'" } },
        { "important", "IMPORTANT: i", { "Note2 'i \\n'" } },
        { "caution", "CAUTION: c", { "Note3 'c \\n'" } },
        { "warning with a link",
          "WARNING: see [[https://a.example|terms]]",
          { "Note4 ->https://a.example 'see ' 'terms'{b #ff0000aa} ' \\n'" } },
        { "no blank after the colon", "INFO:note", { "Text 'INFO:note \\n'" } },
        { "lower case prefix", "info: note", { "Text 'info: note \\n'" } },
        { "image", "{{pic.png}}", { "Image max-1 'no file source. pic.png not found.'{h14}" } },
        { "image with a width", "{{pic.png?200}}  ", { "Image max200 'no file source. pic.png not found.'{h14}" } },
        { "image with letters after ?",
          "{{pic.png?wide}}",
          { "Image max0 'no file source. pic.png not found.'{h14}" } },
        { "image width beyond an int",
          "{{pic.png?99999999999}}",
          { "Image max-1 'no file source. pic.png not found.'{h14}" } },
        { "image as a link's face",
          "[[https://a.example|{{pic.png}}]]",
          { "Image max-1 ->https://a.example 'no file source. pic.png not found.'{h14}" } },
        { "image after a blank", " {{pic.png}}", { "Text ' {{pic.png}} \\n'" } },
        { "table of a header and two rows",
          "^H1^H2^\n|a|b|\n|c|d|",
          { "Table [^'H1 \\n'{b} | ^'H2 \\n'{b}] ['a \\n' | 'b \\n'] ['c \\n' | 'd \\n']" } },
        { "text after the last separator", "|a|b", { "Table ['a \\n']" } },
        { "a separator alone", "|", { "Table []" } },
        { "emphasis stays in its cell", "|*a|b|", { "Table ['a \\n'{b} | 'b \\n']" } },
        { "a table line after a blank", " |a|", { "Text ' |a| \\n'" } },
        { "link line",
          "See [[https://a.example|here]] now",
          { "Text ->https://a.example 'See ' 'here'{b #ff0000aa} ' now \\n'" } },
        { "link without shown text",
          "[[https://a.example]]",
          { "Text ->https://a.example 'https://a.example'{b #ff0000aa} ' \\n'" } },
        { "link in a list item",
          "- [[https://a.example|x]]",
          { "Item \u2022 indent0 ->https://a.example 'x'{b #ff0000aa} ' \\n'" } },
        { "unclosed link", "[[ no close", { "Text '[[ no close \\n'" } },
        { "link line inside text",
          "a\n[[https://x.example|l]]\nb",
          { "Text 'a \\n'", "Text ->https://x.example 'l'{b #ff0000aa} ' \\n'", "Text 'b \\n'" } },
        { "heading 1", "# Title", { "Text 'Title'{b h31.5} ' \\n'" } },
        { "heading 2", "## t", { "Text 't'{b h25.5} ' \\n'" } },
        { "heading 3", "### t", { "Text 't'{b h21.3} ' \\n'" } },
        { "heading 4", "#### t", { "Text 't'{b h18.75} ' \\n'" } },
        { "heading 5", "##### t", { "Text 't'{b h16.5} ' \\n'" } },
        { "no blank after #", "#t", { "Text '#t \\n'" } },
        { "emphasis in a heading", "# a *b* c", { "Text 'a b'{b h31.5} ' c'{h31.5} ' \\n'" } },
        { "a heading resets the colour", "<c:red>a\n# h", { "Text 'a'{#ffaa0000} ' \\n' 'h'{b h31.5} ' \\n'" } },
        { "paragraphs across empty lines", "a\nb\n\nc", { "Text 'a \\nb \\n \\n'", "Text 'c \\n'" } },
        { "empty lines stay at the end", "a\n\n\nb", { "Text 'a \\n \\n \\n'", "Text 'b \\n'" } },
        { "an empty first line", "\nx", { "Text ' \\n'", "Text 'x \\n'" } },
        { "line breaks of every kind", "a\r\nb\rc", { "Text 'a \\nb \\nc \\n'" } },
        { "a pair of backslashes", "a\\\\b", { "Text 'a\\nb \\n'" } },
    });
}

TEST (MarkupParser, InlineRules)
{
    // Emphasis left open runs on over line ends and stops with the block. A colour runs on too,
    // but the blank and line feed ending each line stay in the text colour, hence the split runs
    // in "unclosed colour across lines". An unknown colour name changes nothing, while "<c#>" goes
    // back to the text colour. A block carries one link, so a second one on the line stays as
    // written.
    expectBlocks ({
        { "bold", "*bold* plain", { "Text 'bold'{b} ' plain \\n'" } },
        { "italic", "_it_ x", { "Text 'it'{i} ' x \\n'" } },
        { "both", "*_both_*", { "Text 'both'{b i} ' \\n'" } },
        { "unclosed bold to the block's end", "*a\nb", { "Text 'a \\nb \\n'{b}" } },
        { "unclosed bold stops at the block", "*a\n- b", { "Text 'a \\n'{b}", "Item \u2022 indent0 'b \\n'" } },
        { "three digits", "<c#F00>r", { "Text 'r'{#ffff0000} ' \\n'" } },
        { "four digits", "<c#8F00>r", { "Text 'r'{#88ff0000} ' \\n'" } },
        { "six digits", "<c#00ff00>g", { "Text 'g'{#ff00ff00} ' \\n'" } },
        { "eight digits", "<c#80112233>x", { "Text 'x'{#80112233} ' \\n'" } },
        { "a name in upper case", "<c:RED>x", { "Text 'x'{#ffaa0000} ' \\n'" } },
        { "a name in mixed case", "<c:LightBlue>x", { "Text 'x'{#ff5555ff} ' \\n'" } },
        { "an unknown name", "<c#F00>a<c:nope>b", { "Text 'ab'{#ffff0000} ' \\n'" } },
        { "no digits", "<c#F00>a<c#>b", { "Text 'a'{#ffff0000} 'b \\n'" } },
        { "closing tag", "<c#F00>a</c>b", { "Text 'a'{#ffff0000} 'b \\n'" } },
        { "unclosed colour across lines", "<c#F00>a\nb", { "Text 'a'{#ffff0000} ' \\n' 'b'{#ffff0000} ' \\n'" } },
        { "another tag", "<b>x", { "Text '<b>x \\n'" } },
        { "a lone <", "a < b", { "Text 'a < b \\n'" } },
        { "a tag without >", "<c#F00 x", { "Text '<c#F00 x \\n'" } },
        { "two links on a line",
          "[[https://a.example|x]] and [[https://b.example|y]]",
          { "Text ->https://a.example 'x'{b #ff0000aa} ' and [[https://b.example|y]] \\n'" } },
        { "a link in a table cell",
          "|[[https://x.example|go]]|b|",
          { "Table [->https://x.example 'go'{b #ff0000aa} ' \\n' | 'b \\n']" } },
        { "a link as an unclosed last cell",
          "|a|[[https://x.example|go]]",
          { "Table ['a \\n' | '[[https://x.example|go \\n']" } },
    });
}

TEST (MarkupParser, ColourValues)
{
    const auto fallback = juce::Colour (0xff123456);
    // Three digits are doubled and made opaque, four are doubled with alpha first: "#8F00" is 88
    // ff 00 00. Six after a "#" get "ff" in front; other lengths are read as they stand, so
    // "#12345" has alpha 0. Characters that are no hex digits are skipped after that: "#1g2h3i"
    // becomes "ff1g2h3i" and reads as ff123. Of nine digits the last eight remain. The fallback is
    // for a value without any digits, "" or "#".
    const struct
    {
        const char* value;
        juce::uint32 expected;
    } cases[] = {
        { "#F00", 0xffff0000 },    { "#8F00", 0x88ff0000 }, { "#00ff00", 0xff00ff00 },   { "#80112233", 0x80112233 },
        { "ff0000", 0x00ff0000 },  { "#", 0xff123456 },     { "", 0xff123456 },          { "#12345", 0x00012345 },
        { "#1g2h3i", 0x000ff123 }, { "xyz", 0x00000000 },   { "123456789", 0x23456789 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (BarelyMLDisplay::parseColour (c.value, fallback).getARGB(), c.expected) << c.value;
}

TEST (MarkupParser, ReplacedColourTable)
{
    BarelyMLDisplay display;
    // Keys are found whatever their case, so the tag "<c:RAW>" meets the entry "raw". "Default"
    // gives the text colour, here white in place of black.
    juce::StringPairArray table;
    table.set ("Default", "#FFF");
    table.set ("raw", "ff0000");
    display.setColours (table);
    display.setMarkupText ("INFO: see [[https://a.example|x]] <c:RAW>t\n<c:red>y");

    // Without "linkcolour" the link keeps the colour in force; without "blue" the note's marks take the text
    // colour; six digits without "#" are transparent; "red" is gone with the old table.
    EXPECT_EQ (describeBlocks (display),
               (std::vector<std::string> { "Note0 ->https://a.example 'see '{#ffffffff} 'x'{b #ffffffff} "
                                           "' '{#ffffffff} 't'{#00ff0000} ' \\n'{#ffffffff}",
                                           "Text 'y \\n'{#ffffffff}" }));
    auto* note = dynamic_cast<BarelyMLDisplay::AdmonitionBlock*> (display.getBlock (0));
    ASSERT_NE (note, nullptr);
    // The note's marks and its text are asked for separately, because with the usual table they
    // differ and here both fall back to white.
    EXPECT_EQ (note->getMarkColour(), juce::Colours::white);
    EXPECT_EQ (note->getTextColour(), juce::Colours::white);
}

TEST (MarkupParser, TextIsKeptAndReplaced)
{
    BarelyMLDisplay display;
    display.setMarkupText ("a\n- b");
    EXPECT_EQ (display.getMarkupText(), "a\n- b");
    EXPECT_EQ (display.getContent().getNumChildComponents(), 2);

    // A second text replaces the first completely. The child count shows that the old blocks have
    // left the content component too, and not just the list of blocks.
    display.setMarkupText ("INFO: c");
    EXPECT_EQ (describeBlocks (display), (std::vector<std::string> { "Note0 'c \\n'" }));
    EXPECT_EQ (display.getContent().getNumChildComponents(), 1);
}

/** A megabyte of text full of markers that never close, in one paragraph: parsed in one pass and laid out a
    line at a time. A heading prefix repeated a hundred thousand times nests as deep without recursing, and one
    line of many thousand style changes is parsed in one pass too. */
TEST (MarkupParser, LongTextsWithUnclosedMarkers)
{
    // Appends whole parts until the size is reached, so the text may pass it by less than one
    // part, then adds the end. "# " up to 200000 bytes is 100000 prefixes.
    const auto repeated = [] (const char* part, int bytes, const char* end = "")
    {
        juce::MemoryOutputStream out;
        while ((int) out.getDataSize() < bytes)
            out << part;
        out << end;
        return out.toString();
    };

    // One block each, as nothing here may split the text: "[[" never closes, "^" and "|" are not
    // at the start of a line, and there are no empty lines. "*a_<" up to 65536 bytes is 16384
    // repeats, each switching bold and italic once.
    const struct
    {
        const char* name;
        juce::String text;
        int blocks;
    } cases[] = {
        { "lines", repeated ("*bold _italic <c#F00 red <c:blue> [[ link {{ image ^ cell | bar\n", 1 << 20), 1 },
        { "one line", repeated ("*a_<", 1 << 16), 1 },
        { "nested headings", repeated ("# ", 200000, "deep"), 1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        BarelyMLDisplay display;
        // Sized before the text is set, so setMarkupText has to lay the blocks out itself; no
        // later resize does it.
        display.setSize (400, 300);
        display.setMarkupText (c.text);
        EXPECT_EQ (display.getNumBlocks(), c.blocks);
        // Content higher than the view shows that the long text was laid out and not merely
        // parsed.
        EXPECT_GT (display.getContent().getHeight(), 300);
    }
}
} // namespace
