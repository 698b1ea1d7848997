/*
 * Builds, orders and draws the lines of the result tree and carries out a choice. An item's kind
 * decides its height, fonts, indent and whether it can be opened. Colours are fixed at
 * construction, while row height, scale and current query are read from the owner, so an item
 * needs a live owner whenever it is measured or painted. Clicks and the tree's Return key both end
 * in myItemClicked, which asks the owner for more rows, runs the action or folds the line.
 */
#include "MyTreeViewItem.h"

#include "GlobalSearchComponent.h"
#include "MyTreeView.h"
#include "extensions/juce/modules/sorvik_gui_basics/looks/FontsLookAndFeel.h"

namespace
{
struct SiblingOrder
{
    static int compareElements (juce::TreeViewItem* a, juce::TreeViewItem* b)
    {
        // The unchecked cast requires that every child added through addSorted has only
        // MyTreeViewItem siblings.
        return MyTreeViewItem::compareItems (*static_cast<MyTreeViewItem*> (a), *static_cast<MyTreeViewItem*> (b));
    }
};

juce::String fromUtf8 (const std::string& text)
{
    return juce::String::fromUTF8 (text.data(), static_cast<int> (text.size()));
}

juce::Font boldFont (float height)
{
    return juce::Font (Sorvik::juce_ext::FontsLookAndFeel::getBoldTypeface()).withHeight (height);
}

juce::Font regularFont (float height)
{
    return juce::Font (Sorvik::juce_ext::FontsLookAndFeel::getRegularTypeface()).withHeight (height);
}

/** Appends text in the colour, its first match of the (lower-cased) query in the accent colour; the match is
    found in the lower-cased text and its byte positions applied to the text as it is. */
void appendHighlighted (juce::AttributedString& string, const std::string& text, const std::string& query,
                        const juce::Font& font, juce::Colour colour, juce::Colour accent)
{
    const auto lowered = fromUtf8 (text).toLowerCase().toStdString();
    // Searching for an empty string would report a match at 0, so an empty query is turned into
    // "no match" here.
    const auto at = query.empty() ? std::string::npos : lowered.find (query);
    const auto appendPart = [&] (std::size_t from, std::size_t to, juce::Colour partColour)
    {
        if (to > from)
            string.append (fromUtf8 (text.substr (from, to - from)), font, partColour);
    };

    // Lower-casing can change the byte length of some characters, so a position found in the
    // lowered text may lie past the end of the original.
    if (at == std::string::npos || at >= text.size())
    {
        appendPart (0, text.size(), colour);
        return;
    }

    // With text "Deep Bass" and query "bass", at is 5 and end is 9: "Deep " takes the plain
    // colour, "Bass" the accent, and the empty tail is skipped by appendPart.
    const auto end = std::min (text.size(), at + query.size());
    appendPart (0, at, colour);
    appendPart (at, end, accent);
    appendPart (end, text.size(), colour);
}
} // namespace

MyTreeViewItem::MyTreeViewItem (int kind, std::string title, std::string secondaryText, std::function<void()> action,
                                double score, GlobalSearchComponent* owner, juce::Colour accent, juce::Colour highlight,
                                juce::Colour text, juce::Colour secondaryTextColour)
    : mKind (kind)
    , mTitle (std::move (title))
    , mSecondaryText (std::move (secondaryText))
    , mAction (std::move (action))
    , mOwner (owner)
    , mScore (score)
    , mAccentColour (accent)
    , mHighlightColour (highlight)
    , mTextColour (text)
    , mSecondaryTextColour (secondaryTextColour)
{
}

bool MyTreeViewItem::mightContainSubItems()
{
    return mKind != entryKind && mKind != showMoreKind;
}

juce::String MyTreeViewItem::getUniqueName() const
{
    // JUCE builds an item's identifier string from these names along the path from the root, and
    // myItemClicked passes that string on as a key. Siblings with equal title and secondary text
    // would share one key.
    return fromUtf8 (mTitle) + "@" + fromUtf8 (mSecondaryText);
}

