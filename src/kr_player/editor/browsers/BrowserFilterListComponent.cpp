/*
 * Shows one column's distinct values as a sorted list with multiple selection, under a header with
 * a title and a reset button. The rows come from `values`; a change of selected rows rebuilds
 * `selectedValues` and hands listeners a copy. A second message, that the list was clicked, goes
 * out for row clicks, the reset button and handled keys, not when code sets the selection. Whoever
 * inserts or clears values must then call updateContent() on the list box.
 */
#include "BrowserFilterListComponent.h"

#include "extensions/juce/modules/sorvik_gui_basics/looks/AccentColour.h"
#include "extensions/juce/modules/sorvik_gui_basics/looks/CustomImageCache.h"
#include "extensions/juce/modules/sorvik_gui_basics/looks/FontsLookAndFeel.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>

namespace
{
// Natural order puts "Take 2" before "Take 10"; case counts.
bool naturallyBefore (const juce::String& a, const juce::String& b)
{
    return a.compareNatural (b, true) < 0;
}
} // namespace

//==============================================================================
BrowserFilterListComponent::HeaderComponent::HeaderComponent (BrowserFilterListComponent& ownerToUse,
                                                              const juce::String& titleToUse)
    : owner (ownerToUse)
    , title (titleToUse)
{
    // Starts hidden; selectedRowsChanged() shows it while rows are selected.
    addChildComponent (buttonReset);
    buttonReset.onClick = [this] { owner.resetSelection(); };
    buttonReset.setTooltip ("Reset list selection");
    buttonReset.setEdgeIndent (0);

    if (const auto* image = Sorvik::juce_ext::CustomImageCache::getRecolouredDrawable (
            "IconReset.svg", 0xff000000u, Sorvik::juce_ext::getAccentColour().getARGB()))
        buttonReset.setImages (image);

    setSize (getWidth(), 20);
    // A height of 20 gives a button of 12, which the offset of 4 in resized() centres vertically.
    const auto side = static_cast<int> (0.6 * getHeight());
    buttonReset.setSize (side, side);
}

BrowserFilterListComponent::HeaderComponent::~HeaderComponent() = default;

// Shared by paint() and getFitWidth(), so the measured title matches the drawn one; a height of 20
// gives a font of 15.
juce::Font BrowserFilterListComponent::HeaderComponent::getTitleFont (float height)
{
    return juce::Font (Sorvik::juce_ext::FontsLookAndFeel::getBoldTypeface()).withHeight (height * 0.75f);
}

void BrowserFilterListComponent::HeaderComponent::mouseMove (const juce::MouseEvent& event)
{
    // The 5 must match the pane's edgeZone, or the cursor would promise a resize where a press
    // does not start one.
    isOverResizeEdge = event.eventComponent == this && event.x >= getWidth() - 5;
}

// Left empty so that a wheel turn over the header is not passed on to the parent, as Component
// would do.
void BrowserFilterListComponent::HeaderComponent::mouseWheelMove (const juce::MouseEvent&,
                                                                  const juce::MouseWheelDetails&)
{
}

juce::MouseCursor BrowserFilterListComponent::HeaderComponent::getMouseCursor()
{
    // The pane sets isResizing on a press at the edge, so the cursor holds when the mouse leaves
    // the edge.
    return isOverResizeEdge || isResizing ? juce::MouseCursor (juce::MouseCursor::LeftRightResizeCursor)
                                          : juce::Component::getMouseCursor();
}

void BrowserFilterListComponent::HeaderComponent::paint (juce::Graphics& g)
{
    g.fillAll (findColour (juce::TableHeaderComponent::backgroundColourId));
    g.setColour (juce::Colour (0xff141414));
    g.drawLine (0.0f, (float) getHeight() - 1.0f, (float) getWidth() - 1.0f, (float) getHeight() - 1.0f, 1.0f);
    g.setColour (juce::Colours::white);
    g.setFont (getTitleFont ((float) getHeight()));
    g.drawText (title, 4, 0, juce::jmax (0, getWidth() - 8), juce::jmax (0, getHeight()),
                juce::Justification::centredLeft, true);
}

void BrowserFilterListComponent::HeaderComponent::resized()
{
    // At a width of 200 the button's left edge is at 200 - 12 - 4 = 184.
    buttonReset.setTopLeftPosition (
        static_cast<int> (static_cast<float> (getWidth() - buttonReset.getWidth()) - 0.2f * (float) getHeight()),
        static_cast<int> (0.2f * (float) getHeight()));
}

//==============================================================================
BrowserFilterListComponent::BrowserFilterListComponent (int columnIdToUse, const juce::String& columnName,
                                                        const juce::String& namePrefix)
    : listBox (namePrefix + "ListBox" + columnName, this)
    , columnId (columnIdToUse)
{
    addAndMakeVisible (listBox);

    // The list box takes ownership of the header; `header` is a plain pointer, valid while the
    // list box keeps it.
    auto headerComponent = std::make_unique<HeaderComponent> (*this, columnName);
    header = headerComponent.get();
    listBox.setHeaderComponent (std::move (headerComponent));

    listBox.setMultipleSelectionEnabled (true);
    listBox.addKeyListener (this);
    listBox.setColour (juce::ListBox::backgroundColourId, juce::Colour (0xff2a2a2a).contrasting (0.05f));
    noValueTexts.addArray ({ "N/A", "NA", "-", "Unknown" });
}

BrowserFilterListComponent::~BrowserFilterListComponent()
{
    listBox.removeKeyListener (this);
}

