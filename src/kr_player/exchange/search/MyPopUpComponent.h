#pragma once

#include "extensions/juce/modules/sorvik_gui_basics/layout/AutoScalingMixin.h"

class GlobalSearchComponent;

/** The quick search's drop-down panel: a rounded panel (the search box's corner size) under its filter bar
    and result tree. Clicks on its empty area pass through to what lies below; its children take theirs. */
class MyPopUpComponent final : public AutoScalingMixin<juce::Component>
{
public:
    MyPopUpComponent (GlobalSearchComponent* owner, juce::Colour background);

    void setBackgroundColour (juce::Colour colour);
    void paint (juce::Graphics& g) override;

private:
    GlobalSearchComponent* mOwner;
    juce::Colour mBackgroundColour;
};
