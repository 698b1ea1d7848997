#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cmath>

/** A design rectangle at a scale factor in whole pixels: left and top floored, right and bottom edges taken to
    the ceiling, so neighbouring blocks meet without a gap at any factor. */
inline juce::Rectangle<int> designToPixels (float x, float y, float w, float h, float s)
{
    const auto left = (int) std::floor (x * s);
    const auto top = (int) std::floor (y * s);
    return { left, top, (int) std::ceil ((x + w) * s) - left, (int) std::ceil ((y + h) * s) - top };
}
