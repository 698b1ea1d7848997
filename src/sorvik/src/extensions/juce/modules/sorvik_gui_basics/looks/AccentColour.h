#pragma once

#include <juce_graphics/juce_graphics.h>

namespace Sorvik::juce_ext
{
/** The product's accent (0xfffd9536): highlighted text, icons and hearts, and selections darkened from it. */
juce::Colour getAccentColour();
} // namespace Sorvik::juce_ext
