/*
 * Shows a labelled placeholder with a close button that hides both the popup and its overlay. The
 * overlay is held by reference, so it must outlive the popup.
 */
#include "MixAssistantPopup.h"

#include "ModalOverlayComponent.h"
#include "PlaceholderPainting.h"

MixAssistantPopup::MixAssistantPopup (ModalOverlayComponent& overlayToUse)
    : overlay (overlayToUse)
{
    setName ("MixAssistantPopup");
    closeButton.onClick = [this]
    {
        setVisible (false);
        overlay.setVisible (false);
    };
    addAndMakeVisible (closeButton);
}

void MixAssistantPopup::resized()
{
    // Truncates to whole pixels: a scaleFactor of 1.5 gives 42, while the 8-pixel margin stays
    // unscaled.
    const auto side = static_cast<int> (28 * scaleFactor);
    closeButton.setBounds (getWidth() - side - 8, 8, side, side);
}

void MixAssistantPopup::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff2a2a2a));
    paintPlaceholder (g, getLocalBounds().reduced (16), "Mix Assistant");
}
