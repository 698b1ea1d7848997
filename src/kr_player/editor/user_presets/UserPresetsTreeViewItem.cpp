/*
 * Draws one folder row of the presets tree and turns mouse and selection events on it into
 * listener calls that carry the row's root, folder and preset names. Painting and clicking are
 * linked: paintItem works out the rectangle of the three dots and stores it, and itemClicked tests
 * the click against that stored rectangle. Row size comes from the owning tree, so a row follows
 * the tree's width and item height without keeping its own copy.
 */
#include "UserPresetsTreeViewItem.h"

#include "BinaryData.h"
#include "UserPresetsTreeNames.h"
#include "UserPresetsTreeView.h"
#include "extensions/juce/modules/sorvik_gui_basics/looks/AccentColour.h"
#include "extensions/juce/modules/sorvik_gui_basics/looks/CustomImageCache.h"
#include "extensions/juce/modules/sorvik_gui_basics/looks/FontsLookAndFeel.h"

// JUCE matches saved openness state to new items by these names, so they must stay the same from
// one rebuild to the next.
const juce::String programBankAggregatorName ("ProgramBankAggregator");
const juce::String programBankNamePrefix ("ProgramBank ");

namespace
{
juce::Typeface::Ptr interRegular()
{
    // Created on the first call and then shared, so painting a row never loads the font data
    // again.
    static const auto typeface =
        juce::Typeface::createSystemTypefaceFor (BinaryData::InterRegular_ttf, BinaryData::InterRegular_ttfSize);
    return typeface;
}
} // namespace

// The kind is read from the member folderName, because the parameter has already been moved from.
// This relies on folderName being declared before kind.
UserPresetsTreeViewItem::UserPresetsTreeViewItem (std::string root, std::string folder, std::string preset,
                                                  juce::String display, bool withIcon, bool isCurrent, bool isEmpty)
    : sourceRoot (std::move (root))
    , folderName (std::move (folder))
    , presetName (std::move (preset))
    , displayName (std::move (display))
    , kind (folderName.empty() ? 0 : 1)
    , current (isCurrent)
    , empty (isEmpty)
    , showIcon (withIcon)
{
}

UserPresetsTreeViewItem::~UserPresetsTreeViewItem() = default;

juce::String UserPresetsTreeViewItem::getUniqueName() const
{
    return kind == 1 ? programBankNamePrefix + displayName : programBankAggregatorName;
}

// JUCE takes -1 as "fill the width available".
int UserPresetsTreeViewItem::getItemWidth() const
{
    const auto* tree = getOwnerView();
    return tree != nullptr ? tree->getWidth() : -1;
}

int UserPresetsTreeViewItem::getItemHeight() const
{
    if (const auto* tree = dynamic_cast<const UserPresetsTreeView*> (getOwnerView()))
        return tree->getItemHeight();

    return UserPresetsTreeView::defaultItemHeight;
}

