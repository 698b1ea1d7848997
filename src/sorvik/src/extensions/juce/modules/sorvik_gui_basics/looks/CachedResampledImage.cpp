#include "CachedResampledImage.h"

#include <cmath>

namespace Sorvik::juce_ext
{
CachedResampledImage::CachedResampledImage (juce::Image originalToUse)
    : original (std::move (originalToUse))
{
}

const juce::Image& CachedResampledImage::resampledFor (int width, int height)
{
    if (width == original.getWidth() && height == original.getHeight())
        return original;

    if (resampled.getWidth() != width || resampled.getHeight() != height)
        resampled = original.rescaled (width, height, juce::Graphics::highResamplingQuality);

    return resampled;
}

void CachedResampledImage::drawAt (juce::Graphics& g, juce::Rectangle<int> destination)
{
    drawRegion (g, original.getBounds(), destination);
}

void CachedResampledImage::drawRegion (juce::Graphics& g, juce::Rectangle<int> source, juce::Rectangle<int> destination,
                                       bool fillAlphaChannel)
{
    if (! original.isValid() || source.isEmpty() || destination.isEmpty())
        return;

    // Resample the whole picture once to the pixel scale this region asks for; then every draw is a copy.
    const auto pixelScale = g.getInternalContext().getPhysicalPixelScaleFactor();
    const auto scaleX = destination.getWidth() * pixelScale / source.getWidth();
    const auto scaleY = destination.getHeight() * pixelScale / source.getHeight();
    const auto width = juce::jmax (1, juce::roundToInt (original.getWidth() * scaleX));
    const auto height = juce::jmax (1, juce::roundToInt (original.getHeight() * scaleY));
    const auto& image = resampledFor (width, height);

    const auto factorX = image.getWidth() / (double) original.getWidth();
    const auto factorY = image.getHeight() / (double) original.getHeight();
    const auto region = juce::Rectangle<int> (
        juce::roundToInt (source.getX() * factorX), juce::roundToInt (source.getY() * factorY),
        juce::roundToInt (source.getWidth() * factorX), juce::roundToInt (source.getHeight() * factorY));

    g.drawImage (image, destination.getX(), destination.getY(), destination.getWidth(), destination.getHeight(),
                 region.getX(), region.getY(), region.getWidth(), region.getHeight(), fillAlphaChannel);
}
} // namespace Sorvik::juce_ext