int MyTreeViewItem::getItemHeight() const
{
    // With a row height of 30 and a scale of 1.5, a group header is 30 * 1.1 * 1.5 = 49.5,
    // truncated to 49, and the other kinds are 45.
    const auto rows = static_cast<float> (mOwner->mRowHeight) * (mKind == groupKind ? 1.1f : 1.0f);
    return static_cast<int> (rows * mOwner->mScaleFactor);
}

int MyTreeViewItem::compareItems (const MyTreeViewItem& a, const MyTreeViewItem& b)
{
    if (a.mScore > b.mScore)
        return -1;
    if (a.mScore < b.mScore)
        return 1;
    // Equal scores fall back to the name, which keeps the order independent of the order of
    // insertion.
    return a.getUniqueName().compare (b.getUniqueName());
}

MyTreeViewItem* MyTreeViewItem::addSorted (std::unique_ptr<MyTreeViewItem> item)
{
    SiblingOrder order;
    // The parent item takes ownership of its children, so the unique_ptr lets go before the
    // insertion and the returned pointer is only a borrowed one.
    auto* added = item.release();
    addSubItemSorted (order, added);
    return added;
}

juce::Colour MyTreeViewItem::lighten (juce::Colour colour)
{
    // Channel 0 becomes 72 (72.86 truncated), 185 becomes 205, and 255 stays as it is.
    const auto channel = [] (juce::uint8 c)
    { return static_cast<juce::uint8> (static_cast<int> (255.0 - 0.7142857 * (255.0 - c))); };
    return juce::Colour (channel (colour.getRed()), channel (colour.getGreen()), channel (colour.getBlue()),
                         colour.getAlpha());
}

juce::AttributedString MyTreeViewItem::makeText (bool selected) const
{
    const auto s = static_cast<float> (mOwner->mScaleFactor);
    const auto t = selected ? lighten (mTextColour) : mTextColour;
    const auto u = selected ? lighten (mSecondaryTextColour) : mSecondaryTextColour;
    juce::AttributedString text;
    text.setJustification (juce::Justification::centredLeft);

    if (mKind == groupKind)
    {
        // The header's font follows its own row height: a header 44 pixels high gets text of 30.
        const auto font = boldFont (0.6818182f * static_cast<float> (getItemHeight()));
        text.setWordWrap (juce::AttributedString::byWord);
        text.append (fromUtf8 (mTitle).toUpperCase(), font, t);
        text.append ("  ", font, t);
        text.append (fromUtf8 (mSecondaryText).toUpperCase(), font, t);
        return text;
    }

    const auto bold = boldFont (18.666666666666668f * s);
    const auto regular = regularFont (18.666666666666668f * s);
    // The query has to be lower-case already, since it is looked up in lowered text. Title and
    // secondary text are searched separately, so each can show one match, and a query spanning
    // both shows none.
    const auto& query = mOwner->mCurrentQuery;
    text.setWordWrap (juce::AttributedString::none);
    appendHighlighted (text, mTitle, query, bold, t, mAccentColour);
    text.append ("  ", bold, t);
    appendHighlighted (text, mSecondaryText, query, regular, u, mAccentColour);
    return text;
}

