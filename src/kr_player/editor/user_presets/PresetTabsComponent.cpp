#include "PresetTabsComponent.h"

PresetTabsComponent::PresetTabsComponent()
    : AutoScalingMixin<juce::TabbedComponent> (juce::TabbedButtonBar::TabsAtTop)
{
    setName ("PresetTabsComponent");
    addTab ("My Presets", juce::Colours::transparentBlack, &myPresets, false);
    addTab ("My Traces", juce::Colours::transparentBlack, &myTraces, false);
    auto& bar = getTabbedButtonBar();
    bar.setColour (juce::TabbedButtonBar::tabOutlineColourId, juce::Colours::transparentBlack);
    bar.setColour (juce::TabbedButtonBar::tabTextColourId, juce::Colour (0xffafafaf));
    bar.setColour (juce::TabbedButtonBar::frontOutlineColourId, juce::Colour (0xff4d4d4d));
    bar.setColour (juce::TabbedButtonBar::frontTextColourId, juce::Colour (0xfffd9536));
    setColour (juce::TabbedComponent::backgroundColourId, juce::Colour (0xff141416));
    setTabBarDepth (48);

    exitButton.onClick = [this]
    {
        if (onExit)
            onExit();

        setVisible (false);
    };
    addAndMakeVisible (exitButton);
}

PresetTabsComponent::~PresetTabsComponent()
{
    clearTabs();
}

void PresetTabsComponent::resized()
{
    juce::TabbedComponent::resized();
    const auto side = static_cast<int> (32 * mScaleFactor);
    exitButton.setBounds (getWidth() - side - 8, 8, side, side);
}
