#include "BrowserHeader.h"

BrowserHeader::BrowserHeader()
{
    setName ("BrowserHeader");
    // Clicks go through to the views below the strip.
    setInterceptsMouseClicks (false, false);
}

void BrowserHeader::paint (juce::Graphics& g)
{
    g.setColour (juce::Colour (0xff5a5a5e));
    g.setFont ((float) getHeight() * 0.22f);
    g.drawText (getName(), getLocalBounds().withTrimmedLeft (getHeight() / 2), juce::Justification::centredLeft, true);
}
