#pragma once

#include <juce_graphics/juce_graphics.h>

/** The screen's pixels over an area as an RGB image, as the user sees them; empty without a display. */
juce::Image grabScreenImage (juce::Rectangle<int> screenArea);

/** How many pixels of the area differ from its most common colour: what was drawn over the background. */
int countNonBackgroundPixels (const juce::Image& image, juce::Rectangle<int> area);

/** How many pixels of the area differ from its first pixel by more than a shade (24 over the three channels). */
int countPixelsUnlikeFirst (const juce::Image& image, juce::Rectangle<int> area);
