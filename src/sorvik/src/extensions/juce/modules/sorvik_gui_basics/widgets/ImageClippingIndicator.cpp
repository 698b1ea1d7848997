/*
 * Shows a clip light as its picture, or as an ellipse in its colour when there is no valid
 * picture, and a mouse release puts it out.
 */
#include "ImageClippingIndicator.h"

namespace Sorvik::juce_ext
{
ImageClippingIndicator::ImageClippingIndicator (CachedResampledImage* imageToUse, juce::Colour colourToUse)
    : image (imageToUse)
    , colour (colourToUse)
{
}

void ImageClippingIndicator::paint (juce::Graphics& g)
{
    if (! lit)
        return;

    if (image != nullptr && image->getImage().isValid())
        image->drawAt (g, getLocalBounds());
    else
    {
        g.setColour (colour);
        g.fillEllipse (getLocalBounds().toFloat().reduced (1.0f));
    }
}

void ImageClippingIndicator::mouseUp (const juce::MouseEvent&)
{
    lit = false;
    repaint();

    // The links are followed one step only: the lists of the linked lights are not visited.
    for (auto* other : linkedLights)
    {
        other->lit = false;
        other->repaint();
    }
}
} // namespace Sorvik::juce_ext
