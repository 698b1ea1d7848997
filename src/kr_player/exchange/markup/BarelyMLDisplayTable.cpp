// The table block of BarelyMLDisplay: table lines split into cells, the cells sized without wrapping, painted
// with the gaps left open, and links found in them from the press position.

#include "BarelyMLDisplay.h"

#include "MarkupLinkOpener.h"
#include "MarkupText.h"
#include "MarkupTextLayout.h"

namespace
{
// How far, in the table's own coordinates, a release may lie from its press and still open a link;
// exactly this distance is already too far.
constexpr float clickSlop = 20.0f;
/** Cells are laid out in this much room, so their text never wraps. */
constexpr float unlimited = 10000000.0f;

bool isSeparator (char32_t c)
{
    return c == U'^' || c == U'|';
}

size_t findSeparator (std::u32string_view text, size_t from)
{
    for (auto i = from; i < text.size(); ++i)
        if (isSeparator (text[i]))
            return i;
    return std::u32string_view::npos;
}

/** The same event aimed at another component, at the same position. */
juce::MouseEvent retargeted (const juce::MouseEvent& e, juce::Component& target)
{
    return { e.source,
             e.position,
             e.mods,
             e.pressure,
             e.orientation,
             e.rotation,
             e.tiltX,
             e.tiltY,
             &target,
             e.originalComponent,
             e.eventTime,
             e.mouseDownPosition,
             e.mouseDownTime,
             e.getNumberOfClicks(),
             e.mouseWasDraggedSinceMouseDown() };
}
} // namespace

//==============================================================================
BarelyMLDisplay::TableBlock::InnerViewport::InnerViewport()
{
    // No scroll bars show, yet the table can still be scrolled sideways without one; vertical
    // scrolling stays off, as it belongs to the viewport around the text.
    setScrollBarsShown (false, false, false, true);
    setScrollOnDragMode (juce::Viewport::ScrollOnDragMode::nonHover);
}

// Walks up the parents anew for each event, so no pointer is kept that a change of parents could
// leave stale; null when no ancestor is a viewport.
juce::Viewport* BarelyMLDisplay::TableBlock::InnerViewport::findOuterViewport() const
{
    for (auto* ancestor = getParentComponent(); ancestor != nullptr; ancestor = ancestor->getParentComponent())
        if (auto* outer = dynamic_cast<juce::Viewport*> (ancestor))
            return outer;
    return nullptr;
}

void BarelyMLDisplay::TableBlock::InnerViewport::mouseDown (const juce::MouseEvent& event)
{
    // The outer viewport is told of press, drag and release alike, so all three overrides must
    // keep forwarding; leaving one out would hand it an incomplete gesture.
    if (auto* outer = findOuterViewport())
        outer->mouseDown (retargeted (event, *outer));
    juce::Viewport::mouseDown (event);
}

void BarelyMLDisplay::TableBlock::InnerViewport::mouseDrag (const juce::MouseEvent& event)
{
    if (auto* outer = findOuterViewport())
        outer->mouseDrag (retargeted (event, *outer));
    juce::Viewport::mouseDrag (event);
}

void BarelyMLDisplay::TableBlock::InnerViewport::mouseUp (const juce::MouseEvent& event)
{
    if (auto* outer = findOuterViewport())
        outer->mouseUp (retargeted (event, *outer));
    juce::Viewport::mouseUp (event);
}

void BarelyMLDisplay::TableBlock::InnerViewport::mouseWheelMove (const juce::MouseEvent& event,
                                                                 const juce::MouseWheelDetails& wheel)
{
    auto* outer = findOuterViewport();
    if (outer == nullptr)
    {
        juce::Viewport::mouseWheelMove (event, wheel);
        return;
    }

    outer->mouseWheelMove (retargeted (event, *outer), wheel);

    // Scrolls the table sideways when it can; a wheel it cannot use is not passed up again, since the text's
    // viewport has just had it (passing it on would scroll the text twice).
    useMouseWheelMoveIfNeeded (event, wheel);
}

//==============================================================================
void BarelyMLDisplay::TableBlock::Table::mouseDown (const juce::MouseEvent& event)
{
    mouseDownPosition = event.position;
}

void BarelyMLDisplay::TableBlock::Table::mouseUp (const juce::MouseEvent& event)
{
    const auto* cell = cellAt (mouseDownPosition);
    if (cell != nullptr && cell->link.isNotEmpty() && event.position.getDistanceFrom (mouseDownPosition) < clickSlop)
        MarkupLinkOpener::open (cell->link);
}

