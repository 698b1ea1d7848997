/*
 * Arranges a row of filter lists, edits that arrangement by mouse and header menu, and refills the
 * lists with values. The order of `lists` is the column order, hidden columns included; width and
 * visibility live in each list, and resized() turns them into positions. The pane listens to its
 * nested components, so a press on a list's header arrives here and may become a width drag or a
 * column drag. A value refresh runs begin, add, end with the same options throughout, because all
 * three decide by them which lists to skip.
 */
#include "BrowserFilterComponent.h"
#include "BrowserTableHeader.h"

#include <algorithm>
#include <cmath>

namespace
{
/** To the nearest integer, ties to the even one. */
int roundHalfEven (double value)
{
    // std::nearbyint follows the current rounding mode, by default to nearest even: 32.5 gives 32
    // and 33.5 gives 34.
    return static_cast<int> (std::nearbyint (value));
}
} // namespace

//==============================================================================
BrowserFilterComponent::DragOverlayComp::DragOverlayComp (juce::Image snapshot)
    : image (std::move (snapshot))
{
    // The picture lies under the mouse during a drag; letting clicks through keeps it from
    // becoming the mouse's target.
    setInterceptsMouseClicks (false, false);
}

BrowserFilterComponent::DragOverlayComp::~DragOverlayComp() = default;

void BrowserFilterComponent::DragOverlayComp::paint (juce::Graphics& g)
{
    if (image.isValid())
        g.drawImage (image, getLocalBounds().toFloat());
}

//==============================================================================
BrowserFilterComponent::BrowserFilterComponent (const std::vector<std::pair<int, juce::String>>& columnsToUse,
                                                BrowserFilterListComponent::Listener* listener,
                                                BrowserFilterComponentSettings* settingsToUse,
                                                std::unordered_map<int, BrowserFilterColumnSettings>* layouts)
    : columns (columnsToUse)
    , settings (settingsToUse)
    , instanceLayouts (layouts)
{
    // The null and empty tests come first: either pointer may be absent, and front() needs an
    // element.
    const auto useInstance =
        instanceLayouts != nullptr && ! columns.empty() && instanceLayouts->count (columns.front().first) > 0;
    const auto useSaved = ! useInstance && settings != nullptr && ! settings->columns.empty();

    if (useInstance || useSaved)
    {
        std::vector<BrowserFilterColumnSettings> records;

        for (const auto& [id, title] : columns)
        {
            const auto& map = useInstance ? *instanceLayouts : settings->columns;

            if (const auto found = map.find (id); found != map.end())
                records.push_back ({ id, found->second.index, found->second.width, found->second.visible });
            else if (useSaved)
                // Columns the saved layout does not know come after those it does.
                records.push_back ({ id, static_cast<int> (columns.size()), factoryWidth, true });
        }

        // The sort must be stable: columns new to a saved layout share one index, the column
        // count, and so keep their order in `columns`. With nine columns, saved positions 0 to 8
        // come before the new ones at 9.
        std::stable_sort (records.begin(), records.end(),
                          [] (const auto& a, const auto& b) { return a.index < b.index; });

        for (const auto& record : records)
            addList (record.id, record.width, record.visible, listener);
    }
    else
    {
        for (const auto& [id, title] : columns)
            addList (id, factoryWidth, true, listener);
    }

    // Without nested events the mouse methods would not hear of presses on the headers. Event
    // positions stay relative to the component that was hit.
    addMouseListener (this, true);

    auto width = 0;
    for (const auto* list : lists)
        if (list->columnVisible)
            width += list->columnWidth;

    setSize (width, paneHeight);
}

BrowserFilterComponent::~BrowserFilterComponent()
{
    removeMouseListener (this);

    // The layout must be read before the lists are deleted, and the map must outlive the pane.
    // Position i counts hidden columns too, so a column shown again later returns to its place.
    if (instanceLayouts != nullptr)
        for (int i = 0; i < lists.size(); ++i)
        {
            const auto* list = lists[i];
            (*instanceLayouts)[list->columnId] = { list->columnId, i, list->columnWidth, list->columnVisible };
        }

    dragOverlay.reset();
    lists.clear (true);
}

