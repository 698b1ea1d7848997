/*
 * Fills its bounds with black at the public opacity, range-checked in debug builds only.
 */
#include "ModalOverlayComponent.h"

ModalOverlayComponent::ModalOverlayComponent()
{
    setName ("ModalOverlayComponent");
}

void ModalOverlayComponent::paint (juce::Graphics& g)
{
    jassert (opacity >= 0.0f && opacity <= 1.0f);
    g.fillAll (juce::Colours::black.withAlpha (opacity));
}
