/*
 * Draws a black rounded panel around the chat and a close button, whose click only hides the popup
 * and leaves the overlay to visibilityChanged.
 */
#include "MixAssistantPopup.h"

#include "editor/ModalOverlayComponent.h"

MixAssistantPopup::MixAssistantPopup (VexmoorPluginInterface::PluginProcessorInterface& processor,
                                      ModalOverlayComponent& overlayToUse, VexmoorManager& manager, std::string)
    : chat (processor, manager)
    , overlay (overlayToUse)
{
    setName ("MixAssistantPopup");
    addAndMakeVisible (chat);
    addAndMakeVisible (closeButton);
    closeButton.onClick = [this] { setVisible (false); };
}

void MixAssistantPopup::visibilityChanged()
{
    overlay.setVisible (isVisible());
}

void MixAssistantPopup::paint (juce::Graphics& g)
{
    const auto s = (float) mScaleFactor;
    g.setColour (juce::Colours::black);
    g.fillRoundedRectangle (0.0f, 0.0f, (float) getWidth(), (float) getHeight(), cornerRadius * s);
    g.setColour (juce::Colour (outlineColour));
    // A stroke is centred on its rectangle, so the half-width inset keeps the outline inside the
    // bounds: at scale 2 the line is 2 pixels wide and its rectangle starts 1 pixel in. The jmax
    // keeps a popup smaller than one stroke from giving a negative size.
    g.drawRoundedRectangle (0.5f * s, 0.5f * s, juce::jmax (0.0f, (float) getWidth() - s),
                            juce::jmax (0.0f, (float) getHeight() - s), cornerRadius * s, s);
}

void MixAssistantPopup::resized()
{
    const auto w = designWidth, h = designHeight;
    setBoundsScaled (chat, 50, 20, w - 100, h - 40);
    setBoundsScaled (closeButton, w - 35, 15, 21, 21);
}