void BrowserFilterListComponent::insertValue (const juce::String& value)
{
    // A value repeated over many rows stops here without a search of the sorted list.
    if (! exactValues.insert (value).second)
        return;

    // lower_bound needs `values` sorted by this same comparison. A value whose text differs but
    // which compares equal to one already listed is not added.
    const auto at = std::lower_bound (values.begin(), values.end(), value, naturallyBefore);

    if (at == values.end() || at->compareNatural (value, true) != 0)
        values.insert (at, value);
}

void BrowserFilterListComponent::clearValues()
{
    // Both must be emptied together: a value left in exactValues would be refused by insertValue()
    // though it is no longer listed.
    values.clear();
    exactValues.clear();
}

void BrowserFilterListComponent::clearSelection()
{
    selectedValues.clear();
    listBox.deselectAllRows();
}

int BrowserFilterListComponent::getFitWidth() const
{
    // The 20 is the header's height and the 14 below the row font's. With a title 62 wide, a
    // widest value of 91 and a scroll bar of 10, the result is the larger of 86 and 109. The
    // caller clamps it.
    auto width =
        static_cast<int> (std::ceil (HeaderComponent::getTitleFont (20.0f).getStringWidthFloat (header->title))) + 24;
    const juce::Font font (14.0f);
    const auto scrollBar = getLookAndFeel().getDefaultScrollbarWidth();

    for (const auto& value : values)
        width = juce::jmax (width, static_cast<int> (std::ceil (font.getStringWidthFloat (value))) + scrollBar + 8);

    return width;
}

void BrowserFilterListComponent::paint (juce::Graphics&)
{
}

void BrowserFilterListComponent::paintOverChildren (juce::Graphics& g)
{
    // Drawn over the children because the list box covers the whole component.
    g.setColour (juce::Colour (0xff141414));
    g.drawLine (0.0f, 0.0f, 0.0f, (float) getHeight() - 1.0f, 3.0f);
}

void BrowserFilterListComponent::resized()
{
    listBox.setBounds (getLocalBounds());
}

int BrowserFilterListComponent::getNumRows()
{
    return static_cast<int> (values.size());
}

void BrowserFilterListComponent::paintListBoxItem (int row, juce::Graphics& g, int width, int height,
                                                   bool rowIsSelected)
{
    if (rowIsSelected)
        g.fillAll (Sorvik::juce_ext::getAccentColour().darker (1.8f));

    // The list box can ask for a row past the end if the values were cleared before it was
    // updated.
    if (! juce::isPositiveAndBelow (row, static_cast<int> (values.size())))
        return;

    g.setColour (juce::Colours::white);
    g.setFont (14.0f);
    g.drawText (values[(std::size_t) row], 4, 0, width - 4, height, juce::Justification::centredLeft, true);
}

void BrowserFilterListComponent::listBoxItemClicked (int, const juce::MouseEvent&)
{
    notifyClicked();
}

void BrowserFilterListComponent::selectedRowsChanged (int)
{
    selectedValues.clear();
    const auto rows = listBox.getSelectedRows();

    for (int i = 0; i < rows.size(); ++i)
        if (juce::isPositiveAndBelow (rows[i], static_cast<int> (values.size())))
            selectedValues.add (values[(std::size_t) rows[i]]);

    // Listeners get a copy, so one that changes the selection in reply does not alter what the
    // others receive.
    const auto copy = selectedValues;
    listeners.call ([this, &copy] (Listener& l) { l.filterSelectionChanged (columnId, copy); });
    header->buttonReset.setVisible (listBox.getNumSelectedRows() > 0);
}

void BrowserFilterListComponent::resetSelection()
{
    selectedValues.clear();
    // This reports a change only if rows were selected; notifyClicked() reports the reset either
    // way.
    listBox.deselectAllRows();
    notifyClicked();
}

void BrowserFilterListComponent::notifyClicked()
{
    listeners.call ([this] (Listener& l) { l.filterListClicked (columnId); });
}

bool BrowserFilterListComponent::keyPressed (const juce::KeyPress& key, juce::Component* originatingComponent)
{
    if (originatingComponent != &listBox)
        return false;

    // Key listeners run before the component's own handler, so the arrow is passed on here and the
    // click reported once the selection has moved. Returning true keeps the list box from handling
    // the key twice.
    if (key.isKeyCode (juce::KeyPress::upKey) || key.isKeyCode (juce::KeyPress::downKey))
    {
        listBox.keyPressed (key);
        notifyClicked();
        return true;
    }

    const auto character = key.getTextCharacter();

    if (character == ' ')
        return false;

    // The C library's classification, as the list always used: outside 0..255 nothing is printable.
    if (character > 0xff || ! std::isprint ((int) character))
        return false;

    // Codes are signed 8-bit: 0x80 to 0xff match nothing and count on from 0x00; "~" is the last code tried.
    auto code = static_cast<std::int8_t> (std::toupper ((int) character));

    // Selects the first value starting with the typed character in upper case, else with the next
    // code that has one: "m" with Blues and Pop listed tries M, N and O, then selects Pop. The
    // codes wrap within 8 bits, so 0x7e is reached after at most 256 tries.
    for (;; code = static_cast<std::int8_t> (code + 1))
    {
        const auto found = std::find_if (values.begin(), values.end(),
                                         [code] (const juce::String& v) { return (int) v[0] == (int) code; });

        if (found != values.end())
        {
            listBox.selectRow (static_cast<int> (found - values.begin()));
            notifyClicked();
            break;
        }

        if (code == 0x7e)
            break;
    }

    // A printable key counts as handled even without a match; the selection then stays as it was.
    return true;
}