// Repeats the walk of paint: both must add the same margin, padding and gap, or clicks land on the
// wrong cell. With margin 10, padding 4, gap 2 and columns 50 and 30 wide, the cells span 10 to 68
// and 70 to 108, right edge excluded; x = 69 falls in the gap and gives null. The pointer is good
// only until the next parseMarkup clears the rows.
const BarelyMLDisplay::TableBlock::TableCell*
BarelyMLDisplay::TableBlock::Table::cellAt (juce::Point<float> position) const
{
    const auto padding = (float) cellPadding;
    const auto gap = (float) cellGap;
    auto y = 0.0f;

    for (size_t r = 0; r < rows.size(); ++r)
    {
        const auto rowBottom = y + rowHeights[r] + 2.0f * padding;
        if (position.y >= y && position.y < rowBottom)
        {
            auto x = (float) leftMargin;
            for (size_t c = 0; c < rows[r].size(); ++c)
            {
                const auto cellRight = x + columnWidths[c] + 2.0f * padding;
                if (position.x >= x && position.x < cellRight)
                    return rows[r][c].get();
                x = cellRight + gap;
            }
            return nullptr;
        }
        y = rowBottom + gap;
    }

    return nullptr;
}

void BarelyMLDisplay::TableBlock::Table::paint (juce::Graphics& g)
{
    const auto padding = (float) cellPadding;
    const auto gap = (float) cellGap;
    auto y = 0.0f;

    // The gaps stay unpainted: the display's background shows through as the grid.
    for (size_t r = 0; r < rows.size(); ++r)
    {
        auto x = (float) leftMargin;
        for (size_t c = 0; c < rows[r].size(); ++c)
        {
            const auto& cell = *rows[r][c];
            g.setColour (cell.isHeader ? tableHeaderColour : tableCellColour);
            // The fill takes the column's width and the row's height, not the cell's own size, so
            // neighbours line up; a row with fewer cells leaves the rest of its width unpainted.
            g.fillRect (x, y, columnWidths[c] + 2.0f * padding, rowHeights[r] + 2.0f * padding);

            const juce::Rectangle<float> area (x + padding, y + padding, columnWidths[c], rowHeights[r]);
            if (cell.drawable != nullptr)
                cell.drawable->drawWithin (g, area, juce::RectanglePlacement::centred, 1.0f);
            else
                cell.layout.draw (g, area);

            x += columnWidths[c] + 2.0f * padding + gap;
        }
        y += rowHeights[r] + 2.0f * padding + gap;
    }
}

//==============================================================================
BarelyMLDisplay::TableBlock::TableBlock (BarelyMLDisplay& owner)
    : Block (owner)
    , fileSource (owner.fileSource)
{
    table.tableCellColour = owner.tableCellColour;
    table.tableHeaderColour = owner.tableHeaderColour;
    table.cellPadding = owner.cellPadding;
    table.cellGap = owner.cellGap;
    table.leftMargin = owner.margin;

    // The table is a member, so the viewport must not own it: true here would make the viewport
    // delete it.
    viewport.setViewedComponent (&table, false);
    addAndMakeVisible (viewport);
}

BarelyMLDisplay::TableBlock::~TableBlock()
{
    // Detached first, so the viewport holds no pointer to the table while the members are
    // destroyed, in whatever order.
    viewport.setViewedComponent (nullptr, false);
}

bool BarelyMLDisplay::TableBlock::canExtendBeyondMargin() const
{
    return true;
}

void BarelyMLDisplay::TableBlock::paint (juce::Graphics&)
{
}

void BarelyMLDisplay::TableBlock::resized()
{
    // Only the viewport follows the block. The table keeps the size sizeTable gave it, so a wide
    // one scrolls instead of wrapping.
    viewport.setBounds (getLocalBounds());
}

float BarelyMLDisplay::TableBlock::getHeightRequired (float)
{
    // The width is ignored because cells never wrap. Starting one gap below zero cancels the gap
    // counted after the last row: rows 20 and 30 high with padding 4 and gap 2 give -2 + 30 + 40 =
    // 68.
    auto height = -(float) table.cellGap;
    for (auto rowHeight : table.rowHeights)
        height += rowHeight + 2.0f * (float) table.cellPadding + (float) table.cellGap;
    return height;
}

void BarelyMLDisplay::TableBlock::parseMarkup (const juce::StringArray& lines, const juce::Font& font)
{
    table.rows.clear();
    table.parent = parent;

    for (const auto& line : lines)
        parseRow (line, font);

    sizeTable();
}

