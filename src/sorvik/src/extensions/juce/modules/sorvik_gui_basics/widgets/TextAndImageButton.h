#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace Sorvik::juce_ext
{
class CachedResampledImage;

/**
    A large button with a picture above a text, inside a rounded outline. Its component properties shape it:
    "TextButtonUseTopProportionOnly" (the share of the height the picture takes from the top),
    "TextButtonBorderRadiusHeightProportion" and "TextButtonBorderThicknessHeightProportion" (the outline's corner
    radius and thickness over the height), "TextButtonFontProportion" (the text's height over the height of the
    area below the picture) and "TextButtonSpecialFont" (Inter Bold when true). The text may hold runs of spaces
    that wrap it; it is drawn on up to two lines.
*/
class TextAndImageButton : public juce::Button
{
public:
    TextAndImageButton (CachedResampledImage* image, const juce::String& text);

    void paintButton (juce::Graphics& g, bool highlighted, bool down) override;

private:
    float property (const char* name, float fallback) const;

    CachedResampledImage* image;
};
} // namespace Sorvik::juce_ext
