#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The exchange browser's back button ("Back"): a dark disc, a little darker while pressed and brighter under the
    mouse, with the back icon stretched over it. */
class DiscoverBrowserBackButton final : public juce::Button
{
public:
    static constexpr juce::uint32 discColour = 0xff1a1a1a;

    DiscoverBrowserBackButton();

    void paintButton (juce::Graphics& g, bool hovered, bool down) override;

    /** "VX_Browser_Back_Icon.png"; invalid when the archive has none. */
    juce::Image mIcon;
};