void BarelyMLDisplay::TableBlock::parseRow (const juce::String& lineText, const juce::Font& font)
{
    const auto utf32 = MarkupText::toUtf32 (lineText);
    const std::u32string_view line (utf32);
    Row row;

    // Each cell opens with its separator ("^" for a header cell) and must be closed by the next one; text
    // after the last separator is dropped.
    for (size_t position = 0; findSeparator (line, position) != std::u32string_view::npos;)
    {
        // The position stands on the cell's opening separator. At the start of the line the
        // character is taken for one without a check, so a line has to begin with "^" or "|".
        const auto isHeader = line[position] == U'^';
        ++position;

        auto end = findSeparator (line, position);
        if (end == std::u32string_view::npos)
            break;

        // The "|" inside "[[target|text]]" is no separator.
        if (const auto cell = line.substr (position, end - position);
            MarkupText::contains (cell, U"[[") && ! MarkupText::contains (cell, U"]]")
            && MarkupText::contains (line.substr (end), U"]]"))
        {
            // In "| [[a|b]] |" the first search stops at index 5, inside the link. The closing
            // brackets stand at 7, so the search goes on from 9 and finds the cell's end at 10,
            // which leaves "[[a|b]]" after trimming.
            const auto closing = line.find (U"]]", position);
            const auto next = findSeparator (line, closing + 2);
            end = next != std::u32string_view::npos ? next : closing;
        }

        auto cellText = MarkupText::toString (MarkupText::trim (line.substr (position, end - position)));
        // The closing separator is not stepped over: it opens the next cell and decides whether
        // that one is a header.
        position = end;

        auto cell = std::make_unique<TableCell>();
        cell->isHeader = isHeader;

        // The target goes into the cell, where mouseUp finds it. A cell holds one link, and a
        // click anywhere in the cell, padding included, opens it.
        if (holdsLink (cellText))
            cellText = extractLink (cellText, &cell->link);

        if (cellText.startsWith ("{{") && cellText.endsWith ("}}"))
        {
            const auto [name, maxWidth] = readImageMarkup (cellText);
            cell->maxWidth = maxWidth;

            if (fileSource == nullptr)
                cellText << " No file source.";
            else if ((cell->drawable = fileSource->getDrawableForFile (name)) == nullptr)
                cellText << " File not found.";
        }

        auto cellFont = isHeader ? font.boldened() : font;
        cell->attributedText = buildAttributedString (juce::StringArray { cellText }, cellFont, true);
        row.push_back (std::move (cell));
    }

    table.rows.push_back (std::move (row));
}

void BarelyMLDisplay::TableBlock::sizeTable()
{
    table.columnWidths.clear();
    table.rowHeights.clear();

    for (const auto& row : table.rows)
    {
        auto rowHeight = 0.0f;

        for (size_t c = 0; c < row.size(); ++c)
        {
            auto& cell = *row[c];
            cell.layout = MarkupTextLayout::layOut (cell.attributedText, unlimited);

            const auto bounds =
                cell.drawable != nullptr ? cell.drawable->getDrawableBounds() : juce::Rectangle<float>();
            // maxWidth serves as the width itself, also for a smaller picture: 400 by 200 with
            // maxWidth 100 gives 100 by 50. A cell without a picture has empty bounds and takes
            // its text's size, so the division never meets a zero width.
            if (cell.maxWidth > 0 && bounds.getWidth() > 0.0f)
            {
                cell.naturalWidth = (float) cell.maxWidth;
                cell.naturalHeight = bounds.getHeight() * (float) cell.maxWidth / bounds.getWidth();
            }
            else
            {
                cell.naturalWidth = cell.layout.getWidth();
                cell.naturalHeight = cell.layout.getHeight();
            }

            // Rows may differ in length. Cells come left to right, so c never exceeds the number
            // of known columns and one push is enough: a row of width 40, then one of 25 and 60,
            // end as columns 40 and 60.
            if (c >= table.columnWidths.size())
                table.columnWidths.push_back (0.0f);
            table.columnWidths[c] = juce::jmax (table.columnWidths[c], cell.naturalWidth);
            rowHeight = juce::jmax (rowHeight, cell.naturalHeight);
        }

        table.rowHeights.push_back (rowHeight);
    }

    // Each column adds a gap, the last one too: margin 10, padding 4, gap 2 and columns 50 and 30
    // give 110, while the last cell ends at 108.
    auto width = (float) table.leftMargin;
    for (auto columnWidth : table.columnWidths)
        width += columnWidth + 2.0f * (float) table.cellPadding + (float) table.cellGap;

    table.setBounds (0, 0, (int) width, (int) getHeightRequired (0.0f));
}
