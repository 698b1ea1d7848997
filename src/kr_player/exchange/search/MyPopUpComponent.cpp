/*
 * Fills its bounds with one rounded rectangle in the current colour. The corner size is read from
 * the owner at each paint, or is 10 without an owner, so the owner has to outlive the panel.
 */
#include "MyPopUpComponent.h"

#include "GlobalSearchComponent.h"

MyPopUpComponent::MyPopUpComponent (GlobalSearchComponent* owner, juce::Colour background)
    : mOwner (owner)
    , mBackgroundColour (background)
{
    setAlwaysOnTop (true);
    setInterceptsMouseClicks (false, true);
}

void MyPopUpComponent::setBackgroundColour (juce::Colour colour)
{
    mBackgroundColour = colour;
    repaint();
}

void MyPopUpComponent::paint (juce::Graphics& g)
{
    g.setColour (mBackgroundColour);
    g.fillRoundedRectangle (getLocalBounds().toFloat(),
                            static_cast<float> (mOwner != nullptr ? mOwner->mCornerSize : 10));
}
