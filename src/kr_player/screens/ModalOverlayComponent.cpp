/*
 * Fills its whole area with 40% black, so what lies behind stays visible.
 */
#include "ModalOverlayComponent.h"

ModalOverlayComponent::ModalOverlayComponent()
{
    setName ("ModalOverlayComponent");
}

void ModalOverlayComponent::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black.withAlpha (opacity));
}
