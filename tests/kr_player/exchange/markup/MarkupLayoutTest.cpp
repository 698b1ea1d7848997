// How the markup display lays its blocks out, measured against the heights JUCE's text layout gives for each
// block's own text (fonts differ between systems, so no text height is written down): margins, the 5-pixel
// step and 10-pixel overlap, full-width tables and their size rule, images with and without a picture, the view
// kept across a resize; and clicks, against a recorder in place of the browser.

#include "MarkupTestSupport.h"

#include "exchange/markup/MarkupTextLayout.h"

namespace
{
using namespace kestrune::test;

// The unnamed namespace keeps this name apart from the same one in the neighbouring test files,
// each of which registers an environment of its own.
const auto* const environment = ::testing::AddGlobalTestEnvironment (new MarkupEnvironment);

// The reference for block heights: the text wrapped at the given width by JUCE itself, returned
// unrounded so that callers apply the display's own rounding.
float layoutHeight (const juce::AttributedString& text, float width)
{
    juce::TextLayout layout;
    layout.createLayout (text, width);
    return layout.getHeight();
}

// The size of a text that never has to wrap: the width is far beyond any cell used here, so lines
// end just at the line feeds in the text. Table columns are measured against this.
juce::Point<float> naturalSize (const juce::AttributedString& text)
{
    juce::TextLayout layout;
    layout.createLayout (text, 10000000.0f, 10000000.0f);
    return { layout.getWidth(), layout.getHeight() };
}

/** Pictures of a fixed size, by name: "wide" is 400 by 200, "flat" has no width. */
struct Pictures : BarelyMLDisplay::FileSource
{
    // Hands a new drawable to the caller, who owns it. An unknown name gives null, which is how
    // the tests reach the display's placeholder.
    std::unique_ptr<juce::Drawable> getDrawableForFile (const juce::String& name) override
    {
        // Noted before the lookup, so names that give no picture are recorded as well.
        asked.add (name);
        juce::Path path;
        if (name == "wide")
            path.addRectangle (0.0f, 0.0f, 400.0f, 200.0f);
        else if (name == "flat")
            path.addRectangle (0.0f, 0.0f, 0.0f, 30.0f);
        else
            return nullptr;

        auto drawable = std::make_unique<juce::DrawablePath>();
        drawable->setPath (path);
        drawable->setFill (juce::Colours::red);
        return drawable;
    }