// All geometry scales with the row. At 400 by 20 the margin is about 8.86 and the gap 4, so the
// icon is 9 pixels wide at x = 12 and the name starts at x = 26.
void UserPresetsTreeViewItem::paintItem (juce::Graphics& g, int width, int height)
{
    using Sorvik::juce_ext::CustomImageCache;

    const auto w = static_cast<float> (width), h = static_cast<float> (height);
    const auto m = marginProportion * w;
    const auto gap = static_cast<int> (gapProportion * w);

    if (kind == 1)
    {
        g.setColour (juce::Colour (panelColour));
        g.fillRoundedRectangle (m, 0.095f * h, w - 2.0f * m, 0.81f * h, 4.0f);

        // Square lower corners: the open folder's table below carries the panel on.
        if (isOpen() && ! empty)
            g.fillRect (m, 0.5f * h, w - 2.0f * m, 0.5f * h);
    }

    auto textX = gap;

    if (showIcon && kind == 1)
    {
        auto fill = false;

        if (empty)
        {
            g.setColour (juce::Colour (dimmedColour));
            fill = true;
        }
        else if (current)
        {
            g.setColour (Sorvik::juce_ext::getAccentColour());
            fill = true;
        }

        // Without an image nothing is drawn, yet the name still starts to the right of the icon's
        // place.
        if (auto* icon = CustomImageCache::getImage (isOpen() ? "IconFolderOpen.png" : "IconFolder.png"))
        {
            const auto side = static_cast<int> (0.48f * h);
            const juce::Rectangle<int> square (static_cast<int> (m + static_cast<float> (gap)),
                                               static_cast<int> (0.26f * h), side, side);
            // A source a tenth larger than the picture: the picture fills 1/1.1 of the square from its top left.
            const juce::Rectangle<int> source (0, 0, static_cast<int> (1.1f * static_cast<float> (icon->getWidth())),
                                               static_cast<int> (1.1f * static_cast<float> (icon->getHeight())));
            icon->drawRegion (g, source, square, fill);
        }

        textX = static_cast<int> (0.48f * h + m + 2.0f * static_cast<float> (gap));
    }

    // Empty wins over current, as it does for the icon's colour.
    g.setColour (empty     ? juce::Colour (dimmedColour)
                 : current ? Sorvik::juce_ext::getAccentColour()
                           : juce::Colours::white);
    g.setFont (juce::Font (kind == 1 ? Sorvik::juce_ext::FontsLookAndFeel::getBoldTypeface() : interRegular())
                   .withHeight (0.35f * h));

    // Kept for itemClicked and getOptionsArea. At 400 by 20 this is a 9.2 pixel square at about
    // (381.1, 5.4).
    optionsX = w - m - 0.5f * h;
    optionsY = 0.27f * h;
    optionsWidth = optionsHeight = 0.46f * h;

    // The name ends a gap before the dots, so a long one shows its ellipsis instead of running under them.
    const auto textRight = static_cast<int> (optionsX) - gap;
    g.drawText (displayName, juce::Rectangle<int> (textX, 0, juce::jmax (0, textRight - textX), height),
                juce::Justification::centredLeft, true);

    g.setColour (juce::Colours::white);
    // Three dots span the square exactly: with a height of 9.2 the dot is 1.84 and the step 3.68,
    // so the last ends at 2 * 3.68 + 1.84 = 9.2.
    const auto dot = 0.2f * optionsHeight;
    const auto step = (optionsHeight - dot) / 2.0f;

    for (int k = 0; k < 3; ++k)
        g.fillEllipse (optionsX + optionsWidth / 2.0f - dot / 2.0f, optionsY + static_cast<float> (k) * step, dot, dot);
}

void UserPresetsTreeViewItem::itemClicked (const juce::MouseEvent& event)
{
    // Before the first paint the area has no size, so no click can fall inside it.
    const auto optionsClicked = event.x >= optionsX && event.y >= optionsY && event.x < optionsX + optionsWidth
                                && event.y < optionsY + optionsHeight;

    // Toggled before the listeners are called, so they already see the new open state.
    if (! isPopupClick (event.mods) && ! optionsClicked)
        setOpen (! isOpen());

    listeners.call ([&] (Listener& l)
                    { l.treeItemClicked (sourceRoot, folderName, presetName, event, optionsClicked); });
}

// JUCE's own version toggles the row's openness; this override only reports.
void UserPresetsTreeViewItem::itemDoubleClicked (const juce::MouseEvent&)
{
    listeners.call ([&] (Listener& l) { l.treeItemDoubleClicked (sourceRoot, folderName, presetName); });
}

void UserPresetsTreeViewItem::itemSelectionChanged (bool isNowSelected)
{
    listeners.call ([&] (Listener& l)
                    { l.treeItemSelectionChanged (sourceRoot, folderName, presetName, isNowSelected); });
}

// The list does not own its listeners and ignores one that is already in it.
void UserPresetsTreeViewItem::addListener (Listener* listener)
{
    if (listener != nullptr)
        listeners.add (listener);
}
