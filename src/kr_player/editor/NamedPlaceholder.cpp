/*
 * Lets mouse clicks through to what lies beneath and paints its component name across its bounds.
 */
#include "NamedPlaceholder.h"

#include "PlaceholderPainting.h"

NamedPlaceholder::NamedPlaceholder (const juce::String& name)
    : juce::Component (name)
{
    setInterceptsMouseClicks (false, false);
}

void NamedPlaceholder::paint (juce::Graphics& g)
{
    paintPlaceholder (g, getLocalBounds(), getName());
}
