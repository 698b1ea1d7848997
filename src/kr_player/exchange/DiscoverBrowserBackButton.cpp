/*
 * Paints a round button whose shade follows the mouse state, with an icon fetched once at
 * construction and stretched to the button's bounds.
 */
#include "DiscoverBrowserBackButton.h"

#include "extensions/juce/modules/sorvik_gui_basics/looks/CustomImageCache.h"

DiscoverBrowserBackButton::DiscoverBrowserBackButton()
    : juce::Button ("Back")
    , mIcon (Sorvik::juce_ext::CustomImageCache::getImage ("VX_Browser_Back_Icon.png")->getImage())
{
    setColour (juce::TextButton::buttonColourId, juce::Colour (discColour));
}

void DiscoverBrowserBackButton::paintButton (juce::Graphics& g, bool hovered, bool down)
{
    auto colour = findColour (juce::TextButton::buttonColourId);

    // Tested before hover because a pressed button usually has the mouse over it too.
    if (down)
        colour = colour.darker (0.02f);
    else if (hovered)
        colour = colour.brighter (0.02f);

    g.setColour (colour);
    g.fillEllipse (getLocalBounds().toFloat());

    if (! mIcon.isValid())
        return;

    // Width and height scale separately: a 60 by 40 icon on a 30 by 30 button gets 0.5 and 0.75.
    // The size test avoids dividing by zero.
    const auto transform = mIcon.getWidth() > 0 && mIcon.getHeight() > 0
                               ? juce::AffineTransform::scale ((float) getWidth() / (float) mIcon.getWidth(),
                                                               (float) getHeight() / (float) mIcon.getHeight())
                               : juce::AffineTransform();
    g.drawImageTransformed (mIcon, transform);
}
