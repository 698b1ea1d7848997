#pragma once

#include <juce_graphics/juce_graphics.h>

#include <string>
#include <utility>
#include <vector>

/**
    The capture wizard's pictures: the three mode pictures of the welcome screen ("Full Signal Chain Icon 2.0.png",
    "Compressor Icon 2.0.png", "Individual model Icon 2.0.png", 240 × 240 pixels, light lines on transparency) and
    the four SVG glyphs the screens and alerts recolour ("check-mark-glyphbank.svg",
    "caution-sign-glyphbank-lomeda.svg", "cancel-button-glyphbank.svg", "IconInfo.svg"), drawn in black.
*/
class CaptureImages
{
public:
    static constexpr int pictureSize = 240;

    static std::vector<std::pair<std::string, juce::Image>> renderAll();
    static std::vector<std::pair<std::string, juce::String>> drawings();
};
