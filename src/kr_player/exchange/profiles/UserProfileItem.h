#pragma once

#include "UserProfileItemBase.h"

/**
    A compact user entry as the discover cards show it: a rounded dark plate (lighter under the mouse) with the
    picture, the three labels and the follow icon, in units of the entry's width / 880 inside a margin of
    6 / 440 of it. A click on the entry (labels included) opens the user's profile; a click on the follow icon
    does not. It keeps its rendering in a cached image until something in it changes. Message thread.
*/
class UserProfileItem : public UserProfileItemBase
{
public:
    static constexpr juce::uint32 plateColour = 0xff1a1a1a;

    UserProfileItem (VexmoorMainComponent& main, VexmoorManager& manager, VexmoorUserInfo user);

    void paint (juce::Graphics& g) override;
    void resized() override;
    void mouseEnter (const juce::MouseEvent& event) override;
    void mouseExit (const juce::MouseEvent& event) override;

    /** The plate's colour for the hover state: each channel c lightened to 255 - (255 - c) / 1.02 when hovered. */
    static juce::Colour plateFor (bool hovered);

    VexmoorMainComponent& mMainComponent;
};