void BrowserFilterComponent::addList (int columnId, int width, bool visible,
                                      BrowserFilterListComponent::Listener* listener)
{
    // `lists` owns the new list; adding it as a child only displays it. A stored width may lie
    // outside the list's limits, so it is clamped before use.
    auto* list = lists.add (new BrowserFilterListComponent (columnId, getTitle (columnId), {}));
    list->columnWidth = juce::jlimit (list->minimumWidth, list->maximumWidth, width);
    list->columnVisible = visible;

    if (listener != nullptr)
        list->listeners.add (listener);

    addChildComponent (list);
    list->setVisible (visible);
}

juce::String BrowserFilterComponent::getTitle (int columnId) const
{
    for (const auto& [id, title] : columns)
        if (id == columnId)
            return title;

    return {};
}

void BrowserFilterComponent::paint (juce::Graphics&)
{
}

// Places the shown lists from left to right: widths 200, 150 (hidden) and 120 start at 0 and 200
// and make the pane 320 wide. The setSize() below calls this method again, which then finds x
// equal to the width and stops.
void BrowserFilterComponent::resized()
{
    auto x = 0;

    for (auto* list : lists)
        if (list->columnVisible)
        {
            list->setBounds (x, 0, list->columnWidth, getHeight() - 10);
            x += list->columnWidth;
        }

    // The pane is exactly as wide as its visible columns, so the viewport scrolls over just them.
    if (x != getWidth())
        setSize (x, getHeight());
}

//==============================================================================
// Lookups and column operations.

BrowserFilterListComponent* BrowserFilterComponent::findList (int columnId) const
{
    for (auto* list : lists)
        if (list->columnId == columnId)
            return list;

    return nullptr;
}

// Tests the layout flag, not isVisible(): a list being dragged is hidden as a component but must
// still be found here.
BrowserFilterListComponent* BrowserFilterComponent::findVisibleList (int columnId) const
{
    for (auto* list : lists)
        if (list->columnVisible && list->columnId == columnId)
            return list;

    return nullptr;
}

int BrowserFilterComponent::indexOfVisibleList (int columnId) const
{
    return lists.indexOf (findVisibleList (columnId));
}

// The event may come from a row, the header or its button, so parents are checked too. Column ids
// start at 1, which leaves 0 free for none.
int BrowserFilterComponent::getListIdForEvent (const juce::MouseEvent& event) const
{
    for (const auto* list : lists)
        if (event.eventComponent == list || list->isParentOf (event.eventComponent))
            return list->columnId;

    return 0;
}

void BrowserFilterComponent::setColumnWidth (int columnId, int width)
{
    auto* list = findVisibleList (columnId);

    if (list == nullptr)
        return;

    // Clamping before the comparison means a drag beyond a limit causes no further layout.
    width = juce::jlimit (list->minimumWidth, list->maximumWidth, width);

    if (width == list->columnWidth)
        return;

    list->columnWidth = width;
    resized();
    repaint();
}

void BrowserFilterComponent::resizeColumnToFit (int columnId)
{
    if (auto* list = findVisibleList (columnId))
        setColumnWidth (columnId, list->getFitWidth());
}

// Indices count hidden lists, and the lists in between shift by one: moving index 0 to 2 turns A B
// C into B C A.
void BrowserFilterComponent::moveColumn (int columnId, int newIndex)
{
    const auto index = lists.indexOf (findList (columnId));

    if (index < 0)
        return;

    if (! juce::isPositiveAndBelow (newIndex, lists.size()))
        newIndex = lists.size() - 1;

    if (index == newIndex)
        return;

    lists.move (index, newIndex);
    resized();
    repaint();
}

//==============================================================================
// The header menu.

juce::PopupMenu BrowserFilterComponent::createHeaderMenu() const
{
    auto visibleCount = 0;
    for (const auto* list : lists)
        visibleCount += list->columnVisible ? 1 : 0;

    juce::PopupMenu menu;

    // Item ids are column ids, so these must differ from 0 and from the item ids in
    // BrowserTableHeader. The last shown column's item is disabled, so the menu cannot hide them
    // all.
    for (const auto* list : lists)
        menu.addItem (list->columnId, getTitle (list->columnId), ! (list->columnVisible && visibleCount == 1),
                      list->columnVisible);

    BrowserTableHeader::addLayoutItems (menu, true, true);
    return menu;
}

