/*
 * Lays out one row of a user list and turns a click on it into a visit to the profile. The nested
 * listener does the click handling; the list that builds the row registers it for the row and its
 * children, and the row's destructor removes it. On a click the profile call is queued first and
 * the modal components are closed afterwards, because closing them takes the row away.
 */
#include "UserProfileListItem.h"

#include "exchange/MainComponentAccess.h"
#include "extensions/juce/modules/sorvik_gui_basics/looks/FontsLookAndFeel.h"

#include <cmath>

namespace
{
using Sorvik::juce_ext::FontsLookAndFeel;

/** The rectangle (x, y, w, h) of units b as pixels: left and top floored, right and bottom ceiled. */
juce::Rectangle<int> units (double b, double x, double y, double w, double h)
{
    // With b = 0.5 the name's box (77, 21, 195, 24) runs from 38 to 136 across and from 10 to 23
    // down, so it is 98 by 13 pixels.
    const auto left = (int) std::floor (x * b);
    const auto top = (int) std::floor (y * b);
    return { left, top, (int) std::ceil ((x + w) * b) - left, (int) std::ceil ((y + h) * b) - top };
}
} // namespace

UserProfileListItem::ThisMouseListener::ThisMouseListener (UserProfileListItem& owner)
    : mOwner (owner)
{
}

void UserProfileListItem::ThisMouseListener::mouseUp (const juce::MouseEvent& event)
{
    // The listener also hears the row's children, so the component the event began on tells a
    // follow click from the rest; the parent test covers anything nested inside the button.
    if (event.originalComponent == &mOwner.mFollowButton || mOwner.mFollowButton.isParentOf (event.originalComponent))
        return;

    // The profile opens after the modal states have ended, which deletes this entry: the call holds copies.
    juce::Component::SafePointer<juce::Component> main (&MainComponentAccess::componentOf (mOwner.mMainComponent));
    // This plain pointer is used only after the SafePointer has shown that the main component
    // still exists.
    auto* mainComponent = &mOwner.mMainComponent;
    juce::MessageManager::callAsync (
        [main, mainComponent, name = mOwner.mUser.mName]
        {
            if (main != nullptr)
                MainComponentAccess::showUserProfile (*mainComponent, name);
        });

    // Each pass ends the topmost modal state, which makes the next one down current, until none is
    // left.
    while (auto* modal = juce::Component::getCurrentlyModalComponent())
        modal->exitModalState (0);
}

UserProfileListItem::UserProfileListItem (VexmoorUserInfo user, VexmoorMainComponent& main, VexmoorManager& manager)
    : UserProfileBase (std::move (user), main, manager)
{
}

UserProfileListItem::~UserProfileListItem()
{
    // The listener is a member and is destroyed before the Component base, which must not keep a
    // pointer to it.
    removeMouseListener (&mMouseListener);
}

void UserProfileListItem::paint (juce::Graphics& g)
{
    const auto t = (float) getWidth() / (float) designWidth;
    drawUserImage (g, juce::Colour (0x00000000), { 0.0f, t, 58.0f * t, 58.0f * t });
}

void UserProfileListItem::resized()
{
    const auto b = (double) getWidth() / designWidth;
    mNameLabel.setBounds (units (b, 77, 21, 195, 24));
    mNameLabel.setFont (juce::Font (FontsLookAndFeel::getRegularTypeface()).withHeight ((float) (19.2 * b)));
    mFollowButton.setBounds (units (b, 274, 19, 100, 32));

    // Not every user has a badge. It follows the text and not the label's box, so the name's font
    // must be set first. At b = 1 a name 100 pixels wide puts it at x = 188, 27 wide and 16 high,
    // fitted inside that area with its proportions kept.
    if (mBadge != nullptr)
    {
        const auto nameWidth = (int) std::ceil (mNameLabel.getFont().getStringWidthFloat (mNameLabel.getText()));
        const auto left = (int) std::floor (88 * b);
        const auto top = (int) std::floor (25 * b);
        const juce::Rectangle<int> area (left + nameWidth, top, (int) std::ceil (115 * b) - left,
                                         (int) std::ceil (41 * b) - top);
        mBadge->setTransformToFit (area.toFloat(), juce::RectanglePlacement::centred);
    }
}