    // The names asked for, in order and with repeats, gathered over every display that shares this
    // source.
    juce::StringArray asked;
};

// The block at the index has to be a TextBlock; the caller checks the number of blocks before
// asking.
BarelyMLDisplay::TextBlock& textBlock (BarelyMLDisplay& display, int index)
{
    auto* block = dynamic_cast<BarelyMLDisplay::TextBlock*> (display.getBlock (index));
    EXPECT_NE (block, nullptr);
    return *block;
}

// Counts the red pixels of one row, which is the drawn width of a picture filled with red. White
// is high in red as well, so the low green is what tells the two apart; the tolerance allows for
// slightly blended pixels.
int redColumns (const juce::Image& image, int y)
{
    int count = 0;
    for (int x = 0; x < image.getWidth(); ++x)
        count += image.getPixelAt (x, y).getRed() > 200 && image.getPixelAt (x, y).getGreen() < 60 ? 1 : 0;
    return count;
}

/** Laid out a line at a time, a block's text gives JUCE's whole layout: the same lines at the same baselines
    with the same glyphs, whatever the fonts, wraps and breaks. */
TEST (MarkupLayout, LinesLaidOutAloneStackAsTheWholeText)
{
    BarelyMLDisplay display;
    display.setFont (juce::Font (juce::Font::getDefaultSerifFontName(), 13.0f, juce::Font::plain));
    // Four backslashes in the source are two in the markup, which break the line without ending
    // the markup line. The breaks therefore fall in plain text and in the middle of bold, next to
    // changes of font and colour, where laying out single lines could most easily go astray.
    display.setMarkupText ("# Heading *with* emphasis that wraps over more than one line at this width\n"
                           "plain _italic_ *bold* <c#F00>red</c> and a break\\\\right here\n"
                           "<c#00F>a line that starts in blue and *breaks\\\\in bold*\n"
                           "\n"
                           "### small heading\n"
                           "- item text long enough to wrap around in its column, and then some more words");

    // No room at all, a narrow column with many wraps, the 260 pixels a display of 300 leaves
    // between its margins, and a width at which the written breaks alone end lines.
    for (const auto width : { 0.0f, 90.0f, 260.0f, 5000.0f })
    {
        for (int b = 0; b < display.getNumBlocks(); ++b)
        {
            // Paragraphs and list items each have their own getter, hence the two casts. Any other
            // kind of block leaves the pointer null and ends the test.
            const juce::AttributedString* text = nullptr;
            if (auto* paragraph = dynamic_cast<BarelyMLDisplay::TextBlock*> (display.getBlock (b)))
                text = &paragraph->getAttributedText();
            else if (auto* item = dynamic_cast<BarelyMLDisplay::ListItem*> (display.getBlock (b)))
                text = &item->getAttributedText();
            ASSERT_NE (text, nullptr);

            juce::TextLayout whole;
            whole.createLayout (*text, width);
            const auto joined = MarkupTextLayout::layOut (*text, width);

            SCOPED_TRACE (juce::String (width) + " " + text->getText());
            // Compared exactly, not within a tolerance: the sums over single lines must give the
            // very floats JUCE gets for the whole.
            EXPECT_EQ (joined.getHeight(), whole.getHeight());
            EXPECT_EQ (joined.getWidth(), whole.getWidth());
            ASSERT_EQ (joined.getNumLines(), whole.getNumLines());
            for (int l = 0; l < whole.getNumLines(); ++l)
            {
                const auto& expected = whole.getLine (l);
                const auto& line = joined.getLine (l);
                EXPECT_EQ (line.lineOrigin, expected.lineOrigin) << l;
                // Ranges count characters from the start of the whole text, so a line laid out by
                // itself must still report its place in that text and not start again at 0.
                EXPECT_EQ (line.stringRange, expected.stringRange) << l;
                // (JUCE leaves an empty run where a line ends just before a change of font or colour.)
                const auto withGlyphs = [] (const juce::TextLayout::Line& in)
                {
                    // Borrowed pointers: the runs stay owned by the two layouts, which outlive
                    // these vectors.
                    std::vector<const juce::TextLayout::Run*> runs;
                    for (const auto* run : in.runs)
                        if (! run->glyphs.isEmpty())
                            runs.push_back (run);
                    return runs;
                };
                const auto runs = withGlyphs (line), expectedRuns = withGlyphs (expected);
                // Ends the test on a mismatch, because the loop below uses one index for both
                // lists. The glyph count is guarded in the same way.
                ASSERT_EQ (runs.size(), expectedRuns.size()) << l;
                for (size_t r = 0; r < expectedRuns.size(); ++r)
                {
                    EXPECT_EQ (runs[r]->font, expectedRuns[r]->font);
                    EXPECT_EQ (runs[r]->colour, expectedRuns[r]->colour);
                    EXPECT_EQ (runs[r]->stringRange, expectedRuns[r]->stringRange);
                    ASSERT_EQ (runs[r]->glyphs.size(), expectedRuns[r]->glyphs.size());
                    for (int g = 0; g < expectedRuns[r]->glyphs.size(); ++g)
                        EXPECT_EQ (runs[r]->glyphs.getReference (g).anchor,
                                   expectedRuns[r]->glyphs.getReference (g).anchor);
                }
            }
        }
    }
}

TEST (MarkupLayout, StacksBlocksWithinTheMargins)
{
    BarelyMLDisplay display;
    // Three blocks: the heading with its line and the empty line after it, the long paragraph, and
    // the table. An empty line belongs to the block before it.
    display.setMarkupText ("# First\nline\n\nSecond paragraph that is long enough to wrap at this width, twice over "
                           "when the block is only two hundred and sixty pixels wide.\n|a|b|");
    display.setSize (300, 200);

    ASSERT_EQ (display.getNumBlocks(), 3);
    auto y = 20;
    for (int i = 0; i < 2; ++i)
    {
        // The sum is cut to whole pixels for each block, not once at the end. A text 47.6 high
        // steps (int) 52.6 = 52 and its component is 62 high, so its last 10 rows lie over the
        // next block.
        const auto step = (int) (layoutHeight (textBlock (display, i).getAttributedText(), 260.0f) + 5.0f);
        EXPECT_EQ (display.getBlock (i)->getBounds(), juce::Rectangle<int> (20, y, 260, step + 10)) << i;
        y += step;
    }

    auto* table = display.getBlock (2);
    // Unlike text, a table gets neither the side margins nor the 10 extra pixels: it starts at x
    // 0, is as wide as the display and exactly one step high. The content then ends a margin of 20
    // below it.
    const auto tableStep = (int) (table->getHeightRequired (260.0f) + 5.0f);
    EXPECT_EQ (table->getBounds(), juce::Rectangle<int> (0, y, 300, tableStep));
    EXPECT_EQ (display.getContent().getBounds(), juce::Rectangle<int> (0, 0, 300, y + tableStep + 20));
    EXPECT_EQ (display.getViewport().getBounds(), display.getLocalBounds());

    // A margin set later counts at the next layout.
    display.setMargin (5);
    // One pixel higher on purpose: JUCE does not call resized() when the size stays the same, so
    // the new margin would not be applied. The width is then 300 - 2 * 5 = 290.
    display.setSize (300, 201);
    EXPECT_EQ (display.getBlock (0)->getBounds().getPosition(), juce::Point<int> (5, 5));
    EXPECT_EQ (display.getBlock (0)->getWidth(), 290);
}

TEST (MarkupLayout, ImagesWithAndWithoutAPicture)
{
    Pictures pictures;
    // The step is the picture's height plus 5, the height following from the width it is drawn at:
    // 400 by 200 drawn 260 wide is 130 high, which gives 135.
    const struct
    {
        const char* markup;
        int step;
        int drawnWidth;
    } cases[] = {
        { "{{missing}}", 25, 0 },      // the placeholder: 20 high
        { "{{flat}}", 25, 0 },         // a picture without width measures as 20
        { "{{wide}}", 135, 260 },      // 400 by 200 in 260: 130 high
        { "{{wide?100}}", 55, 100 },   // at most 100 wide: 50 high, at the block's left
        { "{{wide?1000}}", 135, 260 }, // a limit beyond the block's width changes nothing
        { "[[https://a.example|{{wide?100}}]]", 55, 100 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.markup);
        BarelyMLDisplay display;
        display.setFileSource (&pictures);
        // The second block is there to measure by: its distance from the first is the step.
        display.setMarkupText (juce::String (c.markup) + "\nnext");
        display.setSize (300, 400);

        EXPECT_EQ (display.getBlock (1)->getY() - display.getBlock (0)->getY(), c.step);
        EXPECT_EQ (display.getBlock (0)->getHeight(), c.step + 10);

        const auto image = display.createComponentSnapshot ({ 0, 0, 300, 200 }, true, 1.0f);
        // The picture starts at y 20, so row 30 crosses even the lowest one, which is 50 high. The
        // placeholder and the picture without width leave no red there.
        EXPECT_EQ (redColumns (image, 30), c.drawnWidth);
        if (c.drawnWidth > 0)
        {
            // Column 21 is just inside the block's left edge at 20. A picture 100 wide centred in
            // the 260 would start at 100 and fail here.
            EXPECT_GT (image.getPixelAt (21, 30).getRed(), 200);
        }
    }

    // The width limit is cut off before the source is asked, so a source sees bare names.
    EXPECT_TRUE (pictures.asked.contains ("wide") && ! pictures.asked.contains ("wide?100"));
}

TEST (MarkupLayout, PlaceholderAndNoteGeometry)
{
    BarelyMLDisplay display;
    // An opaque background of known colour lets the untouched pixels be compared exactly.
    display.setBackgroundColour (juce::Colours::white);
    display.setMarkupText ("{{missing.png}}\nINFO: a");
    display.setSize (300, 200);

    auto* note = dynamic_cast<BarelyMLDisplay::AdmonitionBlock*> (display.getBlock (1));
    ASSERT_NE (note, nullptr);
    EXPECT_GE (note->getHeightRequired (260.0f), 20.0f);
    // The text has 260 - 20 - 24 = 216 pixels to wrap in. It starts 32 from the left, which leaves
    // 12 at the right. However short the text, the note stays at least as high as its 20-pixel
    // square.
    EXPECT_EQ (note->getHeightRequired (260.0f),
               juce::jmax (20.0f, layoutHeight (note->getAttributedText(), 260.0f - 20.0f - 24.0f)));

    // The placeholder's frame and diagonals in the text colour.
    const auto image = display.createComponentSnapshot (display.getLocalBounds(), true, 1.0f);
    // The block covers columns 20 to 279, so the first two points are its top corners. Row 44 is
    // the last one before the note, which starts at 20 + 25 = 45.
    EXPECT_EQ (image.getPixelAt (20, 20), juce::Colours::black);
    EXPECT_EQ (image.getPixelAt (279, 20), juce::Colours::black);
    EXPECT_EQ (image.getPixelAt (20, 44), juce::Colours::black);

    // The note: blue square at the top left, bars right of it and at the right edge, text from 32 pixels on.
    const auto top = note->getY();
    const auto blue = juce::Colour (0xff0000aa);
    EXPECT_EQ (image.getPixelAt (20, top), blue);
    EXPECT_EQ (image.getPixelAt (39, top + 19), blue);
    EXPECT_EQ (image.getPixelAt (41, note->getBottom() - 1), blue);
    EXPECT_EQ (image.getPixelAt (278, note->getBottom() - 1), blue);
    EXPECT_EQ (image.getPixelAt (279, top + 10), blue);
    // White right beside the blue of 278 and 279: the bar at the right edge is two pixels wide.
    // The loop below checks the gap between the left bar, which ends at 41, and the text, which
    // starts at 20 + 32 = 52.
    EXPECT_EQ (image.getPixelAt (277, top + 10), juce::Colours::white);
    // (Its first 10 rows are also the placeholder's: ordinary blocks reach 10 pixels into the next.)
    for (int x = 42; x < 52; ++x)
        for (int y = top + 10; y < note->getBottom(); ++y)
            ASSERT_EQ (image.getPixelAt (x, y), juce::Colours::white) << x << "," << y;
}

TEST (MarkupLayout, TableHeightAndWidthRule)
{
    BarelyMLDisplay display;
    // Rows of different lengths: two with two cells, one with a single link, and a lone separator,
    // which makes a row without cells.
    display.setMarkupText ("^Header^Second column^\n|a|b|\n|[[https://x.example|link]]|\n|");
    display.setSize (200, 300);

    auto* block = dynamic_cast<BarelyMLDisplay::TableBlock*> (display.getBlock (0));
    ASSERT_NE (block, nullptr);
    auto& table = block->getTable();
    ASSERT_EQ (table.getRows().size(), 4u);

    // Columns as wide as their widest cell, rows as high as their tallest, a row without cells 0 high.
    std::vector<float> widths (2, 0.0f), heights;
    // Works out the sizes anew from the cell texts. A short row adds nothing to the columns it
    // lacks, and the row without cells keeps height 0.
    for (const auto& row : table.getRows())
    {
        auto height = 0.0f;
        for (size_t c = 0; c < row.size(); ++c)
        {
            const auto size = naturalSize (row[c]->attributedText);
            widths[c] = std::max (widths[c], size.x);
            height = std::max (height, size.y);
        }
        heights.push_back (height);
    }
    EXPECT_EQ (table.getColumnWidths(), widths);
    EXPECT_EQ (table.getRowHeights(), heights);
    EXPECT_EQ (heights.back(), 0.0f);

    // Starts at -2 because the loop adds a gap of 2 after each row, while four rows have three
    // gaps between them. Each row has 20 of padding on top of its text.
    auto expectedHeight = -2.0f;
    for (auto h : heights)
        expectedHeight += h + 20.0f + 2.0f;
    // The width passed in is absurd on purpose: a table does not wrap, so its height must not
    // depend on it. FLOAT_EQ allows for sums taken in another order.
    EXPECT_FLOAT_EQ (block->getHeightRequired (12345.0f), expectedHeight);
    // The left margin of 20, then for each column its text, 10 of padding on both sides and a gap
    // of 2, the last column included. Columns of 50 and 80 give 20 + 72 + 102 = 194.
    auto expectedWidth = 20.0f;
    for (auto w : widths)
        expectedWidth += w + 2.0f * 10.0f + 2.0f;
    EXPECT_EQ (table.getBounds(), juce::Rectangle<int> (0, 0, (int) expectedWidth, (int) expectedHeight));

    // Wider than the display: the table spans it and scrolls sideways without a scroll bar.
    EXPECT_EQ (block->getBounds().getX(), 0);
    EXPECT_EQ (block->getWidth(), 200);
    EXPECT_GT (table.getWidth(), 200);
    EXPECT_FALSE (block->getInnerViewport().isHorizontalScrollBarShown());
}

TEST (MarkupLayout, TheViewKeepsItsShareAcrossAResize)
{
    juce::String text;
    for (int i = 0; i < 60; ++i)
        text << "Paragraph line " << i << " with enough words to wrap when the display is narrow.\n";

    BarelyMLDisplay display;
    display.setMarkupText (text);
    display.setSize (600, 200);

    auto& viewport = display.getViewport();
    const auto oldHeight = display.getContent().getHeight();
    viewport.setViewPosition (0, oldHeight / 2);
    // Read back rather than assumed, since a viewport may limit the position it is given.
    const auto oldTop = viewport.getViewPositionY();

    display.setSize (250, 200);
    const auto newHeight = display.getContent().getHeight();
    ASSERT_GT (newHeight, oldHeight);
    // The share of the content above the view is kept, not the pixel offset: 700 of 1400 becomes
    // 1050 of 2100, cut to a whole pixel.
    EXPECT_EQ (viewport.getViewPositionY(), (int) ((double) oldTop / oldHeight * newHeight));

    // A text shorter than the view sits at its top.
    display.setMarkupText ("short");
    EXPECT_EQ (viewport.getViewPositionY(), 0);
}

TEST (MarkupLayout, LinkClicksNeedLessThanTwentyPixelsOfMovement)
{
    LinkRecorder recorder;
    BarelyMLDisplay display;
    display.setMarkupText ("[[https://a.example/x__y*z|open]]\nplain");
    display.setSize (300, 200);
    auto& link = *display.getBlock (0);
    auto& plain = *display.getBlock (1);

    // All start at (10, 5). The straight distance counts, and exactly 20 is too far: (22, 21) is
    // 12 across and 16 down, which makes 20, and does not open. (21.4, 20) is 11.4 and 15, about
    // 18.8, and does, although the two add up to more than 20.
    const struct
    {
        juce::Point<float> to;
        bool opens;
    } moves[] = {
        { { 29.0f, 5.0f }, true },   { { 30.0f, 5.0f }, false }, { { 10.0f, 24.0f }, true },
        { { 22.0f, 21.0f }, false }, { { 21.4f, 20.0f }, true },
    };

    for (const auto& move : moves)
    {
        recorder.opened.clear();
        clickWithMove (link, { 10.0f, 5.0f }, move.to);
        EXPECT_EQ (recorder.opened.size(), move.opens ? 1u : 0u) << move.to.toString();
    }

    EXPECT_EQ (recorder.opened, std::vector<juce::String> { "https://a.example/x__y*z" });

    // A block without a link opens nothing, even when the mouse does not move at all.
    recorder.opened.clear();
    clickWithMove (plain, { 10.0f, 5.0f }, { 10.0f, 5.0f });
    EXPECT_TRUE (recorder.opened.empty());
}

TEST (MarkupLayout, TableClicksFindTheCellFromThePress)
{
    LinkRecorder recorder;
    BarelyMLDisplay display;
    display.setMarkupText ("|[[https://one.example|one]]|[[https://two.example|two]]|\n|plain|");
    display.setSize (400, 200);

    auto* block = dynamic_cast<BarelyMLDisplay::TableBlock*> (display.getBlock (0));
    ASSERT_NE (block, nullptr);
    auto& table = block->getTable();
    // A cell is its text plus 20 of padding. With a text 30 wide the first cell covers 20 to 70,
    // the gap 70 to 72, and the second cell starts at 72.
    const auto first = table.getColumnWidths()[0] + 20.0f;
    const auto rowHeight = table.getRowHeights()[0] + 20.0f;

    const struct
    {
        juce::Point<float> press;
        const char* opens;
    } clicks[] = {
        { { 20.0f, 5.0f }, "https://one.example" },
        { { 20.0f + first - 0.5f, 5.0f }, "https://one.example" },
        { { 20.0f + first + 1.0f, 5.0f }, nullptr }, // the gap between the cells
        { { 20.0f + first + 2.0f, 5.0f }, "https://two.example" },
        { { 19.0f, 5.0f }, nullptr },             // the margin left of the table
        { { 20.0f, rowHeight + 1.0f }, nullptr }, // the gap between the rows
        { { 20.0f, rowHeight + 5.0f }, nullptr }, // a cell without a link
    };

    for (const auto& click : clicks)
    {
        recorder.opened.clear();
        // The release is about 4.2 pixels from the press, still a click. For the press half a
        // pixel before the first cell's end it falls into the second cell, and the first cell's
        // link must open all the same.
        clickWithMove (table, click.press, click.press + juce::Point<float> (3.0f, 3.0f));
        EXPECT_EQ (recorder.opened,
                   click.opens == nullptr ? std::vector<juce::String>() : std::vector<juce::String> { click.opens })
            << click.press.toString();
    }
}

TEST (MarkupLayout, OnlyWebAndMailAddressesOpen)
{
    const struct
    {
        const char* target;
        bool opens;
    } cases[] = {
        { "https://example.com/terms", true },
        { "http://example.com", true },
        { "mailto:help@example.com", true },
        { "HTTPS://EXAMPLE.COM", true },
        { "https://example.com/$(touch x)\"", true }, // handed over as one argument, never to a shell
        { "javascript:alert(1)", false },
        { "file:///etc/passwd", false },
        { "vexmoor://open", false },
        { "terms.html", false },
        { "/usr/bin/xterm", false },
        { "https://", false },
        { " https://example.com", false },
        { "", false },
    };

    for (const auto& c : cases)
    {
        LinkRecorder recorder;
        BarelyMLDisplay display;
        display.setMarkupText (juce::String ("[[") + c.target + "|go]]");
        display.setSize (300, 100);
        clickWithMove (*display.getBlock (0), { 5.0f, 5.0f }, { 5.0f, 5.0f });

        EXPECT_EQ (recorder.opened, c.opens ? std::vector<juce::String> { c.target } : std::vector<juce::String>())
            << c.target;
        // The rule is also asked directly, so that a failure shows whether the rule or the click
        // handling is wrong.
        EXPECT_EQ (MarkupLinkOpener::isAllowedTarget (c.target), c.opens) << c.target;
        // Refused targets still show as links.
        EXPECT_EQ (display.getBlock (0)->getLink(), juce::String (c.target));
    }
}

TEST (MarkupLayout, AWheelOverATableScrollsTheTextOnce)
{
    juce::String text ("|a very wide cell that does not fit|and another one beside it|\n");
    for (int i = 0; i < 40; ++i)
        text << "line " << i << "\n";

    BarelyMLDisplay display;
    display.setMarkupText (text);
    display.setSize (200, 150);
    auto* block = dynamic_cast<BarelyMLDisplay::TableBlock*> (display.getBlock (0));
    ASSERT_NE (block, nullptr);

    // The braces set every other field to zero or false, so the movement down is the sole input.
    juce::MouseWheelDetails wheel {};
    wheel.deltaY = -0.2f;

    // Once over plain text, once over the table: the text moves as far both times, the table sideways too.
    auto& viewport = display.getViewport();
    display.getBlock (1)->mouseWheelMove (mouseAt (*display.getBlock (1), { 5.0f, 5.0f }), wheel);
    const auto step = viewport.getViewPositionY();
    // Without this check a view that never moved would pass the comparison with 2 * step below.
    ASSERT_GT (step, 0);

    auto& table = block->getTable();
    table.mouseWheelMove (mouseAt (table, { 30.0f, 5.0f }), wheel);
    // Exactly one more step: the table must hand the wheel on once. Handled by both the table's
    // viewport and the outer one more than once, the text would jump further than over plain text.
    EXPECT_EQ (viewport.getViewPositionY(), 2 * step);
    EXPECT_GT (block->getInnerViewport().getViewPositionX(), 0);
}
} // namespace
