#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/**
    The strip behind the exchange browser's header controls, whose background fades in over mFadeDistance units
    as the landing page scrolls. Until it is built it only shows its name at its left end.
*/
class BrowserHeader final : public juce::Component
{
public:
    BrowserHeader();

    void paint (juce::Graphics& g) override;

    int mFadeDistance = 0;
};
