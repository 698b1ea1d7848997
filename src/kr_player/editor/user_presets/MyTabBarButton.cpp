/*
 * Paints and measures one tab of the preset tabs. The bar asks getBestTabLength how long the tab
 * should be, and paintButton later draws the name into that space; both take the font from
 * getTabFont at 0.6 of the tab's height, so the measured width fits the drawn text.
 */
#include "MyTabBarButton.h"

#include "extensions/juce/modules/sorvik_gui_basics/looks/FontsLookAndFeel.h"

#include <cmath>

MyTabBarButton::MyTabBarButton (const juce::String& name, juce::TabbedButtonBar& bar, PresetTabsComponent*, int index)
    : juce::TabBarButton (name, bar)
    , tabIndex (index)
{
    // Selecting the tab is done by TabBarButton's own click handling, so the callback has nothing
    // to add.
    onClick = [] {};
}

juce::Font MyTabBarButton::getTabFont (float height)
{
    return juce::Font (Sorvik::juce_ext::FontsLookAndFeel::getBoldTypeface()).withHeight (height);
}

juce::Colour MyTabBarButton::getTextColour() const
{
    const auto colourId =
        isFrontTab() ? juce::TabbedButtonBar::frontTextColourId : juce::TabbedButtonBar::tabTextColourId;

    if (owner.isColourSpecified (colourId))
        return owner.findColour (colourId);

    if (getLookAndFeel().isColourSpecified (colourId))
        return getLookAndFeel().findColour (colourId);

    const auto background = getTabBackgroundColour();
    const auto r = background.getFloatRed(), g = background.getFloatGreen(), b = background.getFloatBlue();
    // A weighted brightness whose weights add up to 1, so white gives 1 and black text. Pure red
    // gives about 0.49 and white text, pure green about 0.83 and black text.
    const auto brightness = std::sqrt (0.241f * r * r + 0.691f * g * g + 0.068f * b * b);
    return brightness >= 0.5f ? juce::Colours::black : juce::Colours::white;
}

void MyTabBarButton::paintButton (juce::Graphics& g, bool isMouseOver, bool isMouseDown)
{
    const auto area = getActiveArea().toFloat();
    const auto alpha = ! isEnabled() ? 0.3f : (isMouseOver || isMouseDown) ? 1.0f : 0.8f;

    const auto fillAlpha = isFrontTab() ? alpha : (isMouseOver ? 0.2f : 0.0f);
    // The base colour has no alpha of its own, so withAlpha alone decides how visible the fill is:
    // a front tab at rest gets 0.8 × 255 = 204.
    g.setColour (juce::Colour (0x262626).withAlpha (
        static_cast<juce::uint8> (juce::jmin (255, static_cast<int> (std::lround (fillAlpha * 255.0f))))));
    g.fillRoundedRectangle (area, 0.2f * area.getHeight());

    const auto text = getTextColour();
    g.setColour (text.withAlpha (
        static_cast<juce::uint8> (juce::jmin (255, static_cast<int> (std::lround (text.getAlpha() * alpha))))));
    g.setFont (getTabFont (0.6f * static_cast<float> (getHeight())));
    g.drawText (getButtonText(), getTextArea(), juce::Justification::centred, true);
}

int MyTabBarButton::getBestTabLength (int depth)
{
    const auto textWidth = static_cast<int> (
        std::ceil (getTabFont (0.6f * static_cast<float> (depth)).getStringWidthFloat (getButtonText())));
    // At depth 32 the limits are 64 and 256: a text 100 wide gives 132, and one 10 wide is raised
    // from 42 to 64.
    return juce::jlimit (2 * depth, 8 * depth, textWidth + depth);
}
