#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class PresetTabsComponent;

/** A tab of the preset tabs: its name in Inter Bold on a rounded dark fill that shows on the front tab (and
    faintly under the mouse), no outline. A click only selects the tab. */
class MyTabBarButton final : public juce::TabBarButton
{
public:
    MyTabBarButton (const juce::String& name, juce::TabbedButtonBar& bar, PresetTabsComponent* owner, int index);

    void paintButton (juce::Graphics& g, bool isMouseOver, bool isMouseDown) override;
    /** The text's width at 0.6 × depth plus depth, kept within 2 to 8 depths. */
    int getBestTabLength (int depth) override;

    /** The text colour: the bar's own front or tab text colour when set on it, else the look-and-feel's when
        set there, else black or white against the tab's background. */
    juce::Colour getTextColour() const;

    static juce::Font getTabFont (float height);

    const int tabIndex;
};