void BrowserFilterComponent::handleMenuResult (int result)
{
    switch (result)
    {
        case 0:
            return;

        case BrowserTableHeader::resizeColumnItem:
            resizeColumnToFit (hoveredListId);
            return;

        case BrowserTableHeader::resizeAllItem:
            // setColumnWidth() skips hidden lists, so those keep their widths.
            for (auto* list : lists)
                setColumnWidth (list->columnId, list->getFitWidth());
            return;

        case BrowserTableHeader::restoreFactoryItem:
            restoreFactoryLayout();
            return;

        case BrowserTableHeader::saveAsDefaultItem:
            saveAsDefault();
            return;

        default:
            if (auto* list = findList (result))
            {
                // columnVisible drives the layout and setVisible() the display; they must change
                // together, or the pane would keep an empty gap or show a list that has no place.
                list->columnVisible = ! list->columnVisible;
                list->setVisible (list->columnVisible);
                resized();
            }
            return;
    }
}

void BrowserFilterComponent::restoreFactoryLayout()
{
    for (auto* list : lists)
    {
        list->columnVisible = true;
        list->setVisible (true);
        list->columnWidth = juce::jlimit (list->minimumWidth, list->maximumWidth, factoryWidth);
        list->setSize (list->columnWidth, list->getHeight());
    }

    // Filling positions from the left leaves those already filled alone: C A B becomes A C B, then
    // A B C.
    for (int i = 0; i < static_cast<int> (columns.size()); ++i)
        moveColumn (columns[(std::size_t) i].first, i);

    // moveColumn() lays out only when it moves something, so new widths and visibility need this
    // call if the order was already right.
    resized();
}

void BrowserFilterComponent::saveAsDefault()
{
    if (settings == nullptr)
        return;

    for (int i = 0; i < lists.size(); ++i)
    {
        const auto* list = lists[i];
        settings->columns[list->columnId] = { list->columnId, i, list->columnWidth, list->columnVisible };
    }

    // A failed write leaves the default in memory; the pane has nowhere to show the error.
    settings->save();
}

//==============================================================================
// The mouse: hover, press, width drag, column drag, release, double click.

void BrowserFilterComponent::mouseMove (const juce::MouseEvent& event)
{
    hoveredListId = getListIdForEvent (event);
}

void BrowserFilterComponent::mouseEnter (const juce::MouseEvent& event)
{
    hoveredListId = getListIdForEvent (event);
}

void BrowserFilterComponent::mouseDown (const juce::MouseEvent& event)
{
    // A press on anything but a header leaves this false, and mouseDrag() then does nothing.
    mousePressedOnHeader = false;
    auto* header = dynamic_cast<BrowserFilterListComponent::HeaderComponent*> (event.eventComponent);

    if (header == nullptr)
    {
        pressedHeader = nullptr;
        return;
    }

    pressedHeader = header;
    mousePressedOnHeader = true;
    resizingListId = 0;
    draggedListId = 0;
    pressWasPopupMenu = event.mods.isPopupMenu();

    // x is relative to the header: at a width of 200, the edge starts at 195. The header's
    // isResizing holds the resize cursor until mouseUp().
    pressedOnResizeEdge = event.x >= header->getWidth() - edgeZone;
    header->isResizing = pressedOnResizeEdge;
    header->updateMouseCursor();

    if (hoveredListId == 0)
        return;

    const auto* list = findVisibleList (hoveredListId);

    if (list == nullptr)
        return;

    // Keeps the picture under the point that was grabbed: a press at 250 on a list at 200 gives
    // 50.
    dragOffsetX = event.getEventRelativeTo (this).x - list->getX();

    // The menu answers later, when the pane may be gone, hence the safe pointer. pressWasPopupMenu
    // keeps this press from starting a drag.
    if (pressWasPopupMenu)
        createHeaderMenu().showMenuAsync (
            juce::PopupMenu::Options(),
            [safe = juce::Component::SafePointer<BrowserFilterComponent> (this)] (int result)
            {
                if (safe != nullptr)
                    safe->handleMenuResult (result);
            });
}

void BrowserFilterComponent::mouseDrag (const juce::MouseEvent& event)
{
    if (! mousePressedOnHeader)
        return;

    // The first real movement settles whether the press resizes or moves; the choice stands while
    // either id is set.
    if (resizingListId == 0 && draggedListId == 0 && event.mouseWasDraggedSinceMouseDown() && ! pressWasPopupMenu)
    {
        dragOverlay.reset();

        if (pressedOnResizeEdge)
        {
            // During a drag the event's component stays the pressed header, wherever the mouse is,
            // so this finds the pressed column.
            resizingListId = getListIdForEvent (event);

            if (const auto* list = findVisibleList (resizingListId))
                resizeStartWidth = list->columnWidth;
        }
        else
        {
            startColumnDrag (event);
        }
    }

    if (resizingListId != 0)
    {
        // Works from the width at the start, not from the last step, so going past a limit and
        // back does not drift: from 200, pressed at 197 and now at 230, the width is 233.
        setColumnWidth (resizingListId,
                        resizeStartWidth
                            + roundHalfEven ((double) event.position.x - (double) event.mouseDownPosition.x));
        return;
    }

    if (draggedListId != 0)
        moveDraggedColumn (event);
}

