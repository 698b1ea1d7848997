/*
 * Prepares a chosen picture for upload in two independent steps: readChosenFile() decodes and
 * crops it, and encodeForUpload() scales and compresses it. Both report failure as an empty
 * optional.
 */
#include "ProfilePictureUpload.h"

#include "extensions/juce/modules/sorvik_gui_basics/looks/CachedResampledImage.h"

std::optional<juce::Image> ProfilePictureUpload::readChosenFile (const juce::File& file)
{
    if (file == juce::File() || ! file.existsAsFile())
        return std::nullopt;

    auto image = juce::ImageFileFormat::loadFrom (file);
    if (! image.isValid())
        return std::nullopt;
    return centredSquare (image);
}

juce::Image ProfilePictureUpload::centredSquare (const juce::Image& image)
{
    const auto side = juce::jmin (image.getWidth(), image.getHeight());
    // A 300 x 200 picture gives a side of 200 at (50, 0); an odd remainder is cut down, so width
    // 301 also starts at 50.
    const juce::Rectangle<int> square ((image.getWidth() - side) / 2, (image.getHeight() - side) / 2, side, side);
    // A copy of its own, so the chosen file's full picture is not kept alive behind the square.
    return image.getClippedImage (square).createCopy();
}

std::optional<juce::MemoryBlock> ProfilePictureUpload::encodeForUpload (const juce::Image& image, int side)
{
    if (! image.isValid())
        return std::nullopt;

    const Sorvik::juce_ext::CachedResampledImage source (image);
    // The whole picture is fitted to the square, so one not cropped beforehand would come out
    // stretched.
    const auto resampled = source.getResampled (image.getBounds(), side, side);

    juce::MemoryOutputStream out;
    juce::JPEGImageFormat jpeg;
    if (! jpeg.writeImageToStream (resampled, out))
        return std::nullopt;
    return out.getMemoryBlock();
}
