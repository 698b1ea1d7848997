/*
 * Sets an unscaled size of 530 by 360 and paints its label after the children, so it lies on top
 * of them.
 */
#include "SoftwareUpdateViewComponent.h"

#include "PlaceholderPainting.h"

SoftwareUpdateViewComponent::SoftwareUpdateViewComponent (const juce::String& name)
{
    setName (name);
    unscaledWidth = 530;
    unscaledHeight = 360;
}

void SoftwareUpdateViewComponent::paintOverChildren (juce::Graphics& g)
{
    paintPlaceholder (g, getLocalBounds().reduced (16), "Software Update");
}