void BrowserFilterComponent::startColumnDrag (const juce::MouseEvent& event)
{
    if (draggedListId != 0)
        return;

    auto* list = findVisibleList (getListIdForEvent (event));

    if (list == nullptr)
        return;

    draggedListId = list->columnId;
    dragStartIndex = lists.indexOf (list);

    // The picture is taken while the list still shows, and gets pixels of its own before it is
    // faded, so no other holder of the image is changed.
    auto snapshot = createComponentSnapshot (list->getBounds(), false, 2.0f);
    snapshot.duplicateIfShared();
    snapshot.multiplyAllAlphas (0.8f);

    dragOverlay = std::make_unique<DragOverlayComp> (std::move (snapshot));
    dragOverlay->setAlwaysOnTop (true);
    addAndMakeVisible (*dragOverlay);
    dragOverlay->setBounds (list->getBounds());
    // The list keeps columnVisible, so the layout keeps its place free while the picture moves.
    list->setVisible (false);
}

void BrowserFilterComponent::moveDraggedColumn (const juce::MouseEvent& event)
{
    const auto inPane = event.getEventRelativeTo (this);
    const auto y = inPane.y;

    // With a pane 206 high, the drag goes on from y = -50 to 255.
    if (y < -dragBand || y >= getHeight() + dragBand)
    {
        cancelColumnDrag();
        return;
    }

    dragOverlay->setVisible (true);
    const auto overlayWidth = dragOverlay->getWidth();
    // A picture 200 wide in a pane 600 wide stays within x 0 to 400. The inner jmax keeps the
    // upper limit from going below 0 when the picture is wider than the pane.
    dragOverlay->setBounds (juce::jlimit (0, juce::jmax (0, getWidth() - overlayWidth), inPane.x - dragOffsetX), 0,
                            overlayWidth, getHeight());

    const auto overlayX = dragOverlay->getX(), overlayRight = dragOverlay->getRight();
    const auto count = lists.size();

    // Each pass moves the column by at most one index and measures again, while the picture stays
    // put. The pass limit ends the loop even if the order does not settle.
    for (int pass = 0; pass < count; ++pass)
    {
        auto i = indexOfVisibleList (draggedListId);

        if (i < 0)
            return;

        const auto start = i;

        if (i > 0)
        {
            // Steps left when the picture's left edge is nearer the previous column's left than
            // its right edge is to its own column's right.
            const auto p = nearestVisibleIndex (i, -1, 0);
            const auto left = std::abs (overlayX - lists[p]->getX());
            const auto right = std::abs (overlayRight - lists[i]->getRight());

            if (left < right)
                --i;
        }

        if (i < count - 1)
        {
            // The mirror test for a step right. Take columns of 200 at 0, 200 and 400, the first
            // dragged to 120: left is 120 and right is |320 - 400| = 80, so it moves to index 1.
            // The next pass has 80 against 280 and stops.
            const auto n = nearestVisibleIndex (i, 1, count - 1);
            const auto left = std::abs (overlayX - lists[i]->getX());
            const auto right = std::abs (overlayRight - lists[n]->getRight());

            if (right < left)
                ++i;
        }

        if (i == start)
            return;

        moveColumn (draggedListId, i);
    }
}

int BrowserFilterComponent::nearestVisibleIndex (int from, int step, int fallback) const
{
    for (int k = from + step; k >= 0 && k < lists.size(); k += step)
        if (lists[k]->columnVisible)
            return k;

    return fallback;
}

void BrowserFilterComponent::cancelColumnDrag()
{
    // The move needs draggedListId, so the id is cleared after it; the column is then found at
    // dragStartIndex. The press still counts, so returning with the button held picks the column
    // up again.
    moveColumn (draggedListId, dragStartIndex);
    draggedListId = 0;
    dragOverlay.reset();

    if (auto* list = lists[dragStartIndex])
        list->setVisible (true);

    resized();
    repaint();
}