void MyTreeViewItem::paintItem (juce::Graphics& g, int width, int height)
{
    const auto s = mOwner->mScaleFactor;
    const auto selected = isSelected();

    if (selected)
    {
        g.setColour (mHighlightColour);
        g.fillRoundedRectangle (0.0f, 0.0f, static_cast<float> (width - mOwner->mListInset * s),
                                static_cast<float> (height), 0.22f * static_cast<float> (height));
    }

    // Entries and untitled show-more lines start at the left edge; the other drawn kinds are moved
    // in by 5 scaled pixels.
    const auto indent = (mKind == groupKind || mKind == rowKind || (mKind == showMoreKind && ! mTitle.empty()))
                            ? static_cast<int> (5 * s)
                            : 0;
    const juce::Rectangle<float> area (static_cast<float> (indent), 0.0f, static_cast<float> (width - indent),
                                       static_cast<float> (height));

    if (mKind == showMoreKind && ! mTitle.empty())
    {
        // The underline's length is measured with the fonts makeText uses for these lines, so this
        // size has to stay equal to the one there.
        const auto size = 18.666666666666668f * static_cast<float> (s);
        const auto length = boldFont (size).getStringWidthFloat (fromUtf8 (mTitle))
                            + regularFont (size).getStringWidthFloat (fromUtf8 (mSecondaryText));
        const auto y = 0.91f * static_cast<float> (height);
        g.setColour (selected ? lighten (mTextColour) : mTextColour);
        g.drawLine (static_cast<float> (indent), y, static_cast<float> (indent) + length, y,
                    1.4f * static_cast<float> (s));
    }

    // The stored width and height start at -1, so the first paint creates the layout. Selection is
    // part of the test because it changes the text colours, and the query because it moves the
    // highlight.
    if (width != mLayoutWidth || height != mLayoutHeight || selected != mLayoutSelected
        || mOwner->mCurrentQuery != mLayoutQuery)
    {
        // Lines of kinds 2 to 4 never wrap: they are laid out unbounded and clipped to the row.
        mLayout.createLayout (makeText (selected), mKind == groupKind ? area.getWidth() : 1.0e6f, area.getHeight());
        mLayoutWidth = width;
        mLayoutHeight = height;
        mLayoutSelected = selected;
        mLayoutQuery = mOwner->mCurrentQuery;
    }

    // The saved state restores the previous clip region on return, so the narrower clip does not
    // reach later drawing.
    const juce::Graphics::ScopedSaveState state (g);
    g.reduceClipRegion (area.toNearestInt());
    mLayout.draw (g, area);
}

void MyTreeViewItem::paintOpenCloseButton (juce::Graphics& g, const juce::Rectangle<float>& area,
                                           juce::Colour background, bool isMouseOver)
{
    // Group and row kinds report that they might have children even when they have none, so the
    // real count decides whether a button is drawn.
    if (getNumSubItems() == 0)
        return;

    auto* view = getOwnerView();
    auto& look = view != nullptr ? view->getLookAndFeel() : juce::LookAndFeel::getDefaultLookAndFeel();
    look.drawTreeviewPlusMinusBox (g, area, background, isOpen(), isMouseOver);
}

void MyTreeViewItem::itemClicked (const juce::MouseEvent&)
{
    myItemClicked();
}

void MyTreeViewItem::myItemClicked()
{
    // Tested before the action, so a show-more line does not run an action even if it was given
    // one.
    if (mKind == showMoreKind)
    {
        auto* parent = getParentItem();
        if (parent == nullptr || mOwner == nullptr)
            return;

        // The rebuild this posts replaces every item, this one included; it keeps the user's open and closed
        // lines and the scroll position.
        const auto key = parent->getItemIdentifierString().toStdString();
        // The callback runs after this click has returned and holds copies of the key and a safe
        // owner pointer, not this item, which the rebuild destroys. If the owner is gone by then,
        // nothing happens.
        juce::Component::SafePointer<GlobalSearchComponent> owner (mOwner);
        juce::MessageManager::callAsync (
            [owner, key]
            {
                if (owner != nullptr)
                    owner->expandHiddenRows (key);
            });
        return;
    }

    if (mAction)
    {
        // The drop-down closes (and the field empties) first; the items stay alive until the next rebuild, so
        // the action runs from this one safely.
        auto action = mAction;
        mOwner->hideResults();
        action();
        return;
    }

    // Reached only without an action: groups and rows toggle, while entries do nothing. A line
    // with an action has returned above, so choosing it does not fold it.
    if (mightContainSubItems())
        setOpen (! isOpen());
}
