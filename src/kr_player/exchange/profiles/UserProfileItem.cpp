/*
 * Draws and lays out a compact user entry on top of the labels, follow icon and record that the
 * base class sets up. The constructor wires the click to the profile page and turns on image
 * buffering, so a change of look has to go through repaint(), as the two hover handlers do.
 * paint() and resized() each derive the same scale, width / 880, and the same margin, so a change
 * to one layout has to be matched in the other.
 */
#include "UserProfileItem.h"

#include "exchange/MainComponentAccess.h"
#include "extensions/juce/modules/sorvik_gui_basics/looks/FontsLookAndFeel.h"

#include <cmath>

namespace
{
using Sorvik::juce_ext::FontsLookAndFeel;

// Shrinks the channel's distance to 255 by the factor 1.02, so the result cannot overflow: 26
// becomes 255 - 229 / 1.02 = 30.49, cut to 30, and 255 stays 255.
juce::uint8 lighten (juce::uint8 c)
{
    return (juce::uint8) (255.0 - (255.0 - c) / 1.02);
}
} // namespace

UserProfileItem::UserProfileItem (VexmoorMainComponent& main, VexmoorManager& manager, VexmoorUserInfo user)
    : UserProfileItemBase (main, manager, std::move (user))
    , mMainComponent (main)
{
    onClick = [this] { MainComponentAccess::showUserProfile (mMainComponent, mUser.mName); };
    setBufferedToImage (true);
}

juce::Colour UserProfileItem::plateFor (bool hovered)
{
    const juce::Colour plate (plateColour);
    if (! hovered)
        return plate;
    return juce::Colour (lighten (plate.getRed()), lighten (plate.getGreen()), lighten (plate.getBlue()));
}

void UserProfileItem::mouseEnter (const juce::MouseEvent& event)
{
    UserProfileItemBase::mouseEnter (event);
    // The plate's colour is chosen inside paint(), so the buffered image must be redrawn for the
    // hover state to show.
    repaint();
}

void UserProfileItem::mouseExit (const juce::MouseEvent& event)
{
    UserProfileItemBase::mouseExit (event);
    repaint();
}

void UserProfileItem::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    const auto s = w / 880.0f;
    const auto margin = w * 6.0f / 440.0f;
    // The margin comes from the width alone, so a very flat entry could yield a negative height;
    // at width 440 the margin is 6 and any height below 12 is clamped to zero.
    const juce::Rectangle<float> inner (margin, margin, juce::jmax (0.0f, w - 2 * margin),
                                        juce::jmax (0.0f, h - 2 * margin));

    // Passing true counts the children too, so the plate stays light while the pointer is over the
    // follow icon.
    g.setColour (plateFor (isMouseOverOrDragging (true)));
    g.fillRoundedRectangle (inner, 0.015f * inner.getWidth());

    drawUserImage (g, juce::Colour (0x00000000),
                   { margin + 21 * s, margin + inner.getHeight() / 2 - 41.5f * s, 83 * s, 83 * s });
}

void UserProfileItem::resized()
{
    const auto w = (double) getWidth();
    const auto s = w * 0.5 / 440.0;
    const auto m = (int) (w * 6.0 / 440.0);

    // Left and top edges round down, right and bottom edges round up, and sizes are the difference
    // of the two. At width 500 the icon spans 439 to 474, 35 pixels for an exact 34.09, so
    // rounding never cuts into it.
    const auto floorS = [s] (double v) { return (int) std::floor (v * s); };
    const auto ceilS = [s] (double v) { return (int) std::ceil (v * s); };

    mFollowWidget->setBounds (m + floorS (774), m + floorS (54), ceilS (834) - floorS (774), ceilS (114) - floorS (54));

    const auto r = m + 62;
    const std::pair<juce::Label*, int> rows[] = { { &mNameLabel, r - 45 },
                                                  { &mFollowersLabel, r },
                                                  { &mPresetsLabel, r + 45 } };
    for (const auto& [label, row] : rows)
    {
        const auto v = (double) row;
        label->setBounds (m + floorS (115), m + floorS (v), ceilS (55728) - floorS (115), ceilS (v + 32) - floorS (v));
    }

    const auto height = (float) (30 * s);
    mNameLabel.setFont (juce::Font (FontsLookAndFeel::getBoldTypeface()).withHeight (height));
    mFollowersLabel.setFont (juce::Font (FontsLookAndFeel::getRegularTypeface()).withHeight (height));
    mPresetsLabel.setFont (juce::Font (FontsLookAndFeel::getRegularTypeface()).withHeight (height));

    // Measured only after the font is set, because the width depends on it. At width 440 a name
    // 100 pixels wide gives 110, and the label becomes 15 + 110 = 125 wide; a new text needs
    // another resized() to be measured.
    const auto textWidth = (int) (mNameLabel.getFont().getStringWidthFloat (mNameLabel.getText()) + 10);
    mNameLabel.setBounds (mNameLabel.getX(), mNameLabel.getY(),
                          (int) (30 * s + juce::jmin (mNameLabel.getWidth(), textWidth)), (int) (32 * s));
}