void BrowserFilterComponent::mouseUp (const juce::MouseEvent& event)
{
    // Applies the final position first, so the state mouseDrag() reads must still be set here;
    // mousePressedOnHeader is cleared last.
    mouseDrag (event);
    resizingListId = 0;

    if (pressedOnResizeEdge)
    {
        if (pressedHeader != nullptr)
        {
            pressedHeader->isResizing = false;
            pressedHeader->updateMouseCursor();
        }

        pressedOnResizeEdge = false;
    }

    pressedHeader = nullptr;
    resized();
    repaint();

    if (draggedListId != 0)
    {
        // The list is looked up before its id is cleared. After a cancelled drag the id is already
        // 0 and this block is skipped.
        auto* list = findList (draggedListId);
        draggedListId = 0;
        dragOverlay.reset();

        if (list != nullptr)
            list->setVisible (true);

        resized();
        repaint();
    }

    hoveredListId = getListIdForEvent (event);
    mousePressedOnHeader = false;
}

void BrowserFilterComponent::mouseDoubleClick (const juce::MouseEvent& event)
{
    if (event.eventComponent != nullptr && event.x >= event.eventComponent->getWidth() - edgeZone)
        resizeColumnToFit (hoveredListId);
}

//==============================================================================
// The value refresh.

bool BrowserFilterComponent::hasSelection() const
{
    for (const auto* list : lists)
        if (! list->selectedValues.isEmpty())
            return true;

    return false;
}

void BrowserFilterComponent::clearSelections()
{
    for (auto* list : lists)
        list->clearSelection();
}

// A list left alone keeps its values and selection through the refresh. The answer must be the
// same in all three phases, or a list could be filled without having been emptied.
bool BrowserFilterComponent::isLeftAlone (const BrowserFilterListComponent& list, RefreshOptions options) const
{
    return list.isLastClicked && ! options.refreshLastClicked && list.listBox.getNumSelectedRows() > 0;
}

void BrowserFilterComponent::beginValueRefresh (RefreshOptions options)
{
    for (auto* list : lists)
    {
        if (isLeftAlone (*list, options))
            continue;

        // The selection is copied before the list is emptied: updateContent() without rows drops
        // the selected rows, which calls selectedRowsChanged() and clears selectedValues.
        list->keptValues.clear();

        if (! options.dropSelections)
            list->keptValues = list->selectedValues;

        list->clearValues();
        list->listBox.updateContent();
    }
}

void BrowserFilterComponent::addCellValues (int columnId, const juce::String& cellText, RefreshOptions options)
{
    BrowserFilterListComponent* list = nullptr;

    for (auto* candidate : lists)
        if (candidate->columnId == columnId)
        {
            list = candidate;
            break;
        }

    if (list == nullptr || isLeftAlone (*list, options))
        return;

    // A cell may hold several values: "Pop, Rock,, N/A" adds Pop and Rock, and skips the empty
    // part and the no-value text.
    for (auto part : juce::StringArray::fromTokens (cellText, ",", {}))
    {
        part = part.trim();

        if (part.isEmpty())
            continue;

        auto noValue = false;

        for (const auto& text : list->noValueTexts)
            noValue = noValue || part.equalsIgnoreCase (text);

        if (! noValue)
            list->insertValue (part);
    }
}

void BrowserFilterComponent::endValueRefresh (RefreshOptions options)
{
    for (auto* list : lists)
    {
        if (isLeftAlone (*list, options))
            continue;

        if (options.dropSelections)
        {
            list->listBox.updateContent();
            continue;
        }

        // A kept value is listed even if no row supplied it this time; otherwise it could not be
        // selected again below.
        for (const auto& kept : list->keptValues)
            list->insertValue (kept);

        // The list box must learn the new row count first, as it drops selected rows beyond the
        // count it knows.
        list->listBox.updateContent();

        if (list->keptValues.isEmpty())
            continue;

        juce::SparseSet<int> rows;
        const auto& values = list->getValues();

        // Rows are found again by text, since the refill may have shifted them. Case is ignored,
        // so a kept "Rock" also selects a "rock" row.
        for (int r = 0; r < static_cast<int> (values.size()); ++r)
            for (const auto& kept : list->keptValues)
                if (values[(std::size_t) r].equalsIgnoreCase (kept))
                    rows.addRange ({ r, r + 1 });

        // The notification runs selectedRowsChanged(), which rebuilds selectedValues and tells the
        // listeners.
        list->listBox.setSelectedRows (rows, juce::sendNotification);
    }
}
